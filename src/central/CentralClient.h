#pragma once

#include "Clock.h"
#include "OrbalinGlobals.h"
#include "WireRecord.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QByteArray>
#include <QTcpSocket>
#include <functional>

namespace orbalin {

// This server's connection to the central server: the same port and records as a client
// PC's. One attempt at a time; a failed attempt ends quietly ("Server Not Listening" is
// never shown); pings are answered at once, and a link that goes 60 s without one is
// closed and reported lost. Time comes from the Clock: Poll() runs the watchdog, so tests
// drive it without waiting.
class CentralClient : public QObject {
    Q_OBJECT
public:
    static inline const QString NotListeningText = QStringLiteral("Server Not Listening");
    static constexpr SpanMs WatchdogMs = 60'000;

    explicit CentralClient(const Clock& clock, QObject* parent = nullptr);
    ~CentralClient() override;

    // Where to connect: an address when `Address` is set, else the host name in `Host`.
    QString Address;
    QString Host;
    quint16 Port = 4999;
    // Local address to connect from (a console that listens on one address speaks from it).
    QHostAddress BindAddress;
    // The branch link's key ("Central Server Key"): when set, the link is TLS with this
    // pre-shared key and counts as connected only once the handshake is done; a central
    // server that does not know the key (or speaks plain) fails the attempt.
    QByteArray LinkKey;

    DateTimeMs LastPing = 0;
    bool ConnectFailed = false;
    bool ClosedHere = false;

    std::function<void(int command, qint32 value1, qint32 value2, const QString& text)> OnCommand;
    std::function<void()> OnLostServer;
    std::function<void()> OnAccept;
    std::function<void(qint32 value1, qint32 value2, const QString& text)> OnTicketOpen;
    std::function<void(const QString& message)> OnTicketFail;
    // The central server has settled a close this server sent (ticket, minutes).
    std::function<void(const QString& ticketNumber, qint32 minutes)> OnTicketClosed;
    // Member sessions: the whole record of cmMemberOpened, cmMemberRefused, cmMemberClosed.
    std::function<void(const WireRecord& m)> OnMemberAnswer;

    // One connection attempt, without waiting: `done(true)` once connected, `done(false)`
    // when it failed or this side closed it meanwhile (then ClosedHere is true).
    void ConnectToServer(std::function<void(bool connected)> done);
    // Closes the link from this side; an attempt still waiting ends without error.
    void CloseConnection();

    void SendLockTicket(const QString& text);
    void SendCloseTicket(const QString& ticketNumber, qint32 minutes);
    void SendLogin(const QString& staffName);
    void SendOpenMember(const QString& text, qint32 tag);
    void SendCloseMember(const QString& member, qint32 hold, Currency charge, qint32 minutes);

    // The socket is connected (and, with a link key, the handshake done).
    bool Active() const;
    bool Encrypted() const;
    bool Connecting() const { return m_state == State::Connecting; }
    bool WatchdogRunning() const { return m_watchdogDue != 0; }
    // Runs the watchdog's tick when it is due.
    void Poll();
    QTcpSocket* socket() const { return m_socket; }

private:
    enum class State { Idle, Connecting, Connected };
    void startWatchdog();
    void stopWatchdog() { m_watchdogDue = 0; }
    void watchdogCheck();
    void closeSocket();
    void finishAttempt(bool connected);
    void lost();
    void onConnected();
    void onDisconnected();
    void onError(QAbstractSocket::SocketError error);
    void onRead();
    void handle(const WireRecord& m);
    void send(quint8 command, qint32 value1, const QString& text);

    const Clock& m_clock;
    QPointer<QTcpSocket> m_socket;
    WireRecordReader m_reader;
    State m_state = State::Idle;
    std::function<void(bool)> m_done;
    DateTimeMs m_watchdogDue = 0; // 0: stopped
};

} // namespace orbalin
