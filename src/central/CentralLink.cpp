#include "CentralLink.h"

#include "OrbalinDb.h"

#include <QPointer>

namespace orbalin {

CentralLink::CentralLink(DataStore& db, KioskTickets& tickets, const Clock& clock,
                           CentralLinkHooks hooks, QObject* parent)
    : QObject(parent), m_db(db), m_tickets(tickets), m_clock(clock), m_hooks(std::move(hooks)),
      m_client(clock, this), m_members(db, clock, {}, this) {
    m_client.setObjectName(QStringLiteral("CentralClient"));
    m_client.OnLostServer = [this] { CentralClientLostServer(); };
    m_client.OnAccept = [this] { CentralClientAccept(); };
    m_client.OnTicketOpen = [this](qint32 minutes, qint32, const QString& text) {
        m_tickets.CentralClientTicketOpen(minutes, text);
    };
    m_client.OnTicketFail = [this](const QString& text) { m_tickets.CentralClientTicketFail(text); };
    BranchMemberHooks mh;
    mh.linkAccepted = [this] { return m_prepared && !m_closed && m_accepted && Connected(); };
    mh.sendOpen = [this](const QString& text, qint32 tag) { m_client.SendOpenMember(text, tag); };
    mh.sendClose = [this](const QString& member, qint32 hold, Currency charge, qint32 minutes) {
        m_client.SendCloseMember(member, hold, charge, minutes);
    };
    mh.debug = [this](const QString& t) { trace(t); };
    m_members.setHooks(std::move(mh));
    m_client.OnMemberAnswer = [this](const WireRecord& m) {
        // Handled once the read handler has returned: a session may start, the store is written.
        QTimer::singleShot(0, this, [this, m] {
            switch (m.Command) {
            case cmMemberOpened:
                m_members.AnswerOpened(m.Value1, m.Value2, m.Amount, m.text());
                break;
            case cmMemberRefused:
                m_members.AnswerRefused(m.Value2, m.text());
                break;
            case cmMemberClosed:
                m_members.CloseAcknowledged(m.text(), m.Value2);
                break;
            default:
                break;
            }
        });
    };
    m_client.OnTicketClosed = [this](const QString& ticket, qint32 minutes) {
        // Handled once the read handler has returned: it writes to the store.
        QTimer::singleShot(0, this, [this, ticket, minutes] { CloseAcknowledged(ticket, minutes); });
    };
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
    m_members.Poll();
    // A close the central server has not answered for a while is sent again on this link
    // (it may have failed to store it); a close it already settled is answered again.
    if (!m_sentCloses.isEmpty() && m_sentCloses.expire(m_clock.steadyMs(), AckWaitMs))
        SendQueuedCloses();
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
    m_sentCloses.clear(); // a new link: every queued close goes again
    m_members.LinkAccepted();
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
    // In ticket-number order. A row stays until the central server acknowledges its close:
    // a server that froze or stopped before storing it gets it again on the next link.
    QList<TableRow> rows;
    try {
        rows = m_db.tblCentralSync.rows();
    } catch (const std::exception& e) {
        trace(QStringLiteral("Queued closes not read (%1); sent later").arg(QString::fromLocal8Bit(e.what())));
        return;
    }
    for (const TableRow& row : rows) {
        if (!m_client.Active())
            break; // the rest waits for the next acceptance
        const QString ticket = row.value(QStringLiteral("TicketNumber")).toString();
        if (m_sentCloses.waiting(ticket))
            continue;
        m_client.SendCloseTicket(ticket, row.value(QStringLiteral("Minutes")).toInt());
        m_sentCloses.sent(ticket, m_clock.steadyMs());
        trace(QStringLiteral("Queued close of ticket %1 sent").arg(ticket));
    }
}

void CentralLink::CloseAcknowledged(const QString& ticketNumber, qint32 minutes) {
    if (!m_sentCloses.answered(ticketNumber)) {
        trace(QStringLiteral("Answer for the close of ticket %1 ignored: not sent on this link").arg(ticketNumber));
        return;
    }
    try {
        RunInTransaction(m_db.database(), [&] {
            Table& t = m_db.tblCentralSync;
            const std::optional<TableRow> row = t.findKey({ticketNumber});
            if (!row)
                return;
            const qint64 owed = row->value(QStringLiteral("Minutes")).toLongLong();
            if (owed > minutes) // another close of the ticket joined the row meanwhile: it is still owed
                t.update({ticketNumber}, TableRow{{QStringLiteral("Minutes"), qint32(owed - minutes)}});
            else
                t.remove({ticketNumber});
        });
    } catch (const std::exception& e) {
        // The row stays and goes again on the next link; the central server answers again.
        trace(QStringLiteral("Close of ticket %1 acknowledged but not removed from the queue (%2)")
                  .arg(ticketNumber, QString::fromLocal8Bit(e.what())));
        return;
    }
    trace(QStringLiteral("Close of ticket %1 acknowledged by the central server").arg(ticketNumber));
    // What is still queued (a remainder of this ticket) goes now.
    SendQueuedCloses();
}

void CentralLink::CentralClientLostServer() {
    showState(false);
    m_sentCloses.clear();
    m_members.LinkLost();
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
