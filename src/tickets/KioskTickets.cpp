#include "KioskTickets.h"

#include "TicketAdmin.h"

#include "LogTypes.h"
#include "OrbalinDb.h"
#include "WireRecord.h"

#include <QPointer>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace orbalin {

namespace {
const QString kTicketNumber = QStringLiteral("TicketNumber");
const QString kTicketType = QStringLiteral("TicketType");
const QString kTicketValue = QStringLiteral("TicketValue");
const QString kExpires = QStringLiteral("Expires");
const QString kEnabled = QStringLiteral("Enabled");
const QString kInUse = QStringLiteral("InUse");
const QString kUpdated = QStringLiteral("Updated");
const QString kMinutes = QStringLiteral("Minutes");

constexpr SpanMs kTenDays = 10 * MsPerDay;

// A logical field that holds true (an empty field is neither true nor false).
bool isTrue(const QVariant& v) { return v.isValid() && !v.isNull() && v.toBool(); }
bool isFalse(const QVariant& v) { return v.isValid() && !v.isNull() && !v.toBool(); }
} // namespace

KioskTickets::KioskTickets(DataStore& db, ClientRoster& roster, const Clock& clock,
                             TicketHooks hooks, QObject* parent)
    : QObject(parent), m_db(db), m_roster(roster), m_clock(clock), m_hooks(std::move(hooks)) {}

void KioskTickets::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

std::pair<QString, QString> KioskTickets::SplitAtBar(const QString& text) {
    const int i = text.indexOf(QLatin1Char('|'));
    if (i < 0)
        return {QString(), text};
    return {text.left(i), text.mid(i + 1)};
}

TicketShares KioskTickets::Shares(qint32 totalAllowed, qint32 secondMinutes, qint32 used) {
    const qint32 first = totalAllowed - secondMinutes;
    if (secondMinutes <= 0 || used <= 0 || used <= first)
        return {used, 0};
    return {first, used - first};
}

// --- booking and closing ------------------------------------------------------------------

bool KioskTickets::BookKioskTicket(const QString& ticketNumber, qint32& minutes,
                                    QString& message) {
    minutes = 0;
    // A longer text would be cut to the key's size and could match another ticket.
    if (ticketNumber.size() > TicketNumberSize) {
        message = NotValidText;
        return false;
    }
    bool booked = false;
    RunInTransaction(m_db.database(), [&] {
        if (m_db.tblCentralSync.findKey({ticketNumber})) {
            message = NotValidText; // its close is still to be sent to the central server
            return;
        }
        const std::optional<TableRow> row = m_db.tblKioskNumbers.findKey({ticketNumber});
        if (!row) {
            message = NotValidText;
            return;
        }
        const DateTimeMs now = m_clock.now();
        const QVariant expires = row->value(kExpires);
        const DateTimeMs expiry = expires.isValid() && !expires.isNull()
                                      ? DateTimeMs(expires.toLongLong())
                                      : now + kTenDays;
        if (expiry < now) {
            message = ExpiredText;
            return;
        }
        if (!isTrue(row->value(kEnabled))) {
            message = NotValidText;
            return;
        }
        if (!isFalse(row->value(kInUse))) {
            message = InUseText;
            return;
        }
        switch (row->value(kTicketType).toInt()) {
        case 1: {
            const qint64 value = row->value(kTicketValue).toLongLong();
            if (value <= 0) {
                message = NoCreditText;
                return;
            }
            m_db.tblKioskNumbers.update({ticketNumber}, TableRow{{kInUse, true}});
            // Booked anew: no branch holds it until the central server records its booker.
            m_db.tblCentralHolds.remove({ticketNumber});
            minutes = qint32(value);
            booked = true;
            return;
        }
        case 2:
            message = TypeNotSupportedText;
            return;
        default:
            message = NotValidText; // the console makes no other kind of ticket
            return;
        }
    });
    return booked;
}

void KioskTickets::CloseTicket(const QString& ticketNumber, qint32 minutesUsed) {
    if (ticketNumber.isEmpty() || ticketNumber.size() > TicketNumberSize)
        return;
    const qint64 used = std::max<qint64>(0, minutesUsed); // a close never adds credit
    RunInTransaction(m_db.database(), [&] {
        const std::optional<TableRow> row = m_db.tblKioskNumbers.findKey({ticketNumber});
        if (!row || !isTrue(row->value(kInUse)))
            return; // a ticket that is not in use is never charged
        const qint64 left = std::max<qint64>(0, row->value(kTicketValue).toLongLong() - used);
        m_db.tblKioskNumbers.update(
            {ticketNumber}, TableRow{{kTicketValue, left}, {kUpdated, m_clock.now()}, {kInUse, false}});
    });
}

bool KioskTickets::EndKioskTicket(const QString& ticketNumber, qint32 profileId,
                                   qint32 minutesUsed) {
    const qint32 used = std::max<qint32>(0, minutesUsed);
    switch (profileId) {
    case ProfileTicketLocal:
        CloseTicket(ticketNumber, used);
        return true;
    case ProfileTicketCentral:
        // The close lands in the queue with the rest of the caller's writes; only after they
        // have committed does it go out. Sent at once, a session end whose later writes
        // failed would keep running on a ticket the central server had already charged
        // and released.
        queueClose(ticketNumber, used);
        if (m_hooks.sendQueuedCloses)
            QTimer::singleShot(0, this, [this] { m_hooks.sendQueuedCloses(); });
        return true;
    default:
        return false;
    }
}

void KioskTickets::queueClose(const QString& ticketNumber, qint32 minutes) {
    trace(QStringLiteral("Close of central ticket %1 queued").arg(ticketNumber));
    RunInTransaction(m_db.database(), [&] {
        Table& t = m_db.tblCentralSync;
        if (const std::optional<TableRow> row = t.findKey({ticketNumber})) {
            // Two closes of one ticket before the link is back: both are owed.
            const qint64 sum = row->value(kMinutes).toLongLong() + minutes;
            t.update({ticketNumber}, TableRow{{kMinutes, qint32(std::min<qint64>(sum, std::numeric_limits<qint32>::max()))}});
            return;
        }
        TableRow r = t.newRecord();
        r.insert(kTicketNumber, ticketNumber);
        r.insert(kMinutes, minutes);
        t.post(r);
    });
}

// --- ticket log-ins from PCs ----------------------------------------------------------------

void KioskTickets::refuse(int index, const QString& text) {
    SendClientMessage(m_roster.client(index).Socket, cmLoginRefused, 0, 0, 0, 0, 0, text);
}

bool KioskTickets::throttled(const QString& address) {
    return m_failures.throttled(address, m_clock.now());
}

void KioskTickets::noteFailure(int index) {
    const ClientEntry& c = m_roster.client(index);
    if (m_failures.note(c.IPAddress.str(), m_clock.now()) && m_hooks.writeLog)
        m_hooks.writeLog(ltTicketLoginsRefused, c.IPAddress, c.Name,
                         m_hooks.staffName ? m_hooks.staffName() : QString(),
                         MaxFailuresPerMinute, 0, QString(), QString());
}

void KioskTickets::TicketLogin(int index, const QString& text) {
    const QString address = m_roster.client(index).IPAddress;
    QTimer::singleShot(0, this, [this, address, text] { HandleTicketLogin(address, text); });
}

void KioskTickets::HandleTicketLogin(const QString& address, const QString& text) {
    const int index = m_roster.FindClient(address);
    if (index < 0)
        return;
    ClientEntry& c = m_roster.client(index);
    if (!c.connected())
        return;
    if (const QString why = noRoomFor(c); !why.isEmpty()) {
        refuse(index, why);
        return;
    }
    if (throttled(address)) {
        trace(QStringLiteral("Ticket log-in from %1 refused: too many incorrect tickets").arg(address));
        refuse(index, TooManyTriesText);
        return;
    }
    const QString ticket = text.toUpper();
    // Whatever store is asked, a text no ticket can have is refused here: sent on, its bars
    // would name another PC and a mangled ticket in the central server's answer.
    if (!ValidTicketText(ticket)) {
        trace(QStringLiteral("Ticket log-in from %1 refused: not a ticket number").arg(address));
        noteFailure(index);
        refuse(index, NotValidText);
        return;
    }
    if (m_hooks.centralLinkUp && m_hooks.centralLinkUp() && m_hooks.sendLockTicket) {
        if (const auto it = m_pending.constFind(address);
            it != m_pending.constEnd() && m_clock.steadyMs() - it->sentAt < LockAnswerWaitMs) {
            refuse(index, StillCheckingText);
            return;
        }
        // Every request counts against the PC's limit, answered or not: the central server
        // answers within moments, so counting only its refusals would let a burst of guesses
        // through before the first refusal came back.
        noteFailure(index);
        m_pending.insert(address, Pending{ticket, m_clock.steadyMs()});
        // The central server answers later; nothing is recorded on the PC before that.
        m_hooks.sendLockTicket(ticket + QLatin1Char('|') + c.IPAddress.str());
        return;
    }
    qint32 minutes = 0;
    QString message;
    // The booking and the session it starts (its snapshot and start entry) are one change:
    // a stop between the two would leave the ticket in use with no session to end it. What
    // the session sends the PC waits in the connection's buffer until this handler returns,
    // after the commit; a commit that fails takes the connection down with its unsent
    // unlock, and the entry is as it was.
    const ClientEntry before = c;
    bool booked = false;
    try {
        RunInTransaction(m_db.database(), [&] {
            if (!BookKioskTicket(ticket, minutes, message))
                return;
            booked = true;
            if (c.SessionStart > 0) {
                c.SecondTicketMinutes = minutes;
                c.SecondTicket = ticket.left(TicketNumberSize);
                c.SecondTicketProfileID = ProfileTicketLocal; // closed here, whatever the first
            }
            if (m_hooks.startSession)
                m_hooks.startSession(index, ProfileTicketLocal, ticket, minutes);
        });
    } catch (...) {
        if (booked && index < m_roster.count()) {
            ClientEntry& now = m_roster.client(index);
            QTcpSocket* socket = now.Socket;
            now = before;
            if (socket && socket == before.Socket.data())
                socket->abort();
        }
        throw;
    }
    if (!booked) {
        noteFailure(index);
        refuse(index, message);
    }
}

int KioskTickets::ReleaseOrphanedTickets(const std::function<bool(const QString&)>& heldBySession) {
    // Tickets in use that no stored session holds: a stop between a booking and its session
    // in an earlier version, or a session removed by hand. Nobody can end them, so they are
    // released with the minutes they had.
    QStringList orphans;
    QSqlQuery q = m_db.Query(QStringLiteral("SELECT TicketNumber FROM kiosk WHERE InUse = 1"));
    while (q.next())
        if (!heldBySession(q.value(0).toString()))
            orphans << q.value(0).toString();
    if (orphans.isEmpty())
        return 0;
    RunInTransaction(m_db.database(), [&] {
        for (const QString& t : orphans)
            m_db.tblKioskNumbers.update({t}, TableRow{{kInUse, false}, {kUpdated, m_clock.now()}});
    });
    return int(orphans.size());
}

bool KioskTickets::ValidTicketText(const QString& ticket) {
    if (ticket.isEmpty() || ticket.size() > TicketNumberSize)
        return false;
    return std::none_of(ticket.begin(), ticket.end(), [](QChar ch) {
        return ch == QLatin1Char('|') || ch.category() == QChar::Other_Control;
    });
}

QString KioskTickets::noRoomFor(const ClientEntry& c) const {
    if (!c.KioskMode)
        return IncorrectEntryText;
    if (c.SessionStart == 0)
        return QString();
    // A session of a code or a profile takes no ticket: its end would close none.
    if (c.ProfileID != ProfileTicketLocal && c.ProfileID != ProfileTicketCentral)
        return IncorrectEntryText;
    if (c.SecondTicketMinutes != 0)
        return TwoTicketsText;
    return QString();
}

std::optional<KioskTickets::Pending> KioskTickets::takePending(const QString& address) {
    const auto it = m_pending.find(address);
    if (it == m_pending.end())
        return std::nullopt;
    const Pending p = *it;
    m_pending.erase(it);
    if (m_clock.steadyMs() - p.sentAt >= LockAnswerWaitMs)
        return std::nullopt; // waited for too long: the PC no longer waits
    return p;
}

QString KioskTickets::PendingLock(const QString& address) const {
    const auto it = m_pending.constFind(address);
    return it == m_pending.constEnd() ? QString() : it->ticket;
}

void KioskTickets::CentralLinkLost() { m_pending.clear(); }

void KioskTickets::releaseCentral(const QString& ticket, const QString& why) {
    trace(QStringLiteral("Central ticket %1 released: %2").arg(ticket, why));
    if (!ValidTicketText(ticket))
        return; // no ticket of ours has such a number
    // Never release a ticket a session here holds: its own close charges it.
    for (int i = 0; i < m_roster.count(); ++i) {
        const ClientEntry& c = m_roster.client(i);
        if (c.SessionStart != 0 && c.ProfileID == ProfileTicketCentral &&
            (c.ShortCode.str() == ticket || c.SecondTicket.str() == ticket))
            return;
    }
    EndKioskTicket(ticket, ProfileTicketCentral, 0);
}

// --- answers of the central server ----------------------------------------------------------

void KioskTickets::CentralClientTicketOpen(qint32 minutes, const QString& value) {
    QTimer::singleShot(0, this, [this, minutes, value] { HandleTicketOpen(minutes, value); });
}

void KioskTickets::CentralClientTicketFail(const QString& message) {
    QTimer::singleShot(0, this, [this, message] { HandleTicketFail(message); });
}

void KioskTickets::HandleTicketOpen(qint32 minutes, const QString& value) {
    const auto [address, number] = SplitAtBar(value);
    const QString ticket = number.toUpper();
    // Only the answer to the request this PC is waiting for counts; anything else opened a
    // ticket for nobody, which is released again at once so that it does not stay in use.
    const QString waitingFor = PendingLock(address);
    if (waitingFor.isEmpty() || waitingFor != ticket) {
        releaseCentral(ticket, QStringLiteral("answer for %1 matches no request").arg(address));
        return;
    }
    if (!takePending(address)) {
        releaseCentral(ticket, QStringLiteral("answer for %1 came too late").arg(address));
        return;
    }
    const int index = m_roster.FindClient(address);
    ClientEntry* c = index >= 0 ? &m_roster.client(index) : nullptr;
    QString why;
    if (!c)
        why = QStringLiteral("no such PC");
    else if (!c->connected())
        why = QStringLiteral("the PC is not connected");
    else if (minutes <= 0 || minutes > TicketAdmin::kMaxMinutes)
        why = QStringLiteral("minutes out of range"); // a ticket never holds more
    else if (const QString refusal = noRoomFor(*c); !refusal.isEmpty())
        why = refusal;
    if (!why.isEmpty()) {
        releaseCentral(ticket, QStringLiteral("%1: %2").arg(address, why));
        if (c && c->connected())
            refuse(index, minutes <= 0 || minutes > TicketAdmin::kMaxMinutes ? NoCreditText
                                                                              : noRoomFor(*c));
        return;
    }
    if (c->SessionStart != 0) {
        c->SecondTicketMinutes = minutes;
        c->SecondTicket = ticket;
        c->SecondTicketProfileID = ProfileTicketCentral; // closed at the central server
    }
    if (m_hooks.startSession)
        m_hooks.startSession(index, ProfileTicketCentral, ticket, minutes);
}

void KioskTickets::HandleTicketFail(const QString& message) {
    const auto [address, text] = SplitAtBar(message);
    // The request was counted against its PC when it was sent; the refusal only goes on
    // to the PC that is waiting for it.
    if (!takePending(address)) {
        trace(QStringLiteral("Central refusal for %1 dropped: no request waits").arg(address));
        return;
    }
    const int index = m_roster.FindClient(address);
    if (index < 0)
        return;
    // Nothing was recorded on the PC for the refused ticket; a second ticket the session
    // already holds keeps its fields, so that it is closed at the session's end.
    refuse(index, text);
}

} // namespace orbalin
