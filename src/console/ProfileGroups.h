#pragma once

#include "OrbalinGlobals.h"
#include "SessionManager.h"
#include "SideBar.h"

#include <optional>
#include <vector>

namespace orbalin {

class DataStore;

// A profile's rate row of one weekday as far as its tariff text needs it; empty fields stay
// empty.
struct TariffTextRow {
    std::optional<Currency> CostPerHour;
    bool UseFlatRate = false;
    std::optional<Currency> FlatRateCharge;
    std::optional<qint32> FlatRateMins;
    bool UseTimeZones = false;
    bool UseMinCharge = false;
    std::optional<Currency> MinCharge;
};

// "£1.00 for first 30 mins, £2.00 per hour. Time Zones in operation. £1.50 Min Charge."
// `hasZones`: the profile has at least one time zone on that day.
QString TariffDescription(const TariffTextRow& rate, bool hasZones,
                          const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

// The profile groups offered on weekday `day` (1 = Monday … 7 = Sunday), in profile order:
// every profile whose rate row of that day has an hourly rate.
std::vector<ProfileGroupValues>
LoadProfileGroups(const DataStore& db, int day,
                  const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

// What a profile group's session button hands to UnlockClient.
UnlockRequest ProfileUnlockRequest(const ProfileGroupValues& group, qint32 minutes,
                                   const QString& staffName);

} // namespace orbalin
