/*
 * Screens incoming connections for the central server. TakeConnection decides by the roster and
 * the stored branch keys whether a connection is a branch's, and if so wraps it in a QSslSocket
 * whose handshake must prove that key. Each handshake stays in m_pending until it ends: success
 * hands the socket to the accept hook, while an error or the handshake timer goes through refused,
 * which closes it and writes a rate-limited log entry.
 */
#include "BranchLinkServer.h"

#include "LogTypes.h"

#include <QSslPreSharedKeyAuthenticator>
#include <algorithm>
#include <QTimer>

#include <unistd.h>

namespace orbalin {

BranchLinkServer::BranchLinkServer(ClientRoster& roster, Registry& registry, const Clock& clock,
                                   std::function<bool()> enabled, BranchLinkServerHooks hooks,
                                   QObject* parent)
    : QObject(parent), m_roster(roster), m_keys(registry), m_clock(clock),
      m_enabledAtStart(std::move(enabled)), m_hooks(std::move(hooks)) {}

bool BranchLinkServer::Enabled() const {
    // Asked once and cached, so the value read at start-up holds from then on; an unset function
    // counts as off.
    if (!m_enabled)
        m_enabled = m_enabledAtStart && m_enabledAtStart();
    return *m_enabled;
}

void BranchLinkServer::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

bool BranchLinkServer::TakeConnection(int fd, const QString& address) {
    // False leaves the connection to the caller's usual handling.
    if (!Enabled() || m_roster.FindClient(address) < 0)
        return false;
    const QByteArray key = m_keys.KeyFor(address);
    if (key.isEmpty())
        return false; // not a branch: a PC of this server
    // Counts this address among the values of m_pending; with the limit of 4, the fifth concurrent
    // handshake from one address is closed.
    if (std::count(m_pending.cbegin(), m_pending.cend(), address) >= MaxPendingPerAddress) {
        trace(QStringLiteral("Branch connection from %1 closed: too many handshakes").arg(address));
        ::close(fd);
        return true;
    }
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        socket->deleteLater();
        return true;
    }
    m_pending.insert(socket, address);
    socket->setSslConfiguration(BranchLink::TlsConfiguration());
    connect(socket, &QSslSocket::preSharedKeyAuthenticationRequired, this,
            [key](QSslPreSharedKeyAuthenticator* a) {
                // The key of the entry at the connection's address; a branch holding another
                // key fails the handshake.
                a->setPreSharedKey(key);
            });
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        const QString address = m_pending.take(socket);
        // Cuts this server's connections so a later error is no longer handled here; from now on
        // the socket is left to the accept hook.
        socket->disconnect(this);
        trace(QStringLiteral("Branch %1 proved its key").arg(address));
        if (m_hooks.accept)
            m_hooks.accept(socket, address);
        else
            socket->deleteLater();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError) {
        if (m_pending.contains(socket))
            refused(socket, m_pending.value(socket), socket->errorString());
    });
    // The socket is the timer's context, so the timer goes with a deleted socket; after success
    // the m_pending check makes it do nothing.
    QTimer::singleShot(m_handshakeMs, socket, [this, socket] {
        if (m_pending.contains(socket))
            refused(socket, m_pending.value(socket), QStringLiteral("no handshake in time"));
    });
    socket->startServerEncryption();
    return true;
}

void BranchLinkServer::refused(QSslSocket* socket, const QString& address, const QString& why) {
    m_pending.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    // The reason names no key: the TLS library's text is about the handshake only.
    trace(QStringLiteral("Branch connection from %1 refused: %2").arg(address, why));
    // Whoever keeps trying from a branch's address gets one entry a minute, not one a try.
    const DateTimeMs now = m_clock.now();
    // Example: logged at 1000, a refusal at 30000 is skipped and one at 62000 is logged; a clock
    // that went back (now before the last entry) logs at once.
    if (const auto it = m_lastLogged.constFind(address);
        it != m_lastLogged.constEnd() && now - *it < 60'000 && now >= *it)
        return;
    if (m_lastLogged.size() > 1000)
        m_lastLogged.clear(); // bounded: at worst an address is logged once more
    m_lastLogged.insert(address, now);
    // The roster may have changed since TakeConnection, so the name falls back to N/A.
    const int index = m_roster.FindClient(address);
    if (m_hooks.writeLog)
        m_hooks.writeLog(ltConnectionRefused, address,
                         index >= 0 ? m_roster.client(index).Name.str() : QStringLiteral("N/A"),
                         m_hooks.staffName ? m_hooks.staffName() : QString(), 0, 0, QString(),
                         QString());
}

bool BranchLinkServer::RequestAllowed(QTcpSocket* socket) const {
    if (!Enabled())
        return true;
    const auto* tls = qobject_cast<const QSslSocket*>(socket);
    // A plain QTcpSocket fails the cast, and a TLS socket counts only once its handshake has
    // finished.
    return tls && tls->isEncrypted();
}

} // namespace orbalin
