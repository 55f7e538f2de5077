/*
 * Gives each session its own clock: the offset between a chosen time and the steady count, added
 * back on each reading.
 */
#include "ClientEntry.h"

namespace orbalin {

DateTimeMs SessionClock(ClientEntry& c, const Clock& clock) {
    if (!c.FrameSet)
        StartSessionClock(c, clock, clock.now());
    return clock.steadyMs() + c.FrameOffset;
}

void StartSessionClock(ClientEntry& c, const Clock& clock, DateTimeMs at) {
    // Example: at = 1,000,000 with steadyMs 400 gives offset 999,600; 100 ms later SessionClock
    // reads 1,000,100.
    c.FrameOffset = at - clock.steadyMs();
    c.FrameSet = true;
}

ClientEntry NewClient() {
    ClientEntry r;
    r.Name = QStringLiteral("New Client");
    r.IPAddress = QStringLiteral("0.0.0.0");
    r.ShortCode = QStringLiteral("Unknown");
    r.UnlockedBy = QStringLiteral("Unknown");
    r.ProfileName = QStringLiteral("Unknown");
    r.ShowTimeUsed = true;
    return r;
}

} // namespace orbalin
