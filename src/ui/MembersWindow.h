#pragma once

#include "MemberBook.h"
#include "ReceiptPrinter.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace orbalin {

class Clock;
class Prompter;

// What the Members window works with.
struct MembersWindowEnv {
    MemberBook& book;
    Prompter& prompter;
    const Clock& clock;
    QList<ProfileChoice> profiles; // the charging profiles, by name
    qint32 memberProfile = 0;      // the "Member Profile" setting: a new member's profile
    std::function<QString()> staff; // the staff member logged in
    // Writes one entry of the day's activity log for the staff member: its type, the amount
    // (LogValue2), the reason (LogValue3) and the member's name (LogValue4).
    std::function<void(int type, const QString& staff, Currency amount, const QString& reason,
                       const QString& member)>
        writeLog;
    // Prints a top-up receipt; unset: nothing is printed.
    std::function<void(const TopUpReceiptText&)> printReceipt;
    QString receiptHeading; // the "Receipt Heading" setting
};

// "Members": the member accounts with a search box, and what staff do with them: add, edit
// the profile, reset the password, deactivate and activate, unlock after wrong passwords,
// top up (with a receipt), correct the balance with a reason, and a member's history.
// Refusals of the accounts are shown as messages; the list is read again after each change.
class MembersWindow : public QDialog {
    Q_OBJECT
public:
    enum Column { colName, colBalance, colProfile, colActive, colLocked, colLastVisit, ColumnCount };

    explicit MembersWindow(MembersWindowEnv env, QWidget* parent = nullptr);

    // Runs a dialog the window opens (modal); tests replace it to fill the dialog in.
    std::function<int(QDialog&)> execDialog;

    // Reads the list again for the search text, keeping `select` (else the current member)
    // current.
    void Refresh(const QString& select = {});
    // The member of the current row, or empty.
    QString CurrentMember() const;
    void SelectMember(const QString& name);

    void addMember();
    void editMember();
    void resetPassword();
    void toggleActive();
    void unlockMember();
    void topUp();
    void correctBalance();
    void showHistory();

    QLineEdit* edtSearch = nullptr;
    QTableWidget* grdMembers = nullptr;
    QLabel* lblCount = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnResetPassword = nullptr;
    QPushButton* btnActive = nullptr;
    QPushButton* btnUnlock = nullptr;
    QPushButton* btnTopUp = nullptr;
    QPushButton* btnCorrection = nullptr;
    QPushButton* btnHistory = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void updateButtons();
    // The current member as stored now; a message when it is gone.
    std::optional<MemberAccount> current();
    void refuse(const QString& error);
    // Logs an entry; a log that cannot be written is said, the change stays made.
    void log(int type, Currency amount, const QString& reason, const QString& member);
    QString staff() const;

    MembersWindowEnv m_env;
    std::vector<MemberAccount> m_shown;
};

} // namespace orbalin
