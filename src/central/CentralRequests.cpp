#include "CentralRequests.h"

#include "LogTypes.h"
#include "OrbalinDb.h"
#include "WireRecord.h"

#include <QPointer>
#include <QTimer>

namespace orbalin {

namespace {
const QString kTicketNumber = QStringLiteral("TicketNumber");
const QString kBranch = QStringLiteral("Branch");
} // namespace

CentralRequests::CentralRequests(ClientRoster& roster, KioskTickets& tickets, DataStore& db,
                                 const Clock& clock, CentralRequestHooks hooks, QObject* parent)
    : QObject(parent), m_roster(roster), m_tickets(tickets), m_db(db), m_clock(clock),
      m_hooks(std::move(hooks)) {}

void CentralRequests::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

bool CentralRequests::allowed(int index, const char* what) const {
    const ClientEntry& c = m_roster.client(index);
    if (!m_hooks.requestAllowed || m_hooks.requestAllowed(c.Socket))
        return true;
    trace(QStringLiteral("%1 from %2 ignored: not over the encrypted branch link")
              .arg(QLatin1String(what), c.IPAddress.str()));
    return false;
}

void CentralRequests::LockTicket(int index, const QString& text, qint32 value1) {
    if (!allowed(index, "Ticket lock"))
        return;
    const ClientEntry& c = m_roster.client(index);
    QPointer<QTcpSocket> socket = c.Socket;
    const QString branch = c.IPAddress;
    QTimer::singleShot(0, this, [this, socket, branch, text, value1] {
        if (socket)
            HandleLockTicket(socket, branch, text, value1);
    });
}

void CentralRequests::noteFailure(const QString& branch) {
    if (!m_failures.note(branch, m_clock.now()) || !m_hooks.writeLog)
        return;
    const int index = m_roster.FindClient(branch);
    m_hooks.writeLog(ltTicketLoginsRefused, branch,
                     index >= 0 ? m_roster.client(index).Name.str() : QString(),
                     m_hooks.staffName ? m_hooks.staffName() : QString(), MaxFailuresPerMinute, 0,
                     QString(), QString());
}

void CentralRequests::HandleLockTicket(QTcpSocket* socket, const QString& branch,
                                       const QString& text, qint32 value1) {
    // "TICKET|address": the ticket before the first bar, the PC's address after it. Without a
    // bar the ticket is empty (refused as not valid) and the whole text goes back.
    const auto [number, address] = KioskTickets::SplitAtBar(text);
    const QString ticket = number.toUpper();
    if (m_failures.throttled(branch, m_clock.now())) {
        trace(QStringLiteral("Ticket %1 refused for %2 at %3: too many incorrect tickets")
                  .arg(ticket, address, branch));
        SendClientMessage(socket, cmTicketRefused, 0, 0, 0, 0, 0,
                          address + QLatin1Char('|') + KioskTickets::TooManyTriesText);
        return;
    }
    qint32 minutes = 0;
    QString message;
    bool booked = false;
    // The booking and the branch that holds the ticket land together.
    RunInTransaction(m_db.database(), [&] {
        booked = m_tickets.BookKioskTicket(ticket, minutes, message);
        if (!booked)
            return;
        Table& holds = m_db.tblCentralHolds;
        if (holds.findKey({ticket})) {
            holds.update({ticket}, TableRow{{kBranch, branch}});
        } else {
            TableRow r = holds.newRecord();
            r.insert(kTicketNumber, ticket);
            r.insert(kBranch, branch);
            holds.post(r);
        }
    });
    if (booked) {
        trace(QStringLiteral("Ticket %1 opened for %2 at %3").arg(ticket, address, branch));
        SendClientMessage(socket, cmTicketOpened, 0, minutes, value1, 0, 0,
                          address + QLatin1Char('|') + ticket);
    } else {
        trace(QStringLiteral("Ticket %1 refused for %2 at %3: %4").arg(ticket, address, branch, message));
        noteFailure(branch);
        SendClientMessage(socket, cmTicketRefused, 0, 0, 0, 0, 0,
                          address + QLatin1Char('|') + message);
    }
}

void CentralRequests::CloseTicket(int index, const QString& ticketNumber, qint32 minutes) {
    if (!allowed(index, "Ticket close"))
        return;
    const ClientEntry& c = m_roster.client(index);
    const QString branch = c.IPAddress;
    QPointer<QTcpSocket> socket = c.Socket;
    trace(QStringLiteral("Server %1 closes ticket %2").arg(c.Name.str(), ticketNumber));
    QTimer::singleShot(0, this, [this, socket, branch, ticketNumber, minutes] {
        try {
            HandleCloseTicket(branch, ticketNumber, minutes);
        } catch (const std::exception& e) {
            // Not settled: no answer, so the branch keeps the close and sends it again.
            trace(QStringLiteral("Close of ticket %1 from %2 not stored (%3); the branch sends it again")
                      .arg(ticketNumber, branch, QString::fromLocal8Bit(e.what())));
            return;
        }
        // Settled (applied now, or refused because this branch no longer holds the ticket,
        // which is what a close sent twice finds): the branch may forget it. The answer goes
        // only after the commit, so a server stopped before it keeps the branch's copy.
        if (socket)
            SendClientMessage(socket, cmTicketClosed, 0, minutes, 0, 0, 0, ticketNumber);
    });
}

QString CentralRequests::HolderOf(const QString& ticketNumber) const {
    if (ticketNumber.isEmpty() || ticketNumber.size() > KioskTickets::TicketNumberSize)
        return QString();
    const std::optional<TableRow> hold = m_db.tblCentralHolds.findKey({ticketNumber});
    return hold ? hold->value(kBranch).toString() : QString();
}

bool CentralRequests::HandleCloseTicket(const QString& branch, const QString& ticketNumber,
                                        qint32 minutes) {
    bool closed = false;
    RunInTransaction(m_db.database(), [&] {
        // Only the branch that booked the ticket, while it still holds it, may close it: any
        // other close (another branch, a program on the branch's network, a ticket booked
        // here or released by staff meanwhile) would free a ticket someone is using.
        if (HolderOf(ticketNumber) != branch || branch.isEmpty())
            return;
        const std::optional<TableRow> row = m_db.tblKioskNumbers.findKey({ticketNumber});
        if (!row || !row->value(QStringLiteral("InUse")).toBool())
            return;
        m_tickets.CloseTicket(ticketNumber, minutes);
        m_db.tblCentralHolds.remove({ticketNumber});
        closed = true;
    });
    if (!closed)
        trace(QStringLiteral("Close of ticket %1 from %2 refused: that server does not hold it")
                  .arg(ticketNumber, branch));
    return closed;
}

} // namespace orbalin
