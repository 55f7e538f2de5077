// The daily report as the assembled console makes it: at start-up for the day named by the
// "Log File" setting when that is an earlier day, and at the first tick of a new day for the
// day that ended. Both run through the console's own hooks, as in the program.
#include "ConsoleCore.h"
#include "ConsoleAssembly.h"
#include "ConsoleCommands.h"
#include "DailyReport.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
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
    std::unique_ptr<ConsoleAssembly> assembly;
    bool killed = false; // stopped as a kill would: no shutdown, nothing waited for
    Run(TempHome& home, ManualClock& clock) {
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        assembly = std::make_unique<ConsoleAssembly>(home.db(), home.registry(), clock, prompter,
                                                      sound, o);
        assembly->Startup();
    }
    ~Run() {
        if (!killed)
            assembly->Shutdown();
    }
    QStringList due() { return assembly->dailyReport().DueReports(); }
    DataStore& db() { return assembly->databases(); }
    QString workbook(const QString& logName) {
        return assembly->dailyReport().WorkbookFile(logName);
    }
    int lastStatusRows() {
        QSqlQuery q = db().Query(QStringLiteral("SELECT count(*) FROM laststatus"));
        q.next();
        return q.value(0).toInt();
    }
};

void addLastStatus(DataStore& db, DateTimeMs when) {
    TableRow row{{"IPAddress", "127.0.0.31"}, {"LastMins", 30},           {"LastCost", 15000},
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
        run.assembly->console().onSecond();
        QVERIFY(!QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));

        clock.set(at(2026, 12, 13, 0, 0, 1));
        run.assembly->console().onSecond();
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
        run.assembly->console().onSecond();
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
        ConsoleCommands commands(*run.assembly);
        commands.ChangeLevel(StaffPermissions::all(), QStringLiteral("Administrator"));
        commands.makeDailyReportNow();
        run.assembly->dailyReport().WaitForWorkbook();
        QVERIFY(QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));
        QCOMPARE(run.lastStatusRows(), 1);
        // No mail server here: the console says where the workbook went.
        QCOMPARE(run.prompter.texts(),
                 QStringList{ConsoleCommands::NotMailedText.arg(QDir::toNativeSeparators(
                     run.workbook(QStringLiteral("12122026SRV"))))});
    }

    // The ended day's report survives a stop of the console between the day switch and the
    // end of its work: the day stays marked due (durably, before "Log File" moves on) until
    // its workbook is written and its mail handed over (a failed mail keeps it due), and a due day is reported
    // at the next start, which is on the same day and so has no day switch of its own.
    void reportDueSurvivesAStop_data() {
        QTest::addColumn<QString>("mail");   // "none", "refused" (nothing listens), "silent"
        QTest::addColumn<bool>("killBeforeWorkbook");
        QTest::addColumn<bool>("dueAfterStop");
        QTest::newRow("killed before the workbook") << "none" << true << true;
        QTest::newRow("workbook written, nobody to mail") << "none" << false << false;
        QTest::newRow("workbook written, mail failed") << "refused" << false << true;
        QTest::newRow("killed while the mail was on its way") << "silent" << false << true;
    }
    void reportDueSurvivesAStop() {
        QFETCH(QString, mail);
        QFETCH(bool, killBeforeWorkbook);
        QFETCH(bool, dueAfterStop);
        TempHome home;
        home.registry().writeInteger(LM, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        QTcpServer silent; // takes the connection and never answers
        QTcpServer probe;  // a port nothing listens on
        if (mail != QLatin1String("none")) {
            QVERIFY(silent.listen(QHostAddress::LocalHost));
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            const quint16 port = mail == QLatin1String("silent") ? silent.serverPort() : probe.serverPort();
            probe.close();
            home.registry().writeString(LM, kOrbalinKey, QStringLiteral("Email Reports To"),
                                        QStringLiteral("boss@example.com"));
            home.registry().writeString(LM, kOrbalinKey, QStringLiteral("Mail Server"),
                                        QStringLiteral("127.0.0.1:%1").arg(port));
        }
        const QString ended = QStringLiteral("12122026SRV");
        ManualClock clock{at(2026, 12, 12, 23, 59, 58)};
        {
            Run run(home, clock);
            run.assembly->console().onSecond();
            clock.set(at(2026, 12, 13, 0, 0, 1));
            run.assembly->console().onSecond();
            QCOMPARE(run.due(), QStringList{ended}); // noted before anything else happens
            QCOMPARE(home.registry().readString(LM, kOrbalinKey, QStringLiteral("Log File")),
                     QStringLiteral("13122026"));
            if (!killBeforeWorkbook) {
                run.assembly->dailyReport().WaitForWorkbook();
                QVERIFY(QFile::exists(run.workbook(ended)));
                if (mail == QLatin1String("refused")) {
                    QVERIFY(run.assembly->dailyReport().Mailer().WaitForIdle(std::chrono::seconds(20)));
                    QVERIFY(QTest::qWaitFor([&] { return !run.assembly->dailyReport().MailFailure(ended).isEmpty(); }, 5000));
                }
                if (mail == QLatin1String("silent"))
                    QVERIFY(QTest::qWaitFor([&] { return silent.hasPendingConnections(); }, 10000));
            }
            QCOMPARE(run.due(), dueAfterStop ? QStringList{ended} : QStringList{});
            run.killed = true;
            QFile::remove(run.workbook(ended));
        }
        // Started again, the same day: the ended day's workbook is made when it was due.
        home.registry().deleteValue(LM, kOrbalinKey, QStringLiteral("Email Reports To"));
        clock.set(at(2026, 12, 13, 0, 5));
        Run again(home, clock);
        again.assembly->dailyReport().WaitForWorkbook();
        QCOMPARE(QFile::exists(again.workbook(ended)), dueAfterStop);
        QVERIFY(again.due().isEmpty());
        QCOMPARE(again.db().tblLogFile.tableName(), QStringLiteral("13122026SRV"));
        QVERIFY(again.prompter.shown.empty());
        // A failed mail is still shown after the restart: the staff see it among the past
        // days, with why, until a mail of that day goes.
        QCOMPARE(again.assembly->dailyReport().MailFailures(),
                 mail == QLatin1String("refused") ? QStringList{ended} : QStringList{});
        ConsoleCommands commands(*again.assembly);
        commands.ChangeLevel(StaffPermissions::all(), QStringLiteral("Ann"));
        QStringList offered;
        commands.hooks.choosePastDay = [&](const QStringList& texts) -> std::optional<int> {
            offered = texts;
            return std::nullopt;
        };
        commands.makePastDayReport();
        QCOMPARE(offered.value(0).startsWith(QStringLiteral("12/12/2026 (not mailed: ")),
                 mail == QLatin1String("refused"));
    }

    // A start that finds the ended day both due and still named by "Log File" (stopped
    // between the two writes) reports it once.
    void dueAndLogFileReportTheDayOnce() {
        TempHome home;
        home.registry().writeInteger(LM, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        home.registry().writeString(LM, kOrbalinKey, QStringLiteral("Log File"), QStringLiteral("12122026"));
        home.registry().writeString(LM, DailyReport::kDueKey, QStringLiteral("12122026SRV"),
                                    QStringLiteral("13/12/2026 00:00:01"));
        ManualClock clock{at(2026, 12, 13, 0, 5)};
        Run run(home, clock);
        int made = 0;
        connect(&run.assembly->dailyReport(), &DailyReport::workbookDone, this,
                [&made](const QString& logName, const QString&) { made += logName == QLatin1String("12122026SRV"); });
        run.assembly->dailyReport().WaitForWorkbook();
        QCOMPARE(made, 1);
        QVERIFY(QFile::exists(run.workbook(QStringLiteral("12122026SRV"))));
        QVERIFY(run.due().isEmpty());
    }

    // "Daily Report for a Past Day…": offered the days whose two log tables exist (newest
    // first, not the open day, not another server's), with the permission of "Send Immediate
    // Daily Report"; the chosen day's workbook is made without touching the last sessions.
    void pastDayReport_data() {
        QTest::addColumn<bool>("permitted");
        QTest::addColumn<QString>("typed");       // the day typed in the input box
        QTest::addColumn<QString>("reported");    // log name whose workbook is made, or ""
        QTest::addColumn<QString>("message");     // the box shown, or ""
        QTest::newRow("a past day") << true << "10/12/2026" << "10122026SRV" << "";
        QTest::newRow("the newest, as offered") << true << "" << "11122026SRV" << "";
        QTest::newRow("a day without its log") << true << "09/12/2026" << ""
                                             << "There is no activity log for 09/12/2026.";
        QTest::newRow("no permission") << false << "10/12/2026" << ""
                                       << "You do not have the correct security for this option.";
    }
    void pastDayReport() {
        QFETCH(bool, permitted);
        QFETCH(QString, typed);
        QFETCH(QString, reported);
        QFETCH(QString, message);
        TempHome home;
        home.registry().writeInteger(LM, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ManualClock clock{at(2026, 12, 12, 15, 0)};
        Run run(home, clock);
        for (const char* day : {"10122026SRV", "11122026SRV", "11122026OTHER"})
            run.db().OpenLogTables(QString::fromLatin1(day));
        run.db().RunSQL(QStringLiteral("CREATE TABLE \"09122026SRV\" (ID INTEGER)")); // no breakdown
        run.db().OpenLogTables(QStringLiteral("12122026SRV"));
        addLastStatus(run.db(), clock.now());
        QCOMPARE(run.assembly->dailyReport().PastLogNames(),
                 (QStringList{QStringLiteral("11122026SRV"), QStringLiteral("10122026SRV")}));

        ConsoleCommands commands(*run.assembly);
        StaffPermissions perms = StaffPermissions::all();
        if (!permitted)
            perms = StaffPermissions::none();
        commands.ChangeLevel(perms, QStringLiteral("Ann"));
        run.prompter.inputs.push_back(typed.isEmpty() ? std::optional<QString>(QStringLiteral("11/12/2026"))
                                                      : std::optional<QString>(typed));
        commands.makePastDayReport();
        run.assembly->dailyReport().WaitForWorkbook();
        for (const char* day : {"09122026SRV", "10122026SRV", "11122026SRV", "12122026SRV"}) {
            const QString name = QString::fromLatin1(day);
            QCOMPARE(QFile::exists(run.workbook(name)), name == reported);
        }
        if (permitted)
            QCOMPARE(run.prompter.shown.front().initial, QStringLiteral("11/12/2026"));
        QCOMPARE(run.prompter.shown.back().kind == QLatin1String("message") ? run.prompter.shown.back().text
                                                                              : QString(),
                 message);
        QCOMPARE(run.lastStatusRows(), 1);
        QVERIFY(run.due().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAssemblyDailyReport)
#include "tst_assemblydailyreport.moc"
