#pragma once

#include "ClientRoster.h"
#include "Clock.h"
#include "DataStore.h"
#include "FailureLimit.h"
#include "KioskTickets.h"

#include <QObject>
#include <functional>

namespace orbalin {

// What the central server's request handling needs from the rest of the console. Empty
// members do nothing.
struct CentralRequestHooks {
    // WriteLog(Type, ClientIP, ClientID, Staff, LogValue1, LogValue2, LogValue3, LogValue4)
    std::function<void(int, const QString&, const QString&, const QString&, int, Currency,
                       const QString&, const QString&)>
        writeLog;
    std::function<QString()> staffName;
    std::function<void(const QString&)> debug;
    // Whether the connection may carry branch requests (the encrypted branch link's rule);
    // unset: every connection may.
    std::function<bool(QTcpSocket*)> requestAllowed;
};

// The central server's handling of the ticket requests its connected branches send: lock
// (book) a ticket for one of their PCs, and close one. Each request is handled once the
// server's read handler has returned; the answer goes back on the connection it came from.
//
// A branch is known by its roster entry's address. The server records which branch booked
// each ticket (the centralholds table) and takes a ticket's close only from that branch,
// while the ticket is in use; a branch gets 5 refused lock requests a minute, then every
// request of it is refused for a minute (logged once, as for a PC typing wrong tickets).
class CentralRequests : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFailuresPerMinute = KioskTickets::MaxFailuresPerMinute;

    CentralRequests(ClientRoster& roster, KioskTickets& tickets, DataStore& db, const Clock& clock,
                    CentralRequestHooks hooks = {}, QObject* parent = nullptr);

    // cmLockTicket from roster entry `index`: "TICKET|pc address"; `value1` is echoed.
    void LockTicket(int index, const QString& text, qint32 value1);
    // cmCloseTicket from roster entry `index`.
    void CloseTicket(int index, const QString& ticketNumber, qint32 minutes);

    // The same, at once: the lock answered on `socket`, both from the branch at `branch`.
    void HandleLockTicket(QTcpSocket* socket, const QString& branch, const QString& text,
                          qint32 value1);
    // False when the close was refused (the branch does not hold the ticket).
    bool HandleCloseTicket(const QString& branch, const QString& ticketNumber, qint32 minutes);

    // The branch that holds a ticket booked through this server (empty: none).
    QString HolderOf(const QString& ticketNumber) const;

private:
    void trace(const QString& text) const;
    bool allowed(int index, const char* what) const;
    void noteFailure(const QString& branch);

    ClientRoster& m_roster;
    KioskTickets& m_tickets;
    DataStore& m_db;
    const Clock& m_clock;
    CentralRequestHooks m_hooks;
    FailureLimit m_failures{MaxFailuresPerMinute}; // per branch address
};

} // namespace orbalin
