// The sessions' use of the real data store: tariffs, the extras offer, orders billed at the
// end, last status, and a whole session end landing in the day's log.
#include "StoreFixture.h"
#include "ActivityLog.h"
#include "SessionData.h"

#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Each fixture opens the tables and the log, sets the store to Wednesday, gives profile 2 names
// with quotes in them, and gives profile 1 a Wednesday rate with NULL flat charge and Blocks, plus
// two zones inserted out of start order.
struct DataFixture : StoreFixture {
    ActivityLog log{*db};
    SessionData data{*db, log};
    DataFixture() {
        db->OpenTables();
        log.OpenAtStartup();
        db->ChangeDay(3); // a Wednesday
        sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (1, 'STD', 'Standard')"));
        sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (2, 'S''T', 'Student''s')"));
        sql(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, UseFlatRate, UseTimeZones, "
                           "FlatRateCharge, FlatRateMins, UseMinCharge, MinCharge, Blocks) "
                           "VALUES (1, 3, 20000, 0, 1, NULL, NULL, 0, NULL, NULL)"));
        sql(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, HourlyRate) "
                           "VALUES (1, 3, ?, ?, 12000)"),
            {QTime(17, 0).msecsSinceStartOfDay(), QTime(0, 0).msecsSinceStartOfDay()});
        sql(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, HourlyRate) "
                           "VALUES (1, 3, ?, ?, 6000)"),
            {QTime(9, 0).msecsSinceStartOfDay(), QTime(10, 0).msecsSinceStartOfDay()});
    }
};
} // namespace

class TestSessionData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tariffIsLoadedOnceAndInOrder() {
        DataFixture f;
        // Tariff returns a pointer into data kept by SessionData, which is null for an unknown
        // profile.
        const DayTariff* t = f.data.Tariff(1);
        QVERIFY(t && t->Rate);
        QCOMPARE(t->Rate->CostPerHour, Currency(20000));
        QVERIFY(!t->Rate->FlatRateCharge);
        // Blocks is NULL in the row and reads as 1.
        QCOMPARE(t->Rate->Blocks, 1); // empty blocks count as 1
        QCOMPARE(t->Zones.size(), size_t(2));
        // Zones come back sorted by start time, although the 17:00 zone was inserted first.
        QCOMPARE(t->Zones[0].StartText, QStringLiteral("09:00"));
        // The 00:00 end is held as minute 1440, the end of the day, while its text stays "00:00".
        QCOMPARE(t->Zones[1].EndMinute, 1440);
        QCOMPARE(t->Zones[1].EndText, QStringLiteral("00:00"));
        // reused until invalidated: a change is not seen before
        f.sql(QStringLiteral("UPDATE rates SET CostPerHour = 30000"));
        // The store change is not seen until Invalidate, because the loaded tariff is reused.
        QCOMPARE(f.data.Tariff(1)->Rate->CostPerHour, Currency(20000));
        f.data.Invalidate();
        QCOMPARE(f.data.Tariff(1)->Rate->CostPerHour, Currency(30000));
        // another day has no row; a missing profile has no tariff
        f.db->ChangeDay(4);
        // After the store moves to day 4 the profile still has a tariff, but with no rate row.
        QVERIFY(f.data.Tariff(1) && !f.data.Tariff(1)->Rate);
        QVERIFY(!f.data.Tariff(99));
    }

    // Billed at a session's end: its own orders and those of no session (taken at the
    // counter while the PC had none); an order of another session is dropped unbilled, and
    // the PC keeps no order either way.
    void ordersBilledOnlyToTheirSession_data() {
        // A null QVariant is bound as SQL NULL, an order taken with no session.
        QTest::addColumn<QVariant>("orderSession"); // null: no session
        QTest::addColumn<int>("billed");
        QTest::newRow("the ending session's") << QVariant(qint64(5000)) << 1;
        QTest::newRow("no session") << QVariant() << 1;
        QTest::newRow("an earlier session's") << QVariant(qint64(4000)) << 0;
    }
    void ordersBilledOnlyToTheirSession() {
        QFETCH(QVariant, orderSession);
        QFETCH(int, billed);
        DataFixture f;
        f.sql(QStringLiteral("INSERT INTO orders (IPAddress, ExtraID, \"When\", ShortCode, Description, "
                             "PriceEach, Quantity, Delivered, SessionID) VALUES "
                             "('10.0.0.1', 1, 6000, 'COF', 'Coffee', 15000, 2, 1, ?)"),
              {orderSession});
        // The order row is removed whether or not it was billed.
        QCOMPARE(int(f.data.TakeOrders(QStringLiteral("10.0.0.1"), 5000).size()), billed);
        QCOMPARE(f.count(QStringLiteral("orders")), 0);
    }

    void extrasOfferUsesProfilePrices() {
        DataFixture f;
        f.sql(QStringLiteral("INSERT INTO extras (ID, SortOrder, ShortCode, Description, OrderRemote, DefaultPrice) "
                             "VALUES (1, 2, 'COF', 'Coffee', 1, 15000), (2, 1, 'TEA', 'Tea', 1, 10000), "
                             "(3, 0, 'PRT', 'Print', 0, 1000)"));
        f.sql(QStringLiteral("INSERT INTO extraprices (ExtraID, CustomerID, CustomerPrice) VALUES (1, 2, 12000)"));
        // Only extras with OrderRemote set are offered, in SortOrder order, so Tea comes before
        // Coffee.
        auto offer = f.data.ExtrasOffer(2);
        QCOMPARE(offer.size(), size_t(2));
        QCOMPARE(offer[0].Description, QStringLiteral("Tea"));
        // Profile 2's own price, 12000, replaces Coffee's default price.
        QCOMPARE(offer[1].Price, Currency(12000));
        // Profile 1 has no own price, so Coffee's 15000 default is used.
        QCOMPARE(f.data.ExtrasOffer(1)[1].Price, Currency(15000));
    }

    void ordersAreTakenAndLastStatusKeptPerPc() {
        DataFixture f;
        f.sql(QStringLiteral("INSERT INTO orders (IPAddress, ExtraID, \"When\", ShortCode, Description, "
                             "PriceEach, Quantity, Delivered) VALUES "
                             "('10.0.0.1', 1, 5, 'COF', 'Coffee', 15000, 2, 1), "
                             "('10.0.0.1'' OR ''1''=''1', 1, 5, 'COF', 'Coffee', 15000, 1, 1), "
                             "('10.0.0.2', 1, 6, 'COF', 'Coffee', 15000, 1, 0)"));
        // The address is matched exactly: the row whose address contains quote text is not taken,
        // nor is the other PC's.
        auto taken = f.data.TakeOrders(QStringLiteral("10.0.0.1"), 0);
        QCOMPARE(taken.size(), size_t(1));
        QCOMPARE(taken[0].Quantity, 2);
        QVERIFY(taken[0].Delivered);
        // Only the taken order is removed; the other two stay.
        QCOMPARE(f.count(QStringLiteral("orders")), 2);
        f.data.WriteLastStatus({QStringLiteral("10.0.0.1"), 30, 10000, QStringLiteral("Standard"),
                                QStringLiteral("Ann"), 77});
        f.data.WriteLastStatus({QStringLiteral("10.0.0.1"), 45, 15000, QStringLiteral("Standard"),
                                QStringLiteral("Bob"), 78});
        // Last status keeps one row per PC, and the later write replaces the earlier.
        QCOMPARE(f.count(QStringLiteral("laststatus")), 1);
        QCOMPARE(f.scalar(QStringLiteral("SELECT LastUnlockedBy FROM laststatus")).toString(),
                 QStringLiteral("Bob"));
    }

    void logValueReplacedOnTheLastEntry_data() {
        QTest::addColumn<bool>("openedByTheConsole");
        QTest::newRow("log opened at start-up") << false;
        QTest::newRow("log opened through the console's day switch") << true;
    }
    void logValueReplacedOnTheLastEntry() {
        QFETCH(bool, openedByTheConsole);
        DataFixture f;
        if (openedByTheConsole) {
            QString current = QStringLiteral("01012025");
            // Opening through the console's path switches from one day's log to another before the
            // entry is written.
            f.log.OpenDayLog(current, LogDateStem(QDate(2025, 3, 13)));
        }
        f.log.WriteLog(7, QStringLiteral("10.0.0.1"), QStringLiteral("PC1"), QStringLiteral("Ann"), 30,
                       10000, QStringLiteral("STD"), QStringLiteral("Standard"));
        f.log.WriteBreakdown(1, QStringLiteral("10:00 Default Rate"), QString(), 10000);
        // The session entry and a breakdown line are written first; the expected result is 40000
        // in LogValue2 whichever way the log was opened.
        f.data.ReplaceLastLogValue2(40000);
        // The log's table name comes from LogName, so it is quoted as an identifier before use in
        // SQL.
        QCOMPARE(f.scalar(QStringLiteral("SELECT LogValue2 FROM %1").arg(QuoteIdent(f.log.LogName()))).toLongLong(),
                 qlonglong(40000));
    }
};

QTEST_GUILESS_MAIN(TestSessionData)
#include "tst_sessiondata.moc"
