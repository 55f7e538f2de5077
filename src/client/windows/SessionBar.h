#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QWidget;

namespace orbalin::client {

// The small bar that stays on top during a session: time used and allowed, the console's
// charge text, "Order" when remote ordering is on, and "End Session" with a confirmation.
class SessionBar : public QWidget {
    Q_OBJECT
public:
    explicit SessionBar(QWidget* parent = nullptr);

    void showState(int minutesUsed, int minutesAllowed, const QString& charge, bool orderButton,
                   const QString& status);

    static QString TimeText(int used, int allowed);

    QPushButton* btnEndSession() const { return m_end; }
    QPushButton* btnConfirmEnd() const { return m_yes; }
    QPushButton* btnOrder() const { return m_order; }

Q_SIGNALS:
    void endSession();
    void order();

private:
    void confirming(bool on);
    QLabel* m_time;
    QLabel* m_charge;
    QLabel* m_status;
    QLabel* m_question;
    QPushButton* m_order;
    QPushButton* m_end;
    QPushButton* m_yes;
    QPushButton* m_no;
};

} // namespace orbalin::client
