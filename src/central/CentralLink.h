#pragma once

#include "Clock.h"
#include "BranchMembers.h"
#include "CentralClient.h"
#include "UnansweredSends.h"
#include "DataStore.h"
#include "KioskTickets.h"

#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>

namespace orbalin {

// What the link needs from the console. Empty members do nothing.
struct CentralLinkHooks {
    // The staff member logged in at this console (empty: nobody).
    std::function<QString()> staffName;
    // The link panel: true "Connected to Central Server", false "Central Server Unavailable".
    std::function<void(bool accepted)> showState;
    std::function<void(const QString&)> debug;
};

// A branch server's side of the central server link: the connection attempts (the first
// 1 s after start-up, then every 5 s until one succeeds, never two at once), the panel
// state, the staff name and the queued ticket closes sent on acceptance, and the ticket
// answers handed to the ticket logic. Runs only when a central server is set.
class CentralLink : public QObject {
    Q_OBJECT
public:
    static constexpr SpanMs FirstAttemptMs = 1000;
    static constexpr SpanMs RetryMs = 5000;
    static inline const QString UnavailableText = QStringLiteral("Central Server Unavailable");
    static inline const QString ConnectedText = QStringLiteral("Connected to Central Server");

    CentralLink(DataStore& db, KioskTickets& tickets, const Clock& clock,
                 CentralLinkHooks hooks, QObject* parent = nullptr);
    ~CentralLink() override;

    CentralClient& client() { return m_client; }
    // Member sessions whose accounts live on the central server.
    BranchMembers& members() { return m_members; }

    // Start-up with a central server: panel "unavailable", where to connect, and the first
    // attempt 1 s from now. `bindAddress` (when not null) is the local address to speak from.
    void Prepare(const QString& host, quint16 port, bool numeric,
                 const QHostAddress& bindAddress = QHostAddress());
    bool Prepared() const { return m_prepared; }
    // Program exit: ends the link and any waiting attempt; no attempt follows.
    void Close();

    // Runs what is due: the next connection attempt and the link's watchdog. Its own timer
    // calls it four times a second; tests call it after moving the clock.
    void Poll();
    // The next attempt's time, 0 when none is due (an attempt under way, or connected).
    DateTimeMs NextAttemptAt() const { return m_nextAttempt; }

    // The link is usable (connected, accepted or not yet).
    bool Connected() const { return m_client.Active(); }
    bool Accepted() const { return m_accepted; }
    // Sends the queued ticket closes not yet sent on this link when the central server has
    // accepted this server; otherwise they wait for the next acceptance. A close stays queued
    // until the central server acknowledges it (cmTicketClosed): it is sent again on every new
    // link, and on the same link when no answer came within AckWaitMs.
    void SendQueuedCloses();
    static constexpr SpanMs AckWaitMs = 60'000;
    // The central server settled the close of `ticketNumber` with `minutes`.
    void CloseAcknowledged(const QString& ticketNumber, qint32 minutes);
    // Reports the staff member now logged in (empty on log-out) when the link is up.
    void SendStaffLogin(const QString& name);

    void tryConnect();
    void CentralClientAccept();
    void CentralClientLostServer();

private:
    void trace(const QString& text) const;
    void showState(bool accepted);
    void sendQueuedCloses();

    DataStore& m_db;
    KioskTickets& m_tickets;
    const Clock& m_clock;
    CentralLinkHooks m_hooks;
    CentralClient m_client;
    BranchMembers m_members;
    QTimer m_poll;
    DateTimeMs m_nextAttempt = 0; // tmrConnection: 0 = disabled
    bool m_prepared = false;
    bool m_closed = false;
    bool m_accepted = false;
    // Closes sent on the current link and still unanswered: ticket → steady time sent.
    UnansweredSends<QString> m_sentCloses;
};

} // namespace orbalin
