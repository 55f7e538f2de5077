// The kiosk tickets and the central server link inside the console: how a ticket log-in,
// a ticket session and a ticket close travel between the PCs, the sessions, the ticket
// store and the central server.
#include "ConsoleAssembly.h"

namespace orbalin {

// The ticket store is built first because CentralLink and CentralRequests are both given a
// reference to it; m_central and m_branchLink are made further down, so hooks that use them only
// reach them when called later.
void ConsoleAssembly::wireTickets() {
    auto debug = [this](const QString& t) { m_console.DebugAdd(t); };

    TicketHooks t;
    t.centralLinkUp = [this] { return CentralLinkConnected(); };
    t.sendLockTicket = [this](const QString& text) { m_central->client().SendLockTicket(text); };
    // m_central can still be absent when this runs, so it is tested at each call.
    t.sendQueuedCloses = [this] {
        if (m_central)
            m_central->SendQueuedCloses();
    };
    t.startSession = [this](int i, qint32 profileId, const QString& ticket, qint32 minutes) {
        startTicketSession(i, profileId, ticket, minutes);
    };
    t.writeLog = [this](int type, const QString& ip, const QString& id, const QString& staff,
                        int v1, Currency v2, const QString& v3, const QString& v4) {
        m_log.WriteLog(type, ip, id, staff, v1, v2, v3, v4);
    };
    t.staffName = [this] { return m_console.StaffName(); };
    t.debug = debug;
    m_tickets = std::make_unique<KioskTickets>(m_db, m_console.roster(), m_console.clock(), t);

    CentralLinkHooks l;
    l.staffName = [this] { return m_console.StaffName(); };
    // The accepted flag picks one of two CentralLink texts, which go out as the console's status
    // signal.
    l.showState = [this](bool accepted) {
        Q_EMIT m_console.centralStatusChanged(accepted ? CentralLink::ConnectedText
                                                       : CentralLink::UnavailableText);
    };
    l.debug = debug;
    m_central = std::make_unique<CentralLink>(m_db, *m_tickets, m_console.clock(), l);
    CentralRequestHooks r;
    r.writeLog = t.writeLog;
    r.staffName = t.staffName;
    r.debug = debug;
    // The branch link server is created below; the lambda reads it only when a request arrives.
    r.requestAllowed = [this](QTcpSocket* s) { return m_branchLink->RequestAllowed(s); };
    m_centralRequests = std::make_unique<CentralRequests>(m_console.roster(), *m_tickets, m_db,
                                                          m_console.clock(), r);

    BranchLinkServerHooks b;
    b.accept = [this](QTcpSocket* s, const QString& address) {
        s->setParent(m_connections.get()); // the connection server's, like every accepted one
        m_connections->AcceptProven(s, address);
    };
    b.writeLog = t.writeLog;
    b.staffName = t.staffName;
    b.debug = debug;
    // The last argument is evaluated at each call: the secure branch link applies only on a
    // central server with SecureBranchLink set.
    m_branchLink = std::make_unique<BranchLinkServer>(
        m_console.roster(), m_registry, m_console.clock(),
        [this] { return m_console.CentralServerMode() && m_console.settings().SecureBranchLink; }, b);

    ConsoleHooks& h = m_console.hooks;
    // A null or any-address listen setting passes an empty QHostAddress, so no local address is
    // fixed; a specific listen address is passed on as the source of the link.
    h.prepareCentralLink = [this](const QString& host, quint16 port, bool numeric) {
        // A console that listens on one address also speaks to the central server from it.
        const QHostAddress& a = m_options.listenAddress;
        const bool any = a.isNull() || a == QHostAddress::Any || a == QHostAddress::AnyIPv4 ||
                         a == QHostAddress::AnyIPv6;
        // The key is read from settings at every prepare, so a changed CentralServerKey applies
        // from the next one.
        m_central->client().LinkKey = BranchLink::KeyFromStored(m_console.settings().CentralServerKey);
        m_central->Prepare(host, port, numeric, any ? QHostAddress() : a);
    };
    h.disconnectCentralLink = [this] { m_central->Close(); };
}

// Builds a fixed kiosk request: no hourly price, auto close, the kiosk banners, cleanup flags and
// start URL from settings. DisplayTime is half the minutes by integer division, so 60 gives 30 and
// 1 gives 0.
void ConsoleAssembly::startTicketSession(int index, qint32 profileId, const QString& ticket,
                                          qint32 minutes) {
    const ServerSettings& s = m_console.settings();
    UnlockRequest q;
    q.ProfileID = profileId;
    q.ProfileName = QStringLiteral("Kiosk");
    q.UnlockedBy = QStringLiteral("Kiosk User");
    q.ShortCode = ticket;
    q.Minutes = minutes;
    q.DisplayTime = minutes / 2;
    q.AutoClose = true;
    q.Banner = s.KioskBanners;
    q.CleanupFlags = s.KioskCleanupFlags();
    q.CostPerHour = 0;
    q.StartURL = s.KioskURL;
    m_sessions->UnlockClient(index, q);
}

bool ConsoleAssembly::EndKioskTicket(const QString& ticket, qint32 profileId, qint32 minutes) {
    return m_tickets->EndKioskTicket(ticket, profileId, minutes);
}

// Only the two ticket profiles are closed. The used minutes are split between the first and second
// ticket; both closes and the snapshot removal run in one atomic step. The second ticket's result
// is ignored: the snapshot goes, and true is returned, only when the first ticket closed.
bool ConsoleAssembly::CloseLostTicketSession(const ClientEntry& stored, qint32 used) {
    if (stored.ProfileID != ProfileTicketLocal && stored.ProfileID != ProfileTicketCentral)
        return false;
    const TicketShares shares =
        KioskTickets::Shares(stored.MinutesAllowed, stored.SecondTicketMinutes, used);
    bool closed = false;
    m_registry.atomically([&] {
        closed = EndKioskTicket(stored.ShortCode, stored.ProfileID, shares.first);
        if (stored.SecondTicketMinutes > 0 && !stored.SecondTicket.isEmpty())
            EndKioskTicket(stored.SecondTicket, SecondTicketRoute(stored), shares.second);
        if (closed)
            m_sessions->snapshots().RemoveSnapShot(stored);
    });
    return closed;
}

// False before wireTickets has made the link, before Prepare, or while the link is down.
bool ConsoleAssembly::CentralLinkConnected() const {
    return m_central && m_central->Prepared() && m_central->Connected();
}

// The staff name is forwarded only when the central link exists.
void ConsoleAssembly::SendStaffLogin(const QString& name) {
    if (m_central)
        m_central->SendStaffLogin(name);
}

} // namespace orbalin
