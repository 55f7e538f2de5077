#pragma once

#include "ClientEntry.h"
#include "CostCalc.h"
#include "OrbalinGlobals.h"

namespace orbalin {

// The longest member session priced at once: a day. A session that would go on longer is
// priced again at midnight (see MemberMinutesLeft).
constexpr qint32 kMaxMemberMinutes = 24 * 60;

// The largest whole number of minutes, from the start of the session's part `session`
// (its SessionStart, ProfileID, CostPerHour and CarriedMinutes), whose charge by `tariff`
// is at most `balance`: flat rate, time zones, blocks and the minimum charge all count, as
// CalcCost prices them at the session's end. The charge carried from an earlier day's part
// is not counted: `balance` is what is left for this part. 0 when not even one minute is
// covered (a minimum or flat charge above the balance). At most `cap` minutes.
qint32 MinutesBalanceBuys(Currency balance, const ClientEntry& session, const DayTariff* tariff,
                          bool chargeLess1Minute, qint32 cap = kMaxMemberMinutes);

// The same for a new session of profile `profileId` (default hourly rate `costPerHour`)
// starting at `start`.
qint32 MinutesBalanceBuys(Currency balance, qint32 profileId, Currency costPerHour,
                          const DayTariff* tariff, DateTimeMs start, bool chargeLess1Minute,
                          qint32 cap = kMaxMemberMinutes);

} // namespace orbalin
