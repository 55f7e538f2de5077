#pragma once

#include "Registry.h"
#include "ClientEntry.h"

namespace orbalin {

// Keeps a copy of each running session's fields in the registry, one key per PC address
// ("\Software\Orbalin\Data\<address>"), so that sessions survive lost connections, the
// midnight split and restarts of the console; and each PC's kiosk mode
// ("\Software\Orbalin\Data\kiosk_<address>", value "Data").
class SessionSnapshot {
public:
    explicit SessionSnapshot(Registry& registry) : m_registry(registry) {}

    static QString SessionKey(const QString& address);
    static QString KioskKey(const QString& address);

    // Writes the snapshot in one atomic step.
    void SnapShot(const ClientEntry& client);
    // Reads it back into `client`; false when there is none (always in central-server mode).
    // Reading stops silently at the first missing or wrong-typed value.
    bool ReadSnapShot(ClientEntry& client, bool centralServerMode) const;
    bool Exists(const QString& address) const;
    void RemoveSnapShot(const ClientEntry& client);
    void SnapShotKiosk(const ClientEntry& client);
    void ReadSnapShotKiosk(ClientEntry& client, bool centralServerMode) const;

private:
    Registry& m_registry;
};

} // namespace orbalin
