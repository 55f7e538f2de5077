// Staff log-in and permissions, the side bar's commands and refusals, the charging-profile
// groups and the client status menu, driven through the console's commands without widgets.
#include "CommandsFixture.h"

#include "ProfileGroups.h"
#include "DailyReport.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>

using namespace orbalin;
using test::CommandsFixture;

namespace {
using K = SideGroupKind;
// Staff name that loginAdmin logs in under. The log checks expect it in the Staff column and in
// entries such as "3 Administrator", and a cancelled log-in must leave it as the console's staff
// name.
const QString kSat = QStringLiteral("Administrator");
// Money runs in units where 10000 shows as £1.00. So 2 * kPound reads "£2.00 per hour", 15000
// reads "£1.50" and 12000 reads "£1.20".
constexpr Currency kPound = 10000;

// Builds a permission set holding just the listed permissions. An empty list grants nothing, which
// the "nothing" rows rely on.
StaffPermissions only(const QList<Permission>& list) {
    StaffPermissions p;
    for (Permission x : list)
        p.set(x, true);
    return p;
}

// Every enabled item of the side bar (but the staff group) as "group|caption", then the main
// menus and whether the client menu may show the task manager.
QStringList enabledCommands(CommandsFixture& f) {
    // Items are collected in side bar order, so callers that list them in another order sort both
    // sides before comparing.
    QStringList out;
    // Each group's items are visited in turn, and only those with Enabled set are recorded.
    for (const SideBarGroup& g : f.bar().groups()) {
        // The staff group is skipped, so staff names and Logout never appear in the expected
        // lists.
        if (g.Kind == K::Staff)
            continue;
        for (const SideBarItem& it : g.Items)
            if (it.Enabled)
                out << g.Caption + QLatin1Char('|') + it.Caption;
    }
    // The main menu flags follow the side bar items, as "menu File", "menu Reports" and "menu
    // Help".
    const MainMenuState m = f.commands->mainMenu();
    if (m.File)
        out << QStringLiteral("menu File");
    if (m.Reports)
        out << QStringLiteral("menu Reports");
    if (m.Help)
        out << QStringLiteral("menu Help");
    // Any one of the three remote-control commands is enough to add "taskman". So the CloseClient,
    // RebootClient and ShutdownClient rows each expect both their own item and "taskman".
    const GeneralCommands gc = f.commands->General();
    if (gc.CloseClient || gc.RebootClient || gc.ShutdownClient)
        out << QStringLiteral("taskman");
    return out;
}

// Starts a charged session on PC i through the profile group's "1 Hour".
void startHour(CommandsFixture& f, int i) {
    // The PC must be connected and be the only one selected, or the profile button refuses the
    // start.
    f.connect(i);
    f.select({i});
    // Profile group 0 is the first charging-profile group, which is "Standard" when
    // standardProfile ran first.
    f.commands->ClickProfile(0, QStringLiteral("1 Hour"));
    // A failing QVERIFY in a void helper only returns from the helper. The test is marked failed,
    // but the caller carries on.
    QVERIFY(f.roster().client(i).SessionStart != 0);
}

// Adds the "Standard" profile and rebuilds the side bar, so it appears as group 3 after Staff,
// Administration and General. The profile's ID is returned for later SQL.
int standardProfile(CommandsFixture& f) {
    // Day 6 is the fixture's current day (CurrentDay reads 6 later), so the group is built today.
    // 2 * kPound gives "£2.00 per hour".
    const int id = f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 2 * kPound);
    f.commands->AddButtons();
    return id;
}
} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies the rows for the slot of
// the same name, which reads them with QFETCH.
class tst_ConsoleCommands : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- permissions -------------------------------------------------------------------
    void permissionMatrix_data();
    // Runs once per permission row and checks exactly which side bar items and menus that single
    // permission switches on.
    void permissionMatrix();
    // Central-server mode keeps Kiosk Tickets usable with nobody logged in.
    void centralServerModeKeepsKioskTickets();
    void sideBarLayout();

    // --- log-in and log-out ------------------------------------------------------------
    void login_data();
    void login();
    // A wrong password while someone is logged in logs that member out.
    void failedLoginLogsPreviousMemberOut();
    void anotherMemberReplacesTheFirst();
    void cancelledLoginChangesNothing();
    // Log-out from the side bar and the idle time-out must leave the same state.
    void logoutAndIdleTimeout();
    void centralServerHearsStaff_data();
    // Only a linked central server is told of staff log-ins and log-outs.
    void centralServerHearsStaff();

    // --- side bar commands -------------------------------------------------------------
    void refusals_data();
    // Covers every guarded command, with nobody logged in and with a member lacking the
    // permission.
    void refusals();
    void administrationCommands();
    void membersOnBranchAndCentral();
    void dailyReportWithoutMailSaysWhereItIs();
    void chargingProfilesRefusedWhileInUse();
    void remoteCommandsPerSelectedPc_data();
    // The remote commands go to each selected PC separately; a PC in use refuses on its own.
    void remoteCommandsPerSelectedPc();
    void endSessionNeedsOnePc();
    void clientMenuCommandsNeedOnePc_data();
    // Client menu commands need exactly one PC; Reset Error Status alone stays silent otherwise.
    void clientMenuCommandsNeedOnePc();

    // --- profile groups ----------------------------------------------------------------
    void tariffDescription_data();
    void tariffDescription();
    void profileGroupsOfTheDay();
    void profileButtons_data();
    // Session-start buttons, added time and End Session are checked through the log entries they
    // write.
    void profileButtons();
    void profileButtonRefusals();
    void unlockRequestCarriesGroupValues();

    // --- client status menu ------------------------------------------------------------
    void clientMenu_data();
    // The client status menu's text and commands depend on the PC's state and the member's
    // permissions.
    void clientMenu();
    void kioskModeToggle();
    void resetErrorStatus_data();
    // Reset Error Status closes ticket sessions and keeps charged ones paused.
    void resetErrorStatus();
};

// ---------------------------------------------------------------------------------------

void tst_ConsoleCommands::permissionMatrix_data() {
    // The granted permissions feed only(); the expected list uses enabledCommands' "group|caption"
    // strings.
    QTest::addColumn<QList<Permission>>("granted");
    QTest::addColumn<QStringList>("enabled");
    using P = Permission;
    // Group captions with the separator, so each expected entry matches the "group|caption" form.
    const QString a = QStringLiteral("== Administration ==|");
    const QString g = QStringLiteral("== General ==|");
    const QString s = QStringLiteral("Standard|");
    // With no permission, logging in enables no command at all, though the client list still turns
    // on.
    QTest::newRow("nothing") << QList<P>{} << QStringList{};
    QTest::newRow("ExitSoftware") << QList<P>{P::ExitSoftware} << QStringList{"menu File"};
    // One permission unlocks all three report items plus the Reports menu.
    QTest::newRow("ActivityReports") << QList<P>{P::ActivityReports}
                                     << QStringList{a + "Client Report", a + "System Report",
                                                    a + "Daily Report", "menu Reports"};
    QTest::newRow("HelpMenu") << QList<P>{P::HelpMenu} << QStringList{"menu Help"};
    QTest::newRow("ServerSettings")
        << QList<P>{P::ServerSettings} << QStringList{a + "Server Settings"};
    QTest::newRow("ClientConnections")
        << QList<P>{P::ClientConnections} << QStringList{a + "Client Connections"};
    QTest::newRow("StaffProfiles")
        << QList<P>{P::StaffProfiles} << QStringList{a + "Staff Profiles"};
    QTest::newRow("ChargingProfiles")
        << QList<P>{P::ChargingProfiles} << QStringList{a + "Charging Profiles"};
    // End Session shows in both the General group and the profile group. Send Message also follows
    // it.
    QTest::newRow("EndSession") << QList<P>{P::EndSession}
                                << QStringList{g + "End Session", s + "End Session",
                                               g + ConsoleCommands::SendMessageCaption};
    // Starting sessions enables the four duration buttons of the profile group and also Send
    // Message. So either session permission is enough for messaging.
    QTest::newRow("StartSession") << QList<P>{P::StartSession}
                                  << QStringList{s + "15 Minutes", s + "30 Minutes", s + "1 Hour",
                                                 s + "Unlimited",
                                                 g + ConsoleCommands::SendMessageCaption};
    // Close, Reboot and Shutdown also set the "taskman" flag, through the check in
    // enabledCommands.
    QTest::newRow("CloseClient") << QList<P>{P::CloseClient}
                                 << QStringList{g + "Close Client", "taskman"};
    QTest::newRow("RebootClient") << QList<P>{P::RebootClient}
                                  << QStringList{g + "Reboot Client", "taskman"};
    QTest::newRow("ShutdownClient")
        << QList<P>{P::ShutdownClient} << QStringList{g + "Shutdown Client", "taskman"};
    QTest::newRow("Extras") << QList<P>{P::Extras} << QStringList{a + "Extras"};
    QTest::newRow("Tickets") << QList<P>{P::Tickets} << QStringList{a + "Kiosk Tickets"};
    QTest::newRow("Members") << QList<P>{P::Members} << QStringList{a + "Members"};
}

void tst_ConsoleCommands::permissionMatrix() {
    QFETCH(QList<Permission>, granted);
    QFETCH(QStringList, enabled);
    // A fresh fixture per row keeps one row's log-in from leaking into the next.
    CommandsFixture f;
    // The profile group must exist, or the "Standard|" items could never appear.
    standardProfile(f);
    // Nobody is logged in after start-up: nothing is enabled, the client list neither.
    QCOMPARE(enabledCommands(f), QStringList{});
    // The client list also stays off until someone logs in.
    QVERIFY(!f.commands->ClientListEnabled());

    // Logs in as Ann with exactly the row's permissions.
    f.commands->ChangeLevel(only(granted), QStringLiteral("Ann"));
    // Both sides are sorted because enabledCommands follows bar order, which the rows do not.
    QStringList got = enabledCommands(f);
    got.sort();
    enabled.sort();
    QCOMPARE(got, enabled);
    // Any log-in turns the client list on, even with an empty permission set.
    QVERIFY(f.commands->ClientListEnabled());
    QCOMPARE(f.commands->StaffStatusText(), QStringLiteral("Ann Logged In."));
    QCOMPARE(f.console().StaffName(), QStringLiteral("Ann"));
    // Only ExitSoftware lets the console be closed.
    QCOMPARE(f.console().ExitAllowed(), granted.contains(Permission::ExitSoftware));

    // A weekday change rebuilds the groups with the same permissions.
    f.commands->AddButtons();
    got = enabledCommands(f);
    got.sort();
    QCOMPARE(got, enabled);

    // An empty permission set with an empty name is a log-out. Everything goes off and the status
    // text clears.
    f.commands->ChangeLevel(StaffPermissions::none(), QString());
    QCOMPARE(enabledCommands(f), QStringList{});
    QCOMPARE(f.commands->StaffStatusText(), QString());
}

void tst_ConsoleCommands::centralServerModeKeepsKioskTickets() {
    // true selects central-server mode, where the bar keeps only two groups and General is absent.
    CommandsFixture f(true);
    QCOMPARE(f.bar().count(), 2);
    QCOMPARE(f.bar().indexOf(K::General), -1);
    // Kiosk Tickets is the single item enabled before anyone logs in.
    QCOMPARE(enabledCommands(f), QStringList{"== Administration ==|Kiosk Tickets"});
    f.commands->Click(K::Administration, QStringLiteral("Kiosk Tickets"));
    // The fixture records each opened window by a short tag, here "tickets", and no prompt is
    // shown.
    QCOMPARE(f.opened, QStringList{"tickets"});
    QVERIFY(f.prompter.shown.empty());

    // Logging in and out again leaves it alone.
    f.commands->ChangeLevel(only({Permission::ServerSettings}), QStringLiteral("Ann"));
    f.commands->ChangeLevel(StaffPermissions::none(), QString());
    QVERIFY(f.bar().isEnabled(K::Administration, QStringLiteral("Kiosk Tickets")));
    // Server Settings is still guarded: with nobody logged in it answers NotLoggedInText.
    f.commands->Click(K::Administration, QStringLiteral("Server Settings"));
    QCOMPARE(f.prompter.last()->text, ConsoleCommands::NotLoggedInText);
}

void tst_ConsoleCommands::sideBarLayout() {
    // Zed is added before Ann, yet the expected staff group lists Ann first. Staff names are
    // therefore ordered by name, not by insertion.
    CommandsFixture f;
    f.addStaff(QStringLiteral("Zed"), QStringLiteral("z"));
    f.addStaff(QStringLiteral("Ann"), QStringLiteral("a"));
    standardProfile(f);
    QStringList got;
    // Each group becomes "caption = item:image, …", so captions, order and image indexes are
    // checked together.
    for (const SideBarGroup& g : f.bar().groups()) {
        QStringList items;
        for (const SideBarItem& it : g.Items)
            items << QStringLiteral("%1:%2").arg(it.Caption).arg(it.Image);
        got << g.Caption + QStringLiteral(" = ") + items.join(QStringLiteral(", "));
    }
    // The profile group ends with its own End Session item, and Send Message carries a trailing
    // ellipsis character.
    const QStringList expected{
        "== Staff == = Administrator:6, Ann:6, Zed:6, Logout:7",
        "== Administration == = Server Settings:1, Client Connections:0, Staff Profiles:3, "
        "Kiosk Tickets:16, Members:18, Charging Profiles:4, Extras:15, Client Report:5, System Report:14, "
        "Daily Report:14",
        "== General == = End Session:12, Close Client:10, Reboot Client:11, Shutdown Client:13, "
        "Send Message\u2026:17",
        "Standard = 15 Minutes:8, 30 Minutes:8, 1 Hour:8, Unlimited:8, End Session:12"};
    QCOMPARE(got, expected);

    // Opening a group shows its hint: a profile's tariff, nothing for the fixed groups.
    QSignalSpy hints(&f.bar(), &SideBar::hintChanged);
    // Opening group 3 (Standard) emits its tariff text. Opening group 1 (Administration) emits an
    // empty hint, so both emit and the count is 2.
    f.bar().SetCurrent(3);
    f.bar().SetCurrent(1);
    QCOMPARE(hints.count(), 2);
    QCOMPARE(hints.at(0).at(0).toString(), QStringLiteral("£2.00 per hour."));
    QCOMPARE(hints.at(1).at(0).toString(), QString());
}

// ---------------------------------------------------------------------------------------

void tst_ConsoleCommands::login_data() {
    // Passwords must match exactly: case and surrounding blanks count, and another member's
    // password is refused.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exact") << "Secret9" << true;
    QTest::newRow("lower case") << "secret9" << false;
    QTest::newRow("leading blank") << " Secret9" << false;
    QTest::newRow("trailing blank") << "Secret9 " << false;
    QTest::newRow("another member's") << "qinmara" << false;
}

// Each row logs in as Ann, who holds only EndSession, and types the row's password.
void tst_ConsoleCommands::login() {
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    CommandsFixture f;
    f.addStaff(QStringLiteral("Ann"), QStringLiteral("Secret9"), only({Permission::EndSession}));
    f.login(QStringLiteral("Ann"), typed);
    // The log-in dialog opens in both outcomes; only what follows differs.
    QCOMPARE(f.opened, QStringList{"login"});
    if (accepted) {
        // Success plays the log-in sound, shows no prompt, writes one type-3 entry and enables End
        // Session. It also starts the idle timer.
        QCOMPARE(f.sound.played, QStringList{"Staff Logs In"});
        QVERIFY(f.prompter.shown.empty());
        QCOMPARE(f.console().StaffName(), QStringLiteral("Ann"));
        QCOMPARE(f.logEntries({3, 4}), QStringList{"3 Ann"});
        QVERIFY(f.bar().isEnabled(K::General, QStringLiteral("End Session")));
        QVERIFY(f.console().tmrIdle().isActive());
    } else {
        // Failure shows one Warning box titled "Error", writes no log entry and leaves the idle
        // timer stopped.
        QCOMPARE(f.sound.played, QStringList{"Staff Login Failed"});
        QCOMPARE(f.prompter.shown.size(), size_t(1));
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Error"));
        QCOMPARE(f.prompter.last()->text, QStringLiteral("Incorrect Password."));
        QCOMPARE(f.prompter.last()->icon, MsgIcon::Warning);
        QCOMPARE(f.console().StaffName(), QString());
        QCOMPARE(f.logEntries({3, 4}), QStringList{});
        QVERIFY(!f.console().tmrIdle().isActive());
    }
}

// Administrator is logged in first, then Ann's log-in fails on the wrong case.
void tst_ConsoleCommands::failedLoginLogsPreviousMemberOut() {
    CommandsFixture f;
    f.addStaff(QStringLiteral("Ann"), QStringLiteral("Secret9"));
    f.loginAdmin();
    QVERIFY(f.commands->ClientListEnabled());
    f.login(QStringLiteral("Ann"), QStringLiteral("secret9"));
    // The failed attempt still logs Administrator out, giving a type-4 entry after the type-3 one.
    // It adds no entry of its own.
    QCOMPARE(f.logEntries({3, 4}), (QStringList{"3 Administrator", "4 Administrator"}));
    QCOMPARE(f.console().StaffName(), QString());
    // After the failure nobody is logged in, so the client list and every command are off.
    QVERIFY(!f.commands->ClientListEnabled());
    QCOMPARE(enabledCommands(f), QStringList{});
    QCOMPARE(f.sound.played, (QStringList{"Staff Logs In", "Staff Login Failed"}));
}

// A successful log-in by Ann while Administrator is in logs Administrator out first.
void tst_ConsoleCommands::anotherMemberReplacesTheFirst() {
    CommandsFixture f;
    f.addStaff(QStringLiteral("Ann"), QStringLiteral("Secret9"), only({Permission::HelpMenu}));
    f.loginAdmin();
    f.login(QStringLiteral("Ann"), QStringLiteral("Secret9"));
    // Entry order: Administrator's log-in, its log-out, then Ann's log-in.
    QCOMPARE(f.logEntries({3, 4}), (QStringList{"3 Administrator", "4 Administrator", "3 Ann"}));
    // Ann's HelpMenu permission replaces Administrator's full set, so only the Help menu remains.
    QCOMPARE(enabledCommands(f), QStringList{"menu Help"});
    // Staff entries are the server's own: address 0.0.0.0, client "Server".
    QSqlQuery q = f.db().Query(
        QStringLiteral("SELECT DISTINCT ClientIP, ClientID FROM \"%1\" WHERE Type IN (3, 4)")
            .arg(f.db().tblLogFile.tableName()));
    // The DISTINCT query must yield exactly one row, so all staff entries share the same address
    // and client.
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("0.0.0.0"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("Server"));
    QVERIFY(!q.next());
}

// A cancelled password dialog must leave the current member logged in with nothing written.
void tst_ConsoleCommands::cancelledLoginChangesNothing() {
    CommandsFixture f;
    f.loginAdmin();
    f.console().Idle(false);
    // A nullopt in the password queue stands for the dialog being cancelled.
    f.passwords.push_back(std::nullopt);
    // Clicking a staff name in the staff group opens the log-in for that member.
    f.commands->Click(K::Staff, kSat);
    QCOMPARE(f.console().StaffName(), kSat);
    // Only the original log-in entry exists, and only its sound was played.
    QCOMPARE(f.logEntries({3, 4}), QStringList{"3 Administrator"});
    QVERIFY(f.console().tmrIdle().isActive());
    QCOMPARE(f.sound.played, QStringList{"Staff Logs In"});
}

// Log-out clears the selection, writes a type-4 entry and stops the idle timer. It also disables
// the client list and all commands.
void tst_ConsoleCommands::logoutAndIdleTimeout() {
    CommandsFixture f;
    f.loginAdmin();
    // Two PCs are selected so the cleared selection after log-out is observable.
    f.select({0, 1});
    f.commands->Click(K::Staff, SideBar::Logout);
    QCOMPARE(f.sound.played.last(), QStringLiteral("Staff Logged Out"));
    QVERIFY(f.roster().selectedIndexes().isEmpty());
    QCOMPARE(f.logEntries({3, 4}), (QStringList{"3 Administrator", "4 Administrator"}));
    QVERIFY(!f.console().tmrIdle().isActive());
    QVERIFY(!f.commands->ClientListEnabled());
    QCOMPARE(enabledCommands(f), QStringList{});

    // The idle time-out takes the same road through the console frame.
    f.loginAdmin();
    // The time-out handler gives the same logged-out state, with its own sound.
    f.console().onIdleTimeout();
    QCOMPARE(f.sound.played.last(), QStringLiteral("Server Idle Timeout"));
    QCOMPARE(f.logEntries({3, 4}).last(), QStringLiteral("4 Administrator"));
    QCOMPARE(f.console().StaffName(), QString());
    QCOMPARE(enabledCommands(f), QStringList{});
}

void tst_ConsoleCommands::centralServerHearsStaff_data() {
    QTest::addColumn<QString>("centralIp");
    QTest::addColumn<bool>("linkUp");
    QTest::addColumn<QStringList>("sent");
    // With a linked central server, the log-in sends the staff name and the log-out sends an empty
    // name.
    QTest::newRow("linked") << "192.168.1.5" << true << QStringList{"Administrator", ""};
    // With the link down, or no central server address configured, nothing is sent.
    QTest::newRow("link down") << "192.168.1.5" << false << QStringList{};
    QTest::newRow("no central server") << "" << true << QStringList{};
}

void tst_ConsoleCommands::centralServerHearsStaff() {
    QFETCH(QString, centralIp);
    QFETCH(bool, linkUp);
    QFETCH(QStringList, sent);
    CommandsFixture f;
    f.console().settings().CentralServerIP = centralIp;
    QStringList got;
    // The hooks replace the link check and the sender, so the test sees the calls without a
    // network.
    f.commands->hooks.centralLinkConnected = [linkUp] { return linkUp; };
    f.commands->hooks.sendStaffLogin = [&got](const QString& name) { got << name; };
    f.loginAdmin();
    f.commands->Click(K::Staff, SideBar::Logout);
    QCOMPARE(got, sent);
}

// ---------------------------------------------------------------------------------------

void tst_ConsoleCommands::refusals_data() {
    // Each row is a command to click, either with nobody logged in or as a member holding only
    // HelpMenu.
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    const QStringList admin{"Server Settings", "Client Connections", "Staff Profiles",
                            "Kiosk Tickets",   "Members",            "Charging Profiles",
                            "Extras",          "Client Report",      "System Report",
                            "Daily Report"};
    for (bool in : {false, true}) {
        const char* who = in ? "no security" : "nobody";
        // addRow's printf-style name gives one row per Administration item.
        for (const QString& c : admin)
            QTest::addRow("%s %s", who, qPrintable(c)) << in << int(K::Administration) << c;
        QTest::addRow("%s Close Client", who)
            << in << int(K::General) << QStringLiteral("Close Client");
        QTest::addRow("%s profile 1 Hour", who)
            << in << int(K::Profile) << QStringLiteral("1 Hour");
        QTest::addRow("%s profile End Session", who)
            << in << int(K::Profile) << QStringLiteral("End Session");
    }
}

// Every refused command must show exactly one "Sorry" box and change nothing.
void tst_ConsoleCommands::refusals() {
    QFETCH(bool, loggedIn);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    CommandsFixture f;
    standardProfile(f);
    if (loggedIn)
        f.commands->ChangeLevel(only({Permission::HelpMenu}), QStringLiteral("Ann"));
    // PC 0 gets a 60-minute Standard session by Ann. A wrongly allowed End Session or 1 Hour would
    // then change SessionStart or MinutesAllowed.
    f.connect(0);
    f.assembly->sessions().UnlockClient(
        0, ProfileUnlockRequest(f.bar().group(3).Profile, 60, QStringLiteral("Ann")));
    f.select({0});
    // The set-up's sounds and opened windows are cleared, so only the refused click is measured.
    f.sound.played.clear();
    f.opened.clear();
    f.console().Idle(false);
    // Profile buttons go through ClickProfile on profile group 0; the other kinds go through
    // Click.
    if (K(kind) == K::Profile)
        f.commands->ClickProfile(0, caption);
    else
        f.commands->Click(K(kind), caption);
    QCOMPARE(f.prompter.shown.size(), size_t(1));
    QCOMPARE(f.prompter.last()->caption, QStringLiteral("Sorry"));
    QCOMPARE(f.prompter.last()->icon, MsgIcon::Warning);
    // The refusal text depends only on whether someone is logged in.
    QCOMPARE(f.prompter.last()->text,
             loggedIn ? ConsoleCommands::NoSecurityText : ConsoleCommands::NotLoggedInText);
    // Only the logged-in refusal plays a sound.
    QCOMPARE(f.sound.played, loggedIn ? QStringList{"Admin No Security"} : QStringList{});
    QVERIFY(f.opened.isEmpty());
    QVERIFY(!f.console().EditMode());
    QVERIFY(f.roster().client(0).SessionStart != 0); // nothing changed
    QCOMPARE(f.roster().client(0).MinutesAllowed, 60);
    // Neither kind of refusal leaves the idle timer stopped.
    QVERIFY(f.console().tmrIdle().isActive());
}

// A branch of a central server keeps no member accounts: "Members" says where they are. The
// central server's console manages them (with the permission).
void tst_ConsoleCommands::membersOnBranchAndCentral() {
    CommandsFixture branch;
    branch.loginAdmin();
    // The central server address is set after log-in, which makes this console a branch.
    branch.console().settings().CentralServerIP = QStringLiteral("10.0.0.5");
    branch.opened.clear();
    branch.commands->Click(K::Administration, QStringLiteral("Members"));
    QVERIFY(branch.opened.isEmpty());
    // The message names the central server's address, filled into MembersOnCentralText.
    QCOMPARE(branch.prompter.last()->text,
             ConsoleCommands::MembersOnCentralText.arg(QStringLiteral("10.0.0.5")));

    // On a central server, Members depends on its own permission: off with only Tickets, opening
    // "members" with Members.
    CommandsFixture central(true);
    central.commands->ChangeLevel(only({Permission::Tickets}), QStringLiteral("Ann"));
    QVERIFY(!central.bar().isEnabled(K::Administration, QStringLiteral("Members")));
    central.commands->ChangeLevel(only({Permission::Members}), QStringLiteral("Ann"));
    central.commands->Click(K::Administration, QStringLiteral("Members"));
    QCOMPARE(central.opened, QStringList{"members"});
}

void tst_ConsoleCommands::administrationCommands() {
    CommandsFixture f;
    f.loginAdmin();
    // Clicks an Administration item by caption.
    auto click = [&f](const char* caption) {
        f.commands->Click(K::Administration, QString::fromLatin1(caption));
    };
    click("Server Settings");
    click("Staff Profiles");
    click("Kiosk Tickets");
    click("Members");
    click("Extras");
    click("System Report");
    // Client Report needs one selected PC. None gives SelectOneText and two give MultipleText, and
    // neither opens anything.
    click("Client Report"); // nothing selected: says to select one
    f.select({0, 1});
    click("Client Report"); // two selected: says it wants one
    f.select({1});
    click("Client Report");
    click("Daily Report");
    // "login" comes from loginAdmin. System Report opens "usage -1", with no client, and Client
    // Report with PC 1 opens "usage 1". The daily report is opened with the log table's name.
    QCOMPARE(f.opened, (QStringList{"login", "settings", "staff", "tickets", "members", "extras", "usage -1",
                                    "usage 1", "daily " + f.db().tblLogFile.tableName()}));
    QCOMPARE(f.prompter.texts(),
             (QStringList{ConsoleCommands::SelectOneText, ConsoleCommands::MultipleText}));
    QVERIFY(f.console().tmrIdle().isActive());

    // "Client Connections" enters edit mode with the idle timer stopped; leaving restarts it.
    click("Client Connections");
    // Client Connections enters edit mode and stops the idle timer while it lasts.
    QVERIFY(f.console().EditMode());
    QVERIFY(!f.console().tmrIdle().isActive());
    f.console().ExitEditMode();
    QVERIFY(f.console().tmrIdle().isActive());

    // The staff editor's changes show in the staff group when it closes.
    f.commands->hooks.openStaffEditor = [&f] {
        QVERIFY(!f.console().tmrIdle().isActive());
        TableRow row = f.db().tblStaff.newRecord();
        row.insert(QStringLiteral("Name"), QStringLiteral("Bea"));
        row.insert(QStringLiteral("Password"), HashSecret(QStringLiteral("b")));
        f.db().tblStaff.post(row);
    };
    click("Staff Profiles");
    // After the editor returns, the staff group is rebuilt, so "Bea" appears and the idle timer
    // runs again.
    QVERIFY(f.bar().item(K::Staff, QStringLiteral("Bea")));
    QVERIFY(f.console().tmrIdle().isActive());
}

// Without a mail server the report is only written: the command says where, once it is.
void tst_ConsoleCommands::dailyReportWithoutMailSaysWhereItIs() {
    CommandsFixture f;
    f.loginAdmin();
    // Clearing the hook lets the console build the real workbook instead of a recorded call.
    f.commands->hooks.dailyReportNow = nullptr; // the console's own report
    // No mail server is configured, so the report can only be written to disk.
    QVERIFY(f.db().MailServer.isEmpty());
    QSignalSpy done(&f.assembly->dailyReport(), &DailyReport::workbookDone);
    f.commands->Click(K::Administration, QStringLiteral("Daily Report"));
    // The workbook is produced asynchronously, so the test waits up to 20 seconds for
    // workbookDone.
    QVERIFY(done.wait(20'000));
    const QString file = f.assembly->dailyReport().WorkbookFile(f.db().tblLogFile.tableName());
    QVERIFY(QFileInfo::exists(file));
    // The prompt shows the file path with native separators, and only after the workbook exists.
    QCOMPARE(f.prompter.texts(),
             QStringList{ConsoleCommands::NotMailedText.arg(QDir::toNativeSeparators(file))});
    QCOMPARE(f.prompter.last()->caption, QStringLiteral("Daily Report"));
}

void tst_ConsoleCommands::chargingProfilesRefusedWhileInUse() {
    CommandsFixture f;
    standardProfile(f);
    f.loginAdmin();
    // PC 1 is in a session, so the profile editor must be refused.
    startHour(f, 1);
    f.opened.clear();
    f.commands->Click(K::Administration, QStringLiteral("Charging Profiles"));
    QVERIFY(f.opened.isEmpty());
    QCOMPARE(f.prompter.last()->text,
             QStringLiteral(
                 "You cannot make changes to the customer profiles whilst clients are in use."));
    QCOMPARE(f.prompter.last()->icon, MsgIcon::Warning);

    // With every PC idle the editor opens; the store keeps today's day meanwhile, and
    // today's groups are rebuilt after it.
    f.roster().client(1).SessionStart = 0;
    f.prompter.shown.clear();
    // The hook records the store's current day while the editor is open and adds a "Students"
    // profile for that day.
    f.commands->hooks.openChargingProfiles = [&f] {
        f.opened << QStringLiteral("profiles day=%1").arg(f.db().CurrentDay);
        f.addProfile(QStringLiteral("STU"), QStringLiteral("Students"), 6, kPound);
    };
    f.commands->Click(K::Administration, QStringLiteral("Charging Profiles"));
    // The day seen during editing is 6, and it is still 6 afterwards.
    QCOMPARE(f.opened, QStringList{"profiles day=6"});
    QCOMPARE(f.db().CurrentDay, 6);
    // The groups are rebuilt after the editor, so the new profile appears as the last group.
    QCOMPARE(f.bar().groups().back().Caption, QStringLiteral("Students"));
    QVERIFY(f.prompter.shown.empty());
}

void tst_ConsoleCommands::remoteCommandsPerSelectedPc_data() {
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("refusal");
    // Each remote command is tried from the side bar and from the client menu, with the same
    // question and refusal.
    for (bool menu : {false, true}) {
        const char* where = menu ? "menu" : "side bar";
        // The question counts all four selected PCs, including the busy one and the unconnected
        // one.
        QTest::addRow("%s close", where) << "Close Client" << menu << "Close the 4 selected clients ?"
                                         << "You cannot close a client whilst it is in use.";
        QTest::addRow("%s reboot", where)
            << "Reboot Client" << menu << "Reboot the 4 selected clients ?"
            << "You cannot reboot a client whilst it is in use.";
        QTest::addRow("%s shutdown", where)
            << "Shutdown Client" << menu << "Shut down the 4 selected clients ?"
            << "You cannot shutdown a client whilst it is in use.";
    }
}

// Asked first (No being the default); on Yes every selected PC gets the request.
void tst_ConsoleCommands::remoteCommandsPerSelectedPc() {
    QFETCH(QString, caption);
    QFETCH(bool, fromMenu);
    QFETCH(QString, question);
    QFETCH(QString, refusal);
    // false keeps the branch mode; 4 gives four PCs.
    CommandsFixture f(false, 4);
    standardProfile(f);
    f.loginAdmin();
    // PC 1 is in a session, while PCs 0 and 2 are connected and idle.
    startHour(f, 1);
    f.connect(0);
    f.connect(2); // PC 3 (index 3) is not connected
    f.select({0, 1, 2, 3});
    // The lambda runs the command through the row's entry point: side bar click or menu method.
    auto run = [&] {
        if (!fromMenu)
            f.commands->Click(K::General, caption);
        else if (caption == QLatin1String("Close Client"))
            f.commands->closeClient();
        else if (caption == QLatin1String("Reboot Client"))
            f.commands->rebootClient();
        else
            f.commands->shutDownClient();
    };
    // The answer No sends nothing, so PC 0 does not expect a disconnect.
    f.prompter.answers = {MsgAnswer::No};
    run();
    QCOMPARE(f.prompter.texts(), QStringList{question});
    // The confirmation defaults to No.
    QVERIFY(f.prompter.last()->defaultNo);
    QCOMPARE(f.prompter.last()->caption, QStringLiteral("Please Confirm"));
    QVERIFY(!f.roster().client(0).ExpectDisconnect); // No: nothing was sent
    f.prompter.shown.clear();
    // Yes answers the single question for all four PCs.
    f.prompter.answers = {MsgAnswer::Yes};
    run();
    // The PC in use refuses with its own message; the idle ones after it still get the request.
    QCOMPARE(f.prompter.texts(), (QStringList{question, refusal}));
    QCOMPARE(f.prompter.last()->icon, MsgIcon::Information);
    // Only the connected idle PCs, 0 and 2, expect a disconnect; busy PC 1 and unconnected PC 3 do
    // not.
    QVERIFY(f.roster().client(0).ExpectDisconnect);
    QVERIFY(!f.roster().client(1).ExpectDisconnect);
    QVERIFY(f.roster().client(2).ExpectDisconnect);
    QVERIFY(!f.roster().client(3).ExpectDisconnect);
    QVERIFY(f.console().tmrIdle().isActive());
}

void tst_ConsoleCommands::endSessionNeedsOnePc() {
    CommandsFixture f;
    standardProfile(f);
    f.loginAdmin();
    startHour(f, 0);
    startHour(f, 1);
    // Both an empty selection and a two-PC selection answer MultipleText. The side bar and the
    // menu command behave alike, and no session ends.
    for (const QList<int>& sel : {QList<int>{}, QList<int>{0, 1}}) {
        f.select(sel);
        f.prompter.shown.clear();
        f.commands->Click(K::General, QStringLiteral("End Session"));
        f.commands->endSelectedSession();
        QCOMPARE(f.prompter.texts(),
                 (QStringList{ConsoleCommands::MultipleText, ConsoleCommands::MultipleText}));
        QCOMPARE(f.prompter.last()->icon, MsgIcon::Information);
    }
    QVERIFY(f.roster().client(0).SessionStart != 0);
    // One PC: a running session ends only when the question is answered Yes (No is the
    // default).
    f.select({1});
    f.prompter.shown.clear();
    // Answers are used in order: the first End Session gets No and keeps the session, the second
    // gets Yes.
    f.prompter.answers = {MsgAnswer::No, MsgAnswer::Yes};
    f.commands->Click(K::General, QStringLiteral("End Session"));
    QVERIFY(f.roster().client(1).SessionStart != 0);
    f.commands->Click(K::General, QStringLiteral("End Session"));
    QCOMPARE(f.roster().client(1).SessionStart, 0);
    // PCs are named from 1, so index 1 appears as PC2 in the question.
    QCOMPARE(f.prompter.texts(), (QStringList{"End the session on PC2 ?", "End the session on PC2 ?"}));
    QVERIFY(f.prompter.last()->defaultNo);
    f.select({0});
    f.prompter.answers = {MsgAnswer::Yes};
    f.commands->endSelectedSession();
    QCOMPARE(f.roster().client(0).SessionStart, 0);
    // Each ended session writes a type-7 entry under the logged-in member.
    QCOMPARE(f.logEntries({7}), (QStringList{"7 Administrator", "7 Administrator"}));
}

void tst_ConsoleCommands::clientMenuCommandsNeedOnePc_data() {
    QTest::addColumn<QString>("command");
    // told is true when the multiple-selection message is expected, false when nothing is said.
    QTest::addColumn<bool>("told"); // the multiple-selection message, or silence
    QTest::newRow("Order Extras") << "Order Extras" << true;
    QTest::newRow("Kiosk Mode") << "Kiosk Mode" << true;
    QTest::newRow("End Session") << "End Session" << true;
    QTest::newRow("Reset Error Status") << "Reset Error Status" << false;
}

void tst_ConsoleCommands::clientMenuCommandsNeedOnePc() {
    QFETCH(QString, command);
    QFETCH(bool, told);
    CommandsFixture f;
    f.loginAdmin();
    f.connect(0);
    // PC 1 is marked lost with a remote order, so a command wrongly applied to it would show up.
    f.roster().client(1).ContactLost = true;
    f.roster().client(1).RemoteOrder = true;
    f.opened.clear();
    // Each command is tried with an empty selection and with two PCs selected.
    for (const QList<int>& sel : {QList<int>{}, QList<int>{0, 1}}) {
        f.select(sel);
        f.prompter.shown.clear();
        if (command == QLatin1String("Order Extras"))
            f.commands->orderExtras();
        else if (command == QLatin1String("Kiosk Mode"))
            f.commands->toggleKioskMode();
        else if (command == QLatin1String("End Session"))
            f.commands->endSelectedSession();
        else
            f.commands->resetError();
        QCOMPARE(f.prompter.texts(),
                 told ? QStringList{ConsoleCommands::MultipleText} : QStringList{});
        if (told) {
            QCOMPARE(f.prompter.last()->caption, QStringLiteral("Sorry"));
            QCOMPARE(f.prompter.last()->icon, MsgIcon::Information);
        }
    }
    // No window opened, and neither PC's kiosk, contact or order flag changed.
    QVERIFY(f.opened.isEmpty());
    QVERIFY(!f.roster().client(0).KioskMode);
    QVERIFY(f.roster().client(1).ContactLost);
    QVERIFY(f.roster().client(1).RemoteOrder);
}

// ---------------------------------------------------------------------------------------

void tst_ConsoleCommands::tariffDescription_data() {
    // Each row is a tariff, whether today has time zones, and the expected description.
    QTest::addColumn<TariffTextRow>("rate");
    QTest::addColumn<bool>("hasZones");
    QTest::addColumn<QString>("text");
    TariffTextRow full;
    full.CostPerHour = 2 * kPound;
    full.UseFlatRate = true;
    full.FlatRateCharge = kPound;
    full.FlatRateMins = 30;
    full.UseTimeZones = true;
    full.UseMinCharge = true;
    full.MinCharge = 15000;
    // Pieces appear in a fixed order: flat charge for the first minutes, hourly rate, time zones,
    // then minimum charge.
    QTest::newRow("everything")
        << full << true
        << "£1.00 for first 30 mins, £2.00 per hour. Time Zones in operation. "
           "£1.50 Min Charge.";
    TariffTextRow flat;
    flat.UseFlatRate = true;
    flat.FlatRateCharge = 3 * kPound;
    // With zero flat minutes the text reads only "flat rate" and drops the hourly part.
    flat.FlatRateMins = 0;
    QTest::newRow("flat rate, 0 mins") << flat << false << "£3.00 flat rate.";
    // An empty optional for the minutes reads the same as zero.
    flat.FlatRateMins.reset();
    QTest::newRow("flat rate, empty mins") << flat << false << "£3.00 flat rate.";
    TariffTextRow hourly;
    hourly.CostPerHour = 12000;
    QTest::newRow("hourly") << hourly << false << "£1.20 per hour.";
    // A default row has no hourly cost and is still described as £0.00 per hour.
    QTest::newRow("empty hourly rate") << TariffTextRow{} << false << "£0.00 per hour.";
    TariffTextRow off = full;
    off.UseFlatRate = false;
    off.UseMinCharge = false;
    QTest::newRow("flat charge switched off")
        << off << true << "£2.00 per hour. Time Zones in operation.";
    // Time zones are mentioned only when the flag is on and today has zones.
    QTest::newRow("time zones on, none today") << off << false << "£2.00 per hour.";
    TariffTextRow zonesOff = hourly;
    // The hourly row has UseTimeZones off, so zones today are not mentioned.
    QTest::newRow("zones today, switched off") << zonesOff << true << "£1.20 per hour.";
    TariffTextRow noMin = hourly;
    noMin.UseMinCharge = true;
    // A minimum charge switched on but empty is left out.
    QTest::newRow("min charge on, empty") << noMin << false << "£1.20 per hour.";
    TariffTextRow flatNoCharge = hourly;
    flatNoCharge.UseFlatRate = true;
    flatNoCharge.FlatRateMins = 20;
    // A flat rate switched on without a flat charge is left out, even with minutes set.
    QTest::newRow("flat on, no flat charge") << flatNoCharge << false << "£1.20 per hour.";
}

void tst_ConsoleCommands::tariffDescription() {
    QFETCH(TariffTextRow, rate);
    QFETCH(bool, hasZones);
    QFETCH(QString, text);
    // The locale is pinned so the currency symbol and decimals are fixed.
    test::PinLocale();
    QCOMPARE(TariffDescription(rate, hasZones), text);
}

void tst_ConsoleCommands::profileGroupsOfTheDay() {
    CommandsFixture f;
    const int standard = f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 2 * kPound);
    // Standard gets the same flat, zone and minimum-charge settings as the "everything" row.
    f.db().RunSQL(QStringLiteral("UPDATE rates SET UseFlatRate = 1, FlatRateCharge = ?, "
                                 "FlatRateMins = 30, UseTimeZones = 1, UseMinCharge = 1, "
                                 "MinCharge = ? WHERE ID = ?"),
                  {kPound, 15000, standard});
    // A zone on day 6 makes hasZones true, so "Time Zones in operation" appears.
    f.db().RunSQL(
        QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, HourlyRate) "
                       "VALUES (?, 6, 0, 3600000, 10000)"),
        {standard});
    // A profile without a cost for today gets no group.
    f.addProfile(QStringLiteral("NIL"), QStringLiteral("No rate today"), 6, std::nullopt);
    // A profile only for day 1 gets no group on day 6.
    f.addProfile(QStringLiteral("MON"), QStringLiteral("Mondays only"), 1, kPound);
    const int stu = f.addProfile(QStringLiteral("STU"), QStringLiteral("Students"), 6, 12000);
    // Students also has a day-7 rate, so it survives the move to the next day.
    f.db().RunSQL(
        QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour) VALUES (?, 7, 12000)"),
        {stu});
    f.commands->AddButtons();
    QStringList got;
    // Groups from index 3 onward are the profile groups.
    for (int g = 3; g < f.bar().count(); ++g)
        got << f.bar().group(g).Caption + QStringLiteral(": ") + f.bar().group(g).hint();
    QCOMPARE(got, (QStringList{"Standard: £1.00 for first 30 mins, £2.00 per hour. Time Zones in "
                               "operation. £1.50 Min Charge.",
                               "Students: £1.20 per hour."}));

    // Sunday: the day change rebuilds the groups, and Standard has no Sunday rate.
    f.clock.set(QDateTime(QDate(2026, 12, 13), QTime(0, 0, 5)));
    f.console().onSecond();
    QCOMPARE(f.db().CurrentDay, 7);
    // On day 7 only Students has a rate, so the bar holds the three fixed groups plus one.
    QCOMPARE(f.bar().count(), 4);
    QCOMPARE(f.bar().group(3).Caption, QStringLiteral("Students"));
}

void tst_ConsoleCommands::profileButtons_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("allowed");
    QTest::addColumn<QStringList>("entries"); // "type minutes"
    // Each entry is "type minutes". The first button writes type 5 with its minutes, a second one
    // writes type 6.
    QTest::newRow("15 Minutes") << "15 Minutes"
                                << "" << 15 << QStringList{"5 15"};
    QTest::newRow("30 Minutes") << "30 Minutes"
                                << "" << 30 << QStringList{"5 30"};
    QTest::newRow("1 Hour") << "1 Hour"
                            << "" << 60 << QStringList{"5 60"};
    QTest::newRow("Unlimited") << "Unlimited"
                               << "" << 0 << QStringList{"5 0"};
    QTest::newRow("1 Hour + 15 Minutes") << "1 Hour"
                                         << "15 Minutes" << 75 << QStringList{"5 60", "6 15"};
    QTest::newRow("30 Minutes + 30 Minutes") << "30 Minutes"
                                             << "30 Minutes" << 60 << QStringList{"5 30", "6 30"};
    // Unlimited is 0 minutes, and adding 15 afterwards leaves 15 minutes allowed, not unlimited.
    QTest::newRow("Unlimited + 15 Minutes") << "Unlimited"
                                            << "15 Minutes" << 15 << QStringList{"5 0", "6 15"};
    // End Session after 1 Hour writes a type-7 entry with 0 and leaves 0 minutes allowed.
    QTest::newRow("1 Hour + End Session") << "1 Hour"
                                          << "End Session" << 0 << QStringList{"5 60", "7 0"};
}

void tst_ConsoleCommands::profileButtons() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(int, allowed);
    QFETCH(QStringList, entries);
    CommandsFixture f;
    standardProfile(f);
    f.loginAdmin();
    f.connect(1);
    f.select({1});
    // The queued Yes is used only by End Session's question; the time buttons ask nothing.
    f.prompter.answers = {MsgAnswer::Yes};
    f.commands->ClickProfile(0, first);
    if (!second.isEmpty())
        f.commands->ClickProfile(0, second);
    // Only ending the running session is asked about first.
    QCOMPARE(f.prompter.texts(), second == QLatin1String("End Session")
                                     ? QStringList{"End the session on PC2 ?"}
                                     : QStringList{});
    const ClientEntry& c = f.roster().client(1);
    // The minutes add up: 60 + 15 gives 75 and 30 + 30 gives 60.
    QCOMPARE(c.MinutesAllowed, allowed);
    QStringList got;
    // Session entries are read in ID order. Each carries the staff name, the short code and the
    // profile name.
    QSqlQuery q = f.db().Query(
        QStringLiteral("SELECT Type, LogValue1, Staff, LogValue3, LogValue4 FROM \"%1\" "
                       "WHERE Type IN (5, 6, 7) ORDER BY ID")
            .arg(f.db().tblLogFile.tableName()));
    while (q.next()) {
        got << QStringLiteral("%1 %2").arg(q.value(0).toInt()).arg(q.value(1).toInt());
        QCOMPARE(q.value(2).toString(), kSat);
        QCOMPARE(q.value(3).toString(), QStringLiteral("STD"));
        QCOMPARE(q.value(4).toString(), QStringLiteral("Standard"));
    }
    QCOMPARE(got, entries);
}

void tst_ConsoleCommands::profileButtonRefusals() {
    CommandsFixture f;
    standardProfile(f);
    f.loginAdmin();
    f.connect(0);
    f.connect(1);
    // Both an empty and a two-PC selection make both buttons answer MultipleText.
    for (const QList<int>& sel : {QList<int>{}, QList<int>{0, 1}}) {
        f.select(sel);
        f.prompter.shown.clear();
        f.commands->ClickProfile(0, QStringLiteral("1 Hour"));
        f.commands->ClickProfile(0, QStringLiteral("End Session"));
        QCOMPARE(f.prompter.texts(),
                 (QStringList{ConsoleCommands::MultipleText, ConsoleCommands::MultipleText}));
    }
    // A PC in kiosk mode refuses a session start with its own Information message.
    f.roster().client(0).KioskMode = true;
    f.select({0});
    f.prompter.shown.clear();
    f.commands->ClickProfile(0, QStringLiteral("1 Hour"));
    QCOMPARE(f.prompter.texts(),
             QStringList{"You cannot start a session for a client in Kiosk Mode."});
    QCOMPARE(f.prompter.last()->icon, MsgIcon::Information);
    // Neither PC ends up with a session after the refusals.
    QCOMPARE(f.roster().client(0).SessionStart, 0);
    QCOMPARE(f.roster().client(1).SessionStart, 0);
}

void tst_ConsoleCommands::unlockRequestCarriesGroupValues() {
    CommandsFixture f;
    const int id = standardProfile(f);
    // Settings row for the profile: two of the four clean-up columns are 1, with display time 5
    // and auto close and banner on.
    f.db().RunSQL(
        QStringLiteral("INSERT INTO settings (ID, StartURL, StartLaunch, ClearCookies, ClearURLS, "
                       "ClearHistory, CloseApplications, DisplayTime, AutoClose, Banner) "
                       "VALUES (?, 'http://cafe.example/', 'notepad.exe', 1, 0, 1, 0, 5, 1, 1)"),
        {id});
    // The groups are rebuilt so group 3 picks up the settings row.
    f.commands->AddButtons();
    const ProfileGroupValues& g = f.bar().group(3).Profile;
    // The request takes its profile fields from the group and its minutes and unlocker from the
    // arguments.
    const UnlockRequest r = ProfileUnlockRequest(g, 30, QStringLiteral("Ann"));
    QCOMPARE(r.ProfileID, id);
    QCOMPARE(r.Minutes, 30);
    QCOMPARE(r.UnlockedBy, QStringLiteral("Ann"));
    QCOMPARE(r.ProfileName, QStringLiteral("Standard"));
    QCOMPARE(r.ShortCode, QStringLiteral("STD"));
    QVERIFY(r.AutoClose);
    QVERIFY(r.Banner);
    QCOMPARE(r.DisplayTime, 5);
    QCOMPARE(r.CostPerHour, 2 * kPound);
    QCOMPARE(r.StartURL, QStringLiteral("http://cafe.example/"));
    QCOMPARE(r.LaunchText, QStringLiteral("notepad.exe"));
    // The two clean-up columns set in the row combine into flags worth 12.
    QCOMPARE(r.CleanupFlags, 8 + 4);
    QVERIFY(!r.Restore);

    // A profile without a settings row starts with everything off.
    f.addProfile(QStringLiteral("B"), QStringLiteral("Bare"), 6, kPound);
    f.commands->AddButtons();
    const UnlockRequest bare = ProfileUnlockRequest(f.bar().group(4).Profile, 0, QString());
    QVERIFY(!bare.AutoClose && !bare.Banner);
    QCOMPARE(bare.DisplayTime, 0);
    QCOMPARE(bare.CleanupFlags, 0);
    QCOMPARE(bare.StartURL, QString());
}

// ---------------------------------------------------------------------------------------

void tst_ConsoleCommands::clientMenu_data() {
    // pc picks the state set up below; "many" selects two PCs.
    QTest::addColumn<QString>("pc"); // in use, carried, idle, idle+last, off, many
    QTest::addColumn<QList<Permission>>("granted");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QStringList>("lines");
    // Letters are compared in the fixed order O K E C R S T, built from the menu's flags.
    QTest::addColumn<QString>("commands"); // letters of enabled: O K E C R S T
    using P = Permission;
    const QList<P> all{P::EndSession, P::CloseClient, P::RebootClient, P::ShutdownClient};
    // The session lines show the time text, the charge (7000 as £0.70), the profile, the unlocker
    // and the start time.
    const QStringList inUse{"25 mins left.", "Current Cost : £0.70", "Current Profile : Standard",
                            "Unlocked by : Ann", "Unlocked At : 10:00:00"};
    // The fifth line is empty, so every state has five lines.
    const QStringList none{"There have been no", "completed sessions", "for this client", "today.",
                           ""};
    // "OETE" is shortened to "OET" before comparing: an in-use PC gives order, end and task
    // manager.
    QTest::newRow("in use, all") << "in use" << all << "Currently In Use" << inUse << "OETE";
    QTest::newRow("in use, end only")
        << "in use" << QList<P>{P::EndSession} << "Currently In Use" << inUse << "OE";
    QTest::newRow("in use, reboot only")
        << "in use" << QList<P>{P::RebootClient} << "Currently In Use" << inUse << "OT";
    QStringList carried = inUse;
    // When the first start was on an earlier day, the start line shows the date as well as the
    // time.
    carried[4] = "Unlocked At : 11/12/2026 22:30:00";
    QTest::newRow("in use since yesterday")
        << "carried" << all << "Currently In Use" << carried << "OETE";
    // An idle PC offers kiosk, close, reboot and shutdown, but no end or order.
    QTest::newRow("idle, no sessions today")
        << "idle" << all << "Available For Use" << none << "KCRS";
    QTest::newRow("idle, close only")
        << "idle" << QList<P>{P::CloseClient} << "Available For Use" << none << "KC";
    QTest::newRow("idle, last session")
        << "idle+last" << all << "Available For Use"
        << QStringList{"Last Unlocked by : Bea", "Last Profile : Students", "Last Used For : 1h 5m",
                       "Last Cost : £1.25", "Last Unlocked At : 08:45:10"}
        << "KCRS";
    // A disconnected PC shows no session lines and offers no command.
    QTest::newRow("disconnected") << "off" << all << "Disconnected" << none << "";
    // With two PCs the status is empty and the remote commands remain; with no permission nothing
    // remains.
    QTest::newRow("several") << "many" << all << ""
                             << QStringList{"Session Information", "not available", "for multiple",
                                            "selected clients.", ""}
                             << "CRS";
    QTest::newRow("several, nobody") << "many" << QList<P>{} << ""
                                     << QStringList{"Session Information", "not available",
                                                    "for multiple", "selected clients.", ""}
                                     << "";
}

void tst_ConsoleCommands::clientMenu() {
    QFETCH(QString, pc);
    QFETCH(QList<Permission>, granted);
    QFETCH(QString, status);
    QFETCH(QStringList, lines);
    QFETCH(QString, commands);
    CommandsFixture f;
    // Ann is logged in with the row's permissions only.
    f.commands->ChangeLevel(only(granted), QStringLiteral("Ann"));
    // With nothing selected there is no menu state at all.
    QVERIFY(!f.commands->ClientMenu()); // nothing selected
    ClientEntry& c = f.roster().client(0);
    // The "off" state leaves PC 0 unconnected.
    if (pc != QLatin1String("off"))
        f.connect(0);
    // The session fields are set directly on the roster entry, with no unlock sent.
    if (pc == QLatin1String("in use") || pc == QLatin1String("carried")) {
        c.SessionStart = FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0, 0)));
        c.FirstStart = c.SessionStart;
        c.TimeUsedText = QStringLiteral("25 mins left.");
        c.CurrentCharge = 7000;
        c.ProfileName = QStringLiteral("Standard");
        c.UnlockedBy = QStringLiteral("Ann");
        if (pc == QLatin1String("carried")) {
            // A carried session started on the previous day with 89 minutes carried over.
            c.FirstStart = FromQDateTime(QDateTime(QDate(2026, 12, 11), QTime(22, 30, 0)));
            c.CarriedMinutes = 89;
        }
    }
    // The last session record: 65 minutes shows as "1h 5m" and 12500 as £1.25.
    if (pc == QLatin1String("idle+last"))
        f.assembly->sessionData().WriteLastStatus(
            {c.IPAddress, 65, 12500, QStringLiteral("Students"), QStringLiteral("Bea"),
             FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(8, 45, 10)))});
    // Another PC's row is not this one's.
    f.assembly->sessionData().WriteLastStatus(
        {QStringLiteral("127.0.0.99"), 5, 100, QStringLiteral("X"), QStringLiteral("Y"), 0});
    f.select(pc == QLatin1String("many") ? QList<int>{0, 1} : QList<int>{0});

    // Dereferencing is valid because a PC is now selected.
    const ClientMenuState m = *f.commands->ClientMenu();
    QCOMPARE(m.Status, status);
    QCOMPARE(QStringList(m.Lines.begin(), m.Lines.end()), lines);
    // The status line is enabled except with several PCs.
    QCOMPARE(m.StatusEnabled, pc != QLatin1String("many"));
    QString got;
    if (m.OrderExtras)
        got += QLatin1Char('O');
    if (m.KioskMode)
        got += QLatin1Char('K');
    if (m.EndSession)
        got += QLatin1Char('E');
    if (m.CloseClient)
        got += QLatin1Char('C');
    if (m.RebootClient)
        got += QLatin1Char('R');
    if (m.ShutdownClient)
        got += QLatin1Char('S');
    if (m.ShowTaskman)
        got += QLatin1Char('T');
    // "OETE" reads: order, end, taskman (E repeated so rows stay readable).
    if (commands == QLatin1String("OETE"))
        commands = QStringLiteral("OET");
    QCOMPARE(got, commands);
    // None of the rows sets kiosk mode or contact loss, so both indicators are off.
    QVERIFY(!m.KioskChecked);
    QVERIFY(!m.ErrorVisible);

    if (pc != QLatin1String("many")) {
        // Kiosk mode and contact loss are set, so the menu read again must check kiosk and show
        // the error item.
        c.KioskMode = true;
        c.ContactLost = true;
        const ClientMenuState k = *f.commands->ClientMenu();
        QVERIFY(k.KioskChecked);
        QVERIFY(k.ErrorVisible);
    }
}

void tst_ConsoleCommands::kioskModeToggle() {
    CommandsFixture f;
    f.loginAdmin();
    f.connect(2);
    // Switching kiosk mode on clears any pending remote order.
    f.roster().client(2).RemoteOrder = true;
    f.select({2});
    f.commands->toggleKioskMode();
    ClientEntry& c = f.roster().client(2);
    QVERIFY(c.KioskMode);
    QVERIFY(!c.RemoteOrder);
    // The list icon follows the mode: kiosk-available when on, available when off.
    QCOMPARE(f.roster().image(2), int(iconKioskAvailable));
    // A blank entry with the same address reads the kiosk flag back from the stored snapshot,
    // showing the change was saved.
    ClientEntry stored = NewClient();
    stored.IPAddress = c.IPAddress;
    f.assembly->sessions().snapshots().ReadSnapShotKiosk(stored, false);
    QVERIFY(stored.KioskMode);

    f.commands->toggleKioskMode();
    QVERIFY(!c.KioskMode);
    QCOMPARE(f.roster().image(2), int(iconAvailable));
    f.assembly->sessions().snapshots().ReadSnapShotKiosk(stored, false);
    QVERIFY(!stored.KioskMode);

    // With two PCs, both kiosk toggle and order extras answer MultipleText and change nothing.
    f.select({1, 2});
    f.commands->toggleKioskMode();
    f.commands->orderExtras();
    QCOMPARE(f.prompter.texts(),
             (QStringList{ConsoleCommands::MultipleText, ConsoleCommands::MultipleText}));
    QVERIFY(!c.KioskMode);
    f.select({2});
    f.commands->orderExtras();
    // With one PC, order extras opens the orders window for index 2.
    QCOMPARE(f.opened.last(), QStringLiteral("orders 2"));
}

void tst_ConsoleCommands::resetErrorStatus_data() {
    QTest::addColumn<int>("profileId");
    QTest::addColumn<bool>("sessionWhenLost");
    // The close is written "ticket -3 minutes" for a local close, or "ticket -4 minutes" for a
    // queued central one.
    QTest::addColumn<QString>("ticketClosed"); // "" = none
    QTest::addColumn<bool>("snapshotKept");
    // Profile 4 is an ordinary charged profile; its snapshot is kept for the PC's return.
    QTest::newRow("charged session") << 4 << true << "" << true;
    QTest::newRow("local ticket session")
        << int(ProfileTicketLocal) << true << "T123 -3 20" << false;
    QTest::newRow("central ticket session")
        << int(ProfileTicketCentral) << true << "T123 -4 20" << false;
    QTest::newRow("idle after a ticket session") << int(ProfileTicketLocal) << false << "" << false;
}

void tst_ConsoleCommands::resetErrorStatus() {
    QFETCH(int, profileId);
    QFETCH(bool, sessionWhenLost);
    QFETCH(QString, ticketClosed);
    QFETCH(bool, snapshotKept);
    CommandsFixture f;
    f.loginAdmin();
    // T123 is in use with 60 minutes; no central server link, so a central close is queued.
    f.db().RunSQL(QStringLiteral("INSERT INTO kiosk (TicketNumber, TicketType, TicketValue, "
                                 "Created, Updated, InUse, Enabled) VALUES ('T123', 1, 60, 0, 0, 1, 1)"));
    // A local close shows as InUse off, with used minutes = 60 minus the remaining value. A
    // central close shows as a row in the sync table.
    auto closes = [&f] {
        QStringList out;
        const std::optional<TableRow> t = f.db().tblKioskNumbers.findKey({QStringLiteral("T123")});
        if (t && !t->value(QStringLiteral("InUse")).toBool())
            out << QStringLiteral("T123 -3 %1").arg(60 - t->value(QStringLiteral("TicketValue")).toInt());
        for (const TableRow& r : f.db().tblCentralSync.rows())
            out << QStringLiteral("%1 -4 %2")
                       .arg(r.value(QStringLiteral("TicketNumber")).toString())
                       .arg(r.value(QStringLiteral("Minutes")).toInt());
        return out;
    };
    SessionSnapshot& snaps = f.assembly->sessions().snapshots();
    ClientEntry& c = f.roster().client(0);
    c.ProfileID = profileId;
    c.ShortCode = QStringLiteral("T123");
    // The snapshot holds a session started 25 minutes ago and paused 5 minutes ago. A ticket close
    // therefore charges 25 - 5 = 20 minutes, as in "T123 -3 20".
    if (sessionWhenLost) {
        // What the lost connection left: the session in its snapshot, paused at the loss.
        ClientEntry s = c;
        s.SessionStart = f.clock.now() - 25 * 60'000;
        s.FirstStart = s.SessionStart;
        s.PausedAt = f.clock.now() - 5 * 60'000;
        s.ContactLost = true;
        snaps.SnapShot(s);
        c.PausedAt = s.PausedAt;
    }
    c.ContactLost = true;
    // The lost-contact icon is set so the reset's icon change can be checked.
    f.roster().setImage(0, iconContactLost);

    // With two PCs selected, reset does nothing and asks nothing.
    f.select({0, 1});
    f.commands->resetError(); // several PCs: silently nothing
    QVERIFY(c.ContactLost);
    QVERIFY(f.prompter.shown.empty());

    f.select({0});
    f.commands->resetError();
    // Reset clears contact loss and the pause and shows the PC as not connected.
    QVERIFY(!c.ContactLost);
    QCOMPARE(c.PausedAt, 0);
    QCOMPARE(f.roster().image(0), int(iconNotConnected));
    QCOMPARE(closes(), ticketClosed.isEmpty() ? QStringList{} : QStringList{ticketClosed});
    // Only the charged session keeps its snapshot; ticket sessions are closed and removed.
    QCOMPARE(snaps.Exists(c.IPAddress), snapshotKept);
    if (snapshotKept) {
        ClientEntry back = NewClient();
        back.IPAddress = c.IPAddress;
        // The kept snapshot no longer records contact loss but keeps its start and pause. The
        // 5-minute pause stays uncharged when the PC returns.
        QVERIFY(snaps.ReadSnapShot(back, false));
        QVERIFY(!back.ContactLost);
        QCOMPARE(back.SessionStart, f.clock.now() - 25 * 60'000);
        QCOMPARE(back.PausedAt, f.clock.now() - 5 * 60'000); // the pause stays uncharged
    }
    // The alarm stops by itself on its next round.
    f.console().flashLostContacts();
    QVERIFY(!f.console().tmrCritical().isActive());
}

// QTEST_GUILESS_MAIN runs the tests with a core application only, as no widgets are created.
QTEST_GUILESS_MAIN(tst_ConsoleCommands)
#include "tst_consolecommands.moc"
