#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace orbalin::client {

// The lock screen of one monitor: the café's name on every monitor; on the main one also the
// log-in box, the console's refusal and the server's state. The box offers two ways in: the
// code (in kiosk mode the ticket number) and "Member", a member's name and password.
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

    // Member: the box asks for a member's name and password instead of the code or ticket.
    void chooseMember(bool member);
    bool memberChosen() const { return m_member; }
    // The lock is back for the next customer: every field empty, the code (or ticket) asked.
    void reset();
    // Puts the keyboard focus into the box's field that should take the next key, unless one
    // of its fields already has it.
    void focusEntry();

    QLineEdit* edtLogin() const { return m_edit; }
    QLineEdit* edtMemberName() const { return m_name; }
    QLineEdit* edtMemberPassword() const { return m_password; }
    QPushButton* btnChoiceCode() const { return m_choiceCode; }
    QPushButton* btnChoiceMember() const { return m_choiceMember; }

Q_SIGNALS:
    void login(const QString& text);
    void memberLogin(const QString& name, const QString& password);
    // The customer switched between the code (or ticket) and "Member".
    void choiceChanged(bool member);

protected:
    void paintEvent(QPaintEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void submit();
    void submitMember();
    void applyChoice();
    QLineEdit* entryField() const;
    QLabel* m_prompt = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_warning = nullptr;
    QPushButton* m_choiceCode = nullptr;
    QPushButton* m_choiceMember = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLineEdit* m_edit = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_button = nullptr;
    QLabel* m_refused = nullptr;
    QLabel* m_status = nullptr;
    bool m_kiosk = false;
    bool m_member = false;
};

} // namespace orbalin::client
