// The activity log: day tables and their names, the day switch with the daily report, and
// how entries and breakdown lines are written.
#include "OrbalinErrors.h"
#include "ServerSettings.h"
#include "StoreFixture.h"
#include "ActivityLog.h"

#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Turns a local wall-clock time into a DateTimeMs through QDateTime, for setting the fixture's
// clock.
DateTimeMs at(int y, int m, int d, int hh, int mm, int ss = 0, int ms = 0) {
    return FromQDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm, ss, ms)));
}

// A store with an ActivityLog whose daily-report callback records each report. The callback also
// notes whether pendingNewTable already existed at that moment, which shows whether the report ran
// before the tables were switched.
struct LogFixture : StoreFixture {
    struct Report {
        QString logName;
        bool manual;
        bool newTablesExisted;
    };
    std::vector<Report> reports;
    // When set, it runs after the report is recorded, so a test can make the report throw.
    std::function<void()> reportFails;
    QString pendingNewTable; // the table the switch is about to open
    // Declared after the members its callback uses, so that these are constructed before the log
    // that captures `this`.
    ActivityLog log{*db, [this](const QString& name, bool manual) {
                         reports.push_back({name, manual, tableExists(pendingNewTable)});
                         if (reportFails)
                             reportFails();
                     }};

    // Each test starts at 10 March 2025, 09:15:30.250 unless it sets the clock again; with the
    // default server name the tests expect the day table 10032025COUNTER.
    LogFixture() {
        clock.set(at(2025, 3, 10, 9, 15, 30, 250));
        db->OpenTables();
    }
    // The "Log File" registry value holds the ddMMyyyy stem of the day the log last opened, as the
    // tests read it back.
    void setLogFile(const QString& stem) {
        home.registry().writeString(RegRoot::LocalMachine, kOrbalinKey, "Log File", stem);
    }
    QString logFile() {
        return home.registry().stringOr(RegRoot::LocalMachine, kOrbalinKey, "Log File", "<none>");
    }
    // Returns the ten entry columns of each row in ID order, keeping nulls as null QVariants so
    // that tests can check for them.
    QList<QVariantList> entries(const QString& table) {
        QSqlQuery q = sql(QStringLiteral("SELECT ID, ClientIP, ClientID, Time, Staff, Type, LogValue1, "
                                         "LogValue2, LogValue3, LogValue4 FROM %1 ORDER BY ID")
                              .arg(QuoteIdent(table)));
        QList<QVariantList> out;
        while (q.next()) {
            QVariantList row;
            for (int i = 0; i < 10; ++i)
                row << q.value(i);
            out << row;
        }
        return out;
    }
};
} // namespace

class TestActivityLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no Log File setting there is no earlier day to report. The first entry gets ID 1, the
    // server's placeholder address and name, the time of day in ms, and nulls in the text fields
    // it does not use.
    void firstStartCreatesTheDayAndLogsTheStart() {
        LogFixture f;
        f.log.OpenAtStartup();
        QVERIFY(f.reports.empty());
        QVERIFY(f.tableExists("10032025COUNTER"));
        QVERIFY(f.tableExists("10032025COUNTER_breakdown"));
        QCOMPARE(f.logFile(), QStringLiteral("10032025"));
        QCOMPARE(f.log.DayDate(), QDate(2025, 3, 10));

        f.log.WriteServerEvent(ltServerStarted, QString());
        const auto rows = f.entries("10032025COUNTER");
        QCOMPARE(rows.size(), 1);
        const QVariantList& e = rows[0];
        QCOMPARE(e[0].toInt(), 1);
        QCOMPARE(e[1].toString(), QStringLiteral("0.0.0.0"));
        QCOMPARE(e[2].toString(), QStringLiteral("Server"));
        // (9*60+15)*60+30 = 33330 s, so 33330250 ms since midnight.
        QCOMPARE(e[3].toLongLong(), ((9 * 60 + 15) * 60 + 30) * 1000LL + 250);
        QVERIFY(e[4].isNull());
        QCOMPARE(e[5].toInt(), 1);
        QCOMPARE(e[6].toInt(), 0);
        QCOMPARE(e[7].toLongLong(), 0);
        QVERIFY(e[8].isNull());
        QVERIFY(e[9].isNull());
        QCOMPARE(f.db->LastLogID, 1);
    }

    // A report is due only when the setting names a day other than today; a missing setting or
    // today's own stem reports nothing.
    void startUpReportsAnEarlierDay_data() {
        QTest::addColumn<QString>("logFile");
        QTest::addColumn<QString>("reported");
        QTest::newRow("no setting yet") << QString() << QString();
        QTest::newRow("same day again") << "10032025" << QString();
        QTest::newRow("earlier day") << "07032025" << "07032025COUNTER";
    }
    void startUpReportsAnEarlierDay() {
        QFETCH(QString, logFile);
        QFETCH(QString, reported);
        LogFixture f;
        if (!logFile.isEmpty())
            f.setLogFile(logFile);
        // Lets the callback check whether today's table already existed when the report ran.
        f.pendingNewTable = QStringLiteral("10032025COUNTER");
        f.log.OpenAtStartup();
        if (reported.isEmpty()) {
            QVERIFY(f.reports.empty());
        } else {
            QCOMPARE(int(f.reports.size()), 1);
            QCOMPARE(f.reports[0].logName, reported);
            QCOMPARE(f.reports[0].manual, false);
            QVERIFY(!f.reports[0].newTablesExisted); // built before the tables were switched
        }
        QCOMPARE(f.logFile(), QStringLiteral("10032025"));
        QCOMPARE(f.log.LogName(), QStringLiteral("10032025COUNTER"));
        f.log.WriteServerEvent(ltServerStarted, QString());
        QCOMPARE(f.count("10032025COUNTER"), 1);
    }

    // Starts two seconds before midnight, so that one entry and its line land in the 10th's tables
    // before the clock moves into the 11th.
    void dayChangeSwitchesTables() {
        LogFixture f;
        f.clock.set(at(2025, 3, 10, 23, 59, 58));
        f.log.OpenAtStartup();
        f.log.WriteLog(ltDayChangeCharge, "10.0.0.5", "WS5", "Ann", 120, 30000, "STD", "Standard");
        f.log.WriteBreakdown(1, "21:59 2h at £1.50", QString(), 30000);
        QVERIFY(!f.log.DayChanged());

        // DayChanged turns true only once the clock shows another date; SwitchToToday reports the
        // old day, sets the new stem and clears the flag.
        f.clock.set(at(2025, 3, 11, 0, 0, 1));
        QVERIFY(f.log.DayChanged());
        f.pendingNewTable = QStringLiteral("11032025COUNTER");
        f.log.SwitchToToday();
        QCOMPARE(int(f.reports.size()), 1);
        QCOMPARE(f.reports[0].logName, QStringLiteral("10032025COUNTER"));
        QVERIFY(!f.reports[0].newTablesExisted);
        QVERIFY(!f.log.DayChanged());
        QCOMPARE(f.logFile(), QStringLiteral("11032025"));
        QVERIFY(f.tableExists("11032025COUNTER_breakdown"));

        f.log.WriteLogEvent(ltDayChangeDisconnect, "10.0.0.5", "WS5", "Ann");
        QCOMPARE(f.db->LastLogID, 1); // numbering starts again in the new day's table
        QCOMPARE(f.count("10032025COUNTER"), 1);
        QCOMPARE(f.count("10032025COUNTER_breakdown"), 1);
        QCOMPARE(f.count("11032025COUNTER"), 1);
    }

    // A report that throws is shown through the prompter as an Error box with its message, and the
    // log still moves on to today's setting and tables.
    void failingReportStillSwitches() {
        LogFixture f;
        f.setLogFile("07032025");
        f.reportFails = [] { throw EDatabaseError("the mail server refused the message"); };
        f.log.OpenAtStartup();
        QCOMPARE(int(f.reports.size()), 1);
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Error"));
        QVERIFY(f.prompter.last()->text.contains("the mail server refused the message"));
        QCOMPARE(f.logFile(), QStringLiteral("10032025"));
        f.log.WriteServerEvent(ltServerStarted, QString());
        QCOMPARE(f.count("10032025COUNTER"), 1);
    }

    void serverNameInLogNames_data() {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QString>("table");
        QTest::newRow("computer name") << QVariant() << "10032025COUNTER";
        // A server name of blanks falls back to the same name as having no setting.
        QTest::newRow("blank setting") << QVariant("  ") << "10032025COUNTER";
        QTest::newRow("setting") << QVariant("FRONTDESK") << "10032025FRONTDESK";
        // Quotes, a semicolon and statement text end up in the table name as written; the staff
        // table keeping its one row shows none of it ran as a statement.
        QTest::newRow("quotes and statement text")
            << QVariant("Bob's \"PC\"; DROP TABLE staff")
            << "10032025Bob's \"PC\"; DROP TABLE staff";
    }
    void serverNameInLogNames() {
        QFETCH(QVariant, setting);
        QFETCH(QString, table);
        LogFixture f;
        ServerSettings s;
        if (setting.isValid())
            s.ServerName = setting.toString();
        f.db->TakeSettings(s);
        f.log.OpenAtStartup();
        f.log.WriteServerEvent(ltServerStarted, QString());
        f.log.WriteBreakdown(1, "x", QString(), 0);
        QCOMPARE(f.count(table), 1);
        QCOMPARE(f.count(table + "_breakdown"), 1);
        QCOMPARE(f.count("staff"), 1);
    }

    // Only empty or whitespace-only addresses and names become N/A; any other value is stored
    // unchanged, with its spaces.
    void blankClientBecomesNA_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << "" << "N/A";
        QTest::newRow("blanks") << "   " << "N/A";
        QTest::newRow("tab") << "\t" << "N/A";
        QTest::newRow("kept as passed") << " WS1 " << " WS1 ";
    }
    void blankClientBecomesNA() {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        LogFixture f;
        f.log.OpenAtStartup();
        f.log.WriteLogEvent(ltConnectionRefused, given, given, "Ann");
        const auto e = f.entries("10032025COUNTER").first();
        QCOMPARE(e[1].toString(), stored);
        QCOMPARE(e[2].toString(), stored);
    }

    void valuesStoredAsFields_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("clientIP");
        QTest::addColumn<QString>("text");      // ClientID, Staff, LogValue3 and LogValue4
        QTest::addColumn<int>("value1");
        QTest::addColumn<qlonglong>("value2");
        QTest::addColumn<QVariantList>("expected"); // ClientIP, ClientID, Staff, LV1, LV2, LV3, LV4
        const QString sixty = QString(60, QLatin1Char('x'));
        // A 60-character text is cut to 50 in ClientID, Staff and LogValue4 and to 10 in
        // LogValue3; the address keeps its first 15 characters.
        QTest::newRow("texts cut to their fields")
            << 5 << "123.123.123.123.9" << sixty << 60 << 0LL
            << QVariantList{"123.123.123.123", QString(50, 'x'), QString(50, 'x'), 60, 0LL,
                            QString(10, 'x'), QString(50, 'x')};
        // A 12-character text is cut only in LogValue3, to "ABCDEFGHIJ".
        QTest::newRow("ticket value added")
            << 17 << "0.0.0.0" << "ABCDEFGHIJKL" << 30 << 900000LL
            << QVariantList{"0.0.0.0", "ABCDEFGHIJKL", "ABCDEFGHIJKL", 30, 900000LL, "ABCDEFGHIJ", "ABCDEFGHIJKL"};
        // A negative LogValue1 is stored as given.
        QTest::newRow("ticket value removed")
            << 17 << "0.0.0.0" << "T1" << -15 << 450000LL
            << QVariantList{"0.0.0.0", "T1", "T1", -15, 450000LL, "T1", "T1"};
        // -32767 in LogValue1 and -1 in LogValue2 are kept as they are.
        QTest::newRow("limits of value 1")
            << 15 << "10.0.0.1" << "Banner" << -32767 << -1LL
            << QVariantList{"10.0.0.1", "Banner", "Banner", -32767, -1LL, "Banner", "Banner"};
    }
    void valuesStoredAsFields() {
        QFETCH(int, type);
        QFETCH(QString, clientIP);
        QFETCH(QString, text);
        QFETCH(int, value1);
        QFETCH(qlonglong, value2);
        QFETCH(QVariantList, expected);
        LogFixture f;
        f.log.OpenAtStartup();
        f.log.WriteLog(type, clientIP, text, text, value1, value2, text, text);
        const auto e = f.entries("10032025COUNTER").first();
        QCOMPARE(e[5].toInt(), type);
        const QVariantList got{e[1].toString(), e[2].toString(), e[4].toString(), e[6].toInt(),
                               e[7].toLongLong(), e[8].toString(), e[9].toString()};
        QCOMPARE(got, expected);
    }

    // Breakdown lines take the ID of the latest entry written. The disconnect event is entry 2, so
    // the second session's line belongs to ID 3.
    void breakdownLinesBelongToTheLastEntry() {
        LogFixture f;
        f.log.OpenAtStartup();
        f.log.WriteLog(ltSessionEndConsole, "10.0.0.5", "WS5", "Ann", 90, 27500, "STD", "Standard");
        f.log.WriteBreakdown(1, "09:15 1h 30m at £1.50", QString(), 22500);
        f.log.WriteBreakdown(2, "10:40 1 x Coffee Each", "COF", 5000);
        f.log.WriteLogEvent(ltClientDisconnected, "10.0.0.6", "WS6", "Ann");
        f.log.WriteLog(ltSessionEndClient, "10.0.0.6", "WS6", "Ann", 10, 2500, "STD", "Standard");
        f.log.WriteBreakdown(1, "09:15 10 mins", QString(), 2500);

        QSqlQuery q = f.sql("SELECT ID, Line, Extra, Description, Amount FROM \"10032025COUNTER_breakdown\" ORDER BY ID, Line");
        QStringList lines;
        while (q.next())
            lines << QStringLiteral("%1/%2/%3/%4/%5")
                         .arg(q.value(0).toString(), q.value(1).toString(),
                              q.value(2).isNull() ? QStringLiteral("NULL") : q.value(2).toString(),
                              q.value(3).toString(), q.value(4).toString());
        // Extra is stored as NULL when an empty string is passed for it.
        QCOMPARE(lines, (QStringList{"1/1/NULL/09:15 1h 30m at £1.50/22500",
                                     "1/2/COF/10:40 1 x Coffee Each/5000",
                                     "3/1/NULL/09:15 10 mins/2500"}));
    }

    // Two ways an insert can fail: a type too large for its field, and an abort raised inside the
    // engine by a trigger.
    void refusedEntryKeepsEarlierRows_data() {
        QTest::addColumn<QString>("fault");
        QTest::newRow("type too large") << "type";
        QTest::newRow("disk full") << "disk";
    }
    void refusedEntryKeepsEarlierRows() {
        QFETCH(QString, fault);
        LogFixture f;
        f.log.OpenAtStartup();
        f.log.WriteServerEvent(ltServerStarted, QString());
        f.log.WriteServerEvent(ltStaffLogin, "Ann");
        int type = ltSessionStart;
        if (fault == "type")
            type = 40000; // beyond the field
        else // the write fails in the engine, as it does when the disk is full
            f.sql("CREATE TRIGGER full BEFORE INSERT ON \"10032025COUNTER\" BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
        // Either way the error must name both the day table and the database file.
        try {
            f.log.WriteLog(type, "10.0.0.5", "WS5", "Ann", 0, 0, "STD", "Standard");
            QFAIL("the entry was accepted");
        } catch (const EDatabaseError& e) {
            QVERIFY2(e.message().contains("10032025COUNTER"), qPrintable(e.message()));
            QVERIFY2(e.message().contains(f.home.dbPath()), qPrintable(e.message()));
        }
        // The two earlier rows stay, and the refused entry does not advance LastLogID, so the next
        // entry gets 3.
        QCOMPARE(f.count("10032025COUNTER"), 2);
        QCOMPARE(f.db->LastLogID, 2);

        // Once the fault is gone the log goes on.
        if (fault == "disk")
            f.sql("DROP TRIGGER full");
        f.log.WriteServerEvent(ltStaffLogout, "Ann");
        QCOMPARE(f.db->LastLogID, 3);
    }

    // A table with today's name but other columns makes OpenAtStartup throw, and that table's row
    // is left in place.
    void unusableDayTableIsReported() {
        LogFixture f;
        f.sql("CREATE TABLE \"10032025COUNTER\" (ID INTEGER PRIMARY KEY, Note TEXT)");
        f.sql("INSERT INTO \"10032025COUNTER\" VALUES (1, 'kept')");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.log.OpenAtStartup());
        QCOMPARE(f.count("10032025COUNTER"), 1);
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication; prompts are checked through the
// fixture's prompter.
QTEST_GUILESS_MAIN(TestActivityLog)
#include "tst_activitylog.moc"
