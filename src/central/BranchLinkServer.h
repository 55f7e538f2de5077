#pragma once

#include "BranchLink.h"
#include "ClientRoster.h"
#include "Clock.h"
#include "OrbalinGlobals.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSslSocket>
#include <functional>
#include <optional>

namespace orbalin {

// What the central server's side of the encrypted branch link needs from the console.
struct BranchLinkServerHooks {
    // A connection that passed its handshake, handed back to be accepted as any other.
    std::function<void(QTcpSocket* socket, const QString& address)> accept;
    // WriteLog(Type, ClientIP, ClientID, Staff, LogValue1, LogValue2, LogValue3, LogValue4)
    std::function<void(int, const QString&, const QString&, const QString&, int, Currency,
                       const QString&, const QString&)>
        writeLog;
    std::function<QString()> staffName;
    std::function<void(const QString&)> debug;
};

// The central server's side of the encrypted branch link ("Secure Branch Link" on). A
// connection from a roster entry that has a branch key must complete a TLS handshake with
// that key within HandshakeMs before it is accepted; a plain one, or one with another key,
// is closed and logged as a refused connection (type 9, at most one entry a minute per
// address). Entries without a key (the
// central server's own PCs) connect as before, but branch requests over a connection that
// is not encrypted are not taken (RequestAllowed). Off, everything is as without it.
class BranchLinkServer : public QObject {
    Q_OBJECT
public:
    // Handshakes under way at once from one address; more are closed at once.
    static constexpr int MaxPendingPerAddress = 4;

    // `enabled` is asked once, at the first connection (after the settings were read at
    // start-up): a change of the setting acts from the next start, as the other central
    // server settings do.
    BranchLinkServer(ClientRoster& roster, Registry& registry, const Clock& clock,
                     std::function<bool()> enabled, BranchLinkServerHooks hooks,
                     QObject* parent = nullptr);

    bool Enabled() const;
    // The ConnectionServer's takeConnection hook.
    bool TakeConnection(int fd, const QString& address);
    // Whether a branch request (ticket lock or close) may be taken from this connection.
    bool RequestAllowed(QTcpSocket* socket) const;
    int PendingHandshakes() const { return int(m_pending.size()); }
    // How long a handshake may take (BranchLink::HandshakeMs unless changed).
    void SetHandshakeWait(int ms) { m_handshakeMs = ms; }

private:
    void refused(QSslSocket* socket, const QString& address, const QString& why);
    void trace(const QString& text) const;

    ClientRoster& m_roster;
    BranchLink::Keys m_keys;
    const Clock& m_clock;
    QHash<QString, DateTimeMs> m_lastLogged; // per address, its last refusal entry
    std::function<bool()> m_enabledAtStart;
    int m_handshakeMs = BranchLink::HandshakeMs;
    mutable std::optional<bool> m_enabled;
    BranchLinkServerHooks m_hooks;
    QHash<QSslSocket*, QString> m_pending; // handshakes under way, by socket: the address
};

} // namespace orbalin
