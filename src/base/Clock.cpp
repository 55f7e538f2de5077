/*
 * Turns the system's local time into DateTimeMs, and reads a millisecond count that never steps
 * back.
 */
#include "Clock.h"

#include <time.h>

namespace orbalin {

DateTimeMs SystemClock::now() const { return FromQDateTime(QDateTime::currentDateTime()); }

qint64 SystemClock::steadyMs() const {
    timespec ts{};
#ifdef CLOCK_BOOTTIME
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    // Used when CLOCK_BOOTTIME is undefined or its read fails.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace orbalin
