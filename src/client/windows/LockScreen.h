#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orbalin::client {

// The lock screen of one monitor: the café's name on every monitor; on the main one also the
// log-in box (a code, or in kiosk mode a ticket number), the console's refusal and the
// server's state.
class LockScreen : public QWidget {
    Q_OBJECT
public:
    LockScreen(const QString& cafeName, bool withLogin, QWidget* parent = nullptr);

    // kiosk: the box asks for a ticket number; status: "Waiting for the server…" and the
    // like (empty when connected, which enables the box).
    void showState(bool kiosk, bool connected, const QString& refused, const QString& status);
    bool hasLogin() const { return m_edit != nullptr; }
    // A line under everything else saying the lock cannot hold here (a Wayland session).
    void showPlatformWarning(const QString& text);

    QLineEdit* edtLogin() const { return m_edit; }

Q_SIGNALS:
    void login(const QString& text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void submit();
    QLabel* m_prompt = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_warning = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_refused = nullptr;
    QLabel* m_status = nullptr;
    bool m_kiosk = false;
};

} // namespace orbalin::client
