/*
 * Drives one TCP client whose socket is bound to its own source address before connecting, and
 * passes received bytes through a WireRecordReader, reacting to each decoded record.
 * connectToServer sets the wanted flag. While that flag and the reconnect setting are both on, the
 * disconnected and error handlers schedule another attempt one second later. disconnectFromServer
 * clears the flag, so a deliberate close stays closed. Pings are answered with a reply record
 * unless answering is switched off, and an accepted record raises the accepted signal. Every event
 * goes through print, which tags the line with the source address and is silenced by the quiet
 * flag.
 */
#include "SimulatedPc.h"

#include <QTimer>

using namespace orbalin;

SimulatedPc::SimulatedPc(const QHostAddress& source, const QHostAddress& server, quint16 port,
                         QTextStream& out, QObject* parent)
    : QObject(parent), m_source(source), m_server(server), m_port(port), m_out(out) {
    // m_connects counts every successful connection, reconnects included, and is reported through
    // connects().
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        ++m_connects;
        print(QStringLiteral("connected"));
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &SimulatedPc::onReadyRead);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        print(QStringLiteral("disconnected"));
        // Clearing the reader drops any half-received record, so bytes from the next connection
        // are not appended to it.
        m_reader.clear();
        if (m_reconnect && m_wanted)
            QTimer::singleShot(1000, this, &SimulatedPc::connectToServer);
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A remote close is left to the disconnected handler, which logs it and schedules the
        // reconnect itself.
        if (e == QAbstractSocket::RemoteHostClosedError)
            return;
        print(QStringLiteral("error ") + m_socket.errorString());
        // The state check keeps an attempt from being scheduled while the socket is still
        // connecting or connected.
        if (m_reconnect && m_wanted && m_socket.state() == QAbstractSocket::UnconnectedState)
            QTimer::singleShot(1000, this, &SimulatedPc::connectToServer);
    });
}

SimulatedPc::~SimulatedPc() {
    // The socket's own signals must not reach members that are already gone.
    m_socket.disconnect(this);
    m_socket.abort();
}

void SimulatedPc::connectToServer() {
    m_wanted = true;
    // A call while connecting or connected only records the wish; no second connection is started.
    if (m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    m_reader.clear();
    // Bind the PC's own address so the console sees it as this PC.
    if (!m_socket.bind(m_source, 0)) {
        print(QStringLiteral("error cannot bind ") + m_socket.errorString());
        return;
    }
    m_socket.connectToHost(m_server, m_port);
}

void SimulatedPc::disconnectFromServer() {
    m_wanted = false;
    m_socket.disconnectFromHost();
}

void SimulatedPc::send(const WireRecord& m) { sendRaw(m.pack()); }

void SimulatedPc::sendRaw(const QByteArray& bytes) {
    // Bytes written while not connected are dropped, not queued for later.
    if (isConnected())
        m_socket.write(bytes);
}

void SimulatedPc::print(const QString& line) {
    if (m_quiet)
        return;
    m_out << '[' << m_source.toString() << "] " << line << Qt::endl;
}

void SimulatedPc::onReadyRead() {
    // One read may yield zero or several complete records, each handled in order.
    for (const WireRecord& m : m_reader.feed(m_socket.readAll())) {
        ++m_received;
        // m_received counts every decoded record, unanswered pings included.
        if (m.Command == cmPing && !m_answerPings) {
            print(QStringLiteral("recv cmPing (not answered)"));
            continue;
        }
        print(QStringLiteral("recv ") + describe(m));
        if (m.Command == cmPing) {
            WireRecord reply;
            reply.Command = cmPingReply;
            send(reply);
        } else if (m.Command == cmAccepted) {
            Q_EMIT accepted();
        }
    }
}

QString SimulatedPc::describe(const WireRecord& m) {
    static const QHash<int, QString> names = {
        {cmPing, QStringLiteral("cmPing")},
        {cmCommand, QStringLiteral("cmCommand")},
        {cmUnlock, QStringLiteral("cmUnlock")},
        {cmEndSession, QStringLiteral("cmEndSession")},
        {cmStatus, QStringLiteral("cmStatus")},
        {cmAccepted, QStringLiteral("cmAccepted")},
        {cmExtraOffer, QStringLiteral("cmExtraOffer")},
        {cmOrderFormAllowed, QStringLiteral("cmOrderFormAllowed")},
        {cmServerClosing, QStringLiteral("cmServerClosing")},
        {cmLoginRefused, QStringLiteral("cmLoginRefused")},
        {cmKioskMode, QStringLiteral("cmKioskMode")},
        {cmTicketOpened, QStringLiteral("cmTicketOpened")},
        {cmTicketRefused, QStringLiteral("cmTicketRefused")},
    };
    static const QHash<int, QString> subs = {
        {scClose, QStringLiteral("scClose")},         {scTimeWarning, QStringLiteral("scTimeWarning")},
        {scReboot, QStringLiteral("scReboot")},       {scShutdown, QStringLiteral("scShutdown")},
        {scStartURL, QStringLiteral("scStartURL")},   {scLaunch, QStringLiteral("scLaunch")},
        {scTaskManager, QStringLiteral("scTaskManager")},
    };
    // Unknown codes fall back to a numeric name, e.g. command 200 reads "cmd200"; only cmCommand
    // records name their sub-code, others print it as sub=N.
    QString line = names.value(m.Command, QStringLiteral("cmd%1").arg(m.Command));
    if (m.Command == cmCommand)
        line += QLatin1Char(' ') + subs.value(m.Sub, QStringLiteral("sub%1").arg(m.Sub));
    else
        line += QStringLiteral(" sub=%1").arg(m.Sub);
    line += QStringLiteral(" v1=%1 v2=%2 v3=%3 amount=%4")
                .arg(m.Value1).arg(m.Value2).arg(m.Value3).arg(m.Amount);
    if (!m.Text.isEmpty())
        line += QStringLiteral(" text=\"%1\"").arg(m.text());
    return line;
}
