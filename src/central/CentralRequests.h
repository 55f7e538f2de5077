#pragma once

#include "ClientRoster.h"
#include "KioskTickets.h"

#include <QObject>
#include <functional>

namespace orbalin {

// The central server's handling of the ticket requests its connected servers send: lock
// (book) a ticket for one of their PCs, and close one. Each request is handled once the
// server's read handler has returned; the answer goes back on the connection it came from.
class CentralRequests : public QObject {
    Q_OBJECT
public:
    CentralRequests(ClientRoster& roster, KioskTickets& tickets,
                     std::function<void(const QString&)> debug = {}, QObject* parent = nullptr);

    // cmLockTicket from roster entry `index`: "TICKET|pc address"; `value1` is echoed.
    void LockTicket(int index, const QString& text, qint32 value1);
    // cmCloseTicket from roster entry `index`.
    void CloseTicket(int index, const QString& ticketNumber, qint32 minutes);

    // The same, at once, answering on `socket`.
    void HandleLockTicket(QTcpSocket* socket, const QString& text, qint32 value1);

private:
    void trace(const QString& text) const;

    ClientRoster& m_roster;
    KioskTickets& m_tickets;
    std::function<void(const QString&)> m_debug;
};

} // namespace orbalin
