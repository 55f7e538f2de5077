#pragma once

#include "UsageReport.h"

#include <array>
#include <vector>

namespace orbalin {

// The day of an activity report in numbers for its charts: how many PCs were in use in each
// quarter hour, and the money taken in each hour.
struct UsageDay {
    static constexpr int Quarters = 96;
    static constexpr int Hours = 24;
    // PCs (by address) with a session during each quarter hour, 00:00-00:15 first. A PC with
    // several sessions in one quarter counts once.
    std::array<int, Quarters> PcsInUse{};
    // The charges of the sessions that ended in each hour, 00:00-01:00 first.
    std::array<Currency, Hours> Revenue{};
    // The hours that had any session, for the charts' range; -1 on an empty day.
    int FirstHour = -1;
    int LastHour = -1;
    int maxPcsInUse() const;
    Currency maxRevenue() const;
};

// Sums the ended sessions of `rows` (query order; a session appears once per breakdown line).
// A session ran for its minutes up to the time of its entry; one that would have started
// before midnight counts from 00:00 (the day before has its own log).
UsageDay BuildUsageDay(const std::vector<UsageLogRow>& rows);

} // namespace orbalin
