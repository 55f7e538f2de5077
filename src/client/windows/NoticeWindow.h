#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace orbalin::client {

// A notice over whatever is on screen: a time warning, a message from the counter, or the
// server's closing. It stays until "OK" is clicked, or Return, Enter, Space or Escape is pressed.
class NoticeWindow : public QWidget {
    Q_OBJECT
public:
    NoticeWindow(const QString& title, const QString& text, QWidget* parent = nullptr);
    QString title() const;
    QString text() const;
    QPushButton* btnOk() const { return m_ok; }

Q_SIGNALS:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLabel* m_title;
    QLabel* m_text;
    QPushButton* m_ok;
};

} // namespace orbalin::client
