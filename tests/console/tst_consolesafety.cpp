// The whole console without windows where its stored state must stay right: the log's
// 16-bit value, a day change whose new log cannot be opened, "Reset Error Status" on a PC
// that dropped, a roster whose count was stored as text, and deleting a PC that is in use.
#include "CommandsFixture.h"

#include "FakePc.h"
#include "OrbalinErrors.h"
#include "SessionSnapshot.h"

#include <climits>

using namespace orbalin;
using test::CommandsFixture;
using test::FakePc;

namespace {
constexpr Currency kPound = 10000;
const RegRoot LM = RegRoot::LocalMachine;
const QString kClients = QStringLiteral("\\Software\\Orbalin\\Clients\\");

bool waitFor(const std::function<bool()>& cond, FakePc* pc = nullptr) {
    for (int i = 0; i < 400 && !cond(); ++i) {
        QTest::qWait(5);
        if (pc)
            pc->pump();
    }
    return cond();
}

int countIn(CommandsFixture& f, const QString& table, const QString& where) {
    QSqlQuery q = f.db().Query(
        QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE %2").arg(table, where));
    return q.next() ? q.value(0).toInt() : -1;
}

UnlockRequest adminSession() {
    UnlockRequest q;
    q.ProfileID = ProfileAdminCode;
    q.UnlockedBy = QStringLiteral("Remote User");
    q.ProfileName = QStringLiteral("Admin 1");
    return q;
}

// A console frame alone over a registry seeded before its start.
struct FrameFixture {
    test::TempHome home;
    test::ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 15, 30)))};
    test::ScriptedPrompter prompter;
    test::RecordingSoundPlayer sound;
    std::unique_ptr<ConsoleCore> console;
    Registry& reg() { return home.registry(); }
    void start() {
        console = std::make_unique<ConsoleCore>(reg(), clock, prompter, sound, home.path());
        console->Startup();
    }
};
} // namespace

class tst_ConsoleSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void logValue1StoredWithinItsRange_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::newRow("inside") << 1234 << 1234;
        QTest::newRow("top") << 32767 << 32767;
        QTest::newRow("above") << 33120 << 32767;
        QTest::newRow("INT_MAX") << INT_MAX << 32767;
        QTest::newRow("bottom") << -32767 << -32767;
        QTest::newRow("below") << -32768 << -32767;
        QTest::newRow("INT_MIN") << INT_MIN << -32767;
    }
    void logValue1StoredWithinItsRange() {
        QFETCH(int, value);
        QFETCH(int, stored);
        CommandsFixture f;
        f.assembly->activityLog().WriteLog(15, QStringLiteral("127.0.0.31"), QStringLiteral("PC1"),
                                           QStringLiteral("Fred"), value, 0, QString(), QString());
        QSqlQuery q = f.db().Query(QStringLiteral("SELECT LogValue1 FROM \"%1\" WHERE Type = 15")
                                       .arg(f.db().tblLogFile.tableName()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), stored);
    }

    // An "Admin 1" session left running for 23 days ends like any other.
    void sessionOfWeeksEnds() {
        CommandsFixture f;
        f.connect(0);
        f.assembly->sessions().UnlockClient(0, adminSession());
        const QString address = f.roster().client(0).IPAddress;
        f.clock.advance(23 * MsPerDay);
        f.assembly->sessions().EndClientSession(0, false, 0);
        QCOMPARE(f.roster().client(0).SessionStart, DateTimeMs(0));
        QCOMPARE(countIn(f, f.db().tblLogFile.tableName(), QStringLiteral("Type = 7 AND LogValue1 = 32767")), 1);
        QVERIFY(!SessionSnapshot(f.home.registry()).Exists(address));
        QCOMPARE(f.db().tblLastStatus.findKey({address})->value(QStringLiteral("LastMins")).toInt(),
                 23 * 1440);
    }

    // The new day's log table is in the way (another layout): the day change happens once,
    // with no box (the tick waits for nobody), the console open for connections; once the
    // table is out of the way the log writes to the new day.
    void failedDayChangeCompletesOnce() {
        CommandsFixture f;
        const QString oldLog = f.db().tblLogFile.tableName();
        const QString newLog = QStringLiteral("13122026") + f.db().ServerName;
        f.db().RunSQL(QStringLiteral("CREATE TABLE \"%1\" (x INTEGER)").arg(newLog));
        f.connect(0);
        f.assembly->sessions().UnlockClient(0, adminSession());
        f.console().secondTimer().start();

        f.clock.set(QDateTime(QDate(2026, 12, 13), QTime(0, 0, 5)));
        f.console().onSecond();
        QVERIFY(f.prompter.shown.empty());
        QCOMPARE(f.console().DayDate(), QDate(2026, 12, 13));
        QVERIFY(f.console().DayOpen());
        QCOMPARE(f.console().CurrentLogName(), QStringLiteral("13122026"));
        QCOMPARE(f.home.registry().stringOr(LM, kOrbalinKey, QStringLiteral("Log File"), QString()),
                 QStringLiteral("13122026"));
        QVERIFY(f.console().secondTimer().isActive());
        QCOMPARE(countIn(f, oldLog, QStringLiteral("Type = 13")), 1);

        // The day's report emptied the last status once; a second run would empty it again.
        f.db().RunSQL(QStringLiteral("INSERT INTO laststatus (IPAddress, LastMins, LastCost, "
                                     "LastProfile, LastUnlockedBy, LastUnlockedAt) "
                                     "VALUES ('127.0.0.32', 5, 0, 'Standard', 'Ann', 0)"));
        for (int i = 0; i < 3; ++i) {
            f.clock.advance(1000);
            f.console().onSecond();
        }
        QCOMPARE(countIn(f, oldLog, QStringLiteral("Type = 13")), 1);
        QVERIFY(f.db().tblLastStatus.findKey({QStringLiteral("127.0.0.32")}));
        QCOMPARE(f.console().DayDate(), QDate(2026, 12, 13));

        f.db().RunSQL(QStringLiteral("DROP TABLE \"%1\"").arg(newLog));
        f.assembly->activityLog().WriteServerEvent(3, QStringLiteral("Ann"));
        QCOMPARE(f.db().tblLogFile.tableName(), newLog);
        QCOMPARE(countIn(f, newLog, QStringLiteral("Type = 3 AND Staff = 'Ann'")), 1);
    }

    // "Reset Error Status" on a PC whose connection was lost: the stored state no longer says
    // lost, so the next start-up raises no alarm; a session stored with it stays.
    void resetErrorStatusClearsTheStoredLoss_data() {
        QTest::addColumn<bool>("inUse");
        QTest::newRow("dropped while idle") << false;
        QTest::newRow("dropped in a session") << true;
    }
    void resetErrorStatusClearsTheStoredLoss() {
        QFETCH(bool, inUse);
        CommandsFixture f;
        f.loginAdmin();
        f.connect(0);
        if (inUse)
            f.assembly->sessions().UnlockClient(0, adminSession());
        f.assembly->connections().DisconnectClient(0);
        const QString address = f.roster().client(0).IPAddress;
        const auto storedLost = f.console().hooks.snapshotContactLost;
        QVERIFY(storedLost(address));

        f.select({0});
        f.commands->resetError();
        QVERIFY(!f.roster().client(0).ContactLost);
        QVERIFY(!storedLost(address)); // what the roster load asks at the next start-up
        ClientEntry stored = NewClient();
        stored.IPAddress = address;
        QVERIFY(SessionSnapshot(f.home.registry()).ReadSnapShot(stored, false));
        QCOMPARE(stored.SessionStart != 0, inUse);
    }

    // "Number Of Clients" as the registry holds it, with three entries stored under
    // "Clients"; leaving edit mode saves the roster only when every entry was loaded.
    void rosterCountAsStored_data() {
        QTest::addColumn<QVariant>("count");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<bool>("saved");
        QTest::newRow("number") << QVariant(3) << 3 << true;
        QTest::newRow("text") << QVariant(QStringLiteral("3")) << 3 << true;
        QTest::newRow("text with blanks") << QVariant(QStringLiteral(" 3 ")) << 3 << true;
        QTest::newRow("not a number") << QVariant(QStringLiteral("three")) << 0 << false;
        QTest::newRow("missing") << QVariant() << 0 << false;
        QTest::newRow("too small") << QVariant(2) << 2 << false;
    }
    void rosterCountAsStored() {
        QFETCH(QVariant, count);
        QFETCH(int, loaded);
        QFETCH(bool, saved);
        FrameFixture f;
        const QString name = QStringLiteral("Number Of Clients");
        if (count.typeId() == QMetaType::Int)
            f.reg().writeInteger(LM, kOrbalinKey, name, count.toInt());
        else if (count.isValid())
            f.reg().writeString(LM, kOrbalinKey, name, count.toString());
        for (int k = 1; k <= 3; ++k) {
            f.reg().writeString(LM, kClients, QStringLiteral("Client %1 ID").arg(k),
                                QStringLiteral("Desk %1").arg(k));
            f.reg().writeString(LM, kClients, QStringLiteral("Client %1 IP").arg(k),
                                QStringLiteral("192.168.1.%1").arg(k));
        }
        f.start();
        ClientRoster& roster = f.console->roster();
        QCOMPARE(roster.count(), loaded);
        if (loaded > 0)
            QCOMPARE(roster.client(0).Name.str(), QStringLiteral("Desk 1"));

        f.console->SetEditMode(true);
        f.console->SetEditMode(false);
        if (saved) {
            QVERIFY(f.prompter.shown.empty());
            QCOMPARE(f.reg().readInteger(LM, kOrbalinKey, name), std::optional<qint32>(loaded));
        } else {
            QVERIFY(f.prompter.last());
            QCOMPARE(f.prompter.last()->caption, QStringLiteral("Warning"));
            QCOMPARE(f.prompter.last()->text, ConsoleCore::UnloadedRosterText);
        }
        for (int k = 1; k <= 3; ++k)
            QCOMPARE(f.reg().readString(LM, kClients, QStringLiteral("Client %1 ID").arg(k)),
                     std::optional<QString>(QStringLiteral("Desk %1").arg(k)));
    }

    // "Delete Client" on a connected PC: one in use goes only when staff agree to end its
    // session, which is then charged and logged; the connection of a deleted PC is closed.
    void deleteConnectedClient_data() {
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("agree");
        QTest::newRow("idle") << false << true;
        QTest::newRow("in use, ended") << true << true;
        QTest::newRow("in use, kept") << true << false;
    }
    void deleteConnectedClient() {
        QFETCH(bool, inUse);
        QFETCH(bool, agree);
        CommandsFixture f;
        const int id = f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 2 * kPound);
        FakePc pc(QStringLiteral("127.0.0.31"));
        pc.connectTo(f.assembly->connections().port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        const QString address = f.roster().client(0).IPAddress;
        if (inUse) {
            UnlockRequest q;
            q.ProfileID = id;
            q.ProfileName = QStringLiteral("Standard");
            q.ShortCode = QStringLiteral("STD");
            q.UnlockedBy = QStringLiteral("Ann");
            f.assembly->sessions().UnlockClient(0, q);
            f.clock.advance(30 * MsPerMinute);
        }
        f.select({0});
        f.prompter.answers = {MsgAnswer::Yes, agree ? MsgAnswer::Yes : MsgAnswer::No};
        f.console().DeleteClients();

        const QString log = f.db().tblLogFile.tableName();
        if (inUse) {
            QCOMPARE(f.prompter.last()->caption, QStringLiteral("Please Confirm"));
            QCOMPARE(f.prompter.last()->text,
                     QStringLiteral("Client PC1 is in use.\r\nEnd its session and delete it ?"));
        }
        if (!agree) {
            QCOMPARE(f.roster().count(), 3);
            QVERIFY(f.roster().client(0).SessionStart != 0);
            QCOMPARE(countIn(f, log, QStringLiteral("Type IN (7, 12)")), 0);
            f.clock.advance(1000);
            QTest::qWait(50);
            pc.pump();
            QCOMPARE(pc.socket.state(), QAbstractSocket::ConnectedState);
            QVERIFY(SessionSnapshot(f.home.registry()).Exists(address));
            return;
        }
        QCOMPARE(f.roster().count(), 2);
        QCOMPARE(f.roster().FindClient(address), -1);
        QVERIFY(waitFor([&] { return pc.socket.state() == QAbstractSocket::UnconnectedState; }, &pc));
        pc.pump();
        QCOMPARE(pc.of(cmCommand, scClose).size(), size_t(1));
        QCOMPARE(pc.got(cmEndSession), inUse);
        QCOMPARE(countIn(f, log, QStringLiteral("Type = 12")), 1);
        QCOMPARE(countIn(f, log, QStringLiteral("Type = 7 AND LogValue1 = 30 AND LogValue2 = 10000")),
                 inUse ? 1 : 0);
        QVERIFY(!SessionSnapshot(f.home.registry()).Exists(address));
    }
};

QTEST_GUILESS_MAIN(tst_ConsoleSafety)
#include "tst_consolesafety.moc"
