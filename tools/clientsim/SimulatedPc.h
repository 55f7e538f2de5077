/*
 * Declares one simulated client PC, a QObject that owns its socket and record reader and writes
 * its log lines to a stream it only borrows, so that stream must outlive it.
 */
#pragma once

#include "WireRecord.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpSocket>
#include <QTextStream>

// One simulated client PC: connects from its own loopback source address, answers pings
// (unless told not to), reconnects when asked, and prints every record it receives.
class SimulatedPc : public QObject {
    Q_OBJECT
public:
    SimulatedPc(const QHostAddress& source, const QHostAddress& server, quint16 port,
                QTextStream& out, QObject* parent = nullptr);
    ~SimulatedPc() override;

    QString name() const { return m_source.toString(); }
    void connectToServer();
    void disconnectFromServer();
    void send(const orbalin::WireRecord& m);
    void sendRaw(const QByteArray& bytes);
    void setAnswerPings(bool on) { m_answerPings = on; }
    void setReconnect(bool on) { m_reconnect = on; }
    void setQuiet(bool on) { m_quiet = on; }
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }
    int received() const { return m_received; }
    int connects() const { return m_connects; }

    // Static and free of socket state, so it can format any record, not only received ones.
    static QString describe(const orbalin::WireRecord& m);

Q_SIGNALS:
    void accepted();

private:
    void onReadyRead();
    void print(const QString& line);
    QHostAddress m_source;
    QHostAddress m_server;
    quint16 m_port;
    // A reference: the caller's stream is written to directly and must stay alive as long as this
    // object.
    QTextStream& m_out;
    QTcpSocket m_socket;
    orbalin::WireRecordReader m_reader;
    bool m_answerPings = true;
    bool m_reconnect = false;
    bool m_quiet = false;
    // Set by connectToServer and cleared by disconnectFromServer; reconnects are scheduled only
    // while both this and m_reconnect are true.
    bool m_wanted = false;
    int m_received = 0;
    int m_connects = 0;
};
