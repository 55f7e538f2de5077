#include "CentralLink.h"

#include <QPointer>

namespace orbalin {

CentralLink::CentralLink(DataStore& db, KioskTickets& tickets, const Clock& clock,
                           CentralLinkHooks hooks, QObject* parent)
    : QObject(parent), m_db(db), m_tickets(tickets), m_clock(clock), m_hooks(std::move(hooks)),
      m_client(clock, this) {
    m_client.setObjectName(QStringLiteral("CentralClient"));
    m_client.OnLostServer = [this] { CentralClientLostServer(); };
    m_client.OnAccept = [this] { CentralClientAccept(); };
    m_client.OnTicketOpen = [this](qint32 minutes, qint32, const QString& text) {
        m_tickets.CentralClientTicketOpen(minutes, text);
    };
    m_client.OnTicketFail = [this](const QString& text) { m_tickets.CentralClientTicketFail(text); };
    // OnCommand has no handler: commands from the central server are ignored.
    m_poll.setInterval(250);
    connect(&m_poll, &QTimer::timeout, this, &CentralLink::Poll);
}

CentralLink::~CentralLink() { m_poll.stop(); }

void CentralLink::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

void CentralLink::showState(bool accepted) {
    m_accepted = accepted;
    if (m_hooks.showState)
        m_hooks.showState(accepted);
}

void CentralLink::Prepare(const QString& host, quint16 port, bool numeric,
                           const QHostAddress& bindAddress) {
    showState(false);
    m_client.Address = numeric ? host : QString();
    m_client.Host = numeric ? QString() : host;
    m_client.Port = port;
    m_client.BindAddress = bindAddress;
    m_prepared = true;
    m_closed = false;
    m_nextAttempt = m_clock.now() + FirstAttemptMs;
    m_poll.start();
}

void CentralLink::Close() {
    m_nextAttempt = 0;
    m_closed = true;
    m_poll.stop();
    m_client.CloseConnection();
}

void CentralLink::Poll() {
    if (m_nextAttempt != 0 && m_clock.now() >= m_nextAttempt)
        tryConnect();
    m_client.Poll();
}

void CentralLink::tryConnect() {
    // The timer stays off while the attempt runs, so attempts never overlap.
    m_nextAttempt = 0;
    if (m_closed || m_client.Connecting())
        return;
    QPointer<CentralLink> self(this);
    m_client.ConnectToServer([self](bool connected) {
        if (!self || connected)
            return;
        self->trace(CentralClient::NotListeningText);
        if (!self->m_client.ClosedHere && !self->m_closed)
            self->m_nextAttempt = self->m_clock.now() + RetryMs;
    });
}

void CentralLink::CentralClientAccept() {
    showState(true);
    if (m_hooks.staffName) {
        const QString name = m_hooks.staffName();
        if (!name.isEmpty())
            m_client.SendLogin(name);
    }
    sendQueuedCloses();
}

void CentralLink::SendQueuedCloses() {
    if (m_prepared && !m_closed && m_accepted && Connected())
        sendQueuedCloses();
}

void CentralLink::sendQueuedCloses() {
    // In ticket-number order; each row goes as soon as its close is handed to the link.
    for (const TableRow& row : m_db.tblCentralSync.rows()) {
        if (!m_client.Active())
            break; // the rest waits for the next acceptance
        const QString ticket = row.value(QStringLiteral("TicketNumber")).toString();
        m_client.SendCloseTicket(ticket, row.value(QStringLiteral("Minutes")).toInt());
        m_db.tblCentralSync.remove({ticket});
        trace(QStringLiteral("Queued close of ticket %1 sent").arg(ticket));
    }
}

void CentralLink::CentralClientLostServer() {
    showState(false);
    m_tickets.CentralLinkLost(); // no answer comes for a request sent on the lost link
    if (m_closed)
        return;
    // A new attempt every 5 s until one succeeds.
    m_nextAttempt = m_clock.now() + RetryMs;
}

void CentralLink::SendStaffLogin(const QString& name) {
    if (m_prepared && Connected())
        m_client.SendLogin(name);
}

} // namespace orbalin
