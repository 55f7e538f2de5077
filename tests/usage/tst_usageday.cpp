// The day of an activity report in numbers: PCs in use per quarter hour and money per hour.
#include "UsageDay.h"
#include "UsageFixture.h"

#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
UsageLogRow ended(int id, const QString& ip, qint64 endMs, int minutes, Currency cost) {
    UsageLogRow r;
    r.ID = id;
    r.ClientIP = ip;
    r.Type = 7;
    r.TimeMs = endMs;
    r.LogValue1 = minutes;
    r.LogValue2 = cost;
    return r;
}
qint64 at(int h, int m, int s = 0) { return QTime(h, m, s).msecsSinceStartOfDay(); }
int quarter(int h, int m) { return h * 4 + m / 15; }
} // namespace

class TestUsageDay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    // The café's morning read through the real query: each session counted once however many
    // breakdown lines it has, overlapping PCs counted together, a PC counted once per quarter.
    void morningFromTheLog() {
        UsageFixture f;
        f.cafeMorning();
        const UsageDay day = BuildUsageDay(ReadUsage(*f.db, f.logName, std::nullopt));
        const QList<std::pair<int, int>> expected = {
            {quarter(8, 45), 1},  // PC 03 from 08:55
            {quarter(9, 0), 2},   // PC 01 from 09:00:30
            {quarter(10, 0), 3},  // PC 01 until 10:00:30, PC 02 from 10:06, PC 03
            {quarter(10, 30), 2}, // PC 02 until 10:36, PC 03 until 10:40
            {quarter(10, 45), 0},
            {quarter(11, 0), 1},  // PC 01 again
            {quarter(11, 30), 1}, // ... until 11:30:05
            {quarter(11, 45), 0},
            {quarter(8, 30), 0},
        };
        for (const auto& [q, pcs] : expected)
            QCOMPARE(day.PcsInUse[size_t(q)], pcs);
        QCOMPARE(day.maxPcsInUse(), 3);
        QCOMPARE(day.Revenue[10], Currency(3'5000)); // £1.50 + £0 + £2.00, not once per line
        QCOMPARE(day.Revenue[11], Currency(1'1000));
        QCOMPARE(day.Revenue[9], Currency(0));
        QCOMPARE(day.FirstHour, 8);
        QCOMPARE(day.LastHour, 11);
    }

    // Values the log may hold that must stay inside the day.
    void boundsOfTheDay_data() {
        QTest::addColumn<qint64>("endMs");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("firstQuarter");
        QTest::addColumn<int>("lastQuarter");
        QTest::addColumn<int>("hour");
        QTest::newRow("started before midnight") << at(0, 20) << 45 << 0 << 1 << 0;
        QTest::newRow("no minutes") << at(14, 7) << 0 << quarter(14, 0) << quarter(14, 0) << 14;
        QTest::newRow("ends on a quarter") << at(14, 30) << 30 << quarter(14, 0)
                                           << quarter(14, 15) << 14;
        QTest::newRow("negative minutes") << at(9, 0) << -50 << quarter(9, 0) << quarter(9, 0) << 9;
        QTest::newRow("huge minutes") << at(1, 0) << 2'000'000'000 << 0 << quarter(0, 45) << 1;
        QTest::newRow("time past the day") << MsPerDay * 3 << 10 << quarter(23, 45)
                                           << quarter(23, 45) << 23;
        QTest::newRow("negative time") << qint64(-5000) << 10 << 0 << 0 << 0;
    }
    void boundsOfTheDay() {
        QFETCH(qint64, endMs);
        QFETCH(int, minutes);
        QFETCH(int, firstQuarter);
        QFETCH(int, lastQuarter);
        QFETCH(int, hour);
        const UsageDay day = BuildUsageDay({ended(1, "10.0.0.11", endMs, minutes, 2'5000)});
        for (int q = 0; q < UsageDay::Quarters; ++q)
            QCOMPARE(day.PcsInUse[size_t(q)], q >= firstQuarter && q <= lastQuarter ? 1 : 0);
        QCOMPARE(day.Revenue[size_t(hour)], Currency(2'5000));
        QCOMPARE(day.LastHour, hour);
    }

    void emptyDay() {
        const UsageDay day = BuildUsageDay({});
        QCOMPARE(day.maxPcsInUse(), 0);
        QCOMPARE(day.maxRevenue(), Currency(0));
        QCOMPARE(day.FirstHour, -1);
    }
};

QTEST_MAIN(TestUsageDay)
#include "tst_usageday.moc"
