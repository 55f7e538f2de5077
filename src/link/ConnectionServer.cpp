#include "ConnectionServer.h"

#include <algorithm>

#include "OrbalinErrors.h"

#include <QHostInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace orbalin {

ConnectionServer::ConnectionServer(ClientRoster& roster, Clock& clock, SoundPlayer& sound,
                                     ConnectionHooks hooks, QObject* parent)
    : QObject(parent), m_roster(roster), m_clock(clock), m_sound(sound),
      m_hooks(std::move(hooks)), m_server(new QTcpServer(this)) {
    m_server->setObjectName(QStringLiteral("sskServerListen"));
    // Hundreds of PCs may connect at once after a restart.
    m_server->setListenBacklogSize(1024);
    m_refusalFlush.setSingleShot(true);
    m_refusalFlush.setInterval(std::chrono::milliseconds(kRefusalLogSpacing));
    connect(&m_refusalFlush, &QTimer::timeout, this, &ConnectionServer::flushRefusals);
    m_bannerFlush.setSingleShot(true);
    m_bannerFlush.setInterval(std::chrono::milliseconds(kChurnSpacingMs));
    connect(&m_bannerFlush, &QTimer::timeout, this, [this] { guarded([this] { flushBannerClicks(); }); });
}

ConnectionServer::~ConnectionServer() { StopListening(); }

bool ConnectionServer::Listen(quint16 port, const QHostAddress& address, QString* error) {
    StopListening();
    if (m_server->listen(address, port)) {
        // The server's own accepting is paused: the connections are taken here, with the
        // address of each peer as the system gave it.
        m_server->pauseAccepting();
        m_acceptNotifier = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
        connect(m_acceptNotifier, &QSocketNotifier::activated, this,
                &ConnectionServer::sskServerListenClientConnect);
        return true;
    }
    if (error)
        *error = m_server->errorString();
    return false;
}

void ConnectionServer::StopListening() {
    delete m_acceptNotifier;
    m_acceptNotifier = nullptr;
    m_server->close();
}
bool ConnectionServer::isListening() const { return m_server->isListening(); }
quint16 ConnectionServer::port() const { return m_server->serverPort(); }

QString ConnectionServer::DottedAddress(const QHostAddress& address) {
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    if (ok)
        return QHostAddress(v4).toString();
    return address.toString();
}

void ConnectionServer::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

QString ConnectionServer::staff() const { return m_hooks.staffName ? m_hooks.staffName() : QString(); }
bool ConnectionServer::central() const { return m_hooks.centralServerMode && m_hooks.centralServerMode(); }
int ConnectionServer::keepAlive() const {
    return m_hooks.keepAliveSeconds ? m_hooks.keepAliveSeconds() : 30;
}

void ConnectionServer::log(int type, int index, const QString& staffText, int v1,
                            const QString& v3, const QString& v4) {
    if (!m_hooks.writeLog)
        return;
    const ClientEntry& r = m_roster.client(index);
    // A log that cannot be written just now (its day's tables cannot be opened) must not
    // leave a connection half accepted or half taken down: the entry is missing, the
    // connection handling goes on.
    try {
        m_hooks.writeLog(type, r.IPAddress, r.Name, staffText, v1, 0, v3, v4);
    } catch (const EStoreLocked&) {
        throw; // the whole step waits or is refused
    } catch (const std::exception& e) {
        trace(QStringLiteral("Log entry (type %1) not written: %2")
                  .arg(type)
                  .arg(QString::fromUtf8(e.what())));
    }
}

int ConnectionServer::entryOf(const QTcpSocket* socket) const {
    for (int i = 0; i < m_roster.count(); ++i)
        if (m_roster.client(i).Socket == socket)
            return i;
    return -1;
}

void ConnectionServer::sskServerListenClientConnect() {
    // The connections are taken with the address the system gave at the accept: a peer that
    // reset before it was read has no address left on its socket.
    const int listening = int(m_server->socketDescriptor());
    auto acceptAll = [&] {
        for (int k = 0; k < kAcceptsPerPass; ++k) {
            sockaddr_storage from{};
            socklen_t length = sizeof from;
            const int fd = ::accept4(listening, reinterpret_cast<sockaddr*>(&from), &length,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                break; // none left (or out of descriptors: the notifier comes again)
            }
            QHostAddress peer;
            if (length > 0)
                peer.setAddress(reinterpret_cast<const sockaddr*>(&from));
            if (m_hooks.takeConnection && !peer.isNull() &&
                m_hooks.takeConnection(fd, DottedAddress(peer)))
                continue;
            auto* socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(fd)) {
                ::close(fd);
                socket->deleteLater();
                socket = nullptr;
            }
            connection(socket, peer.isNull() ? QString() : DottedAddress(peer));
        }
    };
    // The log entries and snapshots of all PCs accepted in one pass are written together.
    // While another program holds the store the batch cannot begin: each connection is then
    // handled alone (accepted whole or refused as it is).
    if (!m_hooks.atomically) {
        acceptAll();
        return;
    }
    try {
        guarded([&] { m_hooks.atomically(acceptAll); });
    } catch (const EStoreLocked&) {
        acceptAll();
    }
}

void ConnectionServer::connection(QTcpSocket* socket, const QString& address) {
    trace(QStringLiteral("Connect from ") + address);
    const int index = address.isEmpty() ? -1 : m_roster.FindClient(address);
    const bool dayOpen = !m_hooks.dayOpen || m_hooks.dayOpen();
    try {
        guarded([&] {
            if (index < 0 || !dayOpen || !socket)
                refuse(socket, index, address);
            else
                accept(socket, index);
        });
    } catch (const EStoreLocked&) {
        // A refusal's entry waits for the store by itself; nothing else may stop the
        // connections still pending from being handled.
        if (socket) {
            socket->abort();
            socket->deleteLater();
        }
    }
}

void ConnectionServer::guarded(const std::function<void()>& work) {
    // A failure (the store refused a write) is reported after the socket's handler has
    // returned, never with a box inside it.
    try {
        work();
    } catch (const EStoreLocked&) {
        throw; // the caller keeps the work for when the store is free
    } catch (const std::exception& e) {
        const QString failure = QString::fromUtf8(e.what());
        trace(QStringLiteral("Connection handling failed: ") + failure);
        if (m_hooks.reportError)
            QTimer::singleShot(0, this, [this, failure] { m_hooks.reportError(failure); });
    }
}

void ConnectionServer::refuse(QTcpSocket* socket, int index, const QString& address) {
    const bool dayOpen = !m_hooks.dayOpen || m_hooks.dayOpen();
    if (dayOpen && m_hooks.writeLog) {
        // An address that keeps trying gets its first refusal logged, then at most one entry
        // a minute, carrying the refusals since its previous entry.
        const DateTimeMs now = m_clock.now();
        if (m_refusals.size() >= kMaxRefusalAddresses)
            pruneRefusals(now);
        Refusals& r = m_refusals[address];
        if (r.logged && now - r.lastEntry < kRefusalLogSpacing && now >= r.lastEntry) {
            ++r.meanwhile;
            if (!m_refusalFlush.isActive())
                m_refusalFlush.start();
        } else {
            const int meanwhile = r.meanwhile;
            r.logged = true;
            r.lastEntry = now;
            r.meanwhile = 0;
            logRefusal(index, address, meanwhile);
        }
    }
    // The refused socket is not the entry's connection: its close never reaches the entry,
    // so nothing is marked as expected there.
    if (socket) {
        socket->abort();
        socket->deleteLater();
    }
}

void ConnectionServer::logRefusal(int index, const QString& address, int meanwhile) {
    if (index >= 0) {
        log(logConnectionRefused, index, staff(), meanwhile);
        return;
    }
    const QString staffNow = staff();
    if (address.isEmpty()) {
        // The system gave no address: nothing to look up.
        m_hooks.writeLog(logConnectionRefused, address, QStringLiteral("N/A"), staffNow, meanwhile,
                         0, {}, {});
        Q_EMIT refusedLogged(address);
        return;
    }
    // The peer's name is looked up off the UI thread; the entry follows when known.
    QPointer<ConnectionServer> self(this);
    QHostInfo::lookupHost(address, this,
                          [self, address, staffNow, meanwhile](const QHostInfo& info) {
                              if (!self)
                                  return;
                              QString name = info.hostName();
                              if (info.error() != QHostInfo::NoError || name.isEmpty() ||
                                  name == address)
                                  name = QStringLiteral("N/A");
                              self->m_hooks.writeLog(logConnectionRefused, address, name, staffNow,
                                                     meanwhile, 0, {}, {});
                              Q_EMIT self->refusedLogged(address);
                          });
}

void ConnectionServer::flushRefusals() {
    // Refusals of an address that stopped trying are still logged, a minute after its entry.
    const DateTimeMs now = m_clock.now();
    bool pending = false;
    for (auto it = m_refusals.begin(); it != m_refusals.end(); ++it) {
        if (it->meanwhile == 0)
            continue;
        if (now - it->lastEntry < kRefusalLogSpacing && now >= it->lastEntry) {
            pending = true;
            continue;
        }
        const int meanwhile = it->meanwhile;
        it->meanwhile = 0;
        it->lastEntry = now;
        const QString address = it.key();
        guarded([&] { logRefusal(m_roster.FindClient(address), address, meanwhile); });
    }
    if (pending)
        m_refusalFlush.start();
}

void ConnectionServer::pruneRefusals(DateTimeMs now) {
    for (auto it = m_refusals.begin(); it != m_refusals.end();) {
        if (it->meanwhile == 0 && (now - it->lastEntry >= kRefusalLogSpacing || now < it->lastEntry))
            it = m_refusals.erase(it);
        else
            ++it;
    }
    if (m_refusals.size() >= kMaxRefusalAddresses)
        m_refusals.clear(); // bounded; at worst an address is logged once more
}

void ConnectionServer::store(const std::function<void()>& work) {
    if (m_hooks.atomically)
        m_hooks.atomically(work);
    else
        work();
}

void ConnectionServer::accept(QTcpSocket* socket, int index) {
    // The acceptance and its log entry (and a resumed session's snapshot) land together, or
    // the PC is refused as it is and connects again: never accepted without its entry, never
    // left half accepted while the store is held by another program.
    try {
        store([&] { acceptNow(socket, index); });
    } catch (const EStoreLocked&) {
        trace(QStringLiteral("Connect from %1 refused: the data store is locked")
                  .arg(m_roster.client(index).Name.str()));
        socket->abort();
        socket->deleteLater();
    }
}

void ConnectionServer::acceptNow(QTcpSocket* socket, int index) {
    const DateTimeMs now = m_clock.now();
    ClientEntry& r = m_roster.client(index);
    m_sound.play(QStringLiteral("Client Connect"));
    if (int count = 1; churnEntryDue(index, logClientConnected, &count))
        log(logClientConnected, index, staff(), count > 1 ? count : 0);
    trace(QStringLiteral("Connect from ") + r.Name.str());

    // A second connection from the same PC replaces the first.
    if (QTcpSocket* old = r.Socket) {
        m_pacer.Flush(old);
        r.Socket = nullptr;
        m_readers.remove(old);
        m_rangeTraced.remove(old);
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }

    r.ConnectedAt = now;
    r.Socket = socket;
    r.SessionStart = 0;
    r.FirstStart = 0;
    r.RefreshCountdown = 0;
    r.PingCountdown = keepAlive();
    r.ReplyCountdown = 0;
    r.ExpectDisconnect = false;
    r.ShowTimeUsed = false;
    r.EndDue = false;
    r.WarningDue = false;
    r.DisplayTime = 0;
    r.CarriedCharge = 0;
    r.CostPerHour = 0;
    r.CarriedMinutes = 0;
    r.DaySplit = false;
    r.RemoteOrder = false;
    r.SecondTicketMinutes = 0;
    r.SecondTicket = QString();
    r.SecondTicketProfileID = 0;
    r.PausedAt = 0;
    r.PausedTotal = 0;

    socket->setReadBufferSize(kReadBufferBytes);
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSendBufferBytes);
    m_readers.insert(socket, WireRecordReader());
    connect(socket, &QTcpSocket::readyRead, this,
            [this, socket] { sskServerListenClientRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this,
            [this, socket] { sskServerListenClientDisconnect(socket); });
    // Socket errors are never shown: a lost PC shows up as a disconnection.
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError)
            trace(QStringLiteral("Socket Error %1").arg(int(e)));
        if (socket->state() == QAbstractSocket::UnconnectedState)
            sskServerListenClientDisconnect(socket);
    });

    if (m_hooks.readKioskMode)
        m_hooks.readKioskMode(index);
    bool resumed = false;
    if (!central() && m_hooks.resumeSession)
        resumed = m_hooks.resumeSession(index, now);
    if (!resumed)
        m_roster.setImage(index, r.KioskMode ? iconKioskAvailable : iconAvailable);

    r.ContactLost = false;
    SendClientMessage(socket, cmAccepted);
    // A PC in kiosk mode asks for a ticket number: a client started afresh learns it here.
    if (r.KioskMode)
        SendClientMessage(socket, cmKioskMode, 0, 1);
    m_roster.RedrawClient(index);
}

void ConnectionServer::sskServerListenClientRead(QTcpSocket* socket) {
    m_pacer.Ready(socket);
}

bool ConnectionServer::readShare(QTcpSocket* socket) {
    // At most kRecordsPerPass records of this PC now; the rest stay in its socket.
    const auto it = m_readers.constFind(socket);
    const qint64 pending = it == m_readers.constEnd() ? 0 : it->pending();
    const qint64 share = qint64(kRecordsPerPass) * WireRecord::Size - pending;
    Receive(socket, socket->read(std::max<qint64>(share, WireRecord::Size)));
    // A PC that asks for answers and does not read them is dropped before it fills memory.
    if (const int index = entryOf(socket); index >= 0)
        DropIfOutputFull(index);
    return socket->bytesAvailable() > 0 && m_readers.contains(socket);
}

void ConnectionServer::Receive(QTcpSocket* socket, const QByteArray& bytes) {
    auto it = m_readers.find(socket);
    const int index = entryOf(socket);
    if (it == m_readers.end() || index < 0)
        return; // a connection no entry owns any more
    const std::vector<WireRecord> records = it->feed(bytes);
    QString failure;
    auto dispatch = [&](const WireRecord& m) {
        // Behind a record that waits for the store, the PC's later ones wait too.
        if (const auto held = m_held.find(socket); held != m_held.end()) {
            if (qsizetype(held->size()) >= kMaxHeldPerPc) {
                // Held records are bounded like everything else a PC sends: a PC that keeps
                // sending while the store is locked is dropped (logged once the store is free).
                trace(QStringLiteral("Too many records waiting for the store from ") +
                      m_roster.client(index).Name.str());
                QTimer::singleShot(0, socket, [socket] { socket->abort(); });
                return;
            }
            held->push_back(heldRecord(index, m));
            return;
        }
        // One record that cannot be handled costs only itself: the rest are still read.
        try {
            Dispatch(index, m);
        } catch (const EStoreLocked&) {
            hold(socket, heldRecord(index, m));
        } catch (const std::exception& e) {
            if (ChangesMoney(m)) {
                // A PC's end is never dropped: kept in order and tried again until stored.
                const QString error = QString::fromUtf8(e.what());
                trace(QStringLiteral("Record %1 kept, not stored: %2").arg(m.Command).arg(error));
                hold(socket, heldRecord(index, m));
                if (m_hooks.writeFailed)
                    m_hooks.writeFailed(error);
                return;
            }
            failure = QString::fromUtf8(e.what());
            trace(QStringLiteral("Record %1 failed: %2").arg(m.Command).arg(failure));
        }
    };
    for (size_t k = 0; k < records.size();) {
        // A handler may have closed or replaced the connection meanwhile.
        if (m_roster.count() <= index || m_roster.client(index).Socket != socket)
            break;
        // Banner clicks only write log entries: a run of them is written in one transaction.
        size_t run = k;
        while (run < records.size() && records[run].Command == cmBannerClicks)
            ++run;
        if (run - k > 1 && m_hooks.atomically) {
            try {
                m_hooks.atomically([&] {
                    for (size_t j = k; j < run; ++j)
                        dispatch(records[j]);
                });
            } catch (const EStoreLocked&) {
                // The batch could not begin: each click waits for the store on its own.
                for (size_t j = k; j < run; ++j)
                    dispatch(records[j]);
            } catch (const std::exception& e) {
                failure = QString::fromUtf8(e.what());
                trace(QStringLiteral("Banner clicks not written: ") + failure);
            }
            k = run;
            continue;
        }
        dispatch(records[k++]);
    }
    // Reported once per read, after the handler has returned.
    if (!failure.isEmpty() && m_hooks.reportError)
        QTimer::singleShot(0, this, [this, failure] { m_hooks.reportError(failure); });
}

ConnectionServer::HeldRecord ConnectionServer::heldRecord(int index, const WireRecord& message) {
    HeldRecord h{message, m_clock.steadyMs(), 0};
    if (ChangesMoney(message) && m_hooks.journalAdd) {
        ClientEntry& c = m_roster.client(index);
        h.journalId = m_hooks.journalAdd(c.IPAddress.str(), c.FirstStart, message);
    }
    return h;
}

void ConnectionServer::hold(QTcpSocket* socket, HeldRecord held) {
    m_held[socket].push_back(std::move(held));
    if (!m_hooks.whenStoreFree) {
        m_held.remove(socket);
        return;
    }
    QPointer<QTcpSocket> alive(socket);
    m_hooks.whenStoreFree([this, socket, alive] { runHeld(socket, alive); });
}

void ConnectionServer::runHeld(QTcpSocket* socket, const QPointer<QTcpSocket>& alive) {
    // Run by the store's gate once the store is free; EStoreLocked goes back to the gate,
    // which keeps this step (and the records not handled yet) for its next look.
    QString failure;
    for (;;) {
        auto it = m_held.find(socket);
        if (it == m_held.end())
            break;
        const int index = alive ? entryOf(socket) : -1;
        if (it->empty() || index < 0) {
            m_held.erase(it);
            break;
        }
        const HeldRecord h = it->front();
        const WireRecord& m = h.record;
        m_dispatchAgo = qMax<qint64>(0, m_clock.steadyMs() - h.steadyAt);
        struct ResetAgo {
            SpanMs& ago;
            ~ResetAgo() { ago = 0; }
        } resetAgo{m_dispatchAgo};
        try {
            Dispatch(index, m);
        } catch (const EStoreLocked&) {
            throw;
        } catch (const std::exception& e) {
            if (ChangesMoney(m)) {
                // Still not stored (the disk is still full): it stays first in line and the
                // store's gate tries it again at its next look.
                if (m_hooks.writeFailed)
                    m_hooks.writeFailed(QString::fromUtf8(e.what()));
                throw EStoreLocked(QString::fromUtf8(e.what()));
            }
            failure = QString::fromUtf8(e.what());
            trace(QStringLiteral("Record %1 failed: %2").arg(m.Command).arg(failure));
        }
        if (h.journalId != 0 && m_hooks.journalRemove)
            m_hooks.journalRemove(h.journalId);
        it = m_held.find(socket);
        if (it != m_held.end() && !it->empty())
            it->pop_front();
    }
    if (!failure.isEmpty() && m_hooks.reportError)
        QTimer::singleShot(0, this, [this, failure] { m_hooks.reportError(failure); });
}

void ConnectionServer::Later(int index, std::function<void(int)> step, bool opensBox) {
    QPointer<QTcpSocket> socket = m_roster.client(index).Socket;
    if (!socket)
        return;
    // One box per PC: a request that would open another one while the PC's first waits is
    // answered by that first one.
    if (opensBox && std::any_of(m_later.begin(), m_later.end(), [&](const LaterStep& s) {
            return s.opensBox && s.socket == socket;
        })) {
        trace(QStringLiteral("Request already waiting from ") + m_roster.client(index).Name.str());
        return;
    }
    // While a message box is open the queue is not worked off; a PC that keeps sending
    // must not grow it without bound: one that fills its share is dropped.
    if (m_later.size() >= size_t(kMaxLaterPerPc)) {
        const auto waiting = std::count_if(m_later.begin(), m_later.end(),
                                           [&](const LaterStep& s) { return s.socket == socket; });
        if (waiting >= kMaxLaterPerPc) {
            dropAsLost(index, QStringLiteral("too many steps waiting"));
            return;
        }
    }
    m_later.push_back({socket, std::move(step), opensBox});
    QTimer::singleShot(0, this, &ConnectionServer::runLater);
}

void ConnectionServer::dropAsLost(int index, const QString& why) {
    ClientEntry& r = m_roster.client(index);
    trace(QStringLiteral("Dropping %1: %2").arg(r.Name.str(), why));
    // Logged and paused as any lost connection; the PC may connect again.
    r.ExpectDisconnect = false;
    guarded([&] { DisconnectClient(index); });
}

bool ConnectionServer::DropIfOutputFull(int index) {
    const ClientEntry& r = m_roster.client(index);
    if (!r.Socket || !OutputFull(r.Socket))
        return false;
    dropAsLost(index, QStringLiteral("it does not read what is sent to it"));
    return true;
}

void ConnectionServer::runLater() {
    // One step at a time: a step's message box runs an event loop of its own, and the steps
    // queued meanwhile wait until it is closed (their PC may be gone by then).
    if (m_laterRunning)
        return;
    m_laterRunning = true;
    struct Done {
        ConnectionServer* self;
        ~Done() {
            self->m_laterRunning = false;
            if (!self->m_later.empty())
                QTimer::singleShot(0, self, &ConnectionServer::runLater);
        }
    } done{this};
    while (!m_later.empty()) {
        LaterStep s = std::move(m_later.front());
        m_later.pop_front();
        // The PC may have gone, reconnected or been deleted meanwhile.
        if (!s.socket)
            continue;
        const int now = entryOf(s.socket);
        if (now >= 0)
            s.step(now);
    }
}

void ConnectionServer::Dispatch(int index, const WireRecord& m) {
    ClientEntry& r = m_roster.client(index);
    switch (m.Command) {
    case cmPingReply:
        r.ReplyCountdown = 0;
        r.PingCountdown = keepAlive();
        trace(QStringLiteral("Ping Reply - ") + r.Name.str());
        break;
    case cmClientEndMinutes:
        if (m_hooks.clientEnd)
            m_hooks.clientEnd(index, m.Value1, true, m_dispatchAgo);
        break;
    case cmClientEnd:
        if (m_hooks.clientEnd)
            m_hooks.clientEnd(index, 0, false, m_dispatchAgo);
        break;
    case cmLogin:
        trace(QStringLiteral("Client Login : ") + m.text());
        if (m_hooks.login)
            m_hooks.login(index, m.text());
        break;
    case cmMemberLogin: {
        // "name|password", split at the first bar (a password may hold none, a name never
        // does). Only the name is traced.
        const QString text = m.text();
        const qsizetype bar = text.indexOf(QLatin1Char('|'));
        const QString name = bar < 0 ? text : text.left(bar);
        trace(QStringLiteral("Member Login : ") + name.left(20));
        if (m_hooks.memberLogin)
            m_hooks.memberLogin(index, name, bar < 0 ? QString() : text.mid(bar + 1));
        break;
    }
    case cmRebootRequest:
        // Refused with a message box while a session runs: never inside this handler.
        if (m_hooks.rebootRequest)
            Later(index, m_hooks.rebootRequest, true);
        break;
    case cmRemoteOrderOn:
        r.RemoteOrder = true;
        trace(QStringLiteral("Client has remote order on"));
        break;
    case cmOrderFormRequest:
        trace(QStringLiteral("Client has requested order form"));
        if (r.RemoteOrder)
            SendClientMessage(r.Socket, cmOrderFormAllowed);
        else
            trace(QStringLiteral("Remote Ordering is off for client"));
        break;
    case cmOrder:
        m_sound.play(QStringLiteral("Extras Order"));
        // Recorded at once; the orders window it opens is queued by the windows, never
        // opened inside this handler.
        if (m_hooks.order)
            m_hooks.order(index, m);
        break;
    case cmBannerClicks: {
        trace(QStringLiteral("%1 add %2 banner clicks").arg(m.text()).arg(m.Value1));
        // The log holds at most 32 767; a negative count means nothing and is dropped.
        if (m.Value1 < 0 || m.Value1 > kMaxPcCount)
            outOfRange(r, QStringLiteral("banner clicks"), m.Value1);
        if (m.Value1 < 0)
            break;
        // Summed per PC and written at most once a minute: a PC sending clicks as fast as it
        // can writes one entry a minute, not one per record.
        addBannerClicks(index, m.text().left(50), qMin(m.Value1, kMaxPcCount));
        break;
    }
    case cmLockTicket:
        if (central() && m_hooks.lockTicket)
            m_hooks.lockTicket(index, m.text(), m.Value1);
        break;
    case cmOpenMember:
        // Only the branch's PC and the member's name are traced, never the password.
        if (central()) {
            trace(QStringLiteral("Server wants to open member ") + m.text().section(QLatin1Char('|'), 2, 2).left(20));
            if (m_hooks.openMember)
                m_hooks.openMember(index, m.text(), m.Value1);
        }
        break;
    case cmCloseMember:
        if (central()) {
            trace(QStringLiteral("Server wants to close member ") + m.text().left(20));
            if (m.Value1 < 0 || m.Value1 > kMaxPcCount)
                outOfRange(r, QStringLiteral("member minutes"), m.Value1);
            if (m.Amount < 0)
                outOfRange(r, QStringLiteral("member charge"), qint32(std::max<qint64>(m.Amount, INT_MIN)));
            if (m_hooks.closeMember)
                m_hooks.closeMember(index, m.text(), m.Value2, qMax<qint64>(0, m.Amount),
                                    qBound(0, m.Value1, kMaxPcCount));
        }
        break;
    case cmCloseTicket:
        if (central()) {
            trace(QStringLiteral("Server wants to Close Ticket ") + m.text());
            if (m.Value1 < 0 || m.Value1 > kMaxPcCount)
                outOfRange(r, QStringLiteral("ticket minutes"), m.Value1);
            if (m_hooks.closeTicket)
                m_hooks.closeTicket(index, m.text(), qBound(0, m.Value1, kMaxPcCount));
        }
        break;
    case cmStaffLogin:
        if (central()) {
            r.UnlockedBy = m.text().left(50);
            r.RefreshCountdown = 1;
            trace(m.text().trimmed().isEmpty()
                      ? QStringLiteral("Staff Logged Out on Server ") + r.Name.str()
                      : m.text() + QStringLiteral(" Logged in on Server ") + r.Name.str());
        }
        break;
    default:
        break; // unknown or unexpected codes are ignored
    }
}

void ConnectionServer::outOfRange(const ClientEntry& r, const QString& what, qint32 value) {
    if (m_rangeTraced.contains(r.Socket.data()))
        return;
    m_rangeTraced.insert(r.Socket.data());
    trace(QStringLiteral("%1 sent %2 %3, out of range; counts are kept within 0 to %4")
              .arg(r.Name.str(), what)
              .arg(value)
              .arg(kMaxPcCount));
}

void ConnectionServer::keepAliveStep() {
    for (int i = 0; i < m_roster.count(); ++i)
        KeepAliveOne(i);
}

void ConnectionServer::KeepAliveOne(int i) {
    if (DropIfOutputFull(i))
        return;
    ClientEntry& r = m_roster.client(i);
    if (r.PingCountdown > 0) {
        if (--r.PingCountdown == 0) {
            SendClientMessage(r.Socket, cmPing);
            r.ReplyCountdown = keepAlive();
            r.ContactLost = false;
        }
    }
    if (r.ReplyCountdown > 0) {
        if (--r.ReplyCountdown == 0) {
            trace(QStringLiteral("Ping Timeout from %1 Closing Connection.").arg(r.Name.str()));
            r.PingCountdown = 0;
            m_roster.setImage(i, iconContactLost);
            if (!central()) {
                r.ContactLost = true;
                alarmFor(i);
            }
            // The disconnection that follows takes the entry off the connection.
            if (QTcpSocket* s = r.Socket)
                s->abort();
        }
    }
}

void ConnectionServer::sskServerListenClientDisconnect(QTcpSocket* socket) {
    // Bytes still waiting for their turn (an end with its minutes) come before the drop.
    m_pacer.Flush(socket);
    const int index = entryOf(socket);
    if (index >= 0) {
        try {
            guarded([&] { DisconnectClient(index); });
        } catch (const EStoreLocked&) {
            // Its log entry and snapshot wait for the store, behind the PC's own records;
            // the entry keeps the (closed) connection until then, and a new connection from
            // the PC is refused meanwhile.
            if (m_hooks.whenStoreFree) {
                QPointer<QTcpSocket> alive(socket);
                m_hooks.whenStoreFree([this, socket, alive] {
                    const int i = alive ? entryOf(socket) : -1;
                    if (i >= 0)
                        DisconnectClient(i);
                    dropped(socket);
                });
                return;
            }
        }
    }
    dropped(socket);
}

void ConnectionServer::dropped(QTcpSocket* socket) {
    m_readers.remove(socket);
    m_rangeTraced.remove(socket);
    m_held.remove(socket);
    socket->deleteLater();
}


void ConnectionServer::DisconnectClient(int index) {
    if (QTcpSocket* waiting = m_roster.client(index).Socket; waiting && m_pacer.Waits(waiting)) {
        m_pacer.Flush(waiting);
        if (index >= m_roster.count() || m_roster.client(index).Socket != waiting)
            return; // the PC's own records took it off its connection
    }
    ClientEntry& r = m_roster.client(index);
    trace(QStringLiteral("Disconnect from ") + r.Name.str());
    const bool expected = r.ExpectDisconnect || central();
    // The log entry and the snapshot land together before anything changes: a store held by
    // another program leaves the entry as it was (EStoreLocked) for a later try.
    const ClientEntry before = r;
    int icon = -1;
    try {
        store([&] {
            if (expected) {
                if (int count = 1; churnEntryDue(index, logClientClosed, &count))
                    log(logClientClosed, index, staff(), count > 1 ? count : 0);
                icon = iconNotConnected;
                r.ContactLost = false;
                r.PausedAt = 0;
                if (central())
                    r.UnlockedBy = QString();
                if (m_hooks.removeSnapshot)
                    m_hooks.removeSnapshot(index);
            } else {
                if (r.DaySplit) {
                    log(logDayChangeDisconnect, index, staff());
                    // Only the day change's own close is expected this way; a later loss of
                    // the same session is a real loss again.
                    r.DaySplit = false;
                } else {
                    if (int count = 1; churnEntryDue(index, logConnectionLost, &count))
                        log(logConnectionLost, index, staff(), count > 1 ? count : 0);
                    icon = iconContactLost;
                    r.ContactLost = true;
                    // The pause starts now; the minutes before it stay counted through
                    // SessionStart and PausedTotal when the session resumes.
                    if (r.SessionStart != 0)
                        r.PausedAt = SessionClock(r, m_clock);
                }
                if (r.connected() && m_hooks.storeSnapshot)
                    m_hooks.storeSnapshot(index);
            }
        });
    } catch (...) {
        m_roster.client(index) = before;
        throw;
    }
    if (expected)
        m_sound.play(QStringLiteral("Invalid Disconnect"));
    if (icon >= 0)
        m_roster.setImage(index, icon);
    QTcpSocket* old = r.Socket;
    r.ConnectedAt = 0;
    r.Socket = nullptr;
    r.SessionStart = 0;
    r.FirstStart = 0;
    r.RefreshCountdown = 0;
    r.PingCountdown = 0;
    r.ReplyCountdown = 0;
    r.ExpectDisconnect = false;
    r.MinutesAllowed = 0;
    r.SecondTicketMinutes = 0;
    r.SecondTicket = QString();
    r.SecondTicketProfileID = 0;
    r.ShowTimeUsed = false;
    r.EndDue = false;
    r.AutoClose = false;
    r.Banner = false;
    r.WarningDue = false;
    r.DaySplit = false;
    r.RemoteOrder = false;
    r.KioskMode = false;
    r.DisplayTime = 0;
    r.CarriedCharge = 0;
    r.CostPerHour = 0;
    r.CleanupFlags = 0;
    r.CarriedMinutes = 0;
    if (old) {
        m_readers.remove(old);
        m_rangeTraced.remove(old);
        old->disconnect(this);
        if (old->state() != QAbstractSocket::UnconnectedState)
            old->abort();
        old->deleteLater();
    }
    m_roster.RedrawClient(index);
    if (r.ContactLost)
        alarmFor(index);
}

void ConnectionServer::alarmFor(int index) {
    if (!m_hooks.startAlarm)
        return;
    // A PC that keeps dropping sounds the alarm once a minute, not at every drop.
    const QString address = m_roster.client(index).IPAddress.str();
    const qint64 now = m_clock.steadyMs();
    const auto it = m_alarmAt.constFind(address);
    if (it != m_alarmAt.constEnd() && now - *it < kChurnSpacingMs)
        return;
    m_alarmAt.insert(address, now);
    m_hooks.startAlarm();
}

bool ConnectionServer::churnEntryDue(int index, int type, int* count) {
    const ClientEntry& r = m_roster.client(index);
    // A session's connections are always logged, and so are a central server's branches.
    if (r.SessionStart != 0 || r.PausedAt != 0 || central())
        return true;
    const QString key = r.IPAddress.str() + QLatin1Char('/') + QString::number(type);
    if (m_churn.size() > 4096)
        m_churn.clear(); // bounded; at worst an entry is logged once more
    Churn& c = m_churn[key];
    const qint64 now = m_clock.steadyMs();
    if (c.lastEntry != 0 && now - c.lastEntry < kChurnSpacingMs) {
        ++c.meanwhile;
        return false;
    }
    *count = c.meanwhile + 1;
    c.meanwhile = 0;
    c.lastEntry = now;
    return true;
}

void ConnectionServer::addBannerClicks(int index, const QString& banner, qint32 clicks) {
    const ClientEntry& r = m_roster.client(index);
    const QString key = r.IPAddress.str() + QChar(0x1f) + banner;
    if (m_banners.size() > 4096) {
        flushBannerClicks(true); // bounded: what is held is written now
        m_banners.clear();
    }
    BannerTally& t = m_banners[key];
    t.address = r.IPAddress.str();
    t.banner = banner;
    t.clicks += clicks;
    if ((t.lastWrite == 0 || m_clock.steadyMs() - t.lastWrite >= kChurnSpacingMs) &&
        bannerEntryAllowed(t.address))
        writeBannerClicks(t);
    if (t.clicks > 0 && !m_bannerFlush.isActive())
        m_bannerFlush.start();
}

bool ConnectionServer::bannerEntryAllowed(const QString& address) {
    BannerWindow& w = m_bannerWindows[address];
    const qint64 now = m_clock.steadyMs();
    if (w.start == 0 || now - w.start >= kChurnSpacingMs) {
        w.start = now;
        w.entries = 0;
    }
    if (w.entries >= kBannerEntriesPerMinute)
        return false;
    ++w.entries;
    return true;
}

void ConnectionServer::writeBannerClicks(BannerTally& t) {
    // The log holds at most kMaxPcCount an entry: the rest waits for the next entry.
    const qint32 clicks = qint32(qMin<qint64>(t.clicks, kMaxPcCount));
    t.clicks -= clicks;
    t.lastWrite = m_clock.steadyMs();
    const int index = m_roster.FindClient(t.address);
    if (index < 0 || clicks <= 0 || !m_hooks.writeLog)
        return;
    const ClientEntry& r = m_roster.client(index);
    m_hooks.writeLog(logBannerClicks, r.IPAddress, r.Name, t.banner, clicks, 0, r.ShortCode,
                     r.ProfileName);
}

void ConnectionServer::flushBannerClicks(bool all) {
    const qint64 now = m_clock.steadyMs();
    bool waiting = false;
    for (auto it = m_banners.begin(); it != m_banners.end();) {
        if (it->clicks > 0 && (all || (now - it->lastWrite >= kChurnSpacingMs &&
                                       bannerEntryAllowed(it->address))))
            writeBannerClicks(*it);
        if (it->clicks > 0) {
            waiting = true;
            ++it;
        } else if (now - it->lastWrite >= kChurnSpacingMs) {
            it = m_banners.erase(it); // nothing held and its minute is over
        } else {
            ++it;
        }
    }
    if (waiting && !m_bannerFlush.isActive())
        m_bannerFlush.start();
}

} // namespace orbalin
