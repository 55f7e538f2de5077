/*
 * Runs the Members window: a searchable table of member accounts, with buttons that act on the
 * selected one. Every read and change goes through m_env.book. Refresh lists the accounts again on
 * each change of the search text and after every action, and keeps the selection by name. Each
 * action reads the selected account again with current() and opens its dialog through execDialog.
 * It repeats the dialog until the book accepts the change or the user cancels. It then writes to
 * the day's log and, for top-ups, prints a receipt through the hooks in m_env.
 */
#include "MembersWindow.h"

#include "Clock.h"
#include "CorrectionDialog.h"
#include "LogTypes.h"
#include "MemberDialog.h"
#include "MemberHistoryDialog.h"
#include "NewPasswordDialog.h"
#include "Prompter.h"
#include "TopUpDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>

namespace orbalin {

namespace {
const QString kTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm");
const QString kSorry = QStringLiteral("Sorry");

// Auto-default is off, so pressing Enter in the window does not click one of these buttons.
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}
} // namespace

MembersWindow::MembersWindow(MembersWindowEnv env, QWidget* parent)
    : QDialog(parent), m_env(std::move(env)) {
    setObjectName(QStringLiteral("frmMembers"));
    setWindowTitle(QStringLiteral("Members"));
    // Every dialog the window opens is run through execDialog; by default it is modal exec, and it
    // can be replaced to run dialogs another way.
    execDialog = [](QDialog& d) { return d.exec(); };

    auto* column = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    auto* searchLabel = new QLabel(QStringLiteral("&Search :"), this);
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("part of a name"));
    edtSearch->setClearButtonEnabled(true);
    // The search matches part of a name, so it gets the same length limit as a name.
    edtSearch->setMaxLength(MemberAccounts::NameSize);
    searchLabel->setBuddy(edtSearch);
    lblCount = new QLabel(this);
    lblCount->setObjectName(QStringLiteral("lblCount"));
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(edtSearch, 1);
    searchRow->addSpacing(12);
    searchRow->addWidget(lblCount);
    column->addLayout(searchRow);
    // Lists the accounts again on every change of the text, so the table follows the typing.
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { Refresh(); });

    auto* body = new QHBoxLayout;
    grdMembers = new QTableWidget(0, ColumnCount, this);
    grdMembers->setObjectName(QStringLiteral("grdMembers"));
    grdMembers->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Balance"),
                                           QStringLiteral("Profile"), QStringLiteral("Active"),
                                           QStringLiteral("Locked"),
                                           QStringLiteral("Last Visit")});
    grdMembers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdMembers->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdMembers->setSelectionMode(QAbstractItemView::SingleSelection);
    grdMembers->setWordWrap(false);
    grdMembers->verticalHeader()->hide();
    grdMembers->horizontalHeader()->setStretchLastSection(true);
    // Each column's width is taken from sample text: the name column fits NameSize 'n' characters,
    // the balance column fits "£00000.00", and each column gets 16 pixels of padding.
    const QFontMetrics fm = grdMembers->fontMetrics();
    const int widths[] = {fm.horizontalAdvance(QString(MemberAccounts::NameSize, QLatin1Char('n'))),
                          fm.horizontalAdvance(QStringLiteral("£00000.00")),
                          fm.horizontalAdvance(QStringLiteral("Standard Profile")),
                          fm.horizontalAdvance(QStringLiteral("Active")),
                          fm.horizontalAdvance(QStringLiteral("Locked")),
                          fm.horizontalAdvance(QStringLiteral("00/00/0000 00:00"))};
    for (int c = 0; c < ColumnCount; ++c)
        grdMembers->setColumnWidth(c, widths[c] + 16);
    body->addWidget(grdMembers, 1);
    // When the current row changes, the buttons are enabled or disabled to match it.
    connect(grdMembers, &QTableWidget::currentCellChanged, this, [this] { updateButtons(); });
    connect(grdMembers, &QTableWidget::cellDoubleClicked, this, [this] { showHistory(); });

    auto* buttons = new QVBoxLayout;
    btnAdd = button(this, "btnAdd", QStringLiteral("&Add\u2026"));
    btnEdit = button(this, "btnEdit", QStringLiteral("&Edit\u2026"));
    btnResetPassword = button(this, "btnResetPassword", QStringLiteral("Reset &Password\u2026"));
    btnActive = button(this, "btnActive", QStringLiteral("&Deactivate"));
    btnUnlock = button(this, "btnUnlock", QStringLiteral("U&nlock"));
    btnTopUp = button(this, "btnTopUp", QStringLiteral("&Top Up\u2026"));
    btnCorrection = button(this, "btnCorrection", QStringLiteral("&Correction\u2026"));
    btnHistory = button(this, "btnHistory", QStringLiteral("&History\u2026"));
    btnClose = button(this, "btnClose", QStringLiteral("Close"));
    btnTopUp->setToolTip(QStringLiteral("Money paid into the member's balance"));
    btnCorrection->setToolTip(QStringLiteral("Put the balance right, with a reason"));
    btnUnlock->setToolTip(QStringLiteral("Let a member locked by wrong passwords log in again"));
    for (QPushButton* b : {btnAdd, btnEdit, btnResetPassword, btnActive, btnUnlock})
        buttons->addWidget(b);
    buttons->addSpacing(12);
    for (QPushButton* b : {btnTopUp, btnCorrection, btnHistory})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    body->addLayout(buttons);
    column->addLayout(body, 1);

    connect(btnAdd, &QPushButton::clicked, this, &MembersWindow::addMember);
    connect(btnEdit, &QPushButton::clicked, this, &MembersWindow::editMember);
    connect(btnResetPassword, &QPushButton::clicked, this, &MembersWindow::resetPassword);
    connect(btnActive, &QPushButton::clicked, this, &MembersWindow::toggleActive);
    connect(btnUnlock, &QPushButton::clicked, this, &MembersWindow::unlockMember);
    connect(btnTopUp, &QPushButton::clicked, this, &MembersWindow::topUp);
    connect(btnCorrection, &QPushButton::clicked, this, &MembersWindow::correctBalance);
    connect(btnHistory, &QPushButton::clicked, this, &MembersWindow::showHistory);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // The first fill has no earlier selection, so the first row becomes current.
    Refresh();
    resize(820, 520);
    edtSearch->setFocus();
}

// Without a staff hook, the staff name is empty in the log, on top-ups and on receipts.
QString MembersWindow::staff() const { return m_env.staff ? m_env.staff() : QString(); }

void MembersWindow::Refresh(const QString& select) {
    // With no name given, the selection to keep is the current row, read before the table is
    // rebuilt.
    const QString keep = select.isEmpty() ? CurrentMember() : select;
    try {
        // A failing listing shows its error and leaves an empty table, so the exception does not
        // leave the slot.
        m_shown = m_env.book.List(edtSearch->text().trimmed());
    } catch (const std::exception& e) {
        m_shown.clear();
        refuse(QString::fromUtf8(e.what()));
    }
    // Blocks currentCellChanged during the rebuild so updateButtons does not run on half-filled
    // rows; it is called once at the end instead.
    QSignalBlocker quiet(grdMembers);
    // Setting the row count to 0 first drops all old items before the new rows are added.
    grdMembers->setRowCount(0);
    grdMembers->setRowCount(int(m_shown.size()));
    int row = 0;
    for (const MemberAccount& a : m_shown) {
        const QStringList cells{
            a.Name,
            CurrencyText(a.Balance),
            ProfileChoiceName(m_env.profiles, a.ProfileID),
            a.Active ? QStringLiteral("Yes") : QStringLiteral("No"),
            a.Locked ? QStringLiteral("Locked") : QString(),
            a.LastVisit == 0 ? QStringLiteral("never") : ToQDateTime(a.LastVisit).toString(kTimeFormat)};
        for (int c = 0; c < ColumnCount; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == colBalance)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // Inactive or locked members are drawn in the palette's disabled text colour across
            // the whole row.
            if (!a.Active || a.Locked)
                item->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
            grdMembers->setItem(row, c, item);
        }
        ++row;
    }
    // 1 gives "1 member"; 0 and 3 give "0 members" and "3 members".
    lblCount->setText(m_shown.size() == 1 ? QStringLiteral("1 member")
                                          : QStringLiteral("%1 members").arg(m_shown.size()));
    SelectMember(keep);
    // When the kept name is no longer listed (filtered out or removed), the first row becomes
    // current so that the buttons still have a member to act on.
    if (grdMembers->currentRow() < 0 && !m_shown.empty())
        grdMembers->setCurrentCell(0, 0);
    updateButtons();
}

QString MembersWindow::CurrentMember() const {
    // Returns empty while the table does not exist yet or no row is current; m_shown holds the
    // accounts in the table's row order.
    const int row = grdMembers ? grdMembers->currentRow() : -1;
    return row >= 0 && row < int(m_shown.size()) ? m_shown[size_t(row)].Name : QString();
}

void MembersWindow::SelectMember(const QString& name) {
    if (name.isEmpty())
        return;
    for (size_t i = 0; i < m_shown.size(); ++i)
        if (m_shown[i].Name.compare(name, Qt::CaseInsensitive) == 0) {
            grdMembers->setCurrentCell(int(i), 0);
            grdMembers->scrollToItem(grdMembers->item(int(i), 0));
            break;
        }
    // Runs whether or not a match was found, so the buttons always match the current row.
    updateButtons();
}

void MembersWindow::updateButtons() {
    const int row = grdMembers->currentRow();
    // Uses the same mapping from row to account as CurrentMember.
    const MemberAccount* a = row >= 0 && row < int(m_shown.size()) ? &m_shown[size_t(row)] : nullptr;
    for (QPushButton* b : {btnEdit, btnResetPassword, btnActive, btnTopUp, btnCorrection, btnHistory})
        b->setEnabled(a != nullptr);
    // Unlock is offered only for a locked member.
    btnUnlock->setEnabled(a && a->Locked);
    // The label follows the account's state: an inactive member gets "Activate".
    btnActive->setText(a && !a->Active ? QStringLiteral("A&ctivate") : QStringLiteral("&Deactivate"));
}

// Reads the account again from the book instead of using the table's copy, so each dialog starts
// from the current balance and state. If the member has gone, it warns, lists the accounts again
// and returns nullopt.
std::optional<MemberAccount> MembersWindow::current() {
    const QString name = CurrentMember();
    if (name.isEmpty())
        return std::nullopt;
    std::optional<MemberAccount> a = m_env.book.Find(name);
    if (!a) {
        refuse(QStringLiteral("There is no member called %1 any more.").arg(name));
        Refresh();
    }
    return a;
}

void MembersWindow::refuse(const QString& error) {
    m_env.prompter.message(kSorry, error, MsgIcon::Warning);
}

// Does nothing without a log hook. A log failure is reported as an error, but the change to the
// account stays as made.
void MembersWindow::log(int type, Currency amount, const QString& reason, const QString& member) {
    if (!m_env.writeLog)
        return;
    try {
        m_env.writeLog(type, staff(), amount, reason, member);
    } catch (const std::exception& e) {
        m_env.prompter.message(QStringLiteral("Error"),
                               QStringLiteral("The change was made, but the day's log could not "
                                              "be written:\n%1")
                                   .arg(QString::fromUtf8(e.what())),
                               MsgIcon::Error);
    }
}

void MembersWindow::addMember() {
    // Starts with the profile set by m_env.memberProfile already chosen.
    MemberDialog d(MemberDialog::Mode::Add, QString(), m_env.memberProfile, m_env.profiles,
                   m_env.prompter, this);
    // The dialog comes back with what was typed until the accounts take it or it is cancelled.
    for (;;) {
        if (execDialog(d) != QDialog::Accepted)
            return;
        QString error;
        if (m_env.book.Add(d.name(), d.password(), d.profileId(), error))
            break;
        refuse(error);
    }
    edtSearch->clear(); // the new member is shown whatever was searched for
    // Selects the new member by the name typed in the dialog.
    Refresh(d.name());
}

void MembersWindow::editMember() {
    const std::optional<MemberAccount> a = current();
    if (!a)
        return;
    MemberDialog d(MemberDialog::Mode::Edit, a->Name, a->ProfileID, m_env.profiles,
                   m_env.prompter, this);
    for (;;) {
        if (execDialog(d) != QDialog::Accepted)
            return;
        QString error;
        // Only the profile can change; the account is named by the name read from the book.
        if (m_env.book.Edit(a->Name, d.profileId(), error))
            break;
        refuse(error);
    }
    Refresh(a->Name);
}

void MembersWindow::resetPassword() {
    const std::optional<MemberAccount> a = current();
    if (!a)
        return;
    NewPasswordDialog d(a->Name, this);
    for (;;) {
        if (execDialog(d) != QDialog::Accepted)
            return;
        QString error;
        // The book decides whether the new password is accepted; a refusal shows its error and
        // opens the dialog again.
        if (m_env.book.ResetPassword(a->Name, d.edtPassword()->text(), error))
            break;
        refuse(error);
    }
    m_env.prompter.message(QStringLiteral("Members"),
                           QStringLiteral("The password of %1 was changed.").arg(a->Name),
                           MsgIcon::Information);
    Refresh(a->Name);
}

void MembersWindow::toggleActive() {
    const std::optional<MemberAccount> a = current();
    if (!a)
        return;
    // Only deactivation asks for confirmation; activation goes ahead at once.
    if (a->Active &&
        m_env.prompter.question(QStringLiteral("Please Confirm"),
                                QStringLiteral("Deactivate %1? The member cannot log in at a PC "
                                               "until the account is activated again; the "
                                               "balance is kept.")
                                    .arg(a->Name)) != MsgAnswer::Yes)
        return;
    QString error;
    // A failure is shown, but the table is refreshed either way.
    if (!m_env.book.SetActive(a->Name, !a->Active, error))
        refuse(error);
    Refresh(a->Name);
}

void MembersWindow::unlockMember() {
    const std::optional<MemberAccount> a = current();
    if (!a)
        return;
    QString error;
    // Logged only when the book succeeded, with log type ltMemberLocked, amount 0 and reason
    // "Unlocked".
    if (m_env.book.Unlock(a->Name, error))
        log(ltMemberLocked, 0, QStringLiteral("Unlocked"), a->Name);
    else
        refuse(error);
    Refresh(a->Name);
}

void MembersWindow::topUp() {
    const std::optional<MemberAccount> a = current();
    if (!a)
        return;
    TopUpDialog d(a->Name, a->Balance, m_env.prompter, this);
    // Without a print hook the receipt box is hidden; the check below tests the hook too, so a
    // hidden box never leads to printing.
    if (!m_env.printReceipt)
        d.chkPrintReceipt->hide();
    // TopUp fills this with the new balance, which the receipt shows.
    Currency after = 0;
    for (;;) {
        if (execDialog(d) != QDialog::Accepted)
            return;
        QString error;
        if (m_env.book.TopUp(a->Name, d.amount(), staff(), error, &after))
            break;
        refuse(error);
    }
    // Logged only after the book took the top-up, with the amount typed in the dialog.
    log(ltMemberTopUp, d.amount(), QString(), a->Name);
    if (d.printReceipt() && m_env.printReceipt) {
        TopUpReceiptText r;
        r.Heading = m_env.receiptHeading;
        // The time comes from the environment's clock rather than straight from the system.
        r.DateTime = ToQDateTime(m_env.clock.now()).toString(kTimeFormat);
        r.Member = a->Name;
        r.AmountPaid = CurrencyText(d.amount());
        r.BalanceAfter = CurrencyText(after);
        r.Staff = staff();
        m_env.printReceipt(r);
    }
    Refresh(a->Name);
}

void MembersWindow::correctBalance() {
    const std::optional<MemberAccount> a = current();
    if (!a)
        return;
    CorrectionDialog d(a->Name, a->Balance, m_env.prompter, this);
    for (;;) {
        if (execDialog(d) != QDialog::Accepted)
            return;
        QString error;
        Currency after = 0;
        if (m_env.book.Correct(a->Name, d.delta(), d.reason(), staff(), error, &after))
            break;
        refuse(error);
    }
    // Logs the signed change and its reason once the book has accepted them.
    log(ltMemberCorrection, d.delta(), d.reason(), a->Name);
    Refresh(a->Name);
}

void MembersWindow::showHistory() {
    const std::optional<MemberAccount> a = current();
    if (!a)
        return;
    // The ledger is read once when the window opens, so the history is a snapshot. The result is
    // ignored and the table is not refreshed afterwards.
    MemberHistoryDialog d(*a, m_env.book.Ledger(a->Name), this);
    execDialog(d);
}

} // namespace orbalin
