#pragma once

#include "OrbalinGlobals.h"

namespace orbalin {

// Source of "now" for the whole core. Time is local wall-clock time in whole milliseconds
// since 30 Dec 1899 00:00 (see DateTimeMs), so day and minute arithmetic stays integral.
class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTimeMs now() const = 0;
};

// The real clock: the computer's local time.
class SystemClock : public Clock {
public:
    DateTimeMs now() const override;
};

} // namespace orbalin
