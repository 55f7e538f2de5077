/*
 * Checks the session pricing code: per-minute rounding, the charge breakdown built by CalcCost for
 * each tariff feature, and the time-used text and flags from CalcTimeUsed. The helpers in the
 * anonymous namespace build rate rows, zones, tariffs and sessions from short literals, so each
 * data row reads as minutes, a tariff and the expected total and summary lines. calcCost runs
 * every row twice, with and without a breakdown, so the total cannot depend on the breakdown being
 * asked for. The remaining functions cover a negative profile, the three line text forms, and the
 * countdown and pause handling of CalcTimeUsed.
 */
#include "CostCalc.h"
#include "TestSupport.h"

#include <QtTest>

using namespace orbalin;

// Needed so DayTariff can be a QTest data column and be fetched with QFETCH in calcCost.
Q_DECLARE_METATYPE(orbalin::DayTariff)

namespace {

Currency money(double v) { return CurrencyFromDouble(v); }

// Only CostPerHour is set; flat rate, zones, minimum charge and blocks keep their defaults, so
// each data row turns on just the feature it tests.
DayRateRow rate(double perHour) {
    DayRateRow r;
    r.CostPerHour = money(perHour);
    return r;
}

// Zone bounds are given as "hh:mm" and stored as milliseconds since midnight, the form
// TimeZoneRow::fromTimes takes.
TimeZoneRow zone(const char* from, const char* to, double perHour) {
    const QTime a = QTime::fromString(QString::fromLatin1(from), QStringLiteral("hh:mm"));
    const QTime b = QTime::fromString(QString::fromLatin1(to), QStringLiteral("hh:mm"));
    return TimeZoneRow::fromTimes(a.msecsSinceStartOfDay(), b.msecsSinceStartOfDay(), money(perHour));
}

// ProfileExists is set here; a default DayTariff (see the "profile gone" row) has it unset.
DayTariff tariff(const DayRateRow& r, std::vector<TimeZoneRow> zones = {}) {
    DayTariff t;
    t.ProfileExists = true;
    t.Rate = r;
    t.Zones = std::move(zones);
    return t;
}

// The session's own CostPerHour of 2.00 is what CalcCost falls back to when the tariff has no rate
// row for the day.
ClientEntry session(const char* start, qint32 carriedMins = 0, double carriedCharge = 0) {
    ClientEntry c = NewClient();
    c.ProfileID = 1;
    c.SessionStart = FromQDateTime(
        QDateTime(QDate(2026, 12, 12), QTime::fromString(QString::fromLatin1(start), QStringLiteral("hh:mm"))));
    c.CarriedMinutes = carriedMins;
    c.CarriedCharge = money(carriedCharge);
    c.CostPerHour = money(2.0);
    return c;
}

} // namespace

class TestCostCalc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest calls this once before the first test function, so the expected texts below are
    // compared in the state it sets up.
    void initTestCase() { test::PinLocale(); }

    void rounding() {
        // The per-minute rate is rounded before any multiplying: 2.00 per hour gives 333 and 1.00
        // per hour gives 167.
        QCOMPARE(PerMinuteRate(money(2.0)), Currency(333));
        QCOMPARE(PerMinuteRate(money(1.0)), Currency(167));
        QCOMPARE(RunCost(30, money(2.0)), money(1.00));
        // 600 minutes times the rounded 167 gives 100200, which is 10.02 and not 10.00, so the
        // per-minute rounding shows in long runs.
        QCOMPARE(RunCost(600, money(1.0)), money(10.02));
        QCOMPARE(RunCost(2, money(0.75)), money(0.02)); // 0.025: tie to the even hundredth
        QCOMPARE(RunCost(6, money(0.75)), money(0.08)); // 0.075: tie to the even hundredth
        // 15 × 333 gives 4995, which rounds to the hundredth as 0.50.
        QCOMPARE(RunCost(15, money(2.0)), money(0.50)); // 0.4995
    }

    void calcCost_data() {
        QTest::addColumn<ClientEntry>("client");
        QTest::addColumn<int>("mins");
        QTest::addColumn<bool>("chargeLess1");
        QTest::addColumn<DayTariff>("tariff");
        QTest::addColumn<qlonglong>("total");
        QTest::addColumn<QStringList>("lines"); // summary forms

        QTest::newRow("30 mins at 2.00, one default line")
            << session("10:00") << 30 << false << tariff(rate(2.0)) << qlonglong(money(1.00))
            << QStringList{QStringLiteral("10:00 Default Rate for 30 Minutes @ £2.00 per hour = £1.00")};
        QTest::newRow("600 mins at 1.00")
            << session("08:00") << 600 << false << tariff(rate(1.0)) << qlonglong(money(10.02))
            << QStringList{QStringLiteral("08:00 Default Rate for 600 Minutes @ £1.00 per hour = £10.02")};
        QTest::newRow("2 mins at 0.75 ties down")
            << session("10:00") << 2 << false << tariff(rate(0.75)) << qlonglong(money(0.02))
            << QStringList{QStringLiteral("10:00 Default Rate for 2 Minutes @ £0.75 per hour = £0.02")};
        QTest::newRow("6 mins at 0.75 ties up")
            << session("10:00") << 6 << false << tariff(rate(0.75)) << qlonglong(money(0.08))
            << QStringList{QStringLiteral("10:00 Default Rate for 6 Minutes @ £0.75 per hour = £0.08")};
        {
            DayRateRow r = rate(2.0);
            r.Blocks = 15;
            // With Blocks of 15 the 16 minutes are rounded up to the next multiple, 30, and the
            // line shows the charged minutes rather than the used ones.
            QTest::newRow("blocks of 15, 16 mins charge 30")
                << session("10:00") << 16 << false << tariff(r) << qlonglong(money(1.00))
                << QStringList{QStringLiteral("10:00 Default Rate for 30 Minutes @ £2.00 per hour = £1.00")};
            r.Blocks = 0;
            // A Blocks value of 0 is treated as 1, so 16 minutes stay 16: 16 × 333 = 5328, shown
            // as 0.53.
            QTest::newRow("blocks of 0 count as 1")
                << session("10:00") << 16 << false << tariff(r) << qlonglong(RunCost(16, money(2.0)))
                << QStringList{QStringLiteral("10:00 Default Rate for 16 Minutes @ £2.00 per hour = £0.53")};
        }
        {
            DayRateRow r = rate(2.0);
            r.UseFlatRate = true;
            r.FlatRateCharge = money(1.0);
            r.FlatRateMins = 30;
            // The first FlatRateMins are covered by the flat charge; the rest are priced at the
            // default rate on a line stamped 30 minutes after the start.
            QTest::newRow("initial charge then default, 45 mins")
                << session("10:00") << 45 << false << tariff(r) << qlonglong(money(1.50))
                << QStringList{QStringLiteral("10:00 Initial Charge for 30 Minutes = £1.00"),
                               QStringLiteral("10:30 Default Rate for 15 Minutes @ £2.00 per hour = £0.50")};
            // Fewer minutes than FlatRateMins still cost the full flat charge, while the line
            // shows the 12 minutes actually used.
            QTest::newRow("initial charge only, 12 mins")
                << session("10:00") << 12 << false << tariff(r) << qlonglong(money(1.00))
                << QStringList{QStringLiteral("10:00 Initial Charge for 12 Minutes = £1.00")};
            // With chargeLess1 set, even zero minutes bring the initial charge.
            QTest::newRow("charge less 1 minute on, 0 mins, initial charge")
                << session("10:00") << 0 << true << tariff(r) << qlonglong(money(1.00))
                << QStringList{QStringLiteral("10:00 Initial Charge for 0 Minutes = £1.00")};
            // Carried minutes mark a session that runs on from the previous day: its carried
            // charge becomes a "Previous Day" line, no initial charge is added, and the total is
            // 5.00 + 2.00.
            QTest::newRow("second day: previous day line, no initial charge")
                << session("00:00", 300, 5.0) << 60 << false << tariff(r) << qlonglong(money(7.00))
                << QStringList{QStringLiteral("00:00 Previous Day for 300 Minutes = £5.00"),
                               QStringLiteral("00:00 Default Rate for 60 Minutes @ £2.00 per hour = £2.00")};
        }
        {
            DayRateRow r = rate(1.2);
            r.UseFlatRate = true;
            r.FlatRateCharge = money(3.0);
            r.FlatRateMins = 0;
            r.UseTimeZones = true;
            // With FlatRateMins 0 the flat 3.00 is added to the total without a line of its own,
            // and the 10 minutes are priced at the default 1.20 (0.20) even though a 6.00 zone
            // covers 10:00.
            QTest::newRow("flat start charge without minutes ignores zones")
                << session("10:00") << 10 << false
                << tariff(r, {zone("09:00", "17:00", 6.0)}) << qlonglong(money(3.20))
                << QStringList{QStringLiteral("10:00 Default Rate for 10 Minutes @ £1.20 per hour = £0.20")};
        }
        {
            DayRateRow r = rate(2.0);
            r.UseTimeZones = true;
            // A zone's end minute counts as inside the zone: 16:50 to 17:00 is 11 minutes (0.22),
            // and the default rate starts at 17:01 for the other 19 (0.63), giving 0.85.
            QTest::newRow("zone then default from 17:01")
                << session("16:50") << 30 << false << tariff(r, {zone("09:00", "17:00", 1.2)})
                << qlonglong(money(0.85))
                << QStringList{QStringLiteral("16:50 Time Zone 09:00 - 17:00 for 11 Minutes @ £1.20 per hour = £0.22"),
                               QStringLiteral("17:01 Default Rate for 19 Minutes @ £2.00 per hour = £0.63")};
            // After leaving a zone the rest of the session stays on the default rate, so the 12:00
            // zone is skipped although the session runs through it.
            QTest::newRow("gap between zones: later zone never reached")
                << session("09:30") << 240 << false
                << tariff(r, {zone("09:00", "10:00", 1.2), zone("12:00", "13:00", 0.6)})
                << qlonglong(RunCost(31, money(1.2)) + RunCost(209, money(2.0)))
                << QStringList{QStringLiteral("09:30 Time Zone 09:00 - 10:00 for 31 Minutes @ £1.20 per hour = £0.62"),
                               QStringLiteral("10:01 Default Rate for 209 Minutes @ £2.00 per hour = £6.96")};
            // The zone is chosen from the session's start time only, so a zone beginning inside
            // the session is not used.
            QTest::newRow("session starting before the zone")
                << session("08:30") << 60 << false << tariff(r, {zone("09:00", "17:00", 1.2)})
                << qlonglong(money(2.00))
                << QStringList{QStringLiteral("08:30 Default Rate for 60 Minutes @ £2.00 per hour = £2.00")};
            // A zone end of 00:00 is taken as the end of the day rather than its start.
            QTest::newRow("zone to 00:00 runs to the end of the day")
                << session("23:50") << 10 << false << tariff(r, {zone("18:00", "00:00", 0.6)})
                << qlonglong(money(0.10))
                << QStringList{QStringLiteral("23:50 Time Zone 18:00 - 00:00 for 10 Minutes @ £0.60 per hour = £0.10")};
            // 16:59 and 17:00 fall in the first zone (2 minutes), and the next zone's line starts
            // at 17:01 for the last minute.
            QTest::newRow("chained zones: the next takes over one minute after")
                << session("16:59") << 3 << false
                << tariff(r, {zone("09:00", "17:00", 1.2), zone("17:00", "23:00", 0.6)})
                << qlonglong(RunCost(2, money(1.2)) + RunCost(1, money(0.6)))
                << QStringList{QStringLiteral("16:59 Time Zone 09:00 - 17:00 for 2 Minutes @ £1.20 per hour = £0.04"),
                               QStringLiteral("17:01 Time Zone 17:00 - 23:00 for 1 Minutes @ £0.60 per hour = £0.01")};
        }
        {
            DayRateRow r = rate(2.0);
            r.UseMinCharge = true;
            r.MinCharge = money(1.0);
            // 10 × 333 gives 0.33, so a line stamped at the end of the usage, 17:21, adds the 0.67
            // that brings the total up to MinCharge.
            QTest::newRow("minimum charge tops up")
                << session("17:11") << 10 << false << tariff(r) << qlonglong(money(1.00))
                << QStringList{QStringLiteral("17:11 Default Rate for 10 Minutes @ £2.00 per hour = £0.33"),
                               QStringLiteral("17:21 Minimum Charge = £0.67")};
            // A zero total gets no minimum-charge top-up and no lines at all.
            QTest::newRow("no minimum for a zero total")
                << session("17:11") << 0 << true << tariff(r) << 0LL << QStringList{};
        }
        // Zero minutes without chargeLess1 cost nothing, even with a plain rate row.
        QTest::newRow("under a minute, not charged")
            << session("10:00", 0, 0) << 0 << false << tariff(rate(2.0)) << 0LL << QStringList{};
        QTest::newRow("charge less 1 minute on, 0 mins, nothing to charge")
            << session("10:00") << 0 << true << tariff(rate(2.0)) << 0LL << QStringList{};
        {
            DayTariff noRow;
            noRow.ProfileExists = true;
            // ProfileExists is set but Rate is empty, so pricing falls back to the session's
            // CostPerHour.
            QTest::newRow("no rate row for the day: the session's own hourly rate")
                << session("10:00") << 30 << false << noRow << qlonglong(money(1.00))
                << QStringList{QStringLiteral("10:00 Default Rate for 30 Minutes @ £2.00 per hour = £1.00")};
            DayTariff gone;
            // A default DayTariff means the profile no longer exists: only the carried charge is
            // returned and no breakdown lines are made.
            QTest::newRow("profile gone: carried charge only")
                << session("10:00", 0, 0.5) << 30 << false << gone << qlonglong(money(0.50))
                << QStringList{};
        }
    }
    void calcCost() {
        QFETCH(ClientEntry, client);
        QFETCH(int, mins);
        QFETCH(bool, chargeLess1);
        QFETCH(DayTariff, tariff);
        QFETCH(qlonglong, total);
        QFETCH(QStringList, lines);
        ChargeBreakdown b;
        // The breakdown is passed by pointer and filled alongside the returned total.
        QCOMPARE(CalcCost(client, mins, chargeLess1, &tariff, &b), Currency(total));
        QStringList got;
        for (const auto& l : b)
            got << l.SummaryForm();
        QCOMPARE(got, lines);
        // the total is the same without a breakdown
        QCOMPARE(CalcCost(client, mins, chargeLess1, &tariff, nullptr), Currency(total));
    }

    // A breakdown left over from an earlier call must be emptied when the profile ID is negative,
    // not just left untouched.
    void negativeProfileClearsBreakdown() {
        ClientEntry c = session("10:00");
        DayTariff t = tariff(rate(2.0));
        ChargeBreakdown b;
        CalcCost(c, 30, false, &t, &b);
        QCOMPARE(b.size(), size_t(1));
        c.ProfileID = -3;
        QCOMPARE(CalcCost(c, 30, false, &t, &b), Currency(0));
        QVERIFY(b.empty());
    }

    void logAndSummaryForms() {
        // The leading digit of the description selects the text form and is not printed; the zone
        // form ends with "per hour " including the trailing space.
        BreakdownLine zoneLine{QStringLiteral("16:50"), QStringLiteral("1Time Zone 09:00 - 17:00"), 11,
                               money(1.2), money(0.22)};
        QCOMPARE(zoneLine.LogForm(),
                 QStringLiteral("16:50 Time Zone 09:00 - 17:00 for 11 Minutes @ £1.20 per hour "));
        BreakdownLine initial{QStringLiteral("10:00"), QStringLiteral("2Initial Charge"), 30, money(1),
                              money(1)};
        // The initial-charge form gives the minutes but no hourly rate.
        QCOMPARE(initial.LogForm(), QStringLiteral("10:00 Initial Charge for 30 Minutes"));
        BreakdownLine minimum{QStringLiteral("17:21"), QStringLiteral("3Minimum Charge"), 0, money(1),
                              money(0.67)};
        QCOMPARE(minimum.LogForm(), QStringLiteral("17:21 Minimum Charge"));
        // The summary form adds " = £" and the line's amount to the log form.
        QCOMPARE(minimum.SummaryForm(), QStringLiteral("17:21 Minimum Charge = £0.67"));
    }

    void timeUsed() {
        DayTariff t = tariff(rate(2.0));
        ClientEntry c = session("10:00");
        c.MinutesAllowed = 60;
        c.DisplayTime = 5;
        c.AutoClose = true;
        // 55.5 minutes of a 60-minute allowance: the text shows the 5 whole minutes left, the
        // warning is due because that is within DisplayTime, and CurrentCharge counts only the 55
        // whole minutes.
        TimeUsed u = CalcTimeUsed(c, c.SessionStart + 55 * MsPerMinute + 30'000, false, &t);
        QCOMPARE(u.Text, QStringLiteral("5 mins left."));
        QVERIFY(c.WarningDue);
        QCOMPARE(c.DisplayTime, 5);
        QCOMPARE(c.CurrentCharge, RunCost(55, money(2.0)));
        QVERIFY(!c.EndDue);
        // At exactly the allowance, with AutoClose set, CalcTimeUsed raises EndDue on the entry it
        // was given.
        u = CalcTimeUsed(c, c.SessionStart + 60 * MsPerMinute, false, &t);
        QVERIFY(c.EndDue);

        ClientEntry open = session("10:00");
        open.MinutesAllowed = 60;
        open.AutoClose = false;
        // Without AutoClose, going past the allowance sets MinutesAllowed to 0 and the text turns
        // into time used, split into hours and minutes.
        u = CalcTimeUsed(open, open.SessionStart + 61 * MsPerMinute, false, &t);
        QCOMPARE(open.MinutesAllowed, 0);
        QCOMPARE(u.Text, QStringLiteral("1h 1m used."));
        QCOMPARE(u.Hours, 1);
        QCOMPARE(u.Mins, 1);

        // paused time is not counted
        ClientEntry paused = session("10:00");
        // 40 minutes elapsed less 10 paused gives the 30 minutes reported.
        paused.PausedTotal = 10 * MsPerMinute;
        u = CalcTimeUsed(paused, paused.SessionStart + 40 * MsPerMinute, false, &t);
        QCOMPARE(u.Text, QStringLiteral("30 mins used."));
    }
};

QTEST_GUILESS_MAIN(TestCostCalc)
#include "tst_costcalc.moc"
