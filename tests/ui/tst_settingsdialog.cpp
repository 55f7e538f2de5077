/*
 * Checks the server settings dialog against a temporary installation whose settings live in a
 * registry table of a database. Most tests build a Fixture: a fresh home, a scripted prompter that
 * records messages and file requests instead of showing them, loaded settings and a dialog on
 * them. They drive widgets by object name, then compare the prompter's records, the dialog result
 * and focus, and the registry before and after. Tests of the modal RunSettingsDialog queue their
 * work with WhenDialogShown before the call, because the call blocks until the dialog closes. The
 * last test opens the dialog from the running console to show which values act at once.
 */
#include "../console/CommandsFixture.h"

#include "TestSupport.h"
#include "MainWindow.h"
#include "SettingsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QLabel>
#include <QtTest>

using namespace orbalin;

namespace {

// Shorthands for the registry root and key that every registry read and write below uses.
const RegRoot LM = RegRoot::LocalMachine;
const QString K = kOrbalinKey;

// Expected message texts, compared character for character with what the prompter records, so any
// wording change in the dialog must be mirrored here.
const QString kIdleMsg = QStringLiteral("Idle Timeout must be a number from 0 to 60.");
const QString kAdminMsg =
    QStringLiteral("Client Administration Code and Confirmation do not match.");
const QString kUnlockMsg = QStringLiteral("Client Unlock Code and Confirmation do not match.");
const QString kCentralMsg = QStringLiteral(
    "You cannot configure to be a central server and specify a server to connect to.");
const QString kServerNameMsg = QStringLiteral(
    "Changing the Server Name will result in new log files being generated when the server "
    "software is restarted.\nData may get split between log files and an inacurate end of day "
    "report may be generated if sessions are currently in use.");
const QString kRestartMsg =
    QStringLiteral("Changes to Central Server Settings will take effect on restart.");

// Every row of the registry table, to show that nothing was written.
QStringList Dump(QSqlDatabase db) {
    // The ORDER BY makes two dumps comparable as lists whatever order rows were inserted in, and
    // each row joins all five columns so a changed type or value alone shows as a different
    // string.
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT root, key, name, type, value FROM registry "
                          "ORDER BY root, key, name"));
    QStringList rows;
    while (q.next())
        rows << QStringLiteral("%1|%2|%3|%4|%5")
                    .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                         q.value(3).toString(), q.value(4).toString());
    // An empty table gives an empty list, so two empty dumps compare equal.
    return rows;
}

// A temporary installation with loaded settings, a scripted prompter and a dialog on them.
struct Fixture {
    // Members are built in declaration order, so home exists before the constructor body loads
    // from it, and they are destroyed in reverse, so the dialog goes first.
    test::TempHome home;
    test::ScriptedPrompter prompter;
    ServerSettings settings;
    std::unique_ptr<SettingsDialog> dialog;

    explicit Fixture(const QStringList& printers = {}) {
        // Saving straight after loading puts every setting into the registry before the dialog
        // opens, so before/after dumps differ only by what the dialog itself writes.
        settings = ServerSettings::Load(home.registry(), home.path(), QString());
        settings.Save(home.registry()); // a fully written starting point
        dialog = std::make_unique<SettingsDialog>(settings, home.registry(), prompter, printers);
    }
    // Looks up a child of type W, QLineEdit by default, by object name; qFatal ends the run when
    // the name or type does not match, so a renamed widget fails loudly rather than through a null
    // pointer.
    template <typename W = QLineEdit> W* field(const QString& name) const {
        auto* w = dialog->findChild<W*>(name);
        if (!w)
            qFatal("no field %s", qPrintable(name));
        return w;
    }
    // setText replaces the whole text programmatically, without key events, unlike the keyClicks
    // used in serverNameWarningOnce.
    void set(const QString& name, const QString& text) { field(name)->setText(text); }
    // click() runs the OK handling synchronously, so the result, prompts and registry writes can
    // be checked on the next line.
    void clickOk() { field<QPushButton>(QStringLiteral("btnOK"))->click(); }
    // Reads the registry again, so assertions see what OK wrote rather than the in-memory
    // settings.
    ServerSettings reload() {
        return ServerSettings::Load(home.registry(), home.path(), QString());
    }
};

// Drives the dialog that RunSettingsDialog shows, as soon as it is up.
void WhenDialogShown(const std::function<void(SettingsDialog&)>& work) {
    // A zero-delay single shot runs once the event loop spins, which happens inside the modal loop
    // of RunSettingsDialog, so this must be called before that call; if no visible SettingsDialog
    // exists when it fires, work never runs.
    QTimer::singleShot(0, [work] {
        const auto widgets = QApplication::topLevelWidgets();
        for (QWidget* w : widgets) {
            if (auto* d = qobject_cast<SettingsDialog*>(w); d && d->isVisible()) {
                work(*d);
                // Work that leaves the dialog open, such as after a refused OK, would otherwise
                // leave the blocking call waiting forever.
                if (d->isVisible()) // never leave a modal loop running
                    d->reject();
                return;
            }
        }
    });
}

} // namespace

// QtTest runs the private slots in declaration order; m_untouched is one fixture shared by tests
// that only read widget properties, so they need not build a temporary home per data row.
class TestSettingsDialog : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> m_untouched; // for tests that only look

private Q_SLOTS:
    // Built once before the first test and released after the last.
    void initTestCase() { m_untouched = std::make_unique<Fixture>(); }
    void cleanupTestCase() { m_untouched.reset(); }

    // The checks on OK, in their order, with their exact messages and the field focused.
    void checks_data() {
        // One column per edited field, then the expected message and the object name of the field
        // that should have focus when OK is refused.
        QTest::addColumn<QString>("idle");
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QString>("adminConfirm");
        QTest::addColumn<QString>("unlock");
        QTest::addColumn<QString>("unlockConfirm");
        QTest::addColumn<QString>("centralIP");
        QTest::addColumn<bool>("centralBox");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::addColumn<QString>("focus");
        // A null QString; passed to setText it leaves the field empty.
        const QString none;
        // The five refused idle rows and the two accepted ones fix the rule: integers 0 through 60
        // inclusive pass, while 61, -1, text, empty and a decimal fail.
        QTest::newRow("idle 61") << "61" << none << none << none << none << none << false
                                 << kIdleMsg << "edtIdleTimeout";
        QTest::newRow("idle -1") << "-1" << none << none << none << none << none << false
                                 << kIdleMsg << "edtIdleTimeout";
        QTest::newRow("idle ten") << "ten" << none << none << none << none << none << false
                                  << kIdleMsg << "edtIdleTimeout";
        QTest::newRow("idle empty") << "" << none << none << none << none << none << false
                                    << kIdleMsg << "edtIdleTimeout";
        QTest::newRow("idle 2.5") << "2.5" << none << none << none << none << none << false
                                  << kIdleMsg << "edtIdleTimeout";
        QTest::newRow("idle 0 accepted") << "0" << none << none << none << none << none << false
                                         << none << none;
        QTest::newRow("idle 60 accepted") << "60" << none << none << none << none << none
                                          << false << none << none;
        // Codes must match exactly: "abc" against "ABC" fails, and a code typed in only one field
        // of the pair fails whichever field it is.
        QTest::newRow("admin mismatch") << "2" << "abc" << "abd" << none << none << none << false
                                        << kAdminMsg << "edtClientAdminPassword";
        QTest::newRow("admin case differs") << "2" << "abc" << "ABC" << none << none << none
                                            << false << kAdminMsg << "edtClientAdminPassword";
        QTest::newRow("admin without confirm") << "2" << "abc" << "" << none << none << none
                                               << false << kAdminMsg << "edtClientAdminPassword";
        QTest::newRow("admin confirm only") << "2" << "" << "abc" << none << none << none << false
                                            << kAdminMsg << "edtClientAdminPassword";
        QTest::newRow("unlock mismatch") << "2" << "abc" << "abc" << "x" << "y" << none << false
                                         << kUnlockMsg << "edtClientUnlockPassword";
        // Rows with several faults fix the order of checks: idle, then admin, then unlock, then
        // central; only the first failure's message and focus appear.
        QTest::newRow("idle before codes") << "99" << "a" << "b" << "x" << "y" << none << false
                                           << kIdleMsg << "edtIdleTimeout";
        QTest::newRow("admin before unlock") << "2" << "a" << "b" << "x" << "y" << none << false
                                             << kAdminMsg << "edtClientAdminPassword";
        // The central check fails only when the box is ticked and the address has non-blank text:
        // "   " with the box passes, as does an address without the box.
        QTest::newRow("central with address")
            << "2" << none << none << none << none << "10.0.0.1" << true << kCentralMsg
            << "edtCentralServer";
        QTest::newRow("central, blank address") << "2" << none << none << none << none << "   "
                                                << true << none << none;
        QTest::newRow("address only") << "2" << none << none << none << none << "10.0.0.1"
                                      << false << none << none;
        // Unlock "x" against an empty confirm fails before the central conflict that the same row
        // also has.
        QTest::newRow("codes before central")
            << "2" << none << none << "x" << none << "10.0.0.1" << true << kUnlockMsg
            << "edtClientUnlockPassword";
    }
    void checks() {
        QFETCH(QString, idle);
        QFETCH(QString, admin);
        QFETCH(QString, adminConfirm);
        QFETCH(QString, unlock);
        QFETCH(QString, unlockConfirm);
        QFETCH(QString, centralIP);
        QFETCH(bool, centralBox);
        QFETCH(QString, message);
        QFETCH(QString, focus);

        Fixture fx;
        // Showing and waiting for activation lets focus changes take effect, which the focus
        // comparison relies on.
        fx.dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(fx.dialog.get()));
        fx.set(QStringLiteral("edtIdleTimeout"), idle);
        fx.set(QStringLiteral("edtClientAdminPassword"), admin);
        fx.set(QStringLiteral("edtClientAdminPasswordConfirm"), adminConfirm);
        fx.set(QStringLiteral("edtClientUnlockPassword"), unlock);
        fx.set(QStringLiteral("edtClientUnlockPasswordConfirm"), unlockConfirm);
        fx.set(QStringLiteral("edtCentralServer"), centralIP);
        fx.field<QCheckBox>(QStringLiteral("chkCentralServer"))->setChecked(centralBox);
        // Focus is parked on the port field, which no check targets, so a matching focus name
        // proves the failing check moved it.
        fx.field<QLineEdit>(QStringLiteral("edtTCPPort"))->setFocus();
        // Taken after the edits but before OK, so it also shows that editing widgets alone writes
        // nothing.
        const QStringList before = Dump(fx.home.db());

        // Counts accepted signals; one means OK closed the dialog as accepted.
        QSignalSpy accepted(fx.dialog.get(), &QDialog::accepted);
        fx.clickOk();

        // Accepted rows: no message, one accepted signal and the idle value stored, e.g. "idle 60
        // accepted" reloads IdleTime 60.
        if (message.isEmpty()) {
            QCOMPARE(fx.prompter.shown.size(), size_t(0));
            QCOMPARE(accepted.size(), 1);
            QCOMPARE(fx.reload().IdleTime, idle.toInt());
            return;
        }
        // Refused rows: exactly one Warning captioned "Error", the dialog still open, focus on the
        // named field and the registry identical row for row.
        QCOMPARE(fx.prompter.shown.size(), size_t(1));
        const auto& shown = fx.prompter.shown.front();
        QCOMPARE(shown.caption, QStringLiteral("Error"));
        QCOMPARE(shown.text, message);
        QCOMPARE(shown.icon, MsgIcon::Warning);
        QCOMPARE(accepted.size(), 0);
        QVERIFY(fx.dialog->isVisible());
        QVERIFY(fx.dialog->focusWidget());
        QCOMPARE(fx.dialog->focusWidget()->objectName(), focus);
        QCOMPARE(Dump(fx.home.db()), before);
    }

    // Edits several fields and cancels; nothing may reach the registry or the settings object.
    void cancelWritesNothing() {
        Fixture fx;
        const QStringList before = Dump(fx.home.db());
        fx.set(QStringLiteral("edtTCPPort"), QStringLiteral("5000"));
        fx.set(QStringLiteral("edtIdleTimeout"), QStringLiteral("9"));
        fx.set(QStringLiteral("edtClientAdminPassword"), QStringLiteral("new"));
        fx.set(QStringLiteral("edtClientAdminPasswordConfirm"), QStringLiteral("new"));
        fx.set(QStringLiteral("edtCentralServer"), QStringLiteral("10.0.0.9"));
        fx.field<QPushButton>(QStringLiteral("btnCancel"))->click();
        // click() on Cancel closes the dialog at once, so its result is already Rejected.
        QCOMPARE(fx.dialog->result(), int(QDialog::Rejected));
        QCOMPARE(Dump(fx.home.db()), before);
        // The port loaded on a fresh home and the unset admin code are unchanged in fx.settings,
        // so Cancel also leaves the passed settings object alone.
        QCOMPARE(fx.settings.TcpPort, 4999);
        QVERIFY(!fx.settings.AdminCodeSet);
    }

    // The code fields start empty and say whether a code is set; empty fields keep the
    // codes, typed ones replace them (compared exactly from then on). The note says what the
    // codes do.
    void codes_data() {
        // A null code leaves that code field empty, which must keep the stored code.
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QString>("unlock");
        QTest::newRow("both empty") << QString() << QString();
        QTest::newRow("admin typed") << QStringLiteral("Mist") << QString();
        QTest::newRow("unlock typed") << QString() << QStringLiteral("Harbour");
        QTest::newRow("both typed") << QStringLiteral("Mist") << QStringLiteral("Harbour");
    }
    void codes() {
        QFETCH(QString, admin);
        QFETCH(QString, unlock);
        Fixture fx;
        const QStringList names = {
            QStringLiteral("edtClientAdminPassword"), QStringLiteral("edtClientAdminPasswordConfirm"),
            QStringLiteral("edtClientUnlockPassword"),
            QStringLiteral("edtClientUnlockPasswordConfirm")};
        // On a fresh home all four code fields start empty, in password mode and marked "(not
        // set)".
        for (const QString& n : names) {
            QVERIFY2(fx.field(n)->text().isEmpty(), qPrintable(n));
            QCOMPARE(fx.field(n)->echoMode(), QLineEdit::Password);
            QCOMPARE(fx.field(n)->placeholderText(), QStringLiteral("(not set)"));
        }
        QCOMPARE(fx.dialog->findChild<QLabel*>(QStringLiteral("lblCodesNote"))->text(),
                 SettingsDialog::CodesNoteText);
        // Captured before OK so an empty field can be shown to keep the stored value;
        // value_or(QString()) lets a missing entry compare with one read as missing later.
        const auto storedAdmin = fx.home.registry().readString(LM, K, QStringLiteral("Client Admin Code"));
        const auto storedUnlock = fx.home.registry().readString(LM, K, QStringLiteral("Client Unlock Code"));
        // Each confirm field gets the same text as its code field, so the match checks pass and OK
        // is accepted.
        fx.set(names[0], admin);
        fx.set(names[1], admin);
        fx.set(names[2], unlock);
        fx.set(names[3], unlock);
        fx.clickOk();
        QCOMPARE(fx.dialog->result(), int(QDialog::Accepted));

        const ServerSettings back = fx.reload();
        if (admin.isEmpty()) {
            QCOMPARE(fx.home.registry().readString(LM, K, QStringLiteral("Client Admin Code")).value_or(QString()),
                     storedAdmin.value_or(QString()));
            QVERIFY(!back.AdminCodeSet);
        } else {
            // Matching is exact: "Mist" is accepted and "MIST" refused, and for unlock "Harbour"
            // is accepted and "harbour" refused.
            QVERIFY(back.IsAdminCode(admin));
            QVERIFY(!back.IsAdminCode(admin.toUpper()));
        }
        if (unlock.isEmpty()) {
            QCOMPARE(fx.home.registry().readString(LM, K, QStringLiteral("Client Unlock Code")).value_or(QString()),
                     storedUnlock.value_or(QString()));
            QVERIFY(!back.UnlockCodeSet);
        } else {
            QVERIFY(back.IsUnlockCode(unlock));
            QVERIFY(!back.IsUnlockCode(unlock.toLower()));
        }
        // Opened again: a code set says it is kept when left empty.
        SettingsDialog again(fx.settings, fx.home.registry(), fx.prompter, {});
        // The second dialog is built on fx.settings, so "(unchanged)" appearing only for a code
        // that was typed shows that OK also updated the settings object passed in.
        QCOMPARE(again.findChild<QLineEdit*>(names[0])->placeholderText(),
                 admin.isEmpty() ? QStringLiteral("(not set)") : QStringLiteral("(unchanged)"));
        QCOMPARE(again.findChild<QLineEdit*>(names[2])->placeholderText(),
                 unlock.isEmpty() ? QStringLiteral("(not set)") : QStringLiteral("(unchanged)"));
    }

    // Typing in the server name warns once per showing; filling the field does not.
    void serverNameWarningOnce() {
        Fixture fx;
        fx.dialog->show();
        QVERIFY(QTest::qWaitForWindowActive(fx.dialog.get()));
        auto* name = fx.field(QStringLiteral("edtServerName"));
        // The fields were filled from the settings when the dialog was built, yet nothing was
        // shown.
        QCOMPARE(fx.prompter.shown.size(), size_t(0)); // filling did not warn
        // Two keystrokes, a backspace and one more keystroke make three edits but only one
        // warning, and "BX" shows each edit was still applied.
        QTest::keyClicks(name, QStringLiteral("BR"));
        QTest::keyClick(name, Qt::Key_Backspace);
        QTest::keyClicks(name, QStringLiteral("X"));
        QCOMPARE(fx.prompter.shown.size(), size_t(1));
        QCOMPARE(fx.prompter.shown[0].caption, QStringLiteral("Warning"));
        QCOMPARE(fx.prompter.shown[0].text, kServerNameMsg);
        QCOMPARE(fx.prompter.shown[0].icon, MsgIcon::Warning);
        QCOMPARE(name->text(), QStringLiteral("BX"));

        // Hiding and showing again starts a new showing, so the next keystroke warns again, making
        // two records.
        fx.dialog->hide();
        fx.dialog->show();
        QTest::keyClicks(name, QStringLiteral("Y"));
        QCOMPARE(fx.prompter.shown.size(), size_t(2));
    }

    // The whole opening sequence: hooks in order, and the restart message only when a
    // central-server setting was changed and applied.
    void openingSequence_data() {
        // Rows: the restart message appears only on OK after the central address or the central
        // box changed; a port change alone, no change, or a cancelled address change give none.
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("centralIP");
        QTest::addColumn<bool>("centralBox");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("restartMessage");
        QTest::newRow("only the port") << "5000" << "" << false << true << false;
        QTest::newRow("nothing changed") << "4999" << "" << false << true << false;
        QTest::newRow("address set") << "4999" << "central.example" << false << true << true;
        QTest::newRow("made central") << "4999" << "" << true << true << true;
        QTest::newRow("address, cancelled") << "4999" << "central.example" << false << false
                                            << false;
    }
    void openingSequence() {
        QFETCH(QString, port);
        QFETCH(QString, centralIP);
        QFETCH(bool, centralBox);
        QFETCH(bool, ok);
        QFETCH(bool, restartMessage);
        // Its own home without Fixture, because RunSettingsDialog builds its own dialog; settings
        // are loaded but not saved first, so the port is absent from the registry unless OK writes
        // it.
        test::TempHome home;
        test::ScriptedPrompter prompter;
        ServerSettings settings = ServerSettings::Load(home.registry(), home.path(), QString());
        QStringList calls;
        SettingsDialogHooks hooks;
        hooks.stopIdleTimer = [&] { calls << QStringLiteral("stop"); };
        hooks.settingsApplied = [&] { calls << QStringLiteral("applied"); };
        // Records how many messages were shown by the time the idle timer restarts, so "restart:1"
        // proves the restart message comes before the restart.
        hooks.restartIdleTimer = [&] {
            calls << QStringLiteral("restart:") + QString::number(prompter.shown.size());
        };
        // The values set here pass every check, so OK closes the dialog and WhenDialogShown's
        // reject is not reached.
        WhenDialogShown([&](SettingsDialog& d) {
            calls << QStringLiteral("shown");
            d.findChild<QLineEdit*>(QStringLiteral("edtTCPPort"))->setText(port);
            d.findChild<QLineEdit*>(QStringLiteral("edtCentralServer"))->setText(centralIP);
            d.findChild<QCheckBox*>(QStringLiteral("chkCentralServer"))->setChecked(centralBox);
            d.findChild<QPushButton*>(ok ? QStringLiteral("btnOK") : QStringLiteral("btnCancel"))
                ->click();
        });
        // No parent widget; the result is expected to equal ok, true only when OK was clicked.
        const bool applied =
            SettingsDialog::RunSettingsDialog(settings, home.registry(), prompter, {}, nullptr, hooks);
        QCOMPARE(applied, ok);

        const int messages = restartMessage ? 1 : 0;
        // Expected order: stop, shown, applied only on OK, then restart with the message count, so
        // the idle timer is restarted after Cancel too.
        QStringList expected = {QStringLiteral("stop"), QStringLiteral("shown")};
        if (ok)
            expected << QStringLiteral("applied");
        expected << QStringLiteral("restart:") + QString::number(messages);
        QCOMPARE(calls, expected);
        QCOMPARE(prompter.shown.size(), size_t(messages));
        if (restartMessage) {
            QCOMPARE(prompter.shown[0].caption, QStringLiteral("Message"));
            QCOMPARE(prompter.shown[0].text, kRestartMsg);
            QCOMPARE(prompter.shown[0].icon, MsgIcon::Warning);
        }
        // On Cancel nothing was ever written, so the port is absent; on OK the typed port is
        // stored, "4999" included.
        const auto storedPort = home.registry().readInteger(LM, K, QStringLiteral("TCP/IP Port"));
        QCOMPARE(storedPort, ok ? std::optional<qint32>(port.toInt()) : std::nullopt);
    }

    void logoPicker_data() {
        QTest::addColumn<int>("pick"); // 0 cancelled, 1 not a picture, 2 a picture
        QTest::newRow("cancelled") << 0;
        QTest::newRow("not a picture") << 1;
        QTest::newRow("picture") << 2;
    }
    // 0 cancels the picker, 1 picks a text file named like a JPEG, 2 picks a real PNG.
    void logoPicker() {
        QFETCH(int, pick);
        Fixture fx;
        // Kept to show that a cancelled or refused pick leaves the field unchanged.
        const QString previous = fx.field(QStringLiteral("edtLogo"))->text();
        const QString bad = fx.home.path() + QStringLiteral("/notes.jpg");
        const QString good = fx.home.path() + QStringLiteral("/logo.png");
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
            QImage img(40, 20, QImage::Format_RGB32);
            img.fill(Qt::red);
            QVERIFY(img.save(good));
        }
        // Queues the answer to the next open-file request; a null QString answers as a cancelled
        // picker.
        fx.prompter.files.push_back(pick == 0 ? QString() : pick == 1 ? bad : good);
        fx.field<QPushButton>(QStringLiteral("btnSelectLogo"))->click();

        // The first record is the file request itself, so prompter.shown logs file pickers as well
        // as messages, and a refused picture adds a second record.
        QCOMPARE(fx.prompter.shown.front().kind, QStringLiteral("open"));
        QCOMPARE(fx.prompter.shown.front().caption, QStringLiteral("Select Logo Image"));
        // Only a readable picture replaces the path, and form().Logo follows the field.
        const QString expected = pick == 2 ? good : previous;
        QCOMPARE(fx.field(QStringLiteral("edtLogo"))->text(), expected);
        QCOMPARE(fx.dialog->form().Logo, expected);
        if (pick == 1) {
            QCOMPARE(fx.prompter.shown.size(), size_t(2));
            QCOMPARE(fx.prompter.shown[1].caption, QStringLiteral("Error"));
            QCOMPARE(fx.prompter.shown[1].text,
                     QStringLiteral("Cannot load ") + bad + QStringLiteral(" format not recognised."));
            QCOMPARE(fx.prompter.shown[1].icon, MsgIcon::Warning);
        } else {
            QCOMPARE(fx.prompter.shown.size(), size_t(1));
        }
    }

    // The stored printer is selected ignoring case; one not installed now is kept.
    void receiptPrinter_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("written");
        // "counter RECEIPTS" selects index 1 ignoring case and writes back the installed spelling;
        // a printer not in the list leaves no selection and its name is written unchanged; none
        // stays empty.
        QTest::newRow("other case") << "counter RECEIPTS" << 1 << "Counter Receipts";
        QTest::newRow("not installed") << "Gone Printer" << -1 << "Gone Printer";
        QTest::newRow("none") << "" << -1 << "";
    }
    void receiptPrinter() {
        QFETCH(QString, stored);
        QFETCH(int, index);
        QFETCH(QString, written);
        test::TempHome home;
        test::ScriptedPrompter prompter;
        // Written before Load so the dialog starts from this stored name.
        home.registry().writeString(LM, K, QStringLiteral("Receipt Printer"), stored);
        ServerSettings s = ServerSettings::Load(home.registry(), home.path(), QString());
        SettingsDialog dialog(s, home.registry(), prompter,
                            {QStringLiteral("Office Laser"), QStringLiteral("Counter Receipts")});
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("cboReceiptPrinter"));
        // Two entries only: a stored printer that is not installed is not added to the list.
        QCOMPARE(combo->count(), 2);
        QCOMPARE(combo->currentIndex(), index);
        dialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        QCOMPARE(home.registry().readString(LM, K, QStringLiteral("Receipt Printer")), written);
    }

    // "Member Profile" offers the charging profiles by name and stores the chosen one's ID;
    // a stored profile that was deleted stays until another is chosen.
    void memberProfile_data() {
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("choose"); // "" = leave it
        QTest::addColumn<int>("written");
        // 0 shows "(none)" and choosing "(none)" writes 0; an ID not among the profiles shows as
        // "(profile 9)" and is written back unchanged.
        QTest::newRow("none yet, one chosen") << 0 << "(none)" << "Students" << 7;
        QTest::newRow("kept") << 3 << "Standard" << "" << 3;
        QTest::newRow("back to none") << 7 << "Students" << "(none)" << 0;
        QTest::newRow("deleted profile kept") << 9 << "(profile 9)" << "" << 9;
    }
    void memberProfile() {
        QFETCH(int, stored);
        QFETCH(QString, shown);
        QFETCH(QString, choose);
        QFETCH(int, written);
        test::TempHome home;
        test::ScriptedPrompter prompter;
        home.registry().writeInteger(LM, K, QStringLiteral("Member Profile"), stored);
        ServerSettings s = ServerSettings::Load(home.registry(), home.path(), QString());
        SettingsDialog dialog(s, home.registry(), prompter, {});
        // The profiles are given after construction, yet the combo already shows the stored choice
        // when read next.
        dialog.setMemberProfiles({{3, QStringLiteral("Standard")}, {7, QStringLiteral("Students")}});
        auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("cboMemberProfile"));
        QCOMPARE(combo->currentText(), shown);
        // Chosen by display text; findText returns the index of that name.
        if (!choose.isEmpty())
            combo->setCurrentIndex(combo->findText(choose));
        dialog.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        // value_or(-1) keeps a missing entry apart from a stored 0.
        QCOMPARE(home.registry().readInteger(LM, K, QStringLiteral("Member Profile")).value_or(-1),
                 written);
        QCOMPARE(s.MemberProfile, written);
    }

    void fieldLimits_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxLength");
        QTest::newRow("heading") << "edtHeading" << 200;
        QTest::newRow("server name") << "edtServerName" << 20;
        QTest::newRow("reports to") << "edtEmailReportsTo" << 255;
        QTest::newRow("mail server") << "edtMailServer" << 200;
        QTest::newRow("mail from") << "edtMailFrom" << 200;
        QTest::newRow("admin") << "edtClientAdminPassword" << 10;
        QTest::newRow("admin confirm") << "edtClientAdminPasswordConfirm" << 10;
        QTest::newRow("unlock") << "edtClientUnlockPassword" << 10;
        QTest::newRow("unlock confirm") << "edtClientUnlockPasswordConfirm" << 10;
        QTest::newRow("kiosk url") << "edtKioskURL" << 250;
        QTest::newRow("central server") << "edtCentralServer" << 20;
    }
    // Reads the shared untouched dialog; sharing works because no row edits it.
    void fieldLimits() {
        QFETCH(QString, name);
        QFETCH(int, maxLength);
        QCOMPARE(m_untouched->field(name)->maxLength(), maxLength);
    }

    // Every check box shows its setting and writes it back.
    void checkBoxes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("sound") << "chkEnableSoundOnError" << "Client Failure Sound";
        QTest::newRow("short sessions") << "chkCharge1Min" << "Charge Less 1 Minute";
        QTest::newRow("money taken") << "chkPopupClose" << "Require Money Taken";
        QTest::newRow("banners") << "chkKioskBanners" << "Kiosk Banners";
        QTest::newRow("close apps") << "chkKioskCloseApps" << "Kiosk Close Apps";
        QTest::newRow("clear urls") << "chkKioskClearURLs" << "Kiosk Clear URLS";
        QTest::newRow("clear history") << "chkKioskClearHistory" << "Kiosk Clear History";
        QTest::newRow("clear cookies") << "chkKioskClearCookies" << "Kiosk Clear Cookies";
        QTest::newRow("no warning") << "chkKioskDisableWarning" << "Kiosk Disable Warning";
        QTest::newRow("central") << "chkCentralServer" << "Central Server";
        QTest::newRow("secure branch link") << "chkSecureBranchLink" << "Secure Branch Link";
    }
    // Each row ties a check box to its registry value name.
    void checkBoxes() {
        QFETCH(QString, name);
        QFETCH(QString, value);
        Fixture fx;
        auto* box = fx.field<QCheckBox>(name);
        // Reads the stored flag, false when absent, and the box must show it.
        const bool was = fx.home.registry().boolOr(LM, K, value, false);
        QCOMPARE(box->isChecked(), was);
        box->setChecked(!was);
        fx.clickOk();
        // Flipping and pressing OK stores the new state as an integer: true as 1, false as 0.
        QCOMPARE(fx.home.registry().readInteger(LM, K, value), std::optional<qint32>(!was));
    }

    // The encrypted branch link: off by default, and the window says what off means; a
    // branch key made for an address is shown once and only its digest is stored.
    void branchLink() {
        Fixture fx;
        auto* secure = fx.field<QCheckBox>(QStringLiteral("chkSecureBranchLink"));
        auto* note = fx.field<QLabel>(QStringLiteral("lblSecureBranchLink"));
        QVERIFY(!secure->isChecked());
        QVERIFY2(note->text().startsWith(QStringLiteral("Off: branches connect without encryption")),
                 qPrintable(note->text()));
        // Disabled until the central box is ticked, and enabled as soon as it is.
        QVERIFY(!secure->isEnabled()); // only a central server has branches
        fx.field<QCheckBox>(QStringLiteral("chkCentralServer"))->setChecked(true);
        QVERIFY(secure->isEnabled());
        secure->setChecked(true);
        // The note text follows the box without pressing OK.
        QVERIFY(note->text().startsWith(QStringLiteral("On: ")));

        fx.set(QStringLiteral("edtBranchAddress"), QStringLiteral("10.0.0.7"));
        // Making a key for an address shows exactly one message, which must contain five groups of
        // five characters from A-Z and 2-9 joined by hyphens.
        fx.field<QPushButton>(QStringLiteral("btnMakeBranchKey"))->click();
        QCOMPARE(int(fx.prompter.shown.size()), 1);
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("([A-Z2-9]{5}-){4}[A-Z2-9]{5}")).match(fx.prompter.shown[0].text);
        QVERIFY2(m.hasMatch(), qPrintable(fx.prompter.shown[0].text));
        const QString stored =
            fx.home.registry()
                .readString(LM, K + QStringLiteral("\\Branch Link Keys"), QStringLiteral("10.0.0.7"))
                .value_or(QString());
        // The subkey "Branch Link Keys" holds, under the address as value name, BranchLinkKeyOf of
        // the shown key rather than the key.
        QCOMPARE(stored, ServerSettings::BranchLinkKeyOf(m.captured(0)));
        // The key text appears nowhere in the whole registry dump.
        QVERIFY(!Dump(fx.home.db()).join(QLatin1Char('\n')).contains(m.captured(0)));

        // Text that is not an address gets a single Warning in place of a key.
        fx.set(QStringLiteral("edtBranchAddress"), QStringLiteral("not an address"));
        fx.field<QPushButton>(QStringLiteral("btnMakeBranchKey"))->click();
        QCOMPARE(int(fx.prompter.shown.size()), 2);
        QCOMPARE(fx.prompter.shown[1].icon, MsgIcon::Warning);
    }

    // Opened from the side bar of the running console: OK makes the values that act at once
    // act now (idle time, the daily report's mail settings) while the port and the server
    // name keep their start-up values until the next start.
    void fromTheSideBarSettingsActAsTheySay() {
        // Runs the console with its command layer; the admin login answers the password prompt
        // through the askPassword hook.
        test::CommandsFixture f;
        MainWindow window(f.console());
        window.AttachCommands(*f.commands);
        f.commands->hooks.askPassword = [] {
            return std::optional<QString>(QStringLiteral("qinmara"));
        };
        f.loginAdmin();
        // A non-zero port shows the listener is running, so any later change to it can be seen.
        const quint16 port = f.assembly->connections().port();
        QVERIFY(port != 0);
        const QString serverName = f.db().ServerName;
        // Queued before Click, because Click runs the modal dialog and returns only after it
        // closes.
        WhenDialogShown([](SettingsDialog& d) {
            const std::pair<const char*, const char*> typed[] = {
                {"edtIdleTimeout", "7"},
                {"edtTCPPort", "5000"},
                {"edtServerName", "OTHER"},
                {"edtEmailReportsTo", "boss@example.com"},
                {"edtMailServer", "mail.example.com"},
                {"edtMailFrom", "till@example.com"},
            };
            for (const auto& [name, text] : typed)
                d.findChild<QLineEdit*>(QLatin1String(name))->setText(QLatin1String(text));
            d.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        f.commands->Click(SideGroupKind::Administration, QStringLiteral("Server Settings"));

        // at once
        QCOMPARE(f.db().EmailReportsTo, QStringLiteral("boss@example.com"));
        // The mail settings are already live in the console's data after OK.
        QCOMPARE(f.db().MailServer, QStringLiteral("mail.example.com"));
        QCOMPARE(f.db().MailFrom, QStringLiteral("till@example.com"));
        // Seven minutes become 7 × 60,000 = 420,000 ms, and the idle timer is running again.
        QCOMPARE(f.console().tmrIdle().interval(), 7 * 60'000);
        QVERIFY(f.console().tmrIdle().isActive());
        // stored, acting from the next start
        QCOMPARE(f.home.registry().readInteger(LM, K, QStringLiteral("TCP/IP Port")),
                 std::optional<qint32>(5000));
        QCOMPARE(f.home.registry().readString(LM, K, QStringLiteral("Server Name")),
                 std::optional<QString>(QStringLiteral("OTHER")));
        // The listener keeps its start-up port and the data keeps its server name, though the
        // registry holds the new values.
        QCOMPARE(f.assembly->connections().port(), port);
        QCOMPARE(f.db().ServerName, serverName);
    }
};

// QTEST_MAIN creates the QApplication that widgets need and runs the slots; the moc include is
// needed because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
