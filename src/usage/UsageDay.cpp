#include "UsageDay.h"

#include <QSet>
#include <algorithm>

namespace orbalin {

namespace {
constexpr qint64 kQuarterMs = 15 * 60 * 1000;
constexpr qint64 kHourMs = 60 * 60 * 1000;
} // namespace

int UsageDay::maxPcsInUse() const { return *std::max_element(PcsInUse.begin(), PcsInUse.end()); }

Currency UsageDay::maxRevenue() const { return *std::max_element(Revenue.begin(), Revenue.end()); }

UsageDay BuildUsageDay(const std::vector<UsageLogRow>& rows) {
    UsageDay day;
    std::array<QSet<QString>, UsageDay::Quarters> pcs;
    QSet<int> seen;
    for (const UsageLogRow& r : rows) {
        if (seen.contains(r.ID))
            continue; // a further breakdown line of a session already counted
        seen.insert(r.ID);
        // The log's values are bounded here: a time outside the day or odd minutes must not
        // index outside the arrays.
        const qint64 end = std::clamp<qint64>(r.TimeMs, 0, MsPerDay - 1);
        const qint64 minutes = std::clamp<qint64>(r.LogValue1, 0, MsPerDay / 60000);
        const qint64 start = std::max<qint64>(0, end - minutes * 60000);
        const int firstQ = int(start / kQuarterMs);
        // A session of no minutes still had the PC for a moment, in the quarter it ended.
        const int lastQ = int((end > start ? end - 1 : end) / kQuarterMs);
        for (int q = firstQ; q <= lastQ; ++q)
            pcs[size_t(q)].insert(r.ClientIP);
        const int endHour = int(end / kHourMs);
        day.Revenue[size_t(endHour)] += r.LogValue2;
        const int startHour = int(start / kHourMs);
        day.FirstHour = day.FirstHour < 0 ? startHour : std::min(day.FirstHour, startHour);
        day.LastHour = std::max(day.LastHour, endHour);
    }
    for (int q = 0; q < UsageDay::Quarters; ++q)
        day.PcsInUse[size_t(q)] = int(pcs[size_t(q)].size());
    return day;
}

} // namespace orbalin
