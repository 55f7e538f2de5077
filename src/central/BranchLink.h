#pragma once

#include "Registry.h"

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

namespace orbalin {

// The encrypted link between a branch and the central server: TLS 1.2 with a key that
// only the central server and that branch know (a pre-shared key, ECDHE-PSK cipher suites:
// each side proves it holds the key, and every link gets keys of its own, so a recorded
// link cannot be read later even with the key). No certificates are involved.
//
// The key is made on the central server for one roster entry (a branch's address) from a
// secret of 25 characters drawn from the system's secure random source. The secret is
// shown once and typed into the branch's settings; neither side stores it: both keep its
// SHA-256 digest, which is the TLS key. See docs/protocol.md.
namespace BranchLink {

// The identity a branch names in its handshake; the central server picks the key by the
// connection's address, not by this text.
inline const QByteArray Identity = QByteArrayLiteral("Orbalin branch");
// How long the central server waits for a branch's handshake.
constexpr int HandshakeMs = 10'000;

// A new secret: 25 characters of A-Z and 2-9 in five groups ("K7QRM-2XW9P-…").
QString MakeSecret();
// The key of a secret as typed: letter case, blanks and dashes do not count. Empty when the
// secret holds too little to be one.
QByteArray KeyOf(const QString& secret);
// The stored form of a key (hex) and back.
QString StoredKey(const QByteArray& key);
QByteArray KeyFromStored(const QString& stored);

// The TLS settings both sides use.
QSslConfiguration TlsConfiguration();
// TLS with pre-shared keys works here (the TLS library is there and knows the ciphers).
bool Available();

// The central server's keys: one per branch address, in the registry under
// \Software\Orbalin\Branch Link Keys (value name: the address; value: the stored key).
class Keys {
public:
    static inline const QString RegistryKey = QStringLiteral("\\Software\\Orbalin\\Branch Link Keys");

    explicit Keys(Registry& registry) : m_registry(registry) {}

    // Makes a new secret for the branch at `address`, stores its key (replacing an earlier
    // one) and returns the secret, to be shown once.
    QString Make(const QString& address);
    // The branch's key; empty when it has none.
    QByteArray KeyFor(const QString& address) const;
    bool Has(const QString& address) const { return !KeyFor(address).isEmpty(); }
    void Remove(const QString& address);

private:
    Registry& m_registry;
};

} // namespace BranchLink

} // namespace orbalin
