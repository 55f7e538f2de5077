/*
 * Prices a client's session and formats its breakdown. CalcTimeUsed turns elapsed time into whole
 * minutes, updates the client's prepaid-time state and calls CalcCost. CalcCost walks the minutes
 * from the session's start minute through an initial charge, block rounding, matching zones and
 * the default rate, then a minimum charge. Each priced run goes through RunCost, and each step may
 * add a BreakdownLine whose label's leading digit picks its text form.
 */
#include "CostCalc.h"

namespace orbalin {

namespace {
// Not wrapped at midnight: 1500 gives "25:00".
QString minuteText(int minute) {
    return QString::asprintf("%.2d:%.2d", minute / 60, minute % 60);
}
} // namespace

// The texts are made before the end is mapped, so an end of 00:00 gets EndMinute 1440 but keeps
// EndText "00:00".
TimeZoneRow TimeZoneRow::fromTimes(int startMsOfDay, int endMsOfDay, Currency hourlyRate) {
    TimeZoneRow z;
    z.StartMinute = startMsOfDay / 60000;
    z.EndMinute = endMsOfDay / 60000;
    z.StartText = minuteText(z.StartMinute);
    z.EndText = minuteText(z.EndMinute);
    if (z.EndMinute == 0)
        z.EndMinute = 1440;
    z.HourlyRate = hourlyRate;
    return z;
}

Currency PerMinuteRate(Currency hourly) { return DivRoundHalfEven(hourly, 60); }

// Example with four stored decimals: hourly 10000 gives a per-minute 167 (166.67 rounded); 7
// minutes make 1169, divided by 100 and rounded to 12, times 100 is 1200, that is 0.12.
Currency RunCost(qint32 minutes, Currency hourly) {
    return DivRoundHalfEven(Currency(minutes) * PerMinuteRate(hourly), 100) * 100;
}

QString BreakdownLine::LogForm(const CurrencyFormat& fmt) const {
    switch (kind()) {
    case 1:
        return QStringLiteral("%1 %2 for %3 Minutes @ %4 per hour ")
            .arg(Start, labelText()).arg(Mins).arg(CurrencyText(Rate, fmt));
    case 2:
        return QStringLiteral("%1 %2 for %3 Minutes").arg(Start, labelText()).arg(Mins);
    default:
        return QStringLiteral("%1 %2").arg(Start, labelText());
    }
}

QString BreakdownLine::SummaryForm(const CurrencyFormat& fmt) const {
    switch (kind()) {
    case 1:
        return QStringLiteral("%1 %2 for %3 Minutes @ %4 per hour = %5")
            .arg(Start, labelText())
            .arg(Mins)
            .arg(CurrencyText(Rate, fmt), CurrencyText(Cost, fmt));
    case 2:
        return QStringLiteral("%1 %2 for %3 Minutes = %4")
            .arg(Start, labelText())
            .arg(Mins)
            .arg(CurrencyText(Cost, fmt));
    default:
        return QStringLiteral("%1 %2 = %3").arg(Start, labelText(), CurrencyText(Cost, fmt));
    }
}

Currency CalcCost(const ClientEntry& c, qint32 mins, bool chargeLess1Minute,
                  const DayTariff* tariff, ChargeBreakdown* breakdown,
                  const std::function<void(const QString&)>& debug) {
    // A negative profile prices nothing, not even the carried charge.
    if (c.ProfileID < 0) {
        if (breakdown)
            breakdown->clear();
        return 0;
    }
    if (breakdown)
        breakdown->clear();
    auto add = [&](int minute, const QString& label, qint32 m, Currency rate, Currency cost) {
        if (breakdown)
            breakdown->push_back({minuteText(minute), label, m, rate, cost});
    };

    // Under one minute is free unless short sessions are charged or minutes were carried.
    const int threshold = (chargeLess1Minute || c.CarriedMinutes >= 1) ? 0 : 1;
    const QTime start = ToQDateTime(c.SessionStart).time();
    int current = start.hour() * 60 + start.minute();
    qint32 remaining = mins;
    Currency total = c.CarriedCharge;

    if (c.CarriedMinutes >= 1)
        add(0, QStringLiteral("2Previous Day"), c.CarriedMinutes, 0, c.CarriedCharge);

    // Without a nonzero profile, a tariff and an existing profile, the total stays the carried
    // charge.
    const bool priced = c.ProfileID != 0 && mins >= threshold && tariff && tariff->ProfileExists;
    // No rate row for the day: the client's own hourly rate, with no blocks, zones or minimum.
    if (priced && !tariff->Rate) {
        if (remaining > 0) {
            const Currency cost = RunCost(remaining, c.CostPerHour);
            add(current, QStringLiteral("1Default Rate"), remaining, c.CostPerHour, cost);
            total += cost;
        }
    } else if (priced) {
        const DayRateRow& rate = *tariff->Rate;
        bool useZones = rate.UseTimeZones;
        // The initial charge applies only when nothing was carried, and its minutes are taken off
        // before block rounding.
        if (c.CarriedMinutes == 0 && rate.FlatRateCharge && rate.UseFlatRate) {
            const Currency flat = *rate.FlatRateCharge;
            total += flat;
            if (rate.FlatRateMins == 0) {
                useZones = false; // a plain start charge: no line, and no zones this time
            } else {
                const qint32 n = qMin(remaining, rate.FlatRateMins);
                add(current, QStringLiteral("2Initial Charge"), n, flat, flat);
                current += n;
                remaining -= n;
            }
        }
        // Rounds up to whole blocks: 7 minutes with blocks 5 become 10.
        const qint32 blocks = rate.Blocks > 0 ? rate.Blocks : 1;
        if (remaining > 0 && remaining % blocks != 0)
            remaining += blocks - remaining % blocks;
        if (remaining > 0 && useZones) {
            for (const TimeZoneRow& z : tariff->Zones) {
                if (remaining <= 0)
                    break;
                // A zone is used only while the current minute lies within it, ends included;
                // zones are visited once, in order.
                if (z.StartMinute > current || current > z.EndMinute)
                    continue;
                // Example: at minute 600 in a zone 540–719 with 150 minutes left, the run is 120,
                // leaving 30 from minute 720.
                const qint32 run = qMin(z.EndMinute - current + 1, remaining);
                const Currency cost = RunCost(run, z.HourlyRate);
                add(current,
                    QStringLiteral("1Time Zone %1 - %2").arg(z.StartText, z.EndText), run,
                    z.HourlyRate, cost);
                total += cost;
                current += run;
                remaining -= run;
            }
        }
        // The rest, including minutes past 1440 since current is never wrapped, goes at the
        // default rate.
        if (remaining > 0) {
            const Currency cost = RunCost(remaining, rate.CostPerHour);
            add(current, QStringLiteral("1Default Rate"), remaining, rate.CostPerHour, cost);
            total += cost;
            current += remaining;
        }
        // Tops up a positive total, carried charge included, with a 0-minute line costing the
        // difference.
        if (rate.UseMinCharge && total < rate.MinCharge && total > 0) {
            add(current, QStringLiteral("3Minimum Charge"), 0, rate.MinCharge,
                rate.MinCharge - total);
            total = rate.MinCharge;
        }
    }
    if (debug)
        debug(QStringLiteral("Calculating Cost ") + CurrencyText(total));
    return total;
}

TimeUsed CalcTimeUsed(ClientEntry& c, DateTimeMs now, bool chargeLess1Minute,
                      const DayTariff* tariff, const std::function<void(const QString&)>& debug) {
    // A clock set back before the start counts no minutes and no charge, never negative ones.
    const qint32 whole = qint32(qMax<qint64>(0, SpanMinutes(now - c.SessionStart - c.PausedTotal)));
    // Carried minutes count toward the limit and the shown time; CalcCost gets only this part's
    // minutes, since the carried charge is already in its total.
    qint32 shown = whole + c.CarriedMinutes;
    if (c.MinutesAllowed > 0) {
        const qint32 left = c.MinutesAllowed - shown;
        if (left > 0) {
            shown = left;
            // Fires once, when the minutes left first fall to DisplayTime, which then becomes the
            // exact minutes left.
            if (c.DisplayTime > 0 && c.DisplayTime >= left && !c.WarningDue) {
                c.DisplayTime = left;
                c.WarningDue = true;
            }
        } else if (c.AutoClose) {
            c.EndDue = true;
            shown = left;
        } else {
            c.MinutesAllowed = 0;
            shown = whole + c.CarriedMinutes;
        }
    }
    c.CurrentCharge = CalcCost(c, whole, chargeLess1Minute, tariff, nullptr, debug);
    TimeUsed t;
    t.Text = MinutesText(shown);
    if (shown >= 60) {
        t.Hours = shown / 60;
        t.Mins = shown % 60;
    } else {
        t.Mins = shown;
    }
    if (debug)
        debug(QStringLiteral("Calculating Time ") + t.Text);
    // Read after the limit may have been cleared, so an overrun without AutoClose ends in "
    // used.".
    t.Text += c.MinutesAllowed > 0 ? QStringLiteral(" left.") : QStringLiteral(" used.");
    return t;
}

} // namespace orbalin
