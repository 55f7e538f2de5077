// The day change of the assembled console when the wall clock or the store does not
// behave: a start on a clock a day behind the open day, a restart after midnight with
// sessions stored over it, and a midnight at which the store refuses every write.
#include "ConsoleAssembly.h"
#include "ConsoleCore.h"
#include "DailyReport.h"
#include "SessionManager.h"
#include "TestSupport.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
const RegRoot LM = RegRoot::LocalMachine;
const QString kClients = QStringLiteral("\\Software\\Orbalin\\Clients\\");

DateTimeMs at(int y, int m, int d, int hh, int mm, int ss = 0) {
    return FromQDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm, ss)));
}

void seed(TempHome& home) {
    Registry& reg = home.registry();
    reg.writeInteger(LM, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
    reg.writeInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients"), 1);
    reg.writeString(LM, kClients, QStringLiteral("Client 1 ID"), QStringLiteral("PC1"));
    reg.writeString(LM, kClients, QStringLiteral("Client 1 IP"), QStringLiteral("127.0.0.31"));
}

struct Run {
    ScriptedPrompter prompter;
    RecordingSoundPlayer sound;
    std::unique_ptr<ConsoleAssembly> assembly;
    Run(TempHome& home, ManualClock& clock) {
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        assembly = std::make_unique<ConsoleAssembly>(home.db(), home.registry(), clock, prompter,
                                                      sound, o);
        assembly->Startup();
    }
    DataStore& db() { return assembly->databases(); }
    QString workbook(const QString& logName) { return assembly->dailyReport().WorkbookFile(logName); }
    // (type, v1, v2) of the entries of a day's log.
    QList<std::tuple<int, int, qint64>> entries(const QString& table, int type) {
        QList<std::tuple<int, int, qint64>> out;
        QSqlQuery q = db().Query(
            QStringLiteral("SELECT Type, LogValue1, LogValue2 FROM \"%1\" WHERE Type = ? ORDER BY ID").arg(table),
            {type});
        while (q.next())
            out << std::make_tuple(q.value(0).toInt(), q.value(1).toInt(), q.value(2).toLongLong());
        return out;
    }
    QString programLog() {
        QFile f(assembly->console().programLog().path());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// A charging profile priced per weekday (WeekdayNumber: Monday 1 … Sunday 7).
int addProfile(DataStore& db, const std::map<int, Currency>& perHour) {
    db.RunSQL(QStringLiteral("INSERT INTO custtypes (ShortCode, Description) VALUES ('STD', 'Standard')"));
    QSqlQuery q = db.Query(QStringLiteral("SELECT MAX(ID) FROM custtypes"));
    q.next();
    const int id = q.value(0).toInt();
    for (const auto& [day, cost] : perHour)
        db.RunSQL(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour) VALUES (?, ?, ?)"),
                  {id, day, cost});
    return id;
}
const Currency kPound = 10000;
} // namespace

class TestDayChange : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    // Started on a clock a day behind "Log File": that day stays open with its log, no
    // report is made, and the day changes only when the date passes it.
    void startADayBehindKeepsTheOpenDay() {
        TempHome home;
        seed(home);
        ManualClock clock{at(2026, 12, 13, 9, 0)};
        { Run first(home, clock); }
        clock.step(at(2026, 12, 12, 9, 0));
        Run run(home, clock);
        run.assembly->dailyReport().WaitForWorkbook();
        QCOMPARE(home.registry().readString(LM, kOrbalinKey, QStringLiteral("Log File")),
                 QStringLiteral("13122026"));
        QCOMPARE(run.db().tblLogFile.tableName(), QStringLiteral("13122026SRV"));
        QVERIFY(!QFile::exists(run.workbook(QStringLiteral("13122026SRV"))));
        QVERIFY(!QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));
        clock.advance(1000);
        run.assembly->console().onSecond();
        clock.advance(1000);
        run.assembly->console().onSecond();
        QCOMPARE(run.programLog().count(QStringLiteral("before the open day 13/12/2026")), 1);
        // Its own midnight changes nothing; the next one does.
        clock.set(at(2026, 12, 13, 0, 0, 1));
        run.assembly->console().onSecond();
        QCOMPARE(run.db().tblLogFile.tableName(), QStringLiteral("13122026SRV"));
        clock.set(at(2026, 12, 14, 0, 0, 1));
        run.assembly->console().onSecond();
        run.assembly->dailyReport().WaitForWorkbook();
        QVERIFY(QFile::exists(run.workbook(QStringLiteral("13122026SRV"))));
        QCOMPARE(run.db().tblLogFile.tableName(), QStringLiteral("14122026SRV"));
        QVERIFY(run.prompter.shown.empty());
    }

    // A console stopped with a session running and started again after one or three
    // midnights: the stored session is split at each midnight, priced by that day's rates,
    // into the ended day's log before its report, and goes on from the last midnight.
    void restartSplitsStoredSessions_data() {
        QTest::addColumn<int>("restartDay");
        QTest::addColumn<QList<int>>("splitMinutes"); // LogValue1 of each split, in order
        QTest::addColumn<QList<qint64>>("splitCharges");
        // Tuesday 8 Dec: £6 an hour; Wednesday and Thursday £12. Started Tue 23:30.
        QTest::newRow("one midnight") << 9 << QList<int>{30} << QList<qint64>{3 * kPound};
        QTest::newRow("three midnights")
            << 11 << QList<int>{30, 30 + 1440, 30 + 2880}
            << QList<qint64>{3 * kPound, 3 * kPound + 288 * kPound, 3 * kPound + 2 * 288 * kPound};
    }
    void restartSplitsStoredSessions() {
        QFETCH(int, restartDay);
        QFETCH(QList<int>, splitMinutes);
        QFETCH(QList<qint64>, splitCharges);
        TempHome home;
        seed(home);
        ManualClock clock{at(2026, 12, 8, 23, 30)};
        {
            Run first(home, clock);
            const int id = addProfile(first.db(), {{2, 6 * kPound}, {3, 12 * kPound}, {4, 12 * kPound}});
            ClientEntry c = first.assembly->console().roster().client(0);
            c.SessionStart = clock.now();
            c.FirstStart = clock.now();
            c.ProfileID = id;
            c.ProfileName = QStringLiteral("Standard");
            c.ShortCode = QStringLiteral("STD");
            c.CostPerHour = 6 * kPound;
            first.assembly->sessions().snapshots().SnapShot(c);
        } // stopped without ending the session
        clock.set(at(2026, 12, restartDay, 0, 30));
        Run run(home, clock);
        run.assembly->dailyReport().WaitForWorkbook();
        const auto splits = run.entries(QStringLiteral("08122026SRV"), 13);
        QCOMPARE(splits.size(), splitMinutes.size());
        for (int k = 0; k < splits.size(); ++k) {
            QCOMPARE(std::get<1>(splits[k]), splitMinutes[k]);
            QCOMPARE(std::get<2>(splits[k]), splitCharges[k]);
        }
        QVERIFY(QFile::exists(run.workbook(QStringLiteral("08122026SRV"))));
        ClientEntry stored = run.assembly->console().roster().client(0);
        QVERIFY(run.assembly->sessions().snapshots().ReadSnapShot(stored, false));
        QCOMPARE(stored.SessionStart, at(2026, 12, restartDay, 0, 0));
        QCOMPARE(stored.CarriedMinutes, splitMinutes.back());
        QCOMPARE(stored.CarriedCharge, splitCharges.back());
    }

    // Midnight with a store that refuses every write of the registry (a full disk): the tick
    // opens no box and goes on; "Log File" and the report's due mark are written as soon as
    // the store takes them again, and the ended day is reported once.
    void dayChangeWaitsForNobody() {
        TempHome home;
        seed(home);
        ManualClock clock{at(2026, 12, 12, 23, 59, 58)};
        Run run(home, clock);
        run.assembly->console().onSecond();
        for (const char* op : {"INSERT", "UPDATE"})
            run.db().RunSQL(QStringLiteral("CREATE TRIGGER full_%1 BEFORE %1 ON registry "
                                           "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                                .arg(QLatin1String(op)));
        QStringList notices;
        connect(run.assembly.get(), &ConsoleAssembly::storeNotice, this,
                [&notices](bool, const QString& t) { notices << t; });
        clock.set(at(2026, 12, 13, 0, 0, 1));
        run.assembly->console().onSecond();
        clock.advance(1000);
        run.assembly->console().onSecond();
        QVERIFY(run.prompter.shown.empty());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(run.db().tblLogFile.tableName(), QStringLiteral("13122026SRV"));
        QCOMPARE(home.registry().readString(LM, kOrbalinKey, QStringLiteral("Log File")),
                 QStringLiteral("12122026"));

        for (const char* op : {"INSERT", "UPDATE"})
            run.db().RunSQL(QStringLiteral("DROP TRIGGER full_%1").arg(QLatin1String(op)));
        clock.advance(1000);
        run.assembly->console().onSecond();
        QCOMPARE(home.registry().readString(LM, kOrbalinKey, QStringLiteral("Log File")),
                 QStringLiteral("13122026"));
        QCOMPARE(notices.size(), 2); // and one when writes work again
        run.assembly->dailyReport().WaitForWorkbook();
        QVERIFY(QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));
        QVERIFY(run.prompter.shown.empty());
        QVERIFY(run.programLog().contains(QStringLiteral("database or disk is full")));
    }
};

QTEST_MAIN(TestDayChange)
#include "tst_daychange.moc"
