#include "ClientEntry.h"

namespace orbalin {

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
