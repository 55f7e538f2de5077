/*
 * Tests ConsoleCore without windows. Each test builds a Fixture: one console over a temporary
 * home, a manual clock, a scripted prompter and a sound player that writes to a journal. The test
 * seeds the registry, calls Startup, then drives console methods and checks prompts, timers,
 * registry values and the journal. Hooks are replaced by lambdas that append to the same journal
 * as the sound player, so start-up and shutdown steps can be checked in their exact order. The
 * clock moves only when a test advances it, so every timed case needs an explicit advance followed
 * by onSecond.
 */
#include "OrbalinErrors.h"
#include "WireRecord.h"
#include "ConsoleCore.h"
#include "TestSupport.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace orbalin;

namespace {
const RegRoot LM = RegRoot::LocalMachine;
const RegRoot CU = RegRoot::CurrentUser;
// Registry key for per-client values such as "Client 2 ID"; the name's number is the roster index
// plus one.
const QString kClients = QStringLiteral("\\Software\\Orbalin\\Clients\\");
const QString kDefault = QStringLiteral(""); // a key's default value

// A sound player that writes into a shared journal, so sounds can be ordered against hooks.
class JournalSoundPlayer : public SoundPlayer {
public:
    // The journal is held by reference, so it must outlive the player; Fixture declares it before
    // the player for that reason.
    explicit JournalSoundPlayer(QStringList& journal) : m_journal(journal) {}
    void play(const QString& event) override { m_journal << QStringLiteral("sound ") + event; }
    // Records the upper bound of the wait, which is how the shutdown test checks that the last
    // sound is waited for up to 3000 ms.
    void playAndWait(const QString& event, int maxMs) override {
        m_journal << QStringLiteral("sound %1, waited for up to %2 ms").arg(event).arg(maxMs);
    }
    // Beeps are counted rather than journaled, so the alarm tests can count them apart from sounds
    // and hooks.
    void beep() override { ++beeps; }
    int beeps = 0;

private:
    QStringList& m_journal;
};

// One console over a temporary installation, clock on Saturday 12 Dec 2026 10:15:30.
struct Fixture {
    test::TempHome home;
    // This date gives the " SATURDAY" caption and the "12122026" log name that the start-up tests
    // expect.
    test::ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 15, 30)))};
    test::ScriptedPrompter prompter;
    QStringList journal;
    JournalSoundPlayer sound{journal};
    // Declared last because members are built in declaration order and the console takes
    // references to everything above it.
    ConsoleCore console{home.registry(), clock, prompter, sound, home.path()};

    Registry& reg() { return home.registry(); }
    // Written under kOrbalinKey before Startup, this sets how many roster entries start-up loads,
    // e.g. 2 gives roster().count() == 2.
    void setClients(int n) {
        reg().writeInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients"), n);
    }
    void setSoundFile(const QString& event, const QString& file) {
        // The file name goes into the default value of scheme\event\.Current, where the console
        // looks up the file for that event.
        reg().writeString(
            CU, ConsoleCore::SoundSchemeKey + QLatin1Char('\\') + event + QStringLiteral("\\.Current"),
            kDefault, file);
    }
    // Records every start-up and shutdown step in the journal.
    void recordHooks() {
        auto& h = console.hooks;
        // Returns an empty name, so start-up gets no printer.
        h.defaultPrinter = [this] {
            journal << QStringLiteral("defaultPrinter");
            return QString();
        };
        // Assigning next to current imitates a successful open, so CurrentLogName and the stored
        // "Log File" become the new name.
        h.openDayLog = [this](QString& current, const QString& next) {
            journal << QStringLiteral("openDayLog %1 %2").arg(current, next);
            current = next;
        };
        // Reports no entry as lost, so start-up does not arm the lost-contact alarm.
        h.snapshotContactLost = [this](const QString& ip) {
            journal << QStringLiteral("snapshot ") + ip;
            return false;
        };
        h.buildSideBar = [this] { journal << QStringLiteral("buildSideBar"); };
        h.changeLevelNobody = [this] { journal << QStringLiteral("changeLevelNobody"); };
        // Records DayOpen at the moment of listening, which shows the day was opened before
        // connections are accepted.
        h.startListening = [this](quint16 port) {
            journal << QStringLiteral("listen %1 dayOpen=%2").arg(port).arg(console.DayOpen());
        };
        h.writeLog = [this](int type, const QString& addr, const QString& staff,
                            const QString& client) {
            journal << QStringLiteral("log %1 %2 [%3] %4").arg(type).arg(addr, staff, client);
        };
        h.prepareCentralLink = [this](const QString& host, quint16 port, bool numeric) {
            journal << QStringLiteral("central %1 %2 %3").arg(host).arg(port).arg(numeric);
        };
        h.clearSideBar = [this] { journal << QStringLiteral("clearSideBar"); };
        h.stopListening = [this] {
            // Records the roster count when listening stops; shutdown expects 0, so the roster is
            // emptied before this step.
            journal << QStringLiteral("stopListening clients=%1").arg(console.roster().count());
        };
    }
};
} // namespace

class TestConsoleCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::PinLocale(); }

    // --- close request --------------------------------------------------------------

    void closeRules_data() {
        // An empty caption in a row means canClose must show no box at all; the icon column is
        // then unused.
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<QString>("staff");
        QTest::addColumn<bool>("exitAllowed");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("icon");
        const QString editText = QStringLiteral("Please Exit Edit Mode before exiting");
        // Edit mode blocks the close whoever is logged in, even with exit permission.
        QTest::newRow("edit mode, permitted staff") << true << "Ann" << true << false << "Edit Mode"
                                                    << editText << int(MsgIcon::Information);
        QTest::newRow("edit mode, nobody")
            << true << "" << false << false << "Edit Mode" << editText << int(MsgIcon::Information);
        QTest::newRow("nobody logged in")
            << false << "" << true << false << "Sorry"
            << "You must be logged in first." << int(MsgIcon::Warning);
        // Without exit permission the close is refused silently, with no box.
        QTest::newRow("logged in, no exit permission") << false << "Ann" << false << false << ""
                                                       << "" << 0;
        QTest::newRow("logged in with exit permission") << false << "Ann" << true << true << ""
                                                        << "" << 0;
    }
    void closeRules() {
        QFETCH(bool, editMode);
        QFETCH(QString, staff);
        QFETCH(bool, exitAllowed);
        Fixture f;
        // Startup comes before SetStaff so the staff and edit mode are set on a running console.
        f.console.Startup();
        f.console.SetStaff(staff, exitAllowed);
        if (editMode)
            f.console.SetEditMode(true);
        // Cleared so that only boxes shown by canClose are counted, not any shown during start-up.
        f.prompter.shown.clear();
        QTEST(f.console.canClose(), "closes");
        QFETCH(QString, caption);
        if (caption.isEmpty()) {
            QVERIFY(f.prompter.shown.empty());
            return;
        }
        // Exactly one box is expected when a caption is given.
        QCOMPARE(f.prompter.shown.size(), size_t(1));
        QCOMPARE(f.prompter.last()->caption, caption);
        QTEST(f.prompter.last()->text, "text");
        QTEST(int(f.prompter.last()->icon), "icon");
    }

    // The idle log-out is announced during its last 15 seconds, counted by the console's
    // clock each second; no timeout (0 minutes) never counts down.
    void idleWarningInTheLastSeconds_data() {
        // With 1 minute (60 000 ms): 45 000 ms leaves 15 s, so 15; 44 000 ms leaves 16 s, so -1
        // (no warning yet); 59 500 ms leaves half a second, shown as 1; 61 000 ms is overdue, so
        // 0.
        QTest::addColumn<int>("idleMinutes");
        QTest::addColumn<int>("elapsedMs");
        QTest::addColumn<int>("secondsLeft");
        QTest::newRow("just started") << 1 << 0 << -1;
        QTest::newRow("16 s left") << 1 << 44'000 << -1;
        QTest::newRow("15 s left") << 1 << 45'000 << 15;
        QTest::newRow("half a second left") << 1 << 59'500 << 1;
        QTest::newRow("overdue") << 1 << 61'000 << 0;
        QTest::newRow("no timeout") << 0 << 3'600'000 << -1;
    }
    void idleWarningInTheLastSeconds() {
        QFETCH(int, idleMinutes);
        QFETCH(int, elapsedMs);
        QFETCH(int, secondsLeft);
        Fixture f;
        f.console.Startup();
        // The idle time is changed after Startup, straight in the settings, before the idle count
        // begins.
        f.console.settings().IdleTime = idleMinutes;
        f.console.SetStaff(QStringLiteral("Ann"), true);
        f.console.Idle(true);
        // The spy is made after Idle(true), so it counts only what the single onSecond emits: one
        // signal exactly when a countdown is shown.
        QSignalSpy spy(&f.console, &ConsoleCore::idleCountdownChanged);
        f.clock.advance(elapsedMs);
        f.console.onSecond();
        QCOMPARE(f.console.IdleSecondsLeft(), secondsLeft);
        QCOMPARE(spy.size(), secondsLeft >= 0 ? 1 : 0);
        // Any use of the console starts the idle time again: the warning goes.
        f.console.Idle(false);
        // Going busy and idle again restarts the count from zero, so the warning is gone and -1 is
        // reported.
        f.console.Idle(true);
        QCOMPARE(f.console.IdleSecondsLeft(), -1);
    }

    // Exit while sessions run asks first, No being the default.
    void exitAsksWhileSessionsRun_data() {
        QTest::addColumn<int>("running");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<QString>("text"); // empty: nothing asked
        QTest::addColumn<bool>("closes");
        // With no running session nothing is asked and the close goes ahead.
        QTest::newRow("none running") << 0 << MsgAnswer::No << "" << true;
        // One session uses the singular wording; the No answer refuses the close.
        QTest::newRow("one, No") << 1 << MsgAnswer::No
                                 << "A session is running on 1 client.\r\nExit anyway ?" << false;
        QTest::newRow("two, Yes") << 2 << MsgAnswer::Yes
                                  << "Sessions are running on 2 clients.\r\nExit anyway ?" << true;
    }
    void exitAsksWhileSessionsRun() {
        QFETCH(int, running);
        QFETCH(MsgAnswer, answer);
        QFETCH(QString, text);
        Fixture f;
        // Three entries leave room to mark up to two of them as running.
        f.setClients(3);
        f.console.Startup();
        f.console.SetStaff(QStringLiteral("Ann"), true);
        for (int i = 0; i < running; ++i)
            f.console.roster().client(i).SessionStart = f.clock.now();
        f.prompter.shown.clear();
        // The one scripted answer is used by the single question canClose asks.
        f.prompter.answers = {answer};
        QTEST(f.console.canClose(), "closes");
        if (text.isEmpty()) {
            QVERIFY(f.prompter.shown.empty());
            return;
        }
        QCOMPARE(f.prompter.texts(), QStringList{text});
        // The question must offer No as its default.
        QVERIFY(f.prompter.last()->defaultNo);
    }

    void closeDisconnectsCentralLinkOnlyWhenGranted() {
        Fixture f;
        // A stored central address makes start-up prepare a central link.
        f.reg().writeString(LM, kOrbalinKey, QStringLiteral("Central Server IP"),
                            QStringLiteral("10.0.0.1"));
        int disconnects = 0;
        // Installed before Startup so that every disconnect after start-up is counted.
        f.console.hooks.disconnectCentralLink = [&] { ++disconnects; };
        f.console.Startup();
        f.console.SetStaff(QStringLiteral("Ann"), false);
        // Without exit permission the close is refused and the link is left alone.
        QVERIFY(!f.console.canClose());
        QCOMPARE(disconnects, 0);
        f.console.SetStaff(QStringLiteral("Ann"), true);
        QVERIFY(f.console.canClose());
        QCOMPARE(disconnects, 1);
        // The link follows the start-up value: clearing the address in the settings dialog
        // during the run still disconnects the link that was prepared; setting one does not
        // disconnect a link that never was.
        f.console.settings().CentralServerIP.clear();
        // The stored address was cleared during the run, but the link prepared at start-up is
        // still disconnected.
        QVERIFY(f.console.canClose());
        QCOMPARE(disconnects, 2);
        Fixture g;
        // The counter is shared with the first fixture, so staying at 2 proves g never
        // disconnected.
        g.console.hooks.disconnectCentralLink = [&] { ++disconnects; };
        g.console.Startup();
        g.console.settings().CentralServerIP = QStringLiteral("10.0.0.1");
        g.console.SetStaff(QStringLiteral("Ann"), true);
        QVERIFY(g.console.canClose());
        QCOMPARE(disconnects, 2);
    }

    // --- lost-contact alarm ---------------------------------------------------------

    void alarmFlashesTogetherAndStops_data() {
        // failureSound is the "Client Failure Sound" value; with it on, each tick with a lost
        // entry beeps once.
        QTest::addColumn<int>("failureSound");
        QTest::addColumn<int>("beepsPerTick");
        QTest::newRow("sound on") << 1 << 1;
        QTest::newRow("sound off") << 0 << 0;
    }
    void alarmFlashesTogetherAndStops() {
        QFETCH(int, failureSound);
        QFETCH(int, beepsPerTick);
        Fixture f;
        f.setClients(3);
        f.reg().writeInteger(LM, kOrbalinKey, QStringLiteral("Client Failure Sound"), failureSound);
        f.console.hooks.snapshotContactLost = [](const QString& ip) {
            return ip != QStringLiteral("10.10.10.2");
        };
        f.console.Startup();
        auto& roster = f.console.roster();
        // Because start-up found lost entries, the alarm timer is armed at a 2000 ms interval.
        QVERIFY(f.console.tmrCritical().isActive());
        QCOMPARE(f.console.tmrCritical().interval(), 2000);

        // Calling flashLostContacts directly stands in for a timer expiry; the first call is an
        // on-phase showing the lost picture.
        f.console.flashLostContacts();
        QCOMPARE(QList<int>({roster.image(0), roster.image(1), roster.image(2)}),
                 QList<int>({iconContactLost, iconNotConnected, iconContactLost}));
        QCOMPARE(f.sound.beeps, beepsPerTick);
        QVERIFY(f.console.tmrCritical().isActive());

        // The next call is the off-phase: lost entries go back to the not-connected picture, and
        // the beep count rises again.
        f.console.flashLostContacts();
        QCOMPARE(QList<int>({roster.image(0), roster.image(1), roster.image(2)}),
                 QList<int>({iconNotConnected, iconNotConnected, iconNotConnected}));
        QCOMPARE(f.sound.beeps, 2 * beepsPerTick);

        // An entry showing another state goes to the lost picture on the next on-phase.
        roster.setImage(0, iconInUse);
        f.console.flashLostContacts();
        QCOMPARE(roster.image(0), int(iconContactLost));

        // Both reset from the status menu: the next expiry finds none and stops for good.
        for (int i : {0, 2}) {
            // Both the ContactLost flag and the picture are reset, as the status menu reset would
            // leave them.
            roster.client(i).ContactLost = false;
            roster.setImage(i, iconNotConnected);
        }
        f.console.flashLostContacts();
        QCOMPARE(f.sound.beeps, 3 * beepsPerTick);
        // The expiry that finds no lost entry stops the timer, and the picture stays not
        // connected.
        QVERIFY(!f.console.tmrCritical().isActive());
        QCOMPARE(roster.image(0), int(iconNotConnected));
    }

    void alarmNotStartedWithoutLostContact() {
        Fixture f;
        f.setClients(2);
        f.console.Startup();
        // Without the lost-entry hook above, no entry is lost, so start-up leaves the alarm timer
        // off.
        QVERIFY(!f.console.tmrCritical().isActive());
    }

    // --- idle log-out ---------------------------------------------------------------

    void idleTimer_data() {
        QTest::addColumn<int>("idleMinutes");
        QTest::addColumn<bool>("runs");
        // 0 minutes means the console never logs out for idleness, so the timer never runs.
        QTest::newRow("0 = never") << 0 << false;
        QTest::newRow("2 minutes") << 2 << true;
    }
    void idleTimer() {
        QFETCH(int, idleMinutes);
        QFETCH(bool, runs);
        Fixture f;
        f.reg().writeInteger(LM, kOrbalinKey, QStringLiteral("Idle Time"), idleMinutes);
        f.console.Startup();
        // With a timeout set, the idle timer already runs after Startup, before anyone logs in.
        QCOMPARE(f.console.tmrIdle().isActive(), runs);
        f.console.SetStaff(QStringLiteral("Ann"), true);
        f.console.Idle(true);
        QCOMPARE(f.console.tmrIdle().isActive(), runs);
        if (runs)
            QCOMPARE(f.console.tmrIdle().interval(), idleMinutes * 60'000);
        // Another program takes the focus: no idle count; back: the count starts again.
        f.console.ApplicationDeactivated();
        QVERIFY(!f.console.tmrIdle().isActive());
        f.console.ApplicationActivated();
        QCOMPARE(f.console.tmrIdle().isActive(), runs);
        // Becoming busy stops the idle timer in every row.
        f.console.Idle(false);
        QVERIFY(!f.console.tmrIdle().isActive());
    }

    void idleTimeoutLogsOut() {
        Fixture f;
        f.setClients(2);
        // The event is given a file, because an event without one plays nothing and would leave
        // the journal empty.
        f.setSoundFile(QStringLiteral("Server Idle Timeout"), QStringLiteral("idle.wav"));
        int nobody = 0;
        f.console.hooks.changeLevelNobody = [&] { ++nobody; };
        f.console.Startup();
        f.console.SetStaff(QStringLiteral("Ann"), true);
        f.console.Idle(true);
        // A selected entry is set up so the test can check that the log-out clears the selection.
        f.console.roster().setSelected(1, true);
        // Reset after start-up, because Startup itself calls changeLevelNobody and plays its own
        // sound.
        nobody = 0;
        f.journal.clear();
        f.console.onIdleTimeout();
        QVERIFY(!f.console.tmrIdle().isActive());
        QVERIFY(!f.console.LoggedIn());
        QVERIFY(!f.console.ExitAllowed());
        QVERIFY(f.console.roster().selectedIndexes().isEmpty());
        // The timeout switches to the nobody level exactly once.
        QCOMPARE(nobody, 1);
        QCOMPARE(f.journal, QStringList{QStringLiteral("sound Server Idle Timeout")});
        // Nobody logged in: losing and regaining the focus leaves the timer alone.
        f.console.Idle(true);
        f.console.ApplicationDeactivated();
        // With nobody logged in, losing the focus does not stop the timer, unlike the logged-in
        // case above.
        QVERIFY(f.console.tmrIdle().isActive());
    }

    void exitEditModeSavesAndRestartsIdle() {
        Fixture f;
        f.setClients(2);
        f.console.Startup();
        f.console.SetStaff(QStringLiteral("Ann"), true);
        f.console.SetEditMode(true);
        // The idle count is stopped here, so its restart after ExitEditMode is visible.
        f.console.Idle(false);
        // The name is changed on entry 1, which is saved under "Client 2 ID".
        f.console.roster().client(1).Name = QStringLiteral("Till");
        f.console.ExitEditMode();
        QVERIFY(!f.console.EditMode());
        QVERIFY(f.console.tmrIdle().isActive());
        QCOMPARE(f.reg().readString(LM, kClients, QStringLiteral("Client 2 ID")),
                 QStringLiteral("Till"));
    }

    // --- start-up -------------------------------------------------------------------

    void startupRunsStepsInOrder() {
        Fixture f;
        f.setClients(2);
        // Yesterday's log name is stored, so start-up must move to today's log and store the new
        // name.
        f.reg().writeString(LM, kOrbalinKey, QStringLiteral("Log File"),
                            QStringLiteral("11122026"));
        f.reg().writeInteger(LM, kOrbalinKey, QStringLiteral("TCP/IP Port"), 5011);
        f.reg().writeString(LM, kOrbalinKey, QStringLiteral("Central Server IP"),
                            QStringLiteral("192.168.0.9"));
        f.setSoundFile(QStringLiteral("Open"), QStringLiteral("open.wav"));
        f.recordHooks();
        QSignalSpy time(&f.console, &ConsoleCore::timeCaptionChanged);
        QSignalSpy day(&f.console, &ConsoleCore::dayCaptionChanged);
        QSignalSpy central(&f.console, &ConsoleCore::centralStatusChanged);
        f.console.Startup();
        const QStringList expected = {
            QStringLiteral("defaultPrinter"),
            // The roster comes before the day's log: stored sessions are split by its PCs.
            QStringLiteral("snapshot 10.10.10.1"),
            QStringLiteral("snapshot 10.10.10.2"),
            QStringLiteral("openDayLog 11122026 12122026"),
            QStringLiteral("buildSideBar"),
            QStringLiteral("changeLevelNobody"),
            QStringLiteral("listen 5011 dayOpen=1"),
            QStringLiteral("log 1 0.0.0.0 [] Server"),
            QStringLiteral("central 192.168.0.9 5011 1"),
            QStringLiteral("sound Open"),
        };
        QCOMPARE(f.journal, expected);
        QCOMPARE(f.console.CurrentLogName(), QStringLiteral("12122026"));
        QCOMPARE(f.reg().readString(LM, kOrbalinKey, QStringLiteral("Log File")),
                 QStringLiteral("12122026"));
        QCOMPARE(f.console.DayDate(), QDate(2026, 12, 12));
        QVERIFY(f.console.DayOpen());
        QVERIFY(!f.console.EditMode());
        QVERIFY(!f.console.LoggedIn());
        // The time caption is emitted exactly once during start-up, with the clock's time.
        QCOMPARE(time.size(), 1);
        QCOMPARE(time.at(0).at(0).toString(), QStringLiteral("10:15:30"));
        QCOMPARE(day.at(0).at(0).toString(), QStringLiteral(" SATURDAY"));
        // The central status starts as unavailable until the link reports otherwise.
        QCOMPARE(central.at(0).at(0).toString(), QStringLiteral("Central Server Unavailable"));
        // Start-up leaves the one-second timer running at 1000 ms.
        QVERIFY(f.console.secondTimer().isActive());
        QCOMPARE(f.console.secondTimer().interval(), 1000);
        QCOMPARE(f.console.roster().count(), 2);
    }

    void startupFirstRunNamesTodaysLog() {
        Fixture f;
        f.recordHooks();
        f.console.Startup();
        // With no stored "Log File", the current and next names passed to the hook are both
        // today's.
        QVERIFY(f.journal.contains(QStringLiteral("openDayLog 12122026 12122026")));
        // With no central address stored, prepareCentralLink is never called.
        QVERIFY(!f.journal.join(QLatin1Char('|')).contains(QStringLiteral("central")));
    }

    void centralAddressKind_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("numeric");
        // Only four parts made of digits count as numeric: three parts, five parts or a trailing
        // letter each give false.
        QTest::newRow("dotted") << "192.168.0.9" << true;
        QTest::newRow("host name") << "central.cafe.local" << false;
        QTest::newRow("two dots") << "10.0.1" << false;
        QTest::newRow("four dots") << "1.2.3.4.5" << false;
        QTest::newRow("digits and letters") << "10.0.0.1a" << false;
    }
    void centralAddressKind() {
        QFETCH(QString, address);
        QTEST(IsNumericAddress(address), "numeric");
    }

    void bannerLogo_data() {
        // The loads column is what the loadBanner hook returns, standing for whether the picture
        // could be read.
        QTest::addColumn<QString>("logo"); // "" = the default, relative names in the home
        QTest::addColumn<bool>("createFile");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("message");
        // A missing default banner is silent, while a chosen logo that is missing gives an error
        // box.
        QTest::newRow("default, not installed") << "" << false << false << false;
        QTest::newRow("default, unreadable") << "" << true << false << true;
        QTest::newRow("chosen, unreadable") << "logo.png" << true << false << true;
        QTest::newRow("chosen, missing") << "gone.png" << false << false << true;
        QTest::newRow("chosen, fine") << "logo.png" << true << true << false;
    }
    void bannerLogo() {
        QFETCH(QString, logo);
        QFETCH(bool, createFile);
        QFETCH(bool, loads);
        QFETCH(bool, message);
        Fixture f;
        // The file looked for is the home path plus '/' plus either banner.jpg or the chosen name.
        const QString file = f.home.path() + QLatin1Char('/') +
                             (logo.isEmpty() ? QStringLiteral("banner.jpg") : logo);
        // Only a chosen logo is written to the registry; the default row leaves the "Logo" value
        // unset.
        if (!logo.isEmpty())
            f.reg().writeString(LM, kOrbalinKey, QStringLiteral("Logo"), file);
        if (createFile) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The bytes are not a picture; the hook's return value alone decides whether loading
            // succeeds.
            out.write("not a picture");
        }
        QStringList asked;
        f.console.hooks.loadBanner = [&](const QString& name) {
            asked << name;
            return loads;
        };
        f.console.Startup();
        if (message) {
            QCOMPARE(f.prompter.shown.size(), size_t(1));
            QCOMPARE(f.prompter.last()->caption, QStringLiteral("Error"));
            QCOMPARE(f.prompter.last()->text, QStringLiteral("Cannot load ") + file +
                                                  QStringLiteral(" format not recognised."));
            QCOMPARE(f.prompter.last()->icon, MsgIcon::Warning);
            // A logo that failed to load is cleared from the settings.
            QVERIFY(f.console.settings().Logo.isEmpty());
        } else {
            QVERIFY(f.prompter.shown.empty());
        }
        // Start-up goes on either way.
        QVERIFY(f.console.secondTimer().isActive());
    }

    void soundEventsRegistered() {
        Fixture f;
        // The stored file name has blanks around it, and SoundFile must return it trimmed.
        f.setSoundFile(QStringLiteral("Open"), QStringLiteral("  /media/open.wav  "));
        f.console.Startup();
        const QString scheme = ConsoleCore::SoundSchemeKey;
        // Start-up writes the scheme name into the default value when none is present.
        QCOMPARE(f.reg().readString(CU, scheme, kDefault),
                 QStringLiteral("Orbalin Administration"));
        // All 14 events must have their .Current key after start-up; the failing event is named in
        // the message.
        QCOMPARE(ConsoleCore::SoundEvents.size(), 14);
        for (const QString& e : ConsoleCore::SoundEvents)
            QVERIFY2(f.reg().keyExists(CU, scheme + QLatin1Char('\\') + e +
                                               QStringLiteral("\\.Current")),
                     qPrintable(e));
        QCOMPARE(f.console.SoundFile(QStringLiteral("Open")), QStringLiteral("/media/open.wav"));
        // Open is the only event with a file, so it is the only sound start-up plays.
        QCOMPARE(f.journal, QStringList{QStringLiteral("sound Open")});
        // Events without a file stay silent.
        f.console.PlaySound(QStringLiteral("Client Connect"));
        QCOMPARE(f.journal.size(), 1);
    }

    void soundSchemeKeptWhenPresent() {
        Fixture f;
        // A scheme name that is already stored must survive start-up unchanged.
        f.reg().writeString(CU, ConsoleCore::SoundSchemeKey, kDefault, QStringLiteral("Our café"));
        f.console.Startup();
        QCOMPARE(f.reg().readString(CU, ConsoleCore::SoundSchemeKey, kDefault),
                 QStringLiteral("Our café"));
    }

    // --- one-second tick ------------------------------------------------------------

    void tickShowsTimeAndRunsSessionTick() {
        Fixture f;
        f.console.Startup();
        int ticks = 0;
        bool timerStoppedDuringTick = false;
        // The hook checks the timer from inside the tick and throws on its second call, to test
        // both a normal tick and a failing one.
        f.console.hooks.sessionTick = [&] {
            ++ticks;
            timerStoppedDuringTick = !f.console.secondTimer().isActive();
            if (ticks == 2)
                throw EOrbalinError(QStringLiteral("table gone"));
        };
        QSignalSpy time(&f.console, &ConsoleCore::timeCaptionChanged);
        f.clock.advance(1000);
        f.console.onSecond();
        // After 1000 ms the caption shows 10:15:31, one second past the fixture's start time.
        QCOMPARE(time.last().at(0).toString(), QStringLiteral("10:15:31"));
        QCOMPARE(ticks, 1);
        // The second timer is stopped while sessionTick runs and started again afterwards.
        QVERIFY(timerStoppedDuringTick);
        QVERIFY(f.console.secondTimer().isActive());
        // A tick that fails still leaves the timer running.
        QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.console.onSecond());
        QVERIFY(f.console.secondTimer().isActive());
    }

    // --- shutdown -------------------------------------------------------------------

    void shutdownTellsConnectedPcsAndRunsInOrder() {
        Fixture f;
        // Three entries: 0 and 2 get live sockets and a connection time, and 1 gets a socket only.
        f.setClients(3);
        f.setSoundFile(QStringLiteral("Close"), QStringLiteral("close.wav"));
        f.recordHooks();
        f.console.Startup();
        f.console.SetStaff(QStringLiteral("Ann"), true);

        // A local server plays the console side: each accepted socket is placed in a roster entry,
        // and the client sockets play the PCs.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket pc1, pc3;
        pc1.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* side1 = server.nextPendingConnection();
        pc3.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* side3 = server.nextPendingConnection();
        QVERIFY(pc1.waitForConnected(5000) && pc3.waitForConnected(5000));

        auto& roster = f.console.roster();
        // A ConnectedAt time together with a socket is what marks entry 0, and below entry 2, as
        // connected.
        roster.client(0).ConnectedAt = f.clock.now();
        roster.client(0).Socket = side1;
        roster.client(2).ConnectedAt = f.clock.now();
        roster.client(2).Socket = side3;
        // Entry 2 holds a socket but is not connected: it gets nothing.
        QTcpSocket pc2;
        pc2.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* side2 = server.nextPendingConnection();
        roster.client(1).Socket = side2;

        // Cleared so that only shutdown steps are compared.
        f.journal.clear();
        f.console.Shutdown();
        const QStringList expected = {
            QStringLiteral("log 2 0.0.0.0 [Ann] Server"),
            QStringLiteral("clearSideBar"),
            QStringLiteral("stopListening clients=0"),
            // The last sound: the event loop has ended, so it is waited for, briefly.
            QStringLiteral("sound Close, waited for up to 3000 ms"),
        };
        QCOMPARE(f.journal, expected);
        // Both the idle timer and the second timer are stopped.
        QVERIFY(!f.console.tmrIdle().isActive());
        QVERIFY(!f.console.secondTimer().isActive());

        for (QTcpSocket* pc : {&pc1, &pc3}) {
            // Polls until a whole record has arrived; the next line checks that no more than one
            // came.
            QTRY_VERIFY_WITH_TIMEOUT(pc->bytesAvailable() >= WireRecord::Size, 5000);
            QCOMPARE(pc->bytesAvailable(), qint64(WireRecord::Size));
            const WireRecord m = WireRecord::unpack(pc->readAll());
            QCOMPARE(int(m.Command), int(cmServerClosing));
            // Each connected PC gets one server-closing record whose Value1 is 30.
            QCOMPARE(m.Value1, 30);
        }
        // A short wait gives any stray bytes time to arrive before checking that entry 1's PC got
        // nothing.
        QTest::qWait(50);
        QCOMPARE(pc2.bytesAvailable(), qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestConsoleCore)
#include "tst_consolecore.moc"
