#include "MemberPricing.h"

namespace orbalin {

qint32 MinutesBalanceBuys(Currency balance, const ClientEntry& session, const DayTariff* tariff,
                          bool chargeLess1Minute, qint32 cap) {
    if (balance <= 0 || cap <= 0 || session.ProfileID <= 0)
        return 0;
    ClientEntry c = session;
    c.CarriedCharge = 0; // only this part's charge counts against what is left
    auto cost = [&](qint32 minutes) {
        return CalcCost(c, minutes, chargeLess1Minute, tariff);
    };
    // The charge never falls as minutes are added (runs, blocks, a flat charge and a
    // minimum only grow with them): the largest affordable count is found by halving.
    if (cost(1) > balance)
        return 0;
    qint32 lo = 1, hi = cap; // cost(lo) fits; the answer lies in [lo, hi]
    while (lo < hi) {
        const qint32 mid = lo + (hi - lo + 1) / 2;
        if (cost(mid) <= balance)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

qint32 MinutesBalanceBuys(Currency balance, qint32 profileId, Currency costPerHour,
                          const DayTariff* tariff, DateTimeMs start, bool chargeLess1Minute,
                          qint32 cap) {
    ClientEntry c = NewClient();
    c.ProfileID = profileId;
    c.CostPerHour = costPerHour;
    c.SessionStart = start;
    return MinutesBalanceBuys(balance, c, tariff, chargeLess1Minute, cap);
}

} // namespace orbalin
