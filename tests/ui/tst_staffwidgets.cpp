// The side bar, the staff log-in dialog, the staff editor and the client status menu as
// widgets, over the whole console without a network.
#include "../console/CommandsFixture.h"

#include "ClientListView.h"
#include "SideBarView.h"
#include "AboutDialog.h"
#include "MainWindow.h"
#include "StaffDialog.h"
#include "StaffLoginDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTimer>
#include <QToolButton>

using namespace orbalin;
using test::CommandsFixture;

namespace {
// Looks an action up by object name anywhere below the widget, so it finds menu items without the
// menu being opened; it gives nullptr when no child has that name.
QAction* action(QWidget* w, const char* name) {
    return w->findChild<QAction*>(QLatin1String(name));
}

// One main window built over a fixture console, with its commands attached and its password prompt
// answered from the fixture's queue instead of a dialog.
struct Window {
    CommandsFixture f;
    // Declared after the fixture because the window is built from the fixture's console; members
    // are constructed in declaration order.
    MainWindow window{f.console()};
    Window() {
        // Attaching must come before the hook is set below: the hooks belong to the same commands
        // object the window now drives.
        window.AttachCommands(*f.commands);
        // Each password prompt takes the next queued password, so a test queues exactly the
        // passwords its log-ins will ask for; an empty queue answers as if the prompt was
        // cancelled.
        f.commands->hooks.askPassword = [this]() -> std::optional<QString> {
            if (f.passwords.empty())
                return std::nullopt;
            auto p = f.passwords.front();
            f.passwords.pop_front();
            return p;
        };
        // A fixed size and a shown window give the side bar real, clickable buttons.
        window.resize(1024, 700);
        window.show();
    }
    // Clicks the item with that caption in group g through its button.
    void click(int g, const QString& caption) {
        // The group is opened first so its item buttons exist and match the group's items.
        window.sideBarView()->groupButton(g)->click();
        // The caption is looked up in the side bar model, and its index there picks the button, so
        // the check below also proves that the button and the model item agree.
        const auto& items = f.bar().group(g).Items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].Caption == caption) {
                QToolButton* b = window.sideBarView()->itemButton(g, int(i));
                QVERIFY(b);
                QCOMPARE(b->text(), caption);
                b->click();
                return;
            }
        // Reached only when no item in group g has that caption.
        QFAIL("no such item");
    }
};
} // namespace

class tst_StaffWidgets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only text that is empty or made of blanks is refused; a password that starts with a blank is
    // still accepted.
    void loginDialog_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blanks") << "   " << false;
        QTest::newRow("leading blank kept") << " Secret" << true;
        QTest::newRow("plain") << "Secret" << true;
    }
    // Pressing OK with the typed text: a refusal beeps once and leaves the dialog open with the
    // text as typed, and an acceptance closes it without a beep.
    void loginDialog() {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        StaffLoginDialog dlg;
        int beeps = 0;
        // Counts beeps instead of sounding one, so a refusal can be checked.
        dlg.beep = [&beeps] { ++beeps; };
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Staff Login"));
        QCOMPARE(dlg.edtPassword()->echoMode(), QLineEdit::Password);
        QCOMPARE(dlg.edtPassword()->maxLength(), 20);
        dlg.show();
        dlg.edtPassword()->setText(typed);
        dlg.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        QCOMPARE(beeps, accepted ? 0 : 1);
        QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
        QCOMPARE(dlg.isVisible(), !accepted);
        if (!accepted)
            QVERIFY(dlg.edtPassword()->hasFocus() || !QApplication::focusWidget());
        QCOMPARE(dlg.edtPassword()->text(), typed);
    }

    // The side bar's buttons drive the commands; the window shows what they change.
    void sideBarLogsInAndOut() {
        // Nobody is logged in yet, so the client list and the Reports menu start disabled.
        Window w;
        auto* list = w.window.lstvDisplay();
        QVERIFY(!list->isEnabled());
        // While disabled, the list's base colour is the application's active button colour rather
        // than its normal base colour.
        QCOMPARE(list->palette().color(QPalette::Disabled, QPalette::Base),
                 QApplication::palette().color(QPalette::Active, QPalette::Button));
        QVERIFY(!w.window.findChild<QMenu*>(QStringLiteral("mnuReports"))->isEnabled());

        // The password the Administrator log-in will ask for.
        w.f.passwords.push_back(QStringLiteral("qinmara"));
        w.click(0, QStringLiteral("Administrator"));
        QCOMPARE(w.f.console().StaffName(), QStringLiteral("Administrator"));
        QVERIFY(list->isEnabled());
        auto* staff = w.window.findChild<QLabel*>(QStringLiteral("pnlStatusHint"));
        QCOMPARE(staff->text(), QStringLiteral("Administrator Logged In."));
        // A menu's hint shows while the pointer is on its item; then the member is back.
        QStatusTipEvent tip(QStringLiteral("Exit Orbalin"));
        QApplication::sendEvent(&w.window, &tip);
        QCOMPARE(staff->text(), QStringLiteral("Exit Orbalin"));
        QStatusTipEvent left{QString()};
        QApplication::sendEvent(&w.window, &left);
        QCOMPARE(staff->text(), QStringLiteral("Administrator Logged In."));
        // The idle log-out's last seconds are counted down beside it.
        w.f.console().settings().IdleTime = 1;
        w.f.console().Idle(true);
        w.f.clock.advance(50'000);
        // The countdown appears only once the second tick is handled, not when the clock moves.
        w.f.console().onSecond();
        QCOMPARE(staff->text(), QStringLiteral("Administrator: idle log-out in 10 s."));
        // Fresh activity restarts the idle count and takes the countdown off the status line.
        w.f.console().Idle(true);
        QCOMPARE(staff->text(), QStringLiteral("Administrator Logged In."));
        for (const char* menu : {"mnuFile", "mnuReports", "mnuHelp"})
            QVERIFY(w.window.findChild<QMenu*>(QLatin1String(menu))->isEnabled());

        // A disabled item still answers, with the refusal.
        w.f.commands->ChangeLevel(StaffPermissions::none(), QStringLiteral("Ann"));
        w.click(1, QStringLiteral("Server Settings"));
        QCOMPARE(w.f.prompter.last()->text, ConsoleCommands::NoSecurityText);
        QVERIFY(!w.window.sideBarView()->itemButton(1, 0)->property("itemEnabled").toBool());

        // Logging out disables the list and the menus again and empties the status line.
        w.click(0, SideBar::Logout);
        QVERIFY(!list->isEnabled());
        QCOMPARE(w.window.findChild<QLabel*>(QStringLiteral("pnlStatusHint"))->text(), QString());
        QVERIFY(!w.window.findChild<QMenu*>(QStringLiteral("mnuFile"))->isEnabled());
    }

    // Member data opens only with the "Members" permission: the side bar refuses without it,
    // and so does the window's own opening.
    void membersWindowNeedsThePermission() {
        Window w;
        // The zero-delay timer fires inside any modal dialog's own event loop, records its object
        // name and closes it; when ask opens nothing modal, it fires in the processEvents call
        // below, finds no modal widget, and the result stays empty.
        auto opens = [&w](const std::function<void()>& ask) {
            QString seen;
            QTimer::singleShot(0, &w.window, [&seen] {
                if (QWidget* m = QApplication::activeModalWidget()) {
                    seen = m->objectName();
                    m->close();
                }
            });
            ask();
            QCoreApplication::processEvents();
            return seen;
        };
        // Every permission but Members, so only that missing permission can explain the refusals
        // below.
        StaffPermissions most = StaffPermissions::all();
        most.set(Permission::Members, false);
        w.f.commands->ChangeLevel(most, QStringLiteral("Ann"));
        QCOMPARE(opens([&w] { w.click(1, QStringLiteral("Members")); }), QString());
        QCOMPARE(w.f.prompter.last()->text, ConsoleCommands::NoSecurityText);
        // Calling the hook directly, without the side bar, must refuse as well.
        QCOMPARE(opens([&w] { w.f.commands->hooks.openMembers(); }), QString());

        w.f.commands->ChangeLevel(StaffPermissions::all(), QStringLiteral("Ann"));
        // With the permission back, the same click opens the modal window named frmMembers.
        QCOMPARE(opens([&w] { w.click(1, QStringLiteral("Members")); }), QStringLiteral("frmMembers"));
    }

    // The staff editor shows the "Members" box and stores it.
    void editorStoresMembersPermission() {
        // An editor with no main window, working directly on the fixture's staff table.
        CommandsFixture f;
        f.addStaff(QStringLiteral("Ann"), QStringLiteral("a"), StaffPermissions::none());
        StaffDialog ed(f.db().tblStaff, f.prompter);
        ed.show();
        ed.MoveTo(QStringLiteral("Ann"));
        auto* box = ed.findChild<QCheckBox*>(QStringLiteral("chkMembers"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Members"));
        QVERIFY(!box->isChecked());
        // Checking the box through the widget, and then saving, has to reach the table's Members
        // column without any message.
        box->setChecked(true);
        ed.findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        QVERIFY(f.prompter.shown.empty());
        const std::optional<TableRow> row = f.db().tblStaff.findKey({QStringLiteral("Ann")});
        QVERIFY(row && row->value(QStringLiteral("Members")).toBool());
        // The stored column must also read back as the Members permission when a row is turned
        // into permissions.
        QVERIFY(StaffPermissions::fromRow(*row).has(Permission::Members));
    }

    // Commands that rebuild the side bar from its own click (the staff editor closing, the
    // charging-profile editor closing) leave a working bar behind.
    void rebuildFromOwnClick() {
        // Both hooks stand in for editors that change data; closing them makes the commands
        // rebuild the side bar while one of its own buttons is still handling a click.
        Window w;
        w.f.loginAdmin();
        // A new staff member named Bea, stored with a hashed password, is what the rebuilt staff
        // group must show.
        w.f.commands->hooks.openStaffEditor = [&w] {
            TableRow row = w.f.db().tblStaff.newRecord();
            row.insert(QStringLiteral("Name"), QStringLiteral("Bea"));
            row.insert(QStringLiteral("Password"), HashSecret(QStringLiteral("b")));
            w.f.db().tblStaff.post(row);
        };
        // A new profile named Students, which the rebuilt bar must show as a group.
        w.f.commands->hooks.openChargingProfiles = [&w] {
            w.f.addProfile(QStringLiteral("STU"), QStringLiteral("Students"), 6, 12000);
        };
        w.click(1, QStringLiteral("Staff Profiles"));
        w.click(1, QStringLiteral("Charging Profiles"));
        // Deletes the buttons that were disposed of with deleteLater during the rebuilds, so the
        // checks below use only the new buttons.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w.window.sideBarView()->groupButton(0)->click();
        // The staff group now lists Bea as its second item.
        QCOMPARE(w.window.sideBarView()->itemButton(0, 1)->text(), QStringLiteral("Bea"));
        QCOMPARE(w.window.sideBarView()->groupButton(3)->text(), QStringLiteral("Students"));
        // The rebuilds must not have shown any message.
        QVERIFY(w.f.prompter.shown.empty());
    }

    void profileGroupHintAndReportsMenu() {
        Window w;
        w.f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 20000);
        // The side bar is rebuilt by hand here so the new profile gets its group.
        w.f.commands->AddButtons();
        w.window.sideBarView()->groupButton(3)->click();
        // Opening the profile group puts its rate, as a text worked out from the profile, into the
        // side bar's tool tip.
        QCOMPARE(w.window.sideBarView()->toolTip(), QStringLiteral("£2.00 per hour."));
        QCOMPARE(w.window.sideBarView()->groupButton(3)->text(), QStringLiteral("Standard"));

        w.f.loginAdmin();
        QMenu* reports = w.window.findChild<QMenu*>(QStringLiteral("mnuReports"));
        // No PCs, one PC and two PCs selected: Client Activity is enabled only for exactly one
        // selected PC, while System Activity stays enabled in all three cases.
        for (const QList<int>& sel : {QList<int>{}, QList<int>{1}, QList<int>{0, 1}}) {
            w.f.select(sel);
            // The menu is never popped up, so the signal that would update its items is sent by
            // hand.
            Q_EMIT reports->aboutToShow();
            QCOMPARE(action(&w.window, "mnuClientActivity")->isEnabled(), sel.size() == 1);
            QVERIFY(action(&w.window, "mnuSystemActivity")->isEnabled());
        }
        // The hints speak of this program only.
        QCOMPARE(action(&w.window, "mnuExit")->statusTip(),
                 QStringLiteral("Exit the Orbalin Server software"));
        QCOMPARE(action(&w.window, "mnuOrbalinWebsite")->statusTip(),
                 QStringLiteral("About Orbalin: the version and where the user guide is"));
        // The About hint carries the build's version text.
        QVERIFY(
            action(&w.window, "mnuAbout")->statusTip().contains(QStringLiteral(ORBALIN_VERSION)));
    }

    void clientPopup() {
        Window w;
        w.f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 20000);
        // Adds the profile's buttons, so the 1 Hour item clicked below exists.
        w.f.commands->AddButtons();
        w.f.commands->ChangeLevel(StaffPermissions::all(), QStringLiteral("Ann"));
        // PC1 is connected, selected and given a one-hour session on the Standard profile as Ann,
        // which is what the popup's lines below describe.
        w.f.connect(0);
        w.f.select({0});
        w.f.commands->ClickProfile(0, QStringLiteral("1 Hour"));
        QMenu* m = w.window.mnuClientPopup();
        QCOMPARE(m->objectName(), QStringLiteral("mnuClientPopup"));
        // Fills the popup for the current selection; it returns false when nothing is selected, as
        // the end of this test checks.
        QVERIFY(w.window.mnuClientPopupPopup());
        QStringList texts;
        for (QAction* a : m->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts,
                 (QStringList{"PC1", "-", "Currently In Use", "-", "1h 0m left.", "Current Cost : £0.00",
                              "Current Profile : Standard", "Unlocked by : Ann",
                              "Unlocked At : 10:15:30", "-", "Order Extras", "-", "Kiosk Mode", "-",
                              "End Session", "Close Client", "Reboot Client", "Shutdown Client",
                              "Show Taskmanager", "Send Message\u2026", "-", "Reset Error Status"}));
        // The name line is a heading and is never clickable.
        QVERIFY(!action(m, "mnuClientName")->isEnabled());
        QVERIFY(action(m, "mnuEndSession")->isEnabled());
        // Close Client and Kiosk Mode are disabled for this PC while its session runs, while End
        // Session stays enabled.
        QVERIFY(!action(m, "mnuCloseClient")->isEnabled());
        QVERIFY(!action(m, "mnuKioskMode")->isEnabled());
        // Both error items stay hidden while the client's contact is not lost.
        QVERIFY(!action(m, "mnuErrorReset")->isVisible());
        QVERIFY(!action(m, "mnuErrorLine")->isVisible());

        // The menu's commands reach the console (ending the session is confirmed first).
        w.f.prompter.answers = {MsgAnswer::Yes};
        action(m, "mnuEndSession")->trigger();
        QCOMPARE(w.f.prompter.last()->text, QStringLiteral("End the session on PC1 ?"));
        // A confirmed end clears the session start time on the roster entry.
        QCOMPARE(w.f.roster().client(0).SessionStart, 0);
        // The popup is filled again after each change, as opening it again would do.
        QVERIFY(w.window.mnuClientPopupPopup());
        QCOMPARE(action(m, "mnuStatus")->text(), QStringLiteral("Available For Use"));
        // Without a session, the cost line names the last profile used.
        QCOMPARE(action(m, "mnuCost")->text(), QStringLiteral("Last Profile : Standard"));
        action(m, "mnuKioskMode")->trigger();
        QVERIFY(w.f.roster().client(0).KioskMode);
        // Marking contact as lost makes the error reset item visible the next time the popup is
        // filled.
        w.f.roster().client(0).ContactLost = true;
        QVERIFY(w.window.mnuClientPopupPopup());
        QVERIFY(action(m, "mnuKioskMode")->isChecked());
        QVERIFY(action(m, "mnuErrorReset")->isVisible());
        action(m, "mnuErrorReset")->trigger();
        QVERIFY(!w.f.roster().client(0).ContactLost);

        // Several PCs: the menu says how many.
        w.f.select({0, 1, 2});
        QVERIFY(w.window.mnuClientPopupPopup());
        QCOMPARE(m->actions().first()->text(), QStringLiteral("3 Clients"));
        QVERIFY(!m->actions().first()->isEnabled());

        w.f.select({});
        QVERIFY(!w.window.mnuClientPopupPopup());
    }

    void helpFileAndAbout() {
        Window w;
        // Points the window at a folder that holds no user guide, so asking for help shows the
        // error.
        w.window.setProgramFolder(w.f.home.path()); // no guide below this folder
        w.window.showHelp();
        QCOMPARE(w.f.prompter.last()->caption, QStringLiteral("Error"));
        // The error names the missing guide file.
        QVERIFY(w.f.prompter.last()->text.contains(QStringLiteral("userguide.md")));
        QVERIFY(w.f.prompter.last()->text.contains(QStringLiteral("was not found")));
        AboutDialog about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About Orbalin"));
        QCOMPARE(about.findChild<QLabel*>(QStringLiteral("lblVersion"))->text(),
                 QStringLiteral("Version: ") + QStringLiteral(ORBALIN_VERSION));
    }

    // --- staff editor ------------------------------------------------------------------

    void editorSave_data() {
        QTest::addColumn<bool>("newRow");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirm");
        // An empty error means the save goes through without any message.
        QTest::addColumn<QString>("error");    // "" = saved
        // The password that must verify against the stored hash after the save, whether or not it
        // went through.
        QTest::addColumn<QString>("verifies"); // the password that logs in afterwards
        // Password and confirmation are compared and stored trimmed: " Pa55 " against "Pa55"
        // matches, and "Pa55" is what logs in afterwards.
        QTest::newRow("new, trimmed pair") << true << " Pa55 "
                                           << "Pa55"
                                           << ""
                                           << "Pa55";
        QTest::newRow("new, mismatch") << true << "Pa55"
                                       << "pa55"
                                       << "Password and Confirmation do not match."
                                       << "";
        QTest::newRow("new, no password") << true << ""
                                          << ""
                                          << "Please enter a password."
                                          << "";
        // Leaving both fields empty on an existing member keeps the old password "a".
        QTest::newRow("existing, unchanged") << false << ""
                                             << ""
                                             << ""
                                             << "a";
        // A trailing blank on the confirmation alone still matches, and "Xy" becomes the password.
        QTest::newRow("existing, new one") << false << "Xy"
                                           << "Xy "
                                           << ""
                                           << "Xy";
        // A confirmation with no password is refused, and Ann's stored password stays "a".
        QTest::newRow("existing, only confirmation") << false << ""
                                                     << "Xy"
                                                     << "Password and Confirmation do not match."
                                                     << "a";
    }
    void editorSave() {
        QFETCH(bool, newRow);
        QFETCH(QString, password);
        QFETCH(QString, confirm);
        QFETCH(QString, error);
        QFETCH(QString, verifies);
        // Ann is added with password "a" next to the fixture's Administrator row, which the editor
        // shows first.
        CommandsFixture f;
        f.addStaff(QStringLiteral("Ann"), QStringLiteral("a"), StaffPermissions::none());
        StaffDialog ed(f.db().tblStaff, f.prompter);
        ed.show();
        auto* cbo = ed.findChild<QComboBox*>(QStringLiteral("cboName"));
        auto* name = ed.findChild<QLineEdit*>(QStringLiteral("edtName"));
        auto* close = ed.findChild<QPushButton*>(QStringLiteral("btnClose"));
        QCOMPARE(ed.currentName(), QStringLiteral("Administrator")); // the first row
        // While browsing, names are picked from the combo box and the name edit is hidden.
        QVERIFY(cbo->isVisible() && !name->isVisible());
        ed.MoveTo(QStringLiteral("Ann"));
        QVERIFY(!ed.findChild<QCheckBox*>(QStringLiteral("chkExitSoftware"))->isChecked());
        // Moving to a member leaves the password box empty; the stored hash is never shown.
        QCOMPARE(ed.findChild<QLineEdit*>(QStringLiteral("edtPassword"))->text(), QString());

        // A new row starts with Tickets checked, and its name is typed into the edit.
        if (newRow) {
            ed.findChild<QPushButton*>(QStringLiteral("btnNew"))->click();
            QCOMPARE(ed.mode(), StaffDialog::Mode::Insert);
            QVERIFY(ed.findChild<QCheckBox*>(QStringLiteral("chkTickets"))->isChecked());
            name->setText(QStringLiteral("Cy"));
        }
        // Typing a password starts editing the row.
        QTest::keyClicks(ed.findChild<QLineEdit*>(QStringLiteral("edtPassword")), password);
        QTest::keyClicks(ed.findChild<QLineEdit*>(QStringLiteral("edtConfirm")), confirm);
        // With nothing typed, editing must be started by hand for the "existing, unchanged" case.
        if (!newRow && password.isEmpty() && confirm.isEmpty())
            ed.editSelected();
        QVERIFY(ed.mode() != StaffDialog::Mode::Browse);
        QVERIFY(name->isVisible() && !cbo->isVisible());
        // While editing, the name edit replaces the combo box and Close is disabled.
        QVERIFY(!close->isEnabled());
        // HelpMenu is set to the opposite value for new and for existing rows, so the check at the
        // end proves the box was saved.
        ed.findChild<QCheckBox*>(QStringLiteral("chkHelpMenu"))->setChecked(newRow ? false : true);

        ed.findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        const QString who = newRow ? QStringLiteral("Cy") : QStringLiteral("Ann");
        if (!error.isEmpty()) {
            // Exactly one message is shown, with the case's text and the Error caption, and the
            // editor stays in editing.
            QCOMPARE(f.prompter.texts(), QStringList{error});
            QCOMPARE(f.prompter.last()->caption, QStringLiteral("Error"));
            QVERIFY(ed.mode() != StaffDialog::Mode::Browse);
            // While editing, neither close nor reject closes the editor.
            ed.close(); // refused while editing
            QVERIFY(ed.isVisible());
            ed.reject();
            QVERIFY(ed.isVisible());
        } else {
            QVERIFY(f.prompter.shown.empty());
            // A successful save goes back to browsing, turns Close on again and selects the saved
            // member.
            QCOMPARE(ed.mode(), StaffDialog::Mode::Browse);
            QVERIFY(close->isEnabled());
            QCOMPARE(ed.currentName(), who);
        }
        const std::optional<TableRow> row = f.db().tblStaff.findKey({who});
        // A refused new member never reaches the table.
        if (newRow && !error.isEmpty()) {
            QVERIFY(!row);
            return;
        }
        QVERIFY(row);
        const QString stored = row->value(QStringLiteral("Password")).toString();
        // The stored password is always a hash, and after a refused save it is still the old one.
        QVERIFY(IsHashedSecret(stored));
        QVERIFY(VerifySecret(verifies, stored));
        if (error.isEmpty())
            QCOMPARE(row->value(QStringLiteral("HelpMenu")).toBool(), !newRow);
    }

    void editorDeleteAndCancel() {
        CommandsFixture f;
        f.addStaff(QStringLiteral("Ann"), QStringLiteral("a"));
        StaffDialog ed(f.db().tblStaff, f.prompter);
        ed.MoveTo(QStringLiteral("Ann"));
        // A No answer keeps the member; a Yes deletes Ann and moves the editor to the
        // Administrator row.
        f.prompter.answers = {MsgAnswer::No};
        ed.deleteSelected();
        QVERIFY(f.db().tblStaff.findKey({QStringLiteral("Ann")}));
        QCOMPARE(f.prompter.last()->text,
                 QStringLiteral("Delete Staff Member Ann\nAre You Sure ?"));
        f.prompter.answers = {MsgAnswer::Yes};
        ed.deleteSelected();
        QVERIFY(!f.db().tblStaff.findKey({QStringLiteral("Ann")}));
        QCOMPARE(ed.currentName(), QStringLiteral("Administrator"));

        // Cancel drops what was typed.
        ed.editSelected();
        ed.findChild<QLineEdit*>(QStringLiteral("edtName"))->setText(QStringLiteral("Boss"));
        ed.cancelEdit();
        QCOMPARE(ed.mode(), StaffDialog::Mode::Browse);
        // Cancel writes nothing: the old name is still there and no Boss row appears.
        QVERIFY(f.db().tblStaff.findKey({QStringLiteral("Administrator")}));
        QVERIFY(!f.db().tblStaff.findKey({QStringLiteral("Boss")}));

        // Renaming onto another member is refused.
        f.addStaff(QStringLiteral("Bea"), QStringLiteral("b"));
        // A second editor, opened after Bea was added.
        StaffDialog ed2(f.db().tblStaff, f.prompter);
        ed2.MoveTo(QStringLiteral("Bea"));
        ed2.editSelected();
        ed2.findChild<QLineEdit*>(QStringLiteral("edtName"))
            ->setText(QStringLiteral("Administrator"));
        // Saving under another member's name returns false and leaves the rows as they were.
        QVERIFY(!ed2.saveChanges());
        QCOMPARE(f.prompter.last()->text,
                 QStringLiteral("There is already a staff member called Administrator."));
        ed2.findChild<QLineEdit*>(QStringLiteral("edtName"))->setText(QStringLiteral("Bee"));
        // Renaming to a free name keeps the row's password: Bee still logs in with "b".
        QVERIFY(ed2.saveChanges());
        QVERIFY(f.db().tblStaff.findKey({QStringLiteral("Bee")}));
        QVERIFY(!f.db().tblStaff.findKey({QStringLiteral("Bea")}));
        QVERIFY(VerifySecret(QStringLiteral("b"), f.db()
                                                      .tblStaff.findKey({QStringLiteral("Bee")})
                                                      ->value(QStringLiteral("Password"))
                                                      .toString()));
    }
};

// Runs every private slot of the class as a test, in declaration order.
QTEST_MAIN(tst_StaffWidgets)
#include "tst_staffwidgets.moc"
