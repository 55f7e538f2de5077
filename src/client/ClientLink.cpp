#include "ClientLink.h"

namespace orbalin::client {

int ReconnectPauseMs(int failures, int firstMs, int maxMs) {
    qint64 pause = firstMs;
    for (int i = 0; i < failures && pause < maxMs; ++i)
        pause *= 2;
    return int(qMin<qint64>(pause, maxMs));
}

ClientLink::ClientLink(QString server, quint16 port, QObject* parent)
    : QObject(parent), m_server(std::move(server)), m_port(port) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &ClientLink::attempt);
    // A few records at a time: a flood from the other end never grows our buffer unbounded.
    m_socket.setReadBufferSize(64 * WireRecord::Size);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_reader.clear();
        m_up = true;
        Q_EMIT connected();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &ClientLink::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, &ClientLink::lost);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // A refused or failed attempt never reached "connected"; a loss of a live
        // connection also ends in disconnected(), which handles it.
        if (!m_up && m_socket.state() == QAbstractSocket::UnconnectedState)
            lost();
    });
}

ClientLink::~ClientLink() {
    m_socket.disconnect(this);
    m_socket.abort();
}

void ClientLink::start() {
    if (!m_retry.isActive() && m_socket.state() == QAbstractSocket::UnconnectedState)
        attempt();
}

void ClientLink::attempt() {
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    m_reader.clear();
    if (!m_bind.isNull() && !m_socket.bind(m_bind, 0)) {
        qWarning("orbalin-client: cannot use the local address %s: %s", qPrintable(m_bind.toString()),
                 qPrintable(m_socket.errorString()));
        lost();
        return;
    }
    m_socket.connectToHost(m_server, m_port);
}

void ClientLink::lost() {
    const bool wasUp = m_up;
    m_up = false;
    if (m_retry.isActive())
        return;
    // A connection that was up starts the pauses again from the first.
    m_failures = wasUp ? 0 : m_failures + 1;
    m_retry.start(ReconnectPauseMs(wasUp ? 0 : m_failures - 1, m_firstPauseMs, m_maxPauseMs));
    if (wasUp)
        Q_EMIT disconnected();
}

void ClientLink::send(const WireRecord& m) {
    if (isConnected())
        m_socket.write(m.pack());
}

void ClientLink::onReadyRead() {
    for (const WireRecord& m : m_reader.feed(m_socket.readAll())) {
        if (m.Command == cmPing) {
            WireRecord reply;
            reply.Command = cmPingReply;
            send(reply);
            continue;
        }
        Q_EMIT received(m);
        if (!isConnected())
            break;
    }
}

} // namespace orbalin::client
