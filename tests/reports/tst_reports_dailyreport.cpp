// The daily report workbook, built from a day log written by the real log writer and read
// back by xlrd (stored values) and gnumeric (formulas recalculated).
#include "OrbalinDb.h"
#include "OrbalinErrors.h"
#include "StoreFixture.h"
#include "ActivityLog.h"
#include "DailyReport.h"
#include "XlsProbe.h"

#include <QDir>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {

// Turns a local date and time into the log's DateTimeMs; the seconds default to 0.
DateTimeMs at(int y, int m, int d, int hh, int mm, int ss = 0) {
    return FromQDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm, ss)));
}

// Lets the tests write amounts as plain doubles such as 4.90.
Currency money(double amount) {
    return CurrencyFromDouble(amount);
}

// A day's log name: the date as ddmmyyyy, then the server name. The workbook's file name and the
// Usage date cell F1 (12/03/2025) come from it.
const QString kLog = QStringLiteral("12032025COUNTER");

// One breakdown line: the text with its leading time, the sale item code (empty for time charges)
// and the amount.
struct Line {
    QString description;
    QString extra;
    double amount;
};

struct ReportFixture : StoreFixture {
    // report is declared before log because log is built with report's callback, and members are
    // initialised in declaration order.
    DailyReport report{*db};
    ActivityLog log{*db, report.AsDailyReportFn()};

    ReportFixture() {
        db->OpenTables();
        // Starting at 08:00 on 12 March 2025 puts the log opened at startup on the day that kLog
        // names.
        clock.set(at(2025, 3, 12, 8, 0));
        log.OpenAtStartup();
    }
    void write(int hh, int mm, int type, const QString& pc, int minutes, double charge,
               const QString& code, const QString& profile, const QList<Line>& lines = {},
               const QString& staff = QStringLiteral("Ann"), int ss = 0) {
        // Every entry falls on 12 March; only the time varies, and the seconds are set only for
        // the day change.
        clock.set(at(2025, 3, 12, hh, mm, ss));
        log.WriteLog(type, QStringLiteral("10.0.0.%1").arg(pc.mid(2)), pc, staff, minutes,
                     money(charge), code, profile);
        int n = 0;
        for (const Line& l : lines)
            log.WriteBreakdown(++n, l.description, l.extra, money(l.amount));
    }
    // A day with two profiles, ticket sessions with and without sale items, banner clicks
    // and a session that ran past midnight.
    // clang-format off
    void busyDay() {
        clock.set(at(2025, 3, 12, 9, 0));
        // The trailing numbers are the IDs the entries get, as they appear in the sheets' ID
        // columns.
        log.WriteServerEvent(ltServerStarted, QString());                                // 1
        write(9, 0, ltSessionStart, "PC1", 0, 0, "STD", "Standard");                      // 2
        write(10, 30, ltSessionEndConsole, "PC1", 90, 4.90, "STD", "Standard",            // 3
              {{"09:00 Day rate 60 mins", "", 1.50},
               {"10:00 Evening 30 mins", "", 1.00},
               {"10:10 2 x Coffee Each", "COF", 2.40}});
        write(11, 0, ltSessionEndClient, "PC2", 30, 0.75, "STD", "Standard");             // 4
        write(12, 0, ltSessionEndConsole, "PC3", 60, 3.00, "VIP", "V.I.P.",               // 5
              {{"11:00 VIP rate 60 mins", "", 3.00}});
        write(13, 0, ltSessionEndClient, "PC4", 45, 2.00, "TK123", "Kiosk", {},           // 6
              "Kiosk User");
        write(14, 0, ltSessionEndConsole, "PC5", 30, 1.20, "TK456", "Kiosk",              // 7
              {{"13:30 1 x Cola Each", "COLA", 1.20}}, "Kiosk User");
        // For banner clicks the staff field carries the merchant and the minutes field the click
        // count, as the BannerClicks sheet shows.
        write(15, 0, ltBannerClicks, "PC1", 3, 0, "STD", "Standard", {}, "Acme Pizza");   // 8
        write(15, 1, ltBannerClicks, "PC1", 2, 0, "STD", "Standard", {}, "Acme Pizza");   // 9
        write(15, 2, ltBannerClicks, "PC3", 1, 0, "VIP", "V.I.P.", {}, "Acme Pizza");     // 10
        write(15, 3, ltBannerClicks, "PC2", 4, 0, "STD", "Standard", {}, "Bobs Bikes");   // 11
        // The day change charge ends at 23:59:59. It shows on both complete logs, but not in Usage
        // or on the Standard sheet.
        write(23, 59, ltDayChangeCharge, "PC6", 120, 3.00, "STD", "Standard",             // 12
              {{"22:00 Night 120 mins", "", 3.00}}, "Ann", 59);
    }
    // clang-format on
    QString workbook() const { return report.WorkbookFile(kLog); }
};

// A reader error is only logged. The book then holds "error" and no sheets, so the comparisons
// that follow fail with the reader's message already in the output.
QJsonObject readBack(const QString& mode, const QString& file) {
    const QJsonObject book = Probe(mode, file);
    if (book.contains(QStringLiteral("error")))
        qWarning("%s", qPrintable(book.value(QStringLiteral("error")).toString()));
    return book;
}

// A macro, not a function, because QSKIP has to return from the test function itself.
#define REQUIRE_READER(mode)                                                                       \
    if (const QString why = ProbeMissing(QStringLiteral(mode)); !why.isEmpty())                    \
        QSKIP(qPrintable(why));

} // namespace

class TestDailyReport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    // --- the workbook as xlrd reads it ------------------------------------------------
    // The expected cells are laid out one sheet row per line.
    // clang-format off
    void busyDaySheets_data() {
        QTest::addColumn<QString>("sheet");
        QTest::addColumn<QStringList>("cells");
        QTest::newRow("Usage: STD and VIP by code, totals after an empty row")
            << "Usage"
            << QStringList{"A1=Orbalin Daily Report", "F1=12/03/2025", "I1=COUNTER",
                           "A3=Profile", "B3=Sessions", "C3=Minutes", "D3=Revenue", "E3=Extras", "F3=Total",
                           "A4=STD", "B4=2", "C4=120", "D4=2.5", "E4=2.4", "F4=4.9",
                           "A5=VIP", "B5=1", "C5=60", "D5=3", "E5=0", "F5=3",
                           "A7=Totals:", "B7=3", "C7=180", "D7=5.5", "E7=2.4", "F7=7.9"};
        // Ticket sessions 6 and 7. The totals row sums 45 + 30 = 75 minutes and 2 + 1.2 = 3.2 in
        // session totals. The cola line sits under its session with no ID.
        QTest::newRow("ticket sheet: ticket lines, sale items, no empty rows")
            << "Kiosk"
            << QStringList{"A1=Kiosk Usage",
                           "A3=ID", "B3=Time", "C3=Description", "D3=Minutes", "E3=Line Total", "F3=Session Total",
                           "A4=6", "B4=13:00", "C4=Ticket Number TK123", "D4=45", "E4=2", "F4=2",
                           "A5=7", "B5=14:00", "C5=Ticket Number TK456", "D5=30", "E5=0", "F5=1.2",
                           "B6=13:30", "C6=1 x Cola Each", "E6=1.2",
                           "D8=75", "F8=3.2"};
        // Entry 4 has no breakdown, so it shows one line with its 0.75 charge. The totals are 90 +
        // 30 = 120 minutes and 4.9 + 0.75 = 5.65. Each line's time is taken from the start of its
        // description and cut from the text.
        QTest::newRow("profile sheet: sessions apart, one without breakdown")
            << "Standard"
            << QStringList{"A1=Standard Breakdown",
                           "A3=ID", "B3=Time", "C3=Description", "D3=Minutes", "E3=Line Total", "F3=Session Total",
                           "A4=3", "B4=09:00", "C4=Day rate 60 mins", "D4=90", "E4=1.5", "F4=4.9",
                           "B5=10:00", "C5=Evening 30 mins", "E5=1",
                           "B6=10:10", "C6=2 x Coffee Each", "E6=2.4",
                           "A8=4", "B8=11:00", "C8=No breakdown available", "D8=30", "E8=0.75", "F8=0.75",
                           "D10=120", "F10=5.65"};
        QTest::newRow("second profile") << "V.I.P."
            << QStringList{"A1=V.I.P. Breakdown",
                           "A3=ID", "B3=Time", "C3=Description", "D3=Minutes", "E3=Line Total", "F3=Session Total",
                           "A4=5", "B4=11:00", "C4=VIP rate 60 mins", "D4=60", "E4=3", "F4=3",
                           "D6=60", "F6=3"};
        // Only the coffee and cola lines appear, with an empty row between sessions: 2.4 + 1.2 =
        // 3.6.
        QTest::newRow("Extras: sale items of ended sessions")
            << "Extras"
            << QStringList{"A1=Extras", "A3=ID", "B3=Time", "C3=Description", "D3=Cost",
                           "A4=3", "B4=10:10", "C4=2 x Coffee Each", "D4=2.4",
                           "A6=7", "B6=13:30", "C6=1 x Cola Each", "D6=1.2",
                           "D8=3.6"};
        QTest::newRow("Members: no member activity, headings and zero totals")
            << "Members"
            << QStringList{"A1=Members", "A3=Member", "B3=Top-ups", "C3=Corrections", "D3=Spend",
                           "A5=Totals:", "B5=0", "C5=0", "D5=0"};
        // Acme Pizza's Standard clicks are entries 8 and 9, 3 + 2 = 5; with V.I.P.'s 1 the
        // subtotal is 6. Bobs Bikes follows after an empty row.
        QTest::newRow("BannerClicks: per banner and profile, subtotals")
            << "BannerClicks"
            << QStringList{"A1=Banner Clicks", "A3=Merchant", "B3=Customer Type", "C3=ClickCount",
                           "A4=Acme Pizza", "B4=Standard", "C4=5",
                           "B5=V.I.P.", "C5=1",
                           "C6=6",
                           "A8=Bobs Bikes", "B8=Standard", "C8=4",
                           "C9=4"};
        // Amounts on this sheet are text with the £ sign, not numbers.
        QTest::newRow("Complete Log 2: every breakdown line, day change too")
            << "Complete Log 2"
            << QStringList{"A1=Breakdown Log File",
                           "A3=ID", "B3=Line", "C3=Extra", "D3=Description", "E3=Amount",
                           "A4=3", "B4=1", "D4=09:00 Day rate 60 mins", "E4=£1.50",
                           "A5=3", "B5=2", "D5=10:00 Evening 30 mins", "E5=£1.00",
                           "A6=3", "B6=3", "C6=COF", "D6=10:10 2 x Coffee Each", "E6=£2.40",
                           "A7=5", "B7=1", "D7=11:00 VIP rate 60 mins", "E7=£3.00",
                           "A8=7", "B8=1", "C8=COLA", "D8=13:30 1 x Cola Each", "E8=£1.20",
                           "A9=12", "B9=1", "D9=22:00 Night 120 mins", "E9=£3.00"};
    }
    // clang-format on
    void busyDaySheets() {
        REQUIRE_READER("xlrd");
        QFETCH(QString, sheet);
        QFETCH(QStringList, cells);
        // The workbook is built and read once for all data rows; the fixture goes away after
        // reading, but the parsed book stays.
        static QJsonObject book;
        if (book.isEmpty()) {
            ReportFixture f;
            f.busyDay();
            f.report.MakeDailyReport(kLog, true);
            f.report.WaitForWorkbook();
            QVERIFY2(f.report.LastError().isEmpty(), qPrintable(f.report.LastError()));
            book = readBack(QStringLiteral("xlrd"), f.workbook());
        }
        // The order is Usage, the ticket sheet, one sheet per profile, the fixed sheets and then
        // the two complete logs.
        QCOMPARE(SheetNames(book),
                 (QStringList{"Usage", "Kiosk", "Standard", "V.I.P.", "Extras", "Members",
                              "BannerClicks", "Complete Log 1", "Complete Log 2"}));
        QCOMPARE(CellLines(SheetNamed(book, sheet)), cells);
    }

    void completeLogAndWidths() {
        REQUIRE_READER("xlrd");
        ReportFixture f;
        f.busyDay();
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        const QJsonObject book = readBack(QStringLiteral("xlrd"), f.workbook());
        const QJsonObject log1 = SheetNamed(book, QStringLiteral("Complete Log 1"));
        const QStringList lines = CellLines(log1);
        // The title and the ten field names of the main log.
        QCOMPARE(lines.mid(0, 11),
                 (QStringList{"A1=Main Log File", "A3=ID", "B3=ClientIP", "C3=ClientID", "D3=Time",
                              "E3=Staff", "F3=Type", "G3=LogValue1", "H3=LogValue2", "I3=LogValue3",
                              "J3=LogValue4"}));
        // Entry 1 (server start, no staff) and entry 12 (the day change) as texts.
        QCOMPARE(lines.mid(11, 7), (QStringList{"A4=1", "B4=0.0.0.0", "C4=Server", "D4=09:00:00",
                                                "F4=1", "G4=0", "H4=£0.00"}));
        // Entry n is on row n + 3, so entry 12 is on row 15.
        QCOMPARE(lines.filter(QRegularExpression("^[A-J]15=")),
                 (QStringList{"A15=12", "B15=10.0.0.6", "C15=PC6", "D15=23:59:59", "E15=Ann",
                              "F15=13", "G15=120", "H15=£3.00", "I15=STD", "J15=Standard"}));
        // The IP address is written as text, so xlrd does not read it as a number.
        QCOMPARE(log1.value("cells").toObject().value("B4").toObject().value("t").toString(),
                 QStringLiteral("text"));
        // The field's data size × 256, within 2500 … 20000.
        const QJsonObject w1 = log1.value("widths").toObject();
        // By the rule above, B's 4096 is 16 × 256, C's 13056 is 51 × 256 and I's 2816 is 11 × 256;
        // A and D are raised to the 2500 floor.
        QCOMPARE((QList<int>{w1["A"].toInt(), w1["B"].toInt(), w1["C"].toInt(), w1["D"].toInt(),
                             w1["I"].toInt()}),
                 (QList<int>{2500, 4096, 13056, 2500, 2816}));
        const QJsonObject w2 =
            SheetNamed(book, QStringLiteral("Complete Log 2")).value("widths").toObject();
        // The breakdown description column is held at the 20000 ceiling.
        QCOMPARE(w2["D"].toInt(), 20000);
        const QJsonObject wk = SheetNamed(book, QStringLiteral("Kiosk")).value("widths").toObject();
        QCOMPARE((QList<int>{wk["C"].toInt(), wk["E"].toInt(), wk["F"].toInt()}),
                 (QList<int>{15000, 4000, 4000}));
        const QJsonObject wb =
            SheetNamed(book, QStringLiteral("BannerClicks")).value("widths").toObject();
        QCOMPARE((QList<int>{wb["A"].toInt(), wb["B"].toInt(), wb["C"].toInt()}),
                 (QList<int>{7000, 7000, 2800}));
        // Formats of a few cells.
        const QJsonObject usage =
            SheetNamed(book, QStringLiteral("Usage")).value("cells").toObject();
        // The title has a 14-point font, F4 has the £ currency format, and the totals row has the
        // double accounting underline and colour 55 of the totals formats.
        QCOMPARE(usage["A1"].toObject()["size"].toInt(), 14);
        QCOMPARE(usage["F4"].toObject()["fmt"].toString(),
                 QStringLiteral("\"£\"#,##0.00;-\"£\"#,##0.00"));
        QCOMPARE(usage["F7"].toObject()["underline"].toInt(), 0x22);
        QCOMPARE(usage["B7"].toObject()["colour"].toInt(), 55);
    }

    // A day longer than a sheet: each complete log goes on over further sheets, every entry
    // on one of them, read back whole by xlrd. The day is made with two statements (one
    // transaction), not entry by entry.
    void longDayKeepsEveryLogRow() {
        REQUIRE_READER("xlrd");
        constexpr int kSessions = 100'000;
        ReportFixture f;
        // The day's table and its _breakdown companion are named after the log and quoted for SQL.
        const QString table = QuoteIdent(kLog);
        const QString breakdown = QuoteIdent(kLog + QStringLiteral("_breakdown"));
        RunInTransaction(f.db->database(), [&] {
            // The recursive CTE yields i from 1 up to the bound kSessions, and each i becomes one
            // entry with ID i, so IDs run from 1 to 100000 in order.
            f.sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                                 "WHERE i < ?) INSERT INTO %1 (ID, ClientIP, ClientID, \"Time\", Staff, "
                                 "Type, LogValue1, LogValue2, LogValue3, LogValue4) SELECT i, '10.0.0.1', "
                                 "'PC1', (i % 86400) * 1000, 'Ann', 7, 30, 15000, 'STD', 'Standard' FROM n")
                      .arg(table),
                  {kSessions});
            // One breakdown line per entry, copying its ID, so Complete Log 2 has as many rows as
            // Complete Log 1.
            f.sql(QStringLiteral("INSERT INTO %1 (ID, Line, Extra, Description, Amount) SELECT ID, 1, '', "
                                 "'09:00 Day rate 30 mins', 15000 FROM %2")
                      .arg(breakdown, table));
        });
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        QVERIFY2(f.report.LastError().isEmpty(), qPrintable(f.report.LastError()));

        // In "logs" mode the script reports, under "logs", each complete log sheet's title, field
        // names, row count and ID range instead of every cell.
        const QJsonObject book = readBack(QStringLiteral("logs"), f.workbook());
        const int perSheet = DailyReport::LogRowsPerSheet;
        // At 16381 rows per sheet, 100000 entries need 7 sheets per log, because 6 × 16381 =
        // 98286.
        QCOMPARE(perSheet, 16381);
        QStringList logSheets;
        for (const QString& log : {QStringLiteral("Complete Log 1"), QStringLiteral("Complete Log 2")}) {
            logSheets << log;
            // The continuation sheets are named "<log> (2)" to "<log> (7)".
            for (int n = 2; n <= 7; ++n)
                logSheets << QStringLiteral("%1 (%2)").arg(log).arg(n);
        }
        QCOMPARE(SheetNames(book), QStringList({"Usage", "Standard", "Extras", "Members", "BannerClicks"}) + logSheets);
        const QJsonObject logs = book.value(QStringLiteral("logs")).toObject();
        for (const QString& name : logSheets) {
            // For n = 6, first is 6 × 16381 + 1 = 98287 and last is capped at 100000, which gives
            // 1714 rows.
            const int n = logSheets.indexOf(name) % 7; // the sheet's place within its log
            const QJsonObject sheet = logs.value(name).toObject();
            const int first = n * perSheet + 1;
            const int last = std::min(kSessions, first + perSheet - 1);
            QCOMPARE(sheet.value("title").toString(),
                     name.startsWith(QStringLiteral("Complete Log 1")) ? QStringLiteral("Main Log File")
                                                                       : QStringLiteral("Breakdown Log File"));
            QCOMPARE(sheet.value("fields").toArray().first().toString(), QStringLiteral("ID"));
            QCOMPARE(sheet.value("rows").toInt(), last - first + 1);
            QCOMPARE(sheet.value("ids").toString(), QStringLiteral("%1-%2").arg(first).arg(last));
        }
        // Five other sheets plus 14 log sheets. There is no ticket sheet and no second profile
        // sheet, because every entry is STD/Standard.
        QCOMPARE(f.report.LastSheetCount(), 19);
        QCOMPARE(f.report.LastLogSheetCount(), 14);
    }

    // --- the same workbook recalculated by gnumeric -----------------------------------
    void busyDayRecalculated() {
        REQUIRE_READER("gnumeric");
        ReportFixture f;
        f.busyDay();
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        const QJsonObject book = readBack(QStringLiteral("gnumeric"), f.workbook());
        const QJsonObject usage = SheetNamed(book, QStringLiteral("Usage"));
        const QJsonObject formulas = usage["formulas"].toObject();
        QCOMPARE(formulas["F4"].toString(), QStringLiteral("=$D$4+$E$4"));
        QCOMPARE(formulas["F5"].toString(), QStringLiteral("=$D$5+$E$5"));
        // Each totals cell in row 7 sums rows 4 to 5, the two code rows.
        for (const QString c : {"B", "C", "D", "E", "F"})
            QCOMPARE(formulas[c + "7"].toString(), "=sum(" + c + "4:" + c + "5)");
        // The CSV export shows every binary digit (4.8999…); money is compared to 12 digits.
        auto num = [](const QJsonValue& v) {
            return QString::number(v.toString().toDouble(), 'g', 12);
        };
        const QJsonObject cells = usage["cells"].toObject();
        QCOMPARE(
            (QStringList{num(cells["F4"]), num(cells["F5"]), num(cells["B7"]), num(cells["C7"]),
                         num(cells["D7"]), num(cells["E7"]), num(cells["F7"])}),
            (QStringList{"4.9", "3", "3", "180", "5.5", "2.4", "7.9"}));
        const QJsonObject standard = SheetNamed(book, QStringLiteral("Standard"));
        // The minutes total over rows 4 to 8 takes in the empty row 7 between sessions.
        QCOMPARE(standard["formulas"].toObject()["D10"].toString(), QStringLiteral("=sum(D4:D8)"));
        QCOMPARE(num(standard["cells"].toObject()["F10"]), QStringLiteral("5.65"));
        QCOMPARE(num(SheetNamed(book, QStringLiteral("Extras"))["cells"].toObject()["D8"]),
                 QStringLiteral("3.6"));
        const QJsonObject banners = SheetNamed(book, QStringLiteral("BannerClicks"));
        QCOMPARE(banners["formulas"].toObject()["C6"].toString(), QStringLiteral("=sum(C4:C5)"));
        QCOMPARE(banners["cells"].toObject()["C6"].toString(), QStringLiteral("6"));
        QCOMPARE(banners["cells"].toObject()["C9"].toString(), QStringLiteral("4"));
        QCOMPARE(usage["scale"].toString(), QStringLiteral("46"));
        QCOMPARE(usage["orientation"].toString(), QStringLiteral("portrait"));
    }

    // --- days with little or nothing --------------------------------------------------
    // The server name is part of the log name; in the workbook's file name it is made safe,
    // so a name with "/" or other characters a file name cannot hold still gets its workbook
    // in the data folder.
    void serverNameMadeSafeInTheFileName_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "COUNTER" << "12032025COUNTER_endofday.xls";
        QTest::newRow("slash") << "Front/Back" << "12032025Front_Back_endofday.xls";
        // Each slash becomes "_", so the dots stay but no folder separator is left and the file
        // stays in the data folder.
        QTest::newRow("up a folder") << "/../../x" << "12032025_.._.._x_endofday.xls";
        // The "?" and the quote after it give two underscores, and the tab is replaced too.
        QTest::newRow("reserved") << "a:b*c?\"d<e>f|g\\h\tz" << "12032025a_b_c__d_e_f_g_h_z_endofday.xls";
    }
    void serverNameMadeSafeInTheFileName() {
        QFETCH(QString, server);
        QFETCH(QString, fileName);
        ReportFixture f;
        const QString logName = QStringLiteral("12032025") + server;
        const QString file = f.report.WorkbookFile(logName);
        QCOMPARE(QFileInfo(file).fileName(), fileName);
        // The workbook sits directly in the data folder, whatever the server name.
        QCOMPARE(QFileInfo(file).absolutePath(), QFileInfo(f.db->DataFolder()).absoluteFilePath());
        f.report.MakeDailyReport(logName, true);
        f.report.WaitForWorkbook();
        // Making the report shows that the mended name can be created; if it cannot, the report's
        // error is printed.
        QVERIFY2(QFile::exists(file), qPrintable(f.report.LastError()));
    }

    void emptyAndUnreadableDays_data() {
        QTest::addColumn<bool>("logExists");
        QTest::addColumn<QStringList>("sheets");
        QTest::addColumn<QStringList>("firstCells"); // A1 of every sheet after Usage
        QTest::addColumn<int>("messages");
        QTest::newRow("no ended sessions")
            << true
            << QStringList{"Usage", "Extras", "Members", "BannerClicks", "Complete Log 1", "Complete Log 2"}
            << QStringList{"No Data", "Members", "No Data", "Main Log File", "No Data"} << 0;
        // A day in 2020 for which the fixture made no tables. Each sheet that reads the log says
        // so, and two of the queries raise a message.
        QTest::newRow("no log tables")
            << false
            << QStringList{"Usage", "Extras", "Members", "BannerClicks", "Complete Log 1", "Complete Log 2"}
            << QStringList{"Error Reading Data", "Members", "Error Reading Data",
                           "Error Reading Data", "Error Reading Data"}
            << 2;
    }
    void emptyAndUnreadableDays() {
        REQUIRE_READER("xlrd");
        QFETCH(bool, logExists);
        QFETCH(QStringList, sheets);
        QFETCH(QStringList, firstCells);
        QFETCH(int, messages);
        ReportFixture f;
        f.log.WriteServerEvent(ltServerStarted, QString());
        const QString name = logExists ? kLog : QStringLiteral("01012020COUNTER");
        f.report.MakeDailyReport(name, true);
        f.report.WaitForWorkbook();
        const QJsonObject book = readBack(QStringLiteral("xlrd"), f.report.WorkbookFile(name));
        QCOMPARE(SheetNames(book), sheets);
        const QStringList usage = CellLines(SheetNamed(book, QStringLiteral("Usage")));
        // Nine cells: A1, F1 and I1, then the six headings of row 3.
        QCOMPARE(usage.size(), 9); // titles only, no totals
        // F1 takes its date from the log name, even when that day has no tables.
        QVERIFY(usage.contains(logExists ? "F1=12/03/2025" : "F1=01/01/2020"));
        // Sheet i is matched with firstCells[i - 1] because that list starts after Usage.
        for (int i = 1; i < sheets.size(); ++i)
            QCOMPARE(CellLines(SheetNamed(book, sheets[i])).value(0),
                     QStringLiteral("A1=") + firstCells[i - 1]);
        // Only the sale item and banner queries say so, in an error box.
        QCOMPARE(int(f.prompter.shown.size()), messages);
        for (const auto& s : f.prompter.shown)
            QCOMPARE(s.caption, QStringLiteral("Error"));
    }

    // Usage counts sessions by code: an entry without a code is left out there (but keeps
    // its profile sheet), one without a profile name still counts under its code.
    void usageByCode() {
        REQUIRE_READER("xlrd");
        ReportFixture f;
        f.write(10, 0, ltSessionEndConsole, "PC1", 30, 1.00, "STD", "Standard",
                {{"09:30 Day 30 mins", "", 1.00}});
        f.write(11, 0, ltSessionEndClient, "PC2", 20, 0.80, QString(), "Standard",
                {{"10:40 Day 20 mins", "", 0.80}});
        f.write(12, 0, ltSessionEndClient, "PC3", 10, 0.40, "STD", QString(),
                {{"11:50 Day 10 mins", "", 0.40}});
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        const QJsonObject book = readBack(QStringLiteral("xlrd"), f.workbook());
        QCOMPARE(SheetNames(book), (QStringList{"Usage", "Standard", "Extras", "Members",
                                                "BannerClicks", "Complete Log 1", "Complete Log 2"}));
        // mid(9) skips the nine title cells. STD counts entries 1 and 3: 30 + 10 = 40 minutes and
        // 1.00 + 0.40 = 1.4. Entry 2 has no code and is not counted.
        QCOMPARE(CellLines(SheetNamed(book, QStringLiteral("Usage"))).mid(9),
                 (QStringList{"A4=STD", "B4=2", "C4=40", "D4=1.4", "E4=0", "F4=1.4",
                              "A6=Totals:", "B6=2", "C6=40", "D6=1.4", "E6=0", "F6=1.4"}));
        // The ID cells on the Standard sheet are entries 1 and 2; entry 3 has no profile name and
        // is absent.
        QCOMPARE(CellLines(SheetNamed(book, QStringLiteral("Standard")))
                     .filter(QRegularExpression("^A[0-9]+=[0-9]")),
                 (QStringList{"A4=1", "A6=2"}));
    }

    // Only a ticket session (profile name "Kiosk", user "Kiosk User", both set by the
    // system) is left out of "Usage": a charging profile whose Description is "Kiosk" keeps
    // its revenue there, and its sessions keep a profile's form on the "Kiosk" sheet.
    void profileNamedKioskKeepsItsRevenue() {
        REQUIRE_READER("xlrd");
        ReportFixture f;
        f.write(10, 0, ltSessionEndConsole, "PC1", 30, 1.00, "KSK", "Kiosk",
                {{"09:30 Day 30 mins", "", 1.00}});
        // A ticket session, marked by the profile "Kiosk" and the user "Kiosk User", and charged
        // 0.
        f.write(11, 0, ltSessionEndClient, "PC2", 45, 0, "TK123", "Kiosk", {}, "Kiosk User");
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        const QJsonObject book = readBack(QStringLiteral("xlrd"), f.workbook());
        // Only the KSK session counts: one session, 30 minutes and a revenue of 1.
        QCOMPARE(CellLines(SheetNamed(book, QStringLiteral("Usage"))).mid(9),
                 (QStringList{"A4=KSK", "B4=1", "C4=30", "D4=1", "E4=0", "F4=1",
                              "A6=Totals:", "B6=1", "C6=30", "D6=1", "E6=0", "F6=1"}));
        // mid(7) skips A1 and the six headings. The profile-style row with its time line comes
        // first, then the ticket row after an empty row. The totals are 30 + 45 = 75 minutes and 1
        // + 0 = 1.
        QCOMPARE(CellLines(SheetNamed(book, QStringLiteral("Kiosk"))).mid(7),
                 (QStringList{"A4=1", "B4=09:30", "C4=Day 30 mins", "D4=30", "E4=1", "F4=1",
                              "A6=2", "B6=11:00", "C6=Ticket Number TK123", "D6=45", "E6=0", "F6=0",
                              "D8=75", "F8=1"}));
    }

    // --- member accounts ----------------------------------------------------------------
    // Ledger rows of the report's day, per member, on "Members"; those of the day before and
    // after (at the bounds) are left out. On "Usage", below the totals, the session revenue
    // paid from balances is taken off the cash and the top-ups added to it.
    // clang-format off
    void memberDay_data() {
        QTest::addColumn<bool>("sessions");
        QTest::addColumn<QStringList>("usageRows"); // Usage's cells after the titles
        QTest::newRow("a member's session and a cash session")
            << true
            << QStringList{"A4=STD", "B4=2", "C4=90", "D4=5.5", "E4=1", "F4=6.5",
                           "A6=Totals:", "B6=2", "C6=90", "D6=5.5", "E6=1", "F6=6.5",
                           "A8=Session revenue", "F8=6.5",
                           "A9=Paid from member balances", "F9=3.5",
                           "A10=Member top-ups (cash)", "F10=15",
                           "A11=Cash taken", "F11=18"};
        // With no session rows the block moves up one row: 0 - 3.5 + 15 = 11.5.
        QTest::newRow("no sessions: the top-ups are the cash")
            << false
            << QStringList{"A7=Session revenue", "F7=0",
                           "A8=Paid from member balances", "F8=3.5",
                           "A9=Member top-ups (cash)", "F9=15",
                           "A10=Cash taken", "F10=11.5"};
    }
    // clang-format on
    void memberDay() {
        REQUIRE_READER("xlrd");
        QFETCH(bool, sessions);
        QFETCH(QStringList, usageRows);
        ReportFixture f;
        if (sessions) {
            // The member's session, charged to the balance, is logged like any other.
            f.write(11, 0, ltSessionEndClient, "PC1", 60, 3.50, "STD", "Standard",
                    {{"10:00 Day rate 60 mins", "", 2.50}, {"10:30 1 x Cola Each", "COLA", 1.00}});
            f.write(12, 0, ltSessionEndConsole, "PC2", 30, 3.00, "STD", "Standard",
                    {{"11:30 Day rate 30 mins", "", 3.00}});
        }
        // Only the member, time, kind and amount vary; the other columns are fixed.
        auto ledger = [&](const QString& member, DateTimeMs time, int kind, double amount) {
            f.sql(QStringLiteral("INSERT INTO memberledger (Member, \"Time\", Kind, Amount, "
                                 "BalanceAfter, Staff, Pc, Note) VALUES (?, ?, ?, ?, 0, 'Ann', '', '')"),
                  {member, time, kind, money(amount)});
        };
        // The midnight that starts the day is included and the next one is not, so the rows at
        // dayStart - 1 and dayStart + MsPerDay fall outside the day.
        const DateTimeMs dayStart = at(2025, 3, 12, 0, 0);
        ledger("Bob", dayStart - 1, 1, 100.00);                  // the day before
        ledger("Zoe", dayStart - 1, 2, -7.00);
        ledger("Ann", dayStart, 1, 10.00);                       // top-up at midnight
        ledger("Bob", at(2025, 3, 12, 9, 30), 1, 5.00);
        ledger("Ann", at(2025, 3, 12, 10, 0), 3, -1.50);         // correction
        ledger("Ann", at(2025, 3, 12, 11, 0), 2, -2.50);         // session charge
        ledger("Ann", at(2025, 3, 12, 11, 0), 4, -1.00);         // extras charge
        ledger("Ann", dayStart + MsPerDay, 1, 50.00);            // the day after
        ledger("Zoe", dayStart + MsPerDay, 3, 4.00);
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        QVERIFY2(f.report.LastError().isEmpty(), qPrintable(f.report.LastError()));
        const QJsonObject book = readBack(QStringLiteral("xlrd"), f.workbook());
        // Ann has a top-up of 10, a correction of -1.5 and a spend of 2.50 + 1.00 = 3.5, shown as
        // positive. Bob has only his 9:30 top-up of 5. Zoe has rows only outside the day and gets
        // no line.
        QCOMPARE(CellLines(SheetNamed(book, QStringLiteral("Members"))),
                 (QStringList{"A1=Members", "A3=Member", "B3=Top-ups", "C3=Corrections", "D3=Spend",
                              "A4=Ann", "B4=10", "C4=-1.5", "D4=3.5",
                              "A5=Bob", "B5=5", "C5=0", "D5=0",
                              "A7=Totals:", "B7=15", "C7=-1.5", "D7=3.5"}));
        QCOMPARE(CellLines(SheetNamed(book, QStringLiteral("Usage"))).mid(9), usageRows);

        // The formulas as a spreadsheet program computes them.
        if (!ProbeMissing(QStringLiteral("gnumeric")).isEmpty() || !sessions)
            return;
        const QJsonObject recalculated = readBack(QStringLiteral("gnumeric"), f.workbook());
        const QJsonObject usage = SheetNamed(recalculated, QStringLiteral("Usage"));
        QCOMPARE(usage["formulas"].toObject()["F8"].toString(), QStringLiteral("=F6"));
        QCOMPARE(usage["formulas"].toObject()["F11"].toString(), QStringLiteral("=F8-F9+F10"));
        QCOMPARE(usage["cells"].toObject()["F11"].toString().toDouble(), 18.0);
        const QJsonObject members = SheetNamed(recalculated, QStringLiteral("Members"));
        QCOMPARE(members["formulas"].toObject()["D7"].toString(), QStringLiteral("=sum(D4:D5)"));
        QCOMPARE(members["cells"].toObject()["C7"].toString().toDouble(), -1.5);
    }

    // --- profile names that are not sheet names ---------------------------------------
    void sheetNameRule_data() {
        QTest::addColumn<QStringList>("profiles");
        QTest::addColumn<QStringList>("sheets");
        QTest::newRow("valid names stay")
            << QStringList{"O'Brien's", "V.I.P."} << QStringList{"O'Brien's", "V.I.P."};
        QTest::newRow("forbidden characters") << QStringList{"Late: night", "a/b\\c?d*e[f]"}
                                              << QStringList{"Late_ night", "a_b_c_d_e_f_"};
        // The first name is cut to 31 characters. The second, at 32 characters, cuts to the same
        // name, so it gets " (2)" and is cut to 27 characters to make room: 27 + 4 = 31.
        QTest::newRow("too long, then a repeat")
            << QStringList{"Weekend students with a discount card",
                           "Weekend students with a discount"}
            << QStringList{"Weekend students with a discoun", "Weekend students with a dis (2)"};
        // A profile cannot take a fixed sheet name in any case.
        QTest::newRow("fixed sheet names are taken, any case")
            << QStringList{"Extras", "usage", "Complete Log 1"}
            << QStringList{"Extras (2)", "usage (2)", "Complete Log 1 (2)"};
        // Numbering keeps counting past names already given, so the second clash gets (3).
        QTest::newRow("the members sheet's name is taken")
            << QStringList{"Members", "MEMBERS"} << QStringList{"Members (2)", "MEMBERS (3)"};
        // Clashes are judged after mending and without regard to case, so "a_b" is the third
        // "A_B".
        QTest::newRow("same after mending")
            << QStringList{"A:B", "A/B", "a_b"} << QStringList{"A_B", "A_B (2)", "a_b (3)"};
        // Apostrophes at the ends and a character outside Windows-1252 each become "_".
        QTest::newRow("apostrophes at the ends, outside the code page")
            << QStringList{"'Quoted'", "Ωmega"} << QStringList{"_Quoted_", "_mega"};
    }
    void sheetNameRule() {
        QFETCH(QStringList, profiles);
        QFETCH(QStringList, sheets);
        const QStringList names = DailyReport::ProfileSheetNames(profiles);
        QCOMPARE(names, sheets);
        // Every name produced must also pass the writer's own check.
        for (const QString& n : names)
            QVERIFY2(BiffWriter::IsValidSheetName(n), qPrintable(n));
    }

    // A quote reaches the query as a bound value; the sheet is named by the rule and titled
    // with the profile's own name.
    void oddProfileNames_data() {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("sheet");
        QTest::newRow("quote") << "O'Brien's"
                               << "O'Brien's";
        // Only the colon is mended; the quotes stay in the sheet name.
        QTest::newRow("quote and colon") << "Ann's: late' OR '1'='1"
                                         << "Ann's_ late' OR '1'='1";
        // A lower-case "kiosk" on a charging profile gets a profile sheet of its own.
        QTest::newRow("Kiosk lookalike") << "kiosk"
                                         << "kiosk";
    }
    void oddProfileNames() {
        REQUIRE_READER("xlrd");
        QFETCH(QString, profile);
        QFETCH(QString, sheet);
        ReportFixture f;
        f.write(10, 0, ltSessionEndConsole, "PC1", 30, 1.00, "STD", "Standard",
                {{"09:30 Day 30 mins", "", 1.00}});
        f.write(11, 0, ltSessionEndConsole, "PC2", 15, 0.50, "OBR", profile,
                {{"10:45 Late 15 mins", "", 0.50}});
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        const QJsonObject book = readBack(QStringLiteral("xlrd"), f.workbook());
        QVERIFY2(SheetNames(book).contains(sheet), qPrintable(SheetNames(book).join(',')));
        // The title keeps the profile name unmended. The session is entry 2, with 15 minutes and
        // 0.5.
        QCOMPARE(CellLines(SheetNamed(book, sheet)),
                 (QStringList{"A1=" + profile + " Breakdown", "A3=ID", "B3=Time", "C3=Description",
                              "D3=Minutes", "E3=Line Total", "F3=Session Total", "A4=2", "B4=10:45",
                              "C4=Late 15 mins", "D4=15", "E4=0.5", "F4=0.5", "D6=15", "F6=0.5"}));
        // The other profile's sheet holds only its own session.
        QCOMPARE(CellLines(SheetNamed(book, QStringLiteral("Standard")))
                     .filter(QRegularExpression("^A4=")),
                 QStringList{"A4=1"});
    }

    // --- the file, the last-status table and the day switch ---------------------------
    void automaticReportEmptiesLastStatus_data() {
        QTest::addColumn<bool>("manual");
        QTest::newRow("automatic") << false;
        QTest::newRow("manual") << true;
    }
    void automaticReportEmptiesLastStatus() {
        QFETCH(bool, manual);
        ReportFixture f;
        TableRow row{{"IPAddress", "10.0.0.1"}, {"LastMins", 30},
                 {"LastCost", money(1)},    {"LastProfile", "Standard"},
                 {"LastUnlockedBy", "Ann"}, {"LastUnlockedAt", f.clock.now()}};
        // A laststatus row is in place before the report is made.
        QVERIFY(f.db->tblLastStatus.post(row));
        f.report.MakeDailyReport(kLog, manual);
        f.report.WaitForWorkbook();
        // An automatic report empties laststatus and a manual one keeps it; the workbook is made
        // either way.
        QCOMPARE(f.count("laststatus"), manual ? 1 : 0);
        QVERIFY(QFile::exists(f.workbook()));
    }

    void dayChangeReportsTheDayThatEnded() {
        REQUIRE_READER("xlrd");
        ReportFixture f;
        f.busyDay();
        // One second past midnight, so the switch ends 12 March.
        f.clock.set(at(2025, 3, 13, 0, 0, 1));
        f.log.SwitchToToday();
        // The switch does not wait for the workbook; it is made from the ended day's own
        // tables while the new day's are open.
        QVERIFY(f.report.WorkbookPending());
        // The file is not there yet, which shows the report is still to run when the switch
        // returns.
        QVERIFY(!QFile::exists(f.workbook()));
        f.report.WaitForWorkbook();
        const QJsonObject book = readBack(QStringLiteral("xlrd"), f.workbook());
        QCOMPARE(SheetNames(book).size(), 9);
        QVERIFY(CellLines(SheetNamed(book, QStringLiteral("Usage"))).contains("F7=7.9"));
        // No workbook is made for the new day.
        QVERIFY(!QFile::exists(f.report.WorkbookFile(QStringLiteral("13032025COUNTER"))));
        QCOMPARE(f.log.LogName(), QStringLiteral("13032025COUNTER"));
    }

    void laterReportOverwrites() {
        REQUIRE_READER("xlrd");
        ReportFixture f;
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        // The empty day gives six sheets; the second report on the same log replaces the file with
        // nine.
        QCOMPARE(SheetNames(readBack(QStringLiteral("xlrd"), f.workbook())).size(), 6);
        f.busyDay();
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        QCOMPARE(SheetNames(readBack(QStringLiteral("xlrd"), f.workbook())).size(), 9);
    }

    // Reports asked for while one is under way wait for their turn and come out in the
    // order asked, each with its own day.
    void reportsAskedMeanwhileRunInTurn() {
        REQUIRE_READER("xlrd");
        ReportFixture f;
        f.busyDay();
        const QString other = QStringLiteral("01012020COUNTER");
        // Each workbookDone signal carries the log name and an error text, which is empty on
        // success.
        QSignalSpy done(&f.report, &DailyReport::workbookDone);
        f.report.MakeDailyReport(kLog, true);
        f.report.MakeDailyReport(other, true);
        f.report.MakeDailyReport(kLog, true);
        // Waits up to 60 seconds for all three, with the event loop running so the queued reports
        // can finish.
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 3, 60000);
        QCOMPARE(done[0][0].toString(), kLog);
        QCOMPARE(done[1][0].toString(), other);
        QCOMPARE(done[2][0].toString(), kLog);
        for (const QList<QVariant>& d : done)
            QCOMPARE(d[1].toString(), QString());
        QVERIFY(!f.report.WorkbookPending());
        QCOMPARE(SheetNames(readBack(QStringLiteral("xlrd"), f.workbook())).size(), 9);
        // The 2020 day has no tables and gets the six-sheet workbook of an unreadable day.
        QCOMPARE(SheetNames(readBack(QStringLiteral("xlrd"), f.report.WorkbookFile(other))).size(),
                 6);
    }

    void workbookThatCannotBeWritten() {
        ReportFixture f;
        // A folder at the workbook's path makes creating the file fail.
        QVERIFY(QDir().mkpath(f.workbook())); // a folder where the file should go
        f.report.MakeDailyReport(kLog, true);
        f.report.WaitForWorkbook();
        // The writer's "cannot be created" message reaches LastError, and the folder is left in
        // place.
        QVERIFY2(f.report.LastError().contains(QStringLiteral("cannot be created")),
                 qPrintable(f.report.LastError()));
        QVERIFY(QFileInfo(f.workbook()).isDir());
    }
};

QTEST_GUILESS_MAIN(TestDailyReport)
#include "tst_reports_dailyreport.moc"
