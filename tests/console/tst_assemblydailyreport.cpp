// The daily report as the assembled console makes it: at start-up for the day named by the
// "Log File" setting when that is an earlier day, and at the first tick of a new day for the
// day that ended. Both run through the console's own hooks, as in the program.
#include "TConsole.h"
#include "TConsoleAssembly.h"
#include "TConsoleCommands.h"
#include "TDailyReport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
const RegRoot LM = RegRoot::LocalMachine;

DateTimeMs at(int y, int m, int d, int hh, int mm, int ss = 0) {
    return FromQDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm, ss)));
}

// One run of the console over `home`: started at construction, shut down at destruction.
struct Run {
    ScriptedPrompter prompter;
    RecordingSoundPlayer sound;
    std::unique_ptr<TConsoleAssembly> assembly;
    Run(TempHome& home, ManualClock& clock) {
        TConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        assembly = std::make_unique<TConsoleAssembly>(home.db(), home.registry(), clock, prompter,
                                                      sound, o);
        assembly->Startup();
    }
    ~Run() { assembly->Shutdown(); }
    TDatabases& db() { return assembly->databases(); }
    QString workbook(const QString& logName) {
        return assembly->dailyReport().WorkbookFile(logName);
    }
    int lastStatusRows() {
        QSqlQuery q = db().Query(QStringLiteral("SELECT count(*) FROM laststatus"));
        q.next();
        return q.value(0).toInt();
    }
};

void addLastStatus(TDatabases& db, DateTimeMs when) {
    TRow row{{"IPAddress", "127.0.0.31"}, {"LastMins", 30},           {"LastCost", 15000},
             {"LastProfile", "Standard"}, {"LastUnlockedBy", "Ann"}, {"LastUnlockedAt", when}};
    QVERIFY(db.tblLastStatus.post(row));
}
} // namespace

class TestAssemblyDailyReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    // Started again on the same day: no report. Started on a later day: the earlier day's
    // report first (laststatus emptied), then today's log.
    void startUpReportsTheLastDayUsed_data() {
        QTest::addColumn<int>("nextDay");
        QTest::addColumn<bool>("reported");
        QTest::newRow("same day") << 11 << false;
        QTest::newRow("next day") << 12 << true;
        QTest::newRow("three days later") << 14 << true;
    }
    void startUpReportsTheLastDayUsed() {
        QFETCH(int, nextDay);
        QFETCH(bool, reported);
        TempHome home;
        home.registry().writeInteger(LM, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ManualClock clock{at(2026, 12, 11, 20, 0)};
        {
            Run first(home, clock);
            QVERIFY(!QFile::exists(first.workbook(QStringLiteral("11122026SRV"))));
            addLastStatus(first.db(), clock.now());
        }
        QCOMPARE(home.registry().readString(LM, kOrbalinKey, QStringLiteral("Log File")),
                 QStringLiteral("11122026"));

        clock.set(at(2026, 12, nextDay, 9, 0));
        Run second(home, clock);
        second.assembly->dailyReport().WaitForWorkbook();
        const QString today = QDate(2026, 12, nextDay).toString(QStringLiteral("ddMMyyyy"));
        QCOMPARE(QFile::exists(second.workbook(QStringLiteral("11122026SRV"))), reported);
        QVERIFY(!QFile::exists(second.workbook(today + QStringLiteral("SRV"))));
        QCOMPARE(second.lastStatusRows(), reported ? 0 : 1);
        QCOMPARE(second.db().tblLogFile.tableName(), today + QStringLiteral("SRV"));
        QCOMPARE(home.registry().readString(LM, kOrbalinKey, QStringLiteral("Log File")), today);
        QVERIFY(second.prompter.shown.empty());
    }

    // The first tick after midnight reports the day that ended and opens the new day's log.
    void dayChangeReportsTheDayThatEnded() {
        TempHome home;
        home.registry().writeInteger(LM, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ManualClock clock{at(2026, 12, 12, 23, 59, 58)};
        Run run(home, clock);
        addLastStatus(run.db(), clock.now());
        run.assembly->console().Timer1Timer();
        QVERIFY(!QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));

        clock.set(at(2026, 12, 13, 0, 0, 1));
        run.assembly->console().Timer1Timer();
        // The tick does not wait for the workbook.
        QVERIFY(run.assembly->dailyReport().WorkbookPending());
        QVERIFY(!QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));
        run.assembly->dailyReport().WaitForWorkbook();
        QVERIFY(QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));
        QVERIFY(!QFile::exists(run.workbook(QStringLiteral("13122026SRV"))));
        QCOMPARE(run.lastStatusRows(), 0);
        QCOMPARE(run.db().tblLogFile.tableName(), QStringLiteral("13122026SRV"));
        QCOMPARE(run.assembly->console().CurrentLogName(), QStringLiteral("13122026"));
        QCOMPARE(home.registry().readString(LM, kOrbalinKey, QStringLiteral("Log File")),
                 QStringLiteral("13122026"));

        // A later tick of the same day reports nothing more.
        QFile::remove(run.workbook(QStringLiteral("12122026SRV")));
        clock.advance(1000);
        run.assembly->console().Timer1Timer();
        QVERIFY(!QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));
        QVERIFY(run.prompter.shown.empty());
    }

    // "Send Immediate Daily Report" (menu and side bar) reports the open day and leaves the
    // last sessions alone.
    void immediateReportOfTheOpenDay() {
        TempHome home;
        home.registry().writeInteger(LM, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ManualClock clock{at(2026, 12, 12, 15, 0)};
        Run run(home, clock);
        addLastStatus(run.db(), clock.now());
        TConsoleCommands commands(*run.assembly);
        commands.ChangeLevel(StaffPermissions::all(), QStringLiteral("Administrator"));
        commands.mnuDailyReportNowClick();
        run.assembly->dailyReport().WaitForWorkbook();
        QVERIFY(QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));
        QCOMPARE(run.lastStatusRows(), 1);
        // No mail server here: the console says where the workbook went.
        QCOMPARE(run.prompter.texts(),
                 QStringList{TConsoleCommands::NotMailedText.arg(QDir::toNativeSeparators(
                     run.workbook(QStringLiteral("12122026SRV"))))});
    }
};

QTEST_GUILESS_MAIN(TestAssemblyDailyReport)
#include "tst_assemblydailyreport.moc"
