// What a member's balance buys from the start of a session: the largest whole number of
// minutes whose charge, as the session's end prices it, the balance covers.
#include "MemberPricing.h"

#include <QtTest>

using namespace orbalin;

namespace {
constexpr Currency kPound = CurrencyScale;
constexpr Currency kPenny = CurrencyScale / 100;

// Saturday 12 Dec 2026 at hh:mm.
DateTimeMs at(int h, int m) { return FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(h, m))); }

struct Zone {
    int startMinute, endMinute; // "hh:mm" each, end included; 0 = end of day
    Currency hourly;
};
} // namespace
Q_DECLARE_METATYPE(std::vector<Zone>)

class tst_MemberPricing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void minutesBought_data();
    void minutesBought();
    void noProfileOrNoBalanceBuysNothing();
    void secondDayPartIgnoresWhatWasCarried();
};

void tst_MemberPricing::minutesBought_data() {
    QTest::addColumn<Currency>("balance");
    QTest::addColumn<Currency>("hourly");
    QTest::addColumn<int>("startHour");
    QTest::addColumn<int>("startMinute");
    QTest::addColumn<Currency>("flat");     // 0: no flat rate
    QTest::addColumn<int>("flatMinutes");
    QTest::addColumn<Currency>("minimum");  // 0: no minimum charge
    QTest::addColumn<int>("blocks");
    QTest::addColumn<std::vector<Zone>>("zones");
    QTest::addColumn<int>("minutes");

    const std::vector<Zone> none;
    // £1.20 an hour is 2p a minute.
    QTest::newRow("hourly rate") << kPound << 12000LL << 10 << 0 << 0LL << 0 << 0LL << 1 << none << 50;
    QTest::newRow("a penny short of a minute") << kPenny << 12000LL << 10 << 0 << 0LL << 0 << 0LL << 1
                                               << none << 0;
    QTest::newRow("exactly two minutes") << 4 * kPenny << 12000LL << 10 << 0 << 0LL << 0 << 0LL << 1
                                         << none << 2;
    // £1 for the first 30 minutes, then 2p a minute: £2 buys 30 + 50.
    QTest::newRow("flat rate then hourly") << 2 * kPound << 12000LL << 10 << 0 << kPound << 30 << 0LL
                                           << 1 << none << 80;
    QTest::newRow("flat rate above the balance") << 99 * kPenny << 12000LL << 10 << 0 << kPound << 30
                                                 << 0LL << 1 << none << 0;
    // A minimum of £1: 50p buys nothing, £1.50 buys 75 minutes.
    QTest::newRow("minimum charge above the balance") << 50 * kPenny << 12000LL << 10 << 0 << 0LL << 0
                                                      << kPound << 1 << none << 0;
    QTest::newRow("minimum charge covered") << 150 * kPenny << 12000LL << 10 << 0 << 0LL << 0 << kPound
                                            << 1 << none << 75;
    // Blocks of 15 minutes: 46 minutes cost four blocks (£1.20), 45 cost £0.90.
    QTest::newRow("blocks") << kPound << 12000LL << 10 << 0 << 0LL << 0 << 0LL << 15 << none << 45;
    // 09:00-10:00 at £6 (10p a minute, 61 minutes with both ends), from 09:30 31 minutes of
    // it (£3.10), then 45 minutes at 2p.
    QTest::newRow("time zone then default rate")
        << 4 * kPound << 12000LL << 9 << 30 << 0LL << 0 << 0LL << 1
        << std::vector<Zone>{{9 * 60, 10 * 60, 60000}} << 76;
    // 17:00-17:59 at £1.20, 18:00-24:00 at £6: from 17:30 the balance runs out four minutes
    // into the dearer zone (30 minutes for 60p, then 10p a minute).
    QTest::newRow("balance runs out across a zone change")
        << kPound << 12000LL << 17 << 30 << 0LL << 0 << 0LL << 1
        << std::vector<Zone>{{17 * 60, 17 * 60 + 59, 12000}, {18 * 60, 0, 60000}} << 34;
    QTest::newRow("a day at most") << 1000 * kPound << 12000LL << 10 << 0 << 0LL << 0 << 0LL << 1
                                   << none << int(kMaxMemberMinutes);
}

void tst_MemberPricing::minutesBought() {
    QFETCH(Currency, balance);
    QFETCH(Currency, hourly);
    QFETCH(int, startHour);
    QFETCH(int, startMinute);
    QFETCH(Currency, flat);
    QFETCH(int, flatMinutes);
    QFETCH(Currency, minimum);
    QFETCH(int, blocks);
    QFETCH(std::vector<Zone>, zones);
    QFETCH(int, minutes);

    DayTariff t;
    t.ProfileExists = true;
    DayRateRow r;
    r.CostPerHour = hourly;
    r.UseFlatRate = flat > 0;
    if (flat > 0)
        r.FlatRateCharge = flat;
    r.FlatRateMins = flatMinutes;
    r.UseMinCharge = minimum > 0;
    r.MinCharge = minimum;
    r.Blocks = blocks;
    r.UseTimeZones = !zones.empty();
    t.Rate = r;
    for (const Zone& z : zones)
        t.Zones.push_back(TimeZoneRow::fromTimes(z.startMinute * 60000, z.endMinute * 60000, z.hourly));

    const DateTimeMs start = at(startHour, startMinute);
    const qint32 bought = MinutesBalanceBuys(balance, 7, hourly, &t, start, false);
    QCOMPARE(bought, minutes);

    // What the end charges for those minutes fits the balance, one minute more does not.
    ClientEntry c = NewClient();
    c.ProfileID = 7;
    c.CostPerHour = hourly;
    c.SessionStart = start;
    if (bought > 0)
        QVERIFY(CalcCost(c, bought, false, &t) <= balance);
    if (bought < kMaxMemberMinutes)
        QVERIFY(CalcCost(c, bought + 1, false, &t) > balance);
}

void tst_MemberPricing::noProfileOrNoBalanceBuysNothing() {
    DayTariff t;
    t.ProfileExists = true;
    t.Rate = DayRateRow{};
    t.Rate->CostPerHour = 12000;
    QCOMPARE(MinutesBalanceBuys(0, 7, 12000, &t, at(10, 0), false), 0);
    QCOMPARE(MinutesBalanceBuys(-kPound, 7, 12000, &t, at(10, 0), false), 0);
    // A code or ticket session (no charging profile) is never priced from a balance.
    QCOMPARE(MinutesBalanceBuys(kPound, 0, 12000, &t, at(10, 0), false), 0);
}

void tst_MemberPricing::secondDayPartIgnoresWhatWasCarried() {
    // After midnight: 90 minutes carried (£1.80 owed, counted by the caller), no flat
    // charge again; what is left (£1) buys 50 more minutes.
    DayTariff t;
    t.ProfileExists = true;
    DayRateRow r;
    r.CostPerHour = 12000;
    r.UseFlatRate = true;
    r.FlatRateCharge = kPound;
    r.FlatRateMins = 30;
    t.Rate = r;
    ClientEntry c = NewClient();
    c.ProfileID = 7;
    c.CostPerHour = 12000;
    c.SessionStart = FromDate(QDate(2026, 12, 13));
    c.CarriedMinutes = 90;
    c.CarriedCharge = 180 * kPenny;
    QCOMPARE(MinutesBalanceBuys(kPound, c, &t, false), 50);
}

QTEST_GUILESS_MAIN(tst_MemberPricing)
#include "tst_memberpricing.moc"
