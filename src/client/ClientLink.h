#pragma once

#include "WireRecord.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

namespace orbalin::client {

// The pause before the next connection attempt after `failures` attempts in a row have
// failed or ended: 1 s, doubling, at most 30 s.
int ReconnectPauseMs(int failures, int firstMs = 1000, int maxMs = 30000);

// The PC's connection to the console: connects (from a chosen local address when one is
// set), reads every whole record however TCP splits or joins the bytes, answers cmPing by
// itself and tries again with a growing pause after a refused connection or any loss.
class ClientLink : public QObject {
    Q_OBJECT
public:
    ClientLink(QString server, quint16 port, QObject* parent = nullptr);
    ~ClientLink() override;

    void setBindAddress(const QHostAddress& address) { m_bind = address; }
    // Shorter pauses for tests.
    void setPauses(int firstMs, int maxMs) {
        m_firstPauseMs = firstMs;
        m_maxPauseMs = maxMs;
    }
    void start();
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    // The pause before the attempt now waiting, 0 while none waits.
    int pendingPauseMs() const { return m_retry.isActive() ? m_retry.interval() : 0; }
    void send(const WireRecord& m);

Q_SIGNALS:
    void connected();
    void disconnected();
    void received(const orbalin::WireRecord& m);

private:
    void attempt();
    void lost();
    void onReadyRead();

    QString m_server;
    quint16 m_port;
    QHostAddress m_bind;
    QTcpSocket m_socket;
    WireRecordReader m_reader;
    QTimer m_retry;
    int m_failures = 0;
    int m_firstPauseMs = 1000;
    int m_maxPauseMs = 30000;
    bool m_up = false;
};

} // namespace orbalin::client
