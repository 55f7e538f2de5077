#pragma once

#include "OrbalinGlobals.h"

namespace orbalin {

// Source of "now" for the whole core. Time is local wall-clock time in whole milliseconds
// since 30 Dec 1899 00:00 (see DateTimeMs), so day and minute arithmetic stays integral.
// The wall clock only says which day it is and which tariff zone a minute belongs to: it
// steps (time sync, daylight saving, a machine left off). How much time has passed comes
// from steadyMs(), a count that never steps.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTimeMs now() const = 0;
    // Milliseconds on a steady count with an arbitrary origin; only differences mean
    // anything. A clock that has none counts on the wall clock.
    virtual qint64 steadyMs() const { return now(); }
};

// The real clock: the computer's local time, and the time since boot including time spent
// suspended (a counter PC that sleeps while customers go on using their PCs must count
// that time as passed).
class SystemClock : public Clock {
public:
    DateTimeMs now() const override;
    qint64 steadyMs() const override;
};

} // namespace orbalin
