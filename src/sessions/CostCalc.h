#pragma once

#include "OrbalinGlobals.h"
#include "ClientEntry.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace orbalin {

// A profile's rate row for one weekday. Empty money fields count as 0 (an empty initial
// charge as "no initial charge"), empty flags as off.
struct DayRateRow {
    Currency CostPerHour = 0;
    bool UseFlatRate = false;
    std::optional<Currency> FlatRateCharge;
    qint32 FlatRateMins = 0;
    bool UseTimeZones = false;
    bool UseMinCharge = false;
    Currency MinCharge = 0;
    qint32 Blocks = 1; // 0 or empty is charged as 1 (no rounding to blocks)
};

// A time zone: minutes of the day from its start minute to its end minute, both included;
// an end of 00:00 stands for the end of the day (minute 1440).
struct TimeZoneRow {
    int StartMinute = 0;
    int EndMinute = 0;
    Currency HourlyRate = 0;
    QString StartText; // "hh:mm"
    QString EndText;   // "hh:mm"
    static TimeZoneRow fromTimes(int startMsOfDay, int endMsOfDay, Currency hourlyRate);
};

// What pricing needs of one charging profile on the current weekday.
struct DayTariff {
    bool ProfileExists = false;
    std::optional<DayRateRow> Rate; // absent: no rate row for the day
    std::vector<TimeZoneRow> Zones; // in ascending start order
};

// One line of a charge breakdown.
struct BreakdownLine {
    QString Start;  // "%.2d:%.2d", not wrapped at midnight
    QString Label;  // kind digit followed by the label text, e.g. "1Default Rate"
    qint32 Mins = 0;
    Currency Rate = 0;
    Currency Cost = 0;

    int kind() const { return Label.isEmpty() ? 0 : Label.at(0).digitValue(); }
    QString labelText() const { return Label.mid(1); }
    // The activity-log form and the session-summary form of the line.
    QString LogForm(const CurrencyFormat& fmt = CurrencyFormat::fromLocale()) const;
    QString SummaryForm(const CurrencyFormat& fmt = CurrencyFormat::fromLocale()) const;
};
using ChargeBreakdown = std::vector<BreakdownLine>;

// Hourly rate / 60 rounded half-to-even to the stored four decimals.
Currency PerMinuteRate(Currency hourly);
// minutes × per-minute rate, rounded half-to-even to whole hundredths.
Currency RunCost(qint32 minutes, Currency hourly);

// Prices the charged minutes of the session's current day part. The result includes the
// charge carried from earlier days. With a breakdown, it is replaced by this calculation's
// lines. `tariff` is the profile's tariff for the current day (null: no such profile).
Currency CalcCost(const ClientEntry& client, qint32 mins, bool chargeLess1Minute,
                  const DayTariff* tariff, ChargeBreakdown* breakdown = nullptr,
                  const std::function<void(const QString&)>& debug = {});

struct TimeUsed {
    int Hours = 0;
    int Mins = 0;
    QString Text; // "5 mins left." / "1h 1m used."
    int shown() const { return Hours * 60 + Mins; }
};

// How long the session has run and how much prepaid time is left; updates MinutesAllowed,
// DisplayTime, WarningDue, EndDue and CurrentCharge of the client.
TimeUsed CalcTimeUsed(ClientEntry& client, DateTimeMs now, bool chargeLess1Minute,
                      const DayTariff* tariff,
                      const std::function<void(const QString&)>& debug = {});

} // namespace orbalin
