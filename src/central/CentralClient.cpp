/*
 * Runs one socket to the central server through three states: Idle, Connecting and Connected.
 * ConnectToServer builds a plain or pre-shared-key TLS socket and starts the connect from the
 * event loop; the first of onConnected, onError or CloseConnection ends the attempt through
 * finishAttempt, which calls the stored done callback once. While connected, onRead feeds bytes to
 * the record reader and handle passes each record to the matching On callback. A disconnect, a
 * socket error or the watchdog in Poll moves the link to Idle and reports it through OnLostServer.
 */
#include "CentralClient.h"

#include "BranchLink.h"

#include <QSslPreSharedKeyAuthenticator>
#include <QSslSocket>

namespace orbalin {

CentralClient::CentralClient(const Clock& clock, QObject* parent)
    : QObject(parent), m_clock(clock) {}

CentralClient::~CentralClient() {
    m_done = nullptr; // nobody is left to hear how a waiting attempt ended
    closeSocket();
}

bool CentralClient::Active() const {
    // A TLS socket is TCP-connected before its handshake ends, yet stays inactive until
    // onConnected sets Connected.
    return m_state == State::Connected && m_socket &&
           m_socket->state() == QAbstractSocket::ConnectedState;
}

bool CentralClient::Encrypted() const {
    // qobject_cast gives null for a plain socket, so Encrypted is false without a link key.
    const auto* tls = qobject_cast<const QSslSocket*>(m_socket.data());
    return Active() && tls && tls->isEncrypted();
}

void CentralClient::ConnectToServer(std::function<void(bool)> done) {
    ClosedHere = false;
    ConnectFailed = false;
    stopWatchdog();
    closeSocket();
    m_done = std::move(done);
    m_state = State::Connecting;
    // Partial bytes left from an earlier link are dropped so the new link starts on a record
    // boundary.
    m_reader.clear();

    const QByteArray key = LinkKey;
    QTcpSocket* s = nullptr;
    // An empty LinkKey gives plain TCP, connected on connected; any key gives TLS, connected only
    // on encrypted.
    if (key.isEmpty()) {
        s = new QTcpSocket(this);
        connect(s, &QTcpSocket::connected, this, &CentralClient::onConnected);
    } else {
        auto* tls = new QSslSocket(this);
        tls->setSslConfiguration(BranchLink::TlsConfiguration());
        connect(tls, &QSslSocket::preSharedKeyAuthenticationRequired, this,
                [key](QSslPreSharedKeyAuthenticator* a) {
                    a->setIdentity(BranchLink::Identity);
                    a->setPreSharedKey(key);
                });
        // Connected means proven: nothing is sent or taken before the handshake is done.
        connect(tls, &QSslSocket::encrypted, this, &CentralClient::onConnected);
        s = tls;
    }
    m_socket = s;
    connect(s, &QTcpSocket::disconnected, this, &CentralClient::onDisconnected);
    connect(s, &QTcpSocket::readyRead, this, &CentralClient::onRead);
    connect(s, &QTcpSocket::errorOccurred, this, &CentralClient::onError);
    // The connect starts from the event loop, so the attempt always ends after this call
    // returned, however quickly the outcome is known.
    QMetaObject::invokeMethod(
        this,
        [this, s] {
            // A CloseConnection or a new ConnectToServer before this runs replaces or drops the
            // socket, and the stale call returns.
            if (m_socket != s || m_state != State::Connecting)
                return; // closed meanwhile
            // Port 0 lets the system choose the local port.
            if (!BindAddress.isNull() && !s->bind(BindAddress, 0)) {
                // The address to speak from is not there: the attempt fails like any other.
                onError(QAbstractSocket::NetworkError);
                return;
            }
            if (auto* tls = qobject_cast<QSslSocket*>(s))
                tls->connectToHostEncrypted(Address.isEmpty() ? Host : Address, Port);
            else if (!Address.isEmpty())
                s->connectToHost(QHostAddress(Address), Port);
            else
                s->connectToHost(Host, Port);
        },
        Qt::QueuedConnection);
}

void CentralClient::CloseConnection() {
    stopWatchdog();
    ClosedHere = true;
    ConnectFailed = true;
    // Read before the state changes, so an attempt in flight still hears false; a live link closed
    // here calls neither done nor OnLostServer.
    const bool waiting = m_state == State::Connecting;
    closeSocket();
    m_state = State::Idle;
    if (waiting)
        finishAttempt(false);
}

void CentralClient::closeSocket() {
    if (!m_socket)
        return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    // Without the disconnect, abort would feed disconnected and error into this object's slots;
    // deleteLater lets a slot of this socket be on the stack.
    s->disconnect(this); // closing here raises no notification
    s->abort();
    s->deleteLater();
}

void CentralClient::finishAttempt(bool connected) {
    // Moved out and cleared first, so it runs once even when it starts a new attempt that stores
    // its own callback.
    std::function<void(bool)> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done(connected);
}

void CentralClient::onConnected() {
    // A late connected or encrypted after the attempt ended is ignored.
    if (m_state != State::Connecting)
        return;
    m_state = State::Connected;
    startWatchdog();
    finishAttempt(true);
}

void CentralClient::onError(QAbstractSocket::SocketError) {
    // ClosedHere false tells the caller the failure came from the network, not from a close made
    // here.
    if (m_state == State::Connecting) {
        // Never reported as an error: the attempt just fails.
        ClosedHere = false;
        ConnectFailed = true;
        closeSocket();
        m_state = State::Idle;
        finishAttempt(false);
        return;
    }
    // While connected, an error counts as a loss only when the socket is gone or unconnected.
    if (m_state == State::Connected && (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState))
        lost();
}

void CentralClient::onDisconnected() {
    if (m_state == State::Connected)
        lost();
}

void CentralClient::lost() {
    // Idle is set first, so OnLostServer is reported once for this link.
    m_state = State::Idle;
    stopWatchdog();
    closeSocket();
    if (OnLostServer)
        OnLostServer();
}

// --- watchdog ----------------------------------------------------------------------------

void CentralClient::startWatchdog() { m_watchdogDue = m_clock.now() + WatchdogMs; }

void CentralClient::Poll() {
    // A due time of 0 means the watchdog is stopped.
    if (m_watchdogDue == 0 || m_clock.now() < m_watchdogDue)
        return;
    // Advanced from the due time, not from now: due 60 000, polled at 60 200, next due 120 000.
    m_watchdogDue += WatchdogMs; // it keeps ticking every 60 s until stopped
    watchdogCheck();
}

void CentralClient::watchdogCheck() {
    // Whole seconds since the last ping; 60 000 ms without one gives 60, which closes the link.
    const qint64 seconds = (m_clock.now() - LastPing) / 1000;
    if (seconds >= WatchdogMs / 1000) {
        closeSocket();
        stopWatchdog();
    }
    // After the close above Active is false, so the loss is reported here; a socket that dropped
    // unnoticed is caught too.
    if (!Active()) {
        closeSocket();
        stopWatchdog();
        // Already Idle means the loss was reported, or no link existed.
        if (m_state != State::Idle) {
            m_state = State::Idle;
            if (OnLostServer)
                OnLostServer();
        }
    }
}

// --- records -----------------------------------------------------------------------------

void CentralClient::onRead() {
    // A handler may close the link; the guarded pointer and the m_socket check stop the loop on
    // the records left.
    QPointer<QTcpSocket> s = m_socket;
    if (!s)
        return;
    // feed returns only whole records; partial bytes wait in the reader.
    const std::vector<WireRecord> records = m_reader.feed(s->readAll());
    for (const WireRecord& m : records) {
        if (!s || m_socket != s)
            break; // a handler closed the link
        handle(m);
    }
}

void CentralClient::handle(const WireRecord& m) {
    switch (m.Command) {
    case cmPing:
        // Each ping sets the next watchdog check a full WatchdogMs after it.
        stopWatchdog();
        LastPing = m_clock.now();
        send(cmPingReply, 0, QString());
        startWatchdog();
        break;
    case cmCommand:
        if (OnCommand)
            OnCommand(m.Sub, m.Value1, m.Value2, m.text());
        break;
    case cmAccepted:
        if (OnAccept)
            OnAccept();
        break;
    case cmTicketOpened:
        if (OnTicketOpen)
            OnTicketOpen(m.Value1, m.Value2, m.text());
        break;
    case cmTicketRefused:
        if (OnTicketFail)
            OnTicketFail(m.text());
        break;
    case cmTicketClosed:
        if (OnTicketClosed)
            OnTicketClosed(m.text(), m.Value1);
        break;
    case cmMemberOpened:
    case cmMemberRefused:
    case cmMemberClosed:
        // The three member answers go out whole, with all fields.
        if (OnMemberAnswer)
            OnMemberAnswer(m);
        break;
    default:
        break;
    }
}

void CentralClient::send(quint8 command, qint32 value1, const QString& text) {
    // Without an active link the record is dropped, not queued.
    if (Active())
        SendClientMessage(m_socket, command, 0, value1, 0, 0, 0, text);
}

void CentralClient::SendLockTicket(const QString& text) { send(cmLockTicket, 0, text); }
void CentralClient::SendCloseTicket(const QString& ticketNumber, qint32 minutes) {
    // The minutes travel as the first value, the ticket number as the text.
    send(cmCloseTicket, minutes, ticketNumber);
}
void CentralClient::SendLogin(const QString& staffName) { send(cmStaffLogin, 0, staffName); }
void CentralClient::SendOpenMember(const QString& text, qint32 tag) { send(cmOpenMember, tag, text); }
void CentralClient::SendCloseMember(const QString& member, qint32 hold, Currency charge, qint32 minutes) {
    // Unlike send, this also carries the hold and the charge.
    if (Active())
        SendClientMessage(m_socket, cmCloseMember, 0, minutes, hold, 0, charge, member);
}

} // namespace orbalin
