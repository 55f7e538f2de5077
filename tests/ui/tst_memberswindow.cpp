// The Members window and its dialogs driven as staff use them: the list and its search,
// adding, editing, passwords, deactivating, unlocking, top-ups with their receipt and log
// entry, corrections and a member's history.
#include "FakeMemberBook.h"
#include "TestSupport.h"

#include "CorrectionDialog.h"
#include "LogTypes.h"
#include "MemberDialog.h"
#include "MembersWindow.h"
#include "NewPasswordDialog.h"
#include "TopUpDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <deque>

using namespace orbalin;
using namespace orbalin::test;

namespace {

// One recorded writeLog call. The defaulted == lets tests compare the whole log against an
// expected vector.
struct Logged {
    int type;
    QString staff;
    Currency amount;
    QString reason, member;
    bool operator==(const Logged&) const = default;
};

// The window over a book of three members (Anna £5.00, Bilal £0.00 and locked, Hanna
// £12.00), two charging profiles and Maren logged in; dialogs are answered by `steps`.
struct MembersFixture {
    // Records the messages shown and hands out queued Yes/No answers.
    ScriptedPrompter prompter;
    // A fixed time, also copied into the book, keeps last-visit and receipt texts predictable.
    ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(15, 20)))};
    FakeMemberBook book;
    // Every writeLog call, in order.
    std::vector<Logged> logged;
    // Every receipt the window asked to print.
    std::vector<TopUpReceiptText> receipts;
    // What the person does in each dialog the window opens, in order; none left: Cancel.
    std::deque<std::function<void(QDialog&)>> steps;
    // Counts each dialog the window tried to run, including ones rejected because no step was
    // left.
    int dialogs = 0;
    std::unique_ptr<MembersWindow> w;

    MembersFixture() {
        // The book takes the clock's time before any member is added.
        book.now = clock.now();
        // Balances are in CurrencyScale units, so 5 * CurrencyScale shows as £5.00. Hanna's third
        // argument puts her on profile 2, which shows as Evening.
        book.add(QStringLiteral("Anna"), 5 * CurrencyScale);
        book.add(QStringLiteral("Bilal"), 0).Locked = true;
        book.add(QStringLiteral("Hanna"), 12 * CurrencyScale, 2).LastVisit =
            FromQDateTime(QDateTime(QDate(2026, 12, 11), QTime(18, 5)));
        // Profile ids with their names, then 2 as the profile offered to new members, a callback
        // naming the logged-in staff member, and the heading that receipts print. The log and
        // receipt callbacks are assigned just below.
        MembersWindowEnv env{book,
                             prompter,
                             clock,
                             {{1, QStringLiteral("Standard")}, {2, QStringLiteral("Evening")}},
                             2,
                             [] { return QStringLiteral("Maren"); },
                             {},
                             {},
                             QStringLiteral("Harbour Café")};
        env.writeLog = [this](int type, const QString& staff, Currency amount,
                              const QString& reason, const QString& member) {
            logged.push_back({type, staff, amount, reason, member});
        };
        env.printReceipt = [this](const TopUpReceiptText& r) { receipts.push_back(r); };
        w = std::make_unique<MembersWindow>(std::move(env));
        // Takes the place of modal execution. With no steps left, it returns Rejected without
        // showing the dialog. Otherwise it shows the dialog, runs the next step and returns
        // whatever result the step left, and the window decides from that whether to open the
        // dialog again.
        w->execDialog = [this](QDialog& d) {
            ++dialogs;
            if (steps.empty())
                return int(QDialog::Rejected);
            auto step = steps.front();
            steps.pop_front();
            // Shown so that isVisible and typed keys behave as they would on screen.
            d.show();
            step(d);
            return d.result();
        };
        w->show();
    }

    // Returns the texts of column c for each row now in the grid, top to bottom; every cell is
    // expected to hold an item.
    QStringList column(int c) const {
        QStringList out;
        for (int r = 0; r < w->grdMembers->rowCount(); ++r)
            out << w->grdMembers->item(r, c)->text();
        return out;
    }
};

// Replaces a line edit's text through key events, so the dialog sees the edit as typed. If the
// field is missing, QVERIFY2 records the failure and returns from this helper only.
void type(QDialog& d, const char* field, const QString& text) {
    auto* e = d.findChild<QLineEdit*>(QLatin1String(field));
    QVERIFY2(e, field);
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
}

// Clicks OK, so the dialog's own checks run on the typed values.
void ok(QDialog& d) { d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click(); }

} // namespace

class tst_MembersWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins the locale for the money and date texts compared below.
    void initTestCase() { PinLocale(); }

    void listAndSearch() {
        MembersFixture f;
        QCOMPARE(f.column(MembersWindow::colName), (QStringList{"Anna", "Bilal", "Hanna"}));
        QCOMPARE(f.column(MembersWindow::colBalance), (QStringList{"£5.00", "£0.00", "£12.00"}));
        QCOMPARE(f.column(MembersWindow::colProfile), (QStringList{"Standard", "Standard", "Evening"}));
        QCOMPARE(f.column(MembersWindow::colActive), (QStringList{"Yes", "Yes", "Yes"}));
        QCOMPARE(f.column(MembersWindow::colLocked), (QStringList{"", "Locked", ""}));
        // Members with no recorded visit show "never".
        QCOMPARE(f.column(MembersWindow::colLastVisit),
                 (QStringList{"never", "never", "11/12/2026 18:05"}));
        QCOMPARE(f.w->lblCount->text(), QStringLiteral("3 members"));

        // The search ignores case and matches anywhere in the name: AN matches Anna and Hanna but
        // not Bilal.
        QTest::keyClicks(f.w->edtSearch, QStringLiteral("AN"));
        QCOMPARE(f.column(MembersWindow::colName), (QStringList{"Anna", "Hanna"}));
        QCOMPARE(f.w->lblCount->text(), QStringLiteral("2 members"));
        // Appending x makes the search ANx, which matches nobody.
        QTest::keyClicks(f.w->edtSearch, QStringLiteral("x"));
        QCOMPARE(f.w->grdMembers->rowCount(), 0);
        // Nobody chosen: only Add works.
        for (QPushButton* b : {f.w->btnEdit, f.w->btnResetPassword, f.w->btnActive, f.w->btnUnlock,
                               f.w->btnTopUp, f.w->btnCorrection, f.w->btnHistory})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(f.w->btnAdd->isEnabled());
    }

    void addMember_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("refusal"); // "" = added
        // Refusal texts come from the dialog and accounts classes, so these rows follow their
        // wording.
        QTest::newRow("added") << "Chidi" << "pass1" << "pass1" << "";
        QTest::newRow("confirmation differs")
            << "Chidi" << "pass1" << "pass2" << MemberDialog::MismatchText;
        QTest::newRow("password too short")
            << "Chidi" << "abc" << "abc" << MemberDialog::ShortPasswordText.arg(MemberAccounts::MinPasswordSize);
        QTest::newRow("no name") << "  " << "pass1" << "pass1" << MemberAccounts::NameProblem({});
        // A name clashes with an existing one regardless of case.
        QTest::newRow("name taken, other case")
            << "anna" << "pass1" << "pass1" << "There is already a member called anna.";
    }
    void addMember() {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, refusal);
        MembersFixture f;
        QString profileOffered;
        f.steps.push_back([&](QDialog& d) {
            profileOffered = d.findChild<QComboBox*>(QStringLiteral("cboProfile"))->currentText();
            type(d, "edtName", name);
            type(d, "edtPassword", password);
            type(d, "edtConfirm", confirm);
            ok(d);
        });
        f.w->btnAdd->click();
        // A new member is billed at the "Member Profile" setting unless staff choose another.
        QCOMPARE(profileOffered, QStringLiteral("Evening"));
        if (refusal.isEmpty()) {
            // Success shows no message.
            QVERIFY(f.prompter.shown.empty());
            QVERIFY(f.book.find(name));
            QCOMPARE(f.book.find(name)->ProfileID, 2);
            // Passwords are stored under the lower-cased name.
            QCOMPARE(f.book.passwords[name.toLower()], password);
            QCOMPARE(f.w->CurrentMember(), name);
            QCOMPARE(f.w->grdMembers->rowCount(), 4);
        } else {
            // Exactly one message, the refusal, is shown, and nothing is added.
            QCOMPARE(f.prompter.texts(), QStringList{refusal});
            QCOMPARE(f.book.accounts.size(), size_t(3));
            QCOMPARE(f.w->grdMembers->rowCount(), 3);
        }
        // The password never shows in what the window says.
        for (const auto& s : f.prompter.shown)
            QVERIFY(!s.text.contains(password) || password.isEmpty());
    }

    // A refusal of the accounts brings the dialog back with what was typed.
    void addAgainAfterRefusal() {
        MembersFixture f;
        // The first attempt uses a taken name in another case. The reopened dialog still holds
        // what was typed, so the second step only changes the name.
        f.steps.push_back([](QDialog& d) {
            type(d, "edtName", QStringLiteral("ANNA"));
            type(d, "edtPassword", QStringLiteral("pass1"));
            type(d, "edtConfirm", QStringLiteral("pass1"));
            ok(d);
        });
        f.steps.push_back([](QDialog& d) {
            QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("edtName"))->text(), QStringLiteral("ANNA"));
            type(d, "edtName", QStringLiteral("Annabel"));
            ok(d);
        });
        f.w->btnAdd->click();
        // Two dialogs ran: the refused one and the accepted retry.
        QCOMPARE(f.dialogs, 2);
        QVERIFY(f.book.find(QStringLiteral("Annabel")));
        QCOMPARE(f.w->CurrentMember(), QStringLiteral("Annabel"));
    }

    void editAndResetPassword() {
        MembersFixture f;
        f.w->SelectMember(QStringLiteral("Anna"));
        f.steps.push_back([](QDialog& d) {
            // Editing keeps the name read-only and hides the password field, so only the profile
            // can change.
            QVERIFY(d.findChild<QLineEdit*>(QStringLiteral("edtName"))->isReadOnly());
            QVERIFY(!d.findChild<QLineEdit*>(QStringLiteral("edtPassword"))->isVisible());
            auto* profile = d.findChild<QComboBox*>(QStringLiteral("cboProfile"));
            QCOMPARE(profile->currentText(), QStringLiteral("Standard"));
            profile->setCurrentIndex(profile->findText(QStringLiteral("Evening")));
            ok(d);
        });
        f.w->btnEdit->click();
        QCOMPARE(f.book.find(QStringLiteral("Anna"))->ProfileID, 2);
        QCOMPARE(f.column(MembersWindow::colProfile).first(), QStringLiteral("Evening"));

        f.steps.push_back([](QDialog& d) {
            type(d, "edtPassword", QStringLiteral("n3wpass"));
            type(d, "edtConfirm", QStringLiteral("n3wpass"));
            ok(d);
        });
        // A password reset reports the change by name and writes nothing to the log.
        f.w->btnResetPassword->click();
        QCOMPARE(f.book.passwords[QStringLiteral("anna")], QStringLiteral("n3wpass"));
        QCOMPARE(f.prompter.texts(), QStringList{"The password of Anna was changed."});
        QVERIFY(f.logged.empty());
    }

    void deactivateAndUnlock() {
        MembersFixture f;
        f.w->SelectMember(QStringLiteral("Anna"));
        QVERIFY(!f.w->btnUnlock->isEnabled());
        // Deactivating asks first; No leaves the account alone.
        f.prompter.answers = {MsgAnswer::No, MsgAnswer::Yes};
        f.w->btnActive->click();
        QVERIFY(f.book.find(QStringLiteral("Anna"))->Active);
        f.w->btnActive->click();
        QVERIFY(!f.book.find(QStringLiteral("Anna"))->Active);
        // The confirmation question defaults to No.
        QVERIFY(f.prompter.last()->defaultNo);
        QCOMPARE(f.column(MembersWindow::colActive).first(), QStringLiteral("No"));
        QCOMPARE(f.w->btnActive->text().remove(QLatin1Char('&')), QStringLiteral("Activate"));
        f.prompter.shown.clear();
        f.w->btnActive->click(); // activating asks nothing
        QVERIFY(f.prompter.shown.empty());
        QVERIFY(f.book.find(QStringLiteral("Anna"))->Active);

        // Bilal starts locked, so Unlock is enabled for him but was not for Anna.
        f.w->SelectMember(QStringLiteral("Bilal"));
        QVERIFY(f.w->btnUnlock->isEnabled());
        f.w->btnUnlock->click();
        QVERIFY(!f.book.find(QStringLiteral("Bilal"))->Locked);
        QVERIFY(!f.w->btnUnlock->isEnabled());
        // Unlocking logs one ltMemberLocked entry, with amount 0, reason Unlocked and the staff
        // member's name.
        QCOMPARE(f.logged, (std::vector<Logged>{{ltMemberLocked, "Maren", 0, "Unlocked", "Bilal"}}));
    }

    void topUp_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("receipt");
        QTest::addColumn<qint64>("paid"); // 0: refused
        // 12.50 becomes 125000 units, so one pound is 10000 units.
        QTest::newRow("plain amount, receipt") << "12.50" << true << qint64(125000);
        QTest::newRow("with the symbol, no receipt") << "£3" << false << qint64(30000);
        QTest::newRow("pence only") << ".5" << false << qint64(5000);
        // Zero, negative, non-numeric, foreign-symbol, two-point and empty amounts are all
        // refused.
        QTest::newRow("zero") << "0" << true << qint64(0);
        QTest::newRow("zero with decimals") << "0.00" << false << qint64(0);
        QTest::newRow("negative") << "-5" << true << qint64(0);
        QTest::newRow("negative after the symbol") << "£-5" << false << qint64(0);
        QTest::newRow("letters") << "ten" << false << qint64(0);
        QTest::newRow("another symbol") << "$5" << false << qint64(0);
        QTest::newRow("two points") << "1.2.3" << false << qint64(0);
        QTest::newRow("nothing") << "" << false << qint64(0);
    }
    void topUp() {
        QFETCH(QString, typed);
        QFETCH(bool, receipt);
        QFETCH(qint64, paid);
        MembersFixture f;
        f.w->SelectMember(QStringLiteral("Anna"));
        // Set by the step after OK is clicked; a refused amount leaves the dialog visible.
        bool stillOpen = false;
        f.steps.push_back([&](QDialog& d) {
            auto* dialog = qobject_cast<TopUpDialog*>(&d);
            QVERIFY(dialog);
            QCOMPARE(dialog->lblMember->text(), QStringLiteral("Anna"));
            QCOMPARE(dialog->lblBalance->text(), QStringLiteral("£5.00"));
            type(d, "edtAmount", typed);
            dialog->chkPrintReceipt->setChecked(receipt);
            ok(d);
            stillOpen = d.isVisible();
        });
        f.w->btnTopUp->click();
        const Currency before = 5 * CurrencyScale;
        if (paid == 0) {
            QVERIFY(stillOpen); // refused: the dialog stays for another amount
            // The refusal text is filled in with £10.00.
            QCOMPARE(f.prompter.texts(), QStringList{TopUpDialog::BadAmountText.arg("£10.00")});
            QCOMPARE(f.book.find(QStringLiteral("Anna"))->Balance, before);
            QVERIFY(f.logged.empty());
            QVERIFY(f.receipts.empty());
            return;
        }
        QVERIFY(f.prompter.shown.empty());
        QCOMPARE(f.book.find(QStringLiteral("Anna"))->Balance, before + paid);
        // The ledger entry records the staff member who took the payment.
        QCOMPARE(f.book.ledger.back().Staff, QStringLiteral("Maren"));
        QCOMPARE(f.logged, (std::vector<Logged>{{ltMemberTopUp, "Maren", paid, "", "Anna"}}));
        QCOMPARE(f.column(MembersWindow::colBalance).first(), CurrencyText(before + paid));
        QCOMPARE(f.receipts.size(), size_t(receipt ? 1 : 0));
        // Only the first row gets here with a receipt, because the other rows that ask for one are
        // refused earlier. So the expected texts are for 12.50 paid on £5.00, giving £17.50.
        if (receipt) {
            const TopUpReceiptText& r = f.receipts.front();
            QCOMPARE(r.Heading, QStringLiteral("Harbour Café"));
            QCOMPARE(r.DateTime, QStringLiteral("12/12/2026 15:20"));
            QCOMPARE(r.Member, QStringLiteral("Anna"));
            QCOMPARE(r.AmountPaid, QStringLiteral("£12.50"));
            QCOMPARE(r.BalanceAfter, QStringLiteral("£17.50"));
            QCOMPARE(r.Staff, QStringLiteral("Maren"));
            QStringList rows;
            // TopUpReceiptRows turns the fields into printed lines, with labels on everything
            // except the title, heading and time.
            for (const ReceiptRow& row : TopUpReceiptRows(r))
                rows << row.Text;
            QCOMPARE(rows, (QStringList{"Receipt", "Harbour Café", "12/12/2026 15:20", "Member : Anna",
                                        "Staff : Maren", "Amount Paid : £12.50",
                                        "Balance After : £17.50"}));
        }
    }

    void correction_data() {
        QTest::addColumn<QString>("amount");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<qint64>("delta");   // 0: refused
        QTest::addColumn<QString>("refusal");
        // Amounts are signed: -2.00 is -20000 units and +1.5 is 15000.
        QTest::newRow("taken off") << "-2.00" << "Coffee refunded twice" << qint64(-20000) << "";
        QTest::newRow("added, with a plus") << "+1.5" << "Lost coin at PC 3" << qint64(15000) << "";
        // A reason made only of spaces counts as no reason.
        QTest::newRow("no reason") << "3" << "   " << qint64(0) << CorrectionDialog::NoReasonText;
        QTest::newRow("zero") << "0" << "nothing" << qint64(0)
                              << CorrectionDialog::BadAmountText.arg("£1.00");
        QTest::newRow("garbage") << "abc" << "typo" << qint64(0)
                                 << CorrectionDialog::BadAmountText.arg("£1.00");
        // Taking 9 pounds off Anna's 5 would leave her below zero, so the correction is refused.
        QTest::newRow("below nothing") << "-9" << "too much" << qint64(0)
                                       << "The balance cannot go below 0.";
    }
    void correction() {
        QFETCH(QString, amount);
        QFETCH(QString, reason);
        QFETCH(qint64, delta);
        QFETCH(QString, refusal);
        MembersFixture f;
        f.w->SelectMember(QStringLiteral("Anna"));
        f.steps.push_back([&](QDialog& d) {
            type(d, "edtAmount", amount);
            type(d, "edtReason", reason);
            ok(d);
        });
        f.w->btnCorrection->click();
        const Currency before = 5 * CurrencyScale;
        if (delta == 0) {
            QCOMPARE(f.prompter.texts(), QStringList{refusal});
            QCOMPARE(f.book.find(QStringLiteral("Anna"))->Balance, before);
            QVERIFY(f.logged.empty());
            return;
        }
        QVERIFY(f.prompter.shown.empty());
        QCOMPARE(f.book.find(QStringLiteral("Anna"))->Balance, before + delta);
        // The ledger entry keeps the reason as its note, and the log gets the signed change.
        QCOMPARE(f.book.ledger.back().Note, reason);
        QCOMPARE(f.logged, (std::vector<Logged>{{ltMemberCorrection, "Maren", delta, reason, "Anna"}}));
    }

    void history() {
        MembersFixture f;
        // These entries are booked straight into the book, so Refresh has to run before the window
        // shows them.
        MemberAccount& anna = *f.book.find(QStringLiteral("Anna"));
        f.book.book(anna, LedgerKind::SessionCharge, -15000, {}, QStringLiteral("192.168.1.21"),
                    QStringLiteral("PC 04, 1h 30m"));
        f.book.book(anna, LedgerKind::Correction, 5000, QStringLiteral("Maren"), {},
                    QStringLiteral("Printer jam"));
        f.w->Refresh();
        f.w->SelectMember(QStringLiteral("Anna"));
        QStringList kinds, sessions;
        f.steps.push_back([&](QDialog& d) {
            // Ledger columns 1 to 3 hold kind, amount and balance after; session columns 1, 2 and
            // 4 hold address, charge and note.
            auto* ledger = d.findChild<QTableWidget*>(QStringLiteral("grdLedger"));
            auto* grid = d.findChild<QTableWidget*>(QStringLiteral("grdSessions"));
            for (int r = 0; r < ledger->rowCount(); ++r)
                kinds << ledger->item(r, 1)->text() + " " + ledger->item(r, 2)->text() + " " +
                             ledger->item(r, 3)->text();
            for (int r = 0; r < grid->rowCount(); ++r)
                sessions << grid->item(r, 1)->text() + " " + grid->item(r, 2)->text() + " " +
                                grid->item(r, 4)->text();
        });
        f.w->btnHistory->click();
        // Anna's opening £5.00 top-up comes first, and each balance follows from the one before:
        // 5.00 - 1.50 = 3.50, then 3.50 + 0.50 = 4.00.
        QCOMPARE(kinds, (QStringList{"Top Up £5.00 £5.00", "Session -£1.50 £3.50",
                                     "Correction £0.50 £4.00"}));
        // Only the session charge is listed as a session, with its charge shown as a positive
        // amount.
        QCOMPARE(sessions, QStringList{"192.168.1.21 £1.50 PC 04, 1h 30m"});
    }
};

// Creates the application object that the dialogs need and runs each private slot as a test.
QTEST_MAIN(tst_MembersWindow)
#include "tst_memberswindow.moc"
