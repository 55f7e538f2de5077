#include "CentralRequests.h"

#include "WireRecord.h"

#include <QPointer>
#include <QTimer>

namespace orbalin {

CentralRequests::CentralRequests(ClientRoster& roster, KioskTickets& tickets,
                                   std::function<void(const QString&)> debug, QObject* parent)
    : QObject(parent), m_roster(roster), m_tickets(tickets), m_debug(std::move(debug)) {}

void CentralRequests::trace(const QString& text) const {
    if (m_debug)
        m_debug(text);
}

void CentralRequests::LockTicket(int index, const QString& text, qint32 value1) {
    QPointer<QTcpSocket> socket = m_roster.client(index).Socket;
    QTimer::singleShot(0, this, [this, socket, text, value1] {
        if (socket)
            HandleLockTicket(socket, text, value1);
    });
}

void CentralRequests::HandleLockTicket(QTcpSocket* socket, const QString& text, qint32 value1) {
    // "TICKET|address": the ticket before the first bar, the PC's address after it. Without a
    // bar the ticket is empty (refused as not valid) and the whole text goes back.
    const auto [number, address] = KioskTickets::SplitAtBar(text);
    const QString ticket = number.toUpper();
    qint32 minutes = 0;
    QString message;
    if (m_tickets.BookKioskTicket(ticket, minutes, message)) {
        trace(QStringLiteral("Ticket %1 opened for %2").arg(ticket, address));
        SendClientMessage(socket, cmTicketOpened, 0, minutes, value1, 0, 0,
                          address + QLatin1Char('|') + ticket);
    } else {
        trace(QStringLiteral("Ticket %1 refused for %2: %3").arg(ticket, address, message));
        SendClientMessage(socket, cmTicketRefused, 0, 0, 0, 0, 0,
                          address + QLatin1Char('|') + message);
    }
}

void CentralRequests::CloseTicket(int index, const QString& ticketNumber, qint32 minutes) {
    trace(QStringLiteral("Server %1 closes ticket %2").arg(m_roster.client(index).Name.str(), ticketNumber));
    QTimer::singleShot(0, this, [this, ticketNumber, minutes] {
        m_tickets.CloseTicket(ticketNumber, minutes);
    });
}

} // namespace orbalin
