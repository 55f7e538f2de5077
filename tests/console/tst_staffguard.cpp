// Commands chosen from a menu that opened under other permissions, and the idle log-out
// while a dialog, a menu or edit mode is open.
#include "CommandsFixture.h"

using namespace orbalin;
using test::CommandsFixture;

class tst_StaffGuard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The client menu and the "Reports" menu were opened by a member who held the right;
    // by the time the command runs the idle log-out came, or a member without it logged in.
    // The command checks again and refuses.
    void menuCommandsCheckWhenTheyRun_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("permission"); // the one the member after lacks; -1: nobody logged in
        const int nobody = -1;
        for (const char* c : {"End Session", "Close Client", "Reboot Client", "Shutdown Client",
                              "Show Taskmanager", "Order Extras", "Kiosk Mode",
                              "Reset Error Status", "Client Activity", "System Activity",
                              "Send Immediate Daily Report"})
            QTest::addRow("%s, logged out", c) << QString::fromLatin1(c) << nobody;
        using P = Permission;
        QTest::newRow("End Session, no right") << "End Session" << int(P::EndSession);
        QTest::newRow("Close Client, no right") << "Close Client" << int(P::CloseClient);
        QTest::newRow("Reboot Client, no right") << "Reboot Client" << int(P::RebootClient);
        QTest::newRow("Shutdown Client, no right") << "Shutdown Client" << int(P::ShutdownClient);
        QTest::newRow("Daily Report, no right")
            << "Send Immediate Daily Report" << int(P::ActivityReports);
        QTest::newRow("System Activity, no right") << "System Activity" << int(P::ActivityReports);
    }
    void menuCommandsCheckWhenTheyRun() {
        QFETCH(QString, command);
        QFETCH(int, permission);
        CommandsFixture f;
        f.loginAdmin();
        // PC 1 in a session, PC 2 idle with a lost contact; both selected one at a time.
        f.connect(0);
        f.connect(1);
        UnlockRequest q;
        q.ProfileID = ProfileUnlockCode;
        q.ProfileName = QStringLiteral("Admin 2");
        q.UnlockedBy = QStringLiteral("Administrator");
        f.assembly->sessions().UnlockClient(0, q);
        f.roster().client(1).ContactLost = true;
        const bool onIdlePc = command != QLatin1String("End Session") &&
                              command != QLatin1String("Order Extras");
        f.select({onIdlePc ? 1 : 0});

        if (permission < 0) {
            f.console().onIdleTimeout(); // the idle log-out
        } else {
            StaffPermissions perms = StaffPermissions::all();
            perms.set(Permission(permission), false);
            f.commands->ChangeLevel(perms, QStringLiteral("Ann"));
        }
        f.prompter.shown.clear();
        f.opened.clear();
        const QString stateBefore = QStringLiteral("%1 %2 %3 %4")
                                        .arg(f.roster().client(0).SessionStart)
                                        .arg(f.roster().client(1).ExpectDisconnect)
                                        .arg(f.roster().client(1).KioskMode)
                                        .arg(f.roster().client(1).ContactLost);
        ConsoleCommands& c = *f.commands;
        const QHash<QString, std::function<void()>> run{
            {"End Session", [&] { c.endSelectedSession(); }},
            {"Close Client", [&] { c.closeClient(); }},
            {"Reboot Client", [&] { c.rebootClient(); }},
            {"Shutdown Client", [&] { c.shutDownClient(); }},
            {"Show Taskmanager", [&] { c.showTaskManager(); }},
            {"Order Extras", [&] { c.orderExtras(); }},
            {"Kiosk Mode", [&] { c.toggleKioskMode(); }},
            {"Reset Error Status", [&] { c.resetError(); }},
            {"Client Activity", [&] { c.showClientActivity(); }},
            {"System Activity", [&] { c.showSystemActivity(); }},
            {"Send Immediate Daily Report", [&] { c.makeDailyReportNow(); }},
        };
        run.value(command)();
        const QString stateAfter = QStringLiteral("%1 %2 %3 %4")
                                       .arg(f.roster().client(0).SessionStart)
                                       .arg(f.roster().client(1).ExpectDisconnect)
                                       .arg(f.roster().client(1).KioskMode)
                                       .arg(f.roster().client(1).ContactLost);
        QCOMPARE(stateAfter, stateBefore);
        QVERIFY(f.opened.isEmpty());
        QCOMPARE(f.prompter.texts(), QStringList{permission < 0 ? ConsoleCommands::NotLoggedInText
                                                                : ConsoleCommands::NoSecurityText});
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Sorry"));
    }

    // The idle time running out while edit mode or a dialog is open logs nobody out; the
    // log-out comes once it has been idle again with nothing open.
    void idleLogOutWaitsForDialogsAndEditMode_data() {
        QTest::addColumn<bool>("editMode");
        QTest::newRow("modal dialog") << false;
        QTest::newRow("edit mode") << true;
    }
    void idleLogOutWaitsForDialogsAndEditMode() {
        QFETCH(bool, editMode);
        CommandsFixture f;
        f.loginAdmin();
        bool modal = !editMode;
        f.console().hooks.modalOpen = [&modal] { return modal; };
        if (editMode)
            f.commands->Click(SideGroupKind::Administration, QStringLiteral("Client Connections"));
        QVERIFY(f.console().EditMode() == editMode);
        f.console().onIdleTimeout();
        QCOMPARE(f.console().StaffName(), QStringLiteral("Administrator"));
        if (editMode)
            f.console().ExitEditMode();
        modal = false;
        QVERIFY(f.console().tmrIdle().isActive());
        f.console().onIdleTimeout();
        QCOMPARE(f.console().StaffName(), QString());
        f.console().hooks.modalOpen = nullptr;
    }
};

QTEST_GUILESS_MAIN(tst_StaffGuard)
#include "tst_staffguard.moc"
