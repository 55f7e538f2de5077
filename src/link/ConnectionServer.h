#pragma once

#include "ClientRoster.h"
#include "Clock.h"
#include "OrbalinGlobals.h"
#include "ReadPacer.h"
#include "SoundPlayer.h"
#include "WireRecord.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSocketNotifier>
#include <deque>
#include <QTcpServer>
#include <QTimer>
#include <functional>

namespace orbalin {

// Log entry types written by the connection handling.
enum ConnectionLogType {
    logConnectionRefused = 9,
    logClientConnected = 10,
    logConnectionLost = 11,
    logClientClosed = 12,
    logDayChangeDisconnect = 14,
    logBannerClicks = 15,
};

// What the connection handling needs from the rest of the console. Members left empty do
// nothing, so each subsystem plugs in its own part.
struct ConnectionHooks {
    // WriteLog(Type, ClientIP, ClientID, Staff, LogValue1, LogValue2, LogValue3, LogValue4)
    std::function<void(int, const QString&, const QString&, const QString&, int, Currency,
                       const QString&, const QString&)>
        writeLog;
    std::function<void(const QString&)> debug;      // trace texts
    std::function<void()> startAlarm;               // lost-contact alarm
    std::function<bool()> dayOpen;                  // false while the day change runs
    std::function<bool()> centralServerMode;
    std::function<QString()> staffName;             // staff member logged in
    std::function<int()> keepAliveSeconds;          // ping interval and reply wait (30)

    // Sessions: reads the PC's kiosk-mode snapshot into the record.
    std::function<void(int)> readKioskMode;
    // Sessions: resumes a session stored for the PC; true when one was resumed (the hook
    // then sets the icon and sends what the PC needs).
    std::function<bool(int, DateTimeMs)> resumeSession;
    std::function<void(int)> storeSnapshot;
    std::function<void(int)> removeSnapshot;
    // Sessions: the PC ended its session (minutes used when withMinutes), `ago`
    // milliseconds before now (an end that waited for the store is priced when it came).
    std::function<void(int, int, bool, SpanMs ago)> clientEnd;
    std::function<void(int, const QString&)> login;     // text typed at the PC
    // A member's name and password typed at the PC (cmMemberLogin). The password is never
    // traced or logged.
    std::function<void(int, const QString& name, const QString& password)> memberLogin;
    std::function<void(int)> rebootRequest;
    // Orders: an order record from the PC.
    std::function<void(int, const WireRecord&)> order;
    // Central server only: ticket requests from a connected server.
    // A lock request's whole text ("TICKET|pc address") and its Value1.
    std::function<void(int, const QString& text, qint32 value1)> lockTicket;
    std::function<void(int, const QString& ticket, int minutes)> closeTicket;
    // Member sessions of the branches (central server only).
    std::function<void(int, const QString& text, qint32 tag)> openMember;
    std::function<void(int, const QString& member, qint32 hold, qint64 charge, int minutes)> closeMember;
    // A new connection's descriptor and peer address, before anything else: true when the
    // hook takes it over (a branch that must first prove itself over TLS); it hands the
    // connection back through AcceptProven once it has.
    std::function<bool(int fd, const QString& address)> takeConnection;
    // A record could not be handled (the store refused a write …): shown as an "Error" box,
    // always after the read handler has returned.
    std::function<void(const QString&)> reportError;
    // Runs `work` as one transaction of the store: all of it or none (a PC's acceptance; the
    // banner clicks of one read; the PCs accepted in one pass). Throws EStoreLocked, before
    // `work` runs, while another program holds the store. Unset: `work` just runs.
    std::function<void(const std::function<void()>&)> atomically;
    // Keeps `step` until the store is free, after every write kept before it (StoreGate).
    // Unset: the step is dropped.
    std::function<void(std::function<void()>)> whenStoreFree;
    // A record that changes money or a session could not be stored (a full disk, a
    // failing store, not a lock): it is kept and tried again in order; staff are told.
    std::function<void(const QString& error)> writeFailed;
    // Keeps such a record durably until it is stored (RecordJournal): returns its id, 0 when
    // it could not be made durable. Unset: kept in memory only.
    std::function<quint64(const QString& address, DateTimeMs firstStart, const WireRecord&)> journalAdd;
    std::function<void(quint64 id)> journalRemove;
};

// Records that change money or a session: a PC's end. One that cannot be stored is kept
// (in order, durably) and tried again until it is.
inline bool ChangesMoney(const WireRecord& m) {
    return m.Command == cmClientEnd || m.Command == cmClientEndMinutes;
}

// The largest count a PC may send that the activity log can hold (a 16-bit field).
constexpr qint32 kMaxPcCount = 32767;

// The listening socket and everything that happens on the PCs' connections: accept and
// refuse, the keep-alive, disconnections and the dispatch of every record a PC sends.
class ConnectionServer : public QObject {
    Q_OBJECT
public:
    ConnectionServer(ClientRoster& roster, Clock& clock, SoundPlayer& sound,
                      ConnectionHooks hooks, QObject* parent = nullptr);
    ~ConnectionServer() override;

    // Opens sskServerListen on `port` of `address` (all interfaces by default). On failure
    // returns false and `error` says why; the console keeps running without listening.
    bool Listen(quint16 port, const QHostAddress& address, QString* error);
    void StopListening();
    bool isListening() const;
    quint16 port() const;

    // A connection taken over by the takeConnection hook, handed back: accepted or refused
    // as any new connection from `address`.
    void AcceptProven(QTcpSocket* socket, const QString& address) { connection(socket, address); }

    // Dotted IPv4 form of a peer address (IPv4-mapped IPv6 included).
    static QString DottedAddress(const QHostAddress& address);

    // One keep-alive step for every entry; run from the one-second tick.
    void keepAliveStep();
    // The keep-alive step of one entry.
    void KeepAliveOne(int index);
    // Takes entry `index` off its connection (expected or unexpected loss).
    void DisconnectClient(int index);
    // Handles one record from the PC of entry `index`.
    void Dispatch(int index, const WireRecord& message);
    // Runs `step` for the PC of entry `index` once the current handler has returned, and only
    // if that PC is still on the same connection then (with its entry's index at that time).
    // Everything that may wait for a person (a message box, a window) and is caused by a PC's
    // record goes through here: a socket's read handler never opens one. A step that opens a
    // box (`opensBox`) is not queued while another such step of the PC waits. A PC whose
    // steps fill its share of the queue is dropped as a lost connection.
    void Later(int index, std::function<void(int)> step, bool opensBox = false);
    static constexpr std::ptrdiff_t kMaxLaterPerPc = 200;
    // Drops the PC of entry `index` whose output is full (its unsent bytes reached
    // kMaxUnsentBytes): a lost connection. True when it was dropped.
    bool DropIfOutputFull(int index);
    // Bytes that arrived on an accepted connection: fed to its record reader and every
    // complete record dispatched, exactly as the socket's read notification does.
    void Receive(QTcpSocket* socket, const QByteArray& bytes);
    // The read handlers of one event-loop pass share `budget`; connections whose bytes come
    // after it is used up are read by a continuation after `resumeAfter` (see ReadPacer).
    void SetReadPacing(std::chrono::milliseconds budget, std::chrono::milliseconds resumeAfter) {
        m_pacer.SetPacing(budget, resumeAfter);
    }
    // Connections whose bytes wait for their turn.
    int WaitingReads() const { return m_pacer.Waiting(); }

    // Records of one PC handled in one event-loop pass; the rest wait in its socket.
    static constexpr int kRecordsPerPass = 64;
    // Bytes a connection's socket takes in ahead of its reading; beyond them the PC's sends
    // wait in the network (TCP flow control), not in the console's memory.
    static constexpr qint64 kReadBufferBytes = 64 * 1024;
    // The system's send buffer of a connection, fixed. Left to the system it grows up to
    // several MB for a PC that does not read, so such a PC would hold megabytes of the
    // machine's memory before its unsent bytes in the console reached kMaxUnsentBytes.
    static constexpr int kSendBufferBytes = 64 * 1024;

    QTcpServer* server() { return m_server; }

    // An address outside the roster that keeps connecting: its first refusal is logged,
    // then at most one entry per kRefusalLogSpacing, whose LogValue1 counts the refusals
    // since its previous entry.
    static constexpr SpanMs kRefusalLogSpacing = 60'000;
    // Connections taken in one pass (the rest wait for the next).
    static constexpr int kAcceptsPerPass = 32;

Q_SIGNALS:
    // A refused peer's log entry was written (after its host name was looked up).
    void refusedLogged(const QString& address);

private:
    void sskServerListenClientConnect();
    void connection(QTcpSocket* socket, const QString& address);
    void logRefusal(int index, const QString& address, int meanwhile);
    void flushRefusals();
    void pruneRefusals(DateTimeMs now);
    void sskServerListenClientRead(QTcpSocket* socket);
    void sskServerListenClientDisconnect(QTcpSocket* socket);
    void runLater();
    void guarded(const std::function<void()>& work);
    void outOfRange(const ClientEntry& r, const QString& what, qint32 value);
    void refuse(QTcpSocket* socket, int index, const QString& address);
    void accept(QTcpSocket* socket, int index);
    void acceptNow(QTcpSocket* socket, int index);
    void store(const std::function<void()>& work);
    struct HeldRecord {
        WireRecord record;
        qint64 steadyAt = 0;  // when it came, on the steady clock
        quint64 journalId = 0; // its entry in the durable journal, 0 = none
    };
    HeldRecord heldRecord(int index, const WireRecord& message);
    void hold(QTcpSocket* socket, HeldRecord held);
    void runHeld(QTcpSocket* socket, const QPointer<QTcpSocket>& alive);
    void dropped(QTcpSocket* socket);
    int entryOf(const QTcpSocket* socket) const;
    void trace(const QString& text) const;
    void log(int type, int index, const QString& staff = QString(), int v1 = 0,
             const QString& v3 = {}, const QString& v4 = {});
    QString staff() const;
    bool central() const;
    int keepAlive() const;

    ClientRoster& m_roster;
    Clock& m_clock;
    SoundPlayer& m_sound;
    ConnectionHooks m_hooks;
    QTcpServer* m_server;
    QSocketNotifier* m_acceptNotifier = nullptr;
    struct Refusals {
        bool logged = false;
        DateTimeMs lastEntry = 0;
        int meanwhile = 0;
    };
    QHash<QString, Refusals> m_refusals;
    // Banner clicks of each PC and banner, summed and written at most once a minute (steady
    // clock); a PC writes at most kBannerEntriesPerMinute entries a minute, whatever names
    // it sends.
    struct BannerTally {
        QString address;
        QString banner;
        qint64 clicks = 0;
        qint64 lastWrite = 0; // 0: never written
    };
    QHash<QString, BannerTally> m_banners; // by address and banner
    struct BannerWindow {
        qint64 start = 0;
        int entries = 0;
    };
    QHash<QString, BannerWindow> m_bannerWindows; // by address
    static constexpr int kBannerEntriesPerMinute = 10;
    bool bannerEntryAllowed(const QString& address);
    QTimer m_bannerFlush;
    void addBannerClicks(int index, const QString& banner, qint32 clicks);
    void writeBannerClicks(BannerTally& tally);
    void flushBannerClicks(bool all = false);
    // Connections and disconnections of an idle PC (no session) that keeps connecting and
    // closing: the first logged, then one entry a minute carrying the count (LogValue1).
    struct Churn {
        qint64 lastEntry = 0; // steady clock, 0: never
        int meanwhile = 0;
    };
    QHash<QString, Churn> m_churn; // by address and type
    // Whether an idle PC's connect or close entry of `type` is logged now; `count` gets the
    // entries left out since the last one (plus this one).
    bool churnEntryDue(int index, int type, int* count);
    // When the lost-contact alarm last sounded for each PC (steady clock).
    QHash<QString, qint64> m_alarmAt;
    void alarmFor(int index);
    static constexpr qint64 kChurnSpacingMs = 60'000;
    static constexpr qsizetype kMaxRefusalAddresses = 4096;
    QTimer m_refusalFlush;
    QHash<QTcpSocket*, WireRecordReader> m_readers;
    // Connections that already sent a count out of range (traced once per connection).
    QSet<const QTcpSocket*> m_rangeTraced;
    struct LaterStep {
        QPointer<QTcpSocket> socket;
        std::function<void(int)> step;
        bool opensBox = false;
    };
    std::deque<LaterStep> m_later;
    // Records of a PC that found the store locked, with the ones after them, in order: they
    // are handled when the store is free again. At most kMaxHeldPerPc a PC.
    QHash<const QTcpSocket*, std::deque<HeldRecord>> m_held;
    // While a held record is handled: how long ago it came.
    SpanMs m_dispatchAgo = 0;
    static constexpr qsizetype kMaxHeldPerPc = 1024;
    void dropAsLost(int index, const QString& why);
    bool m_laterRunning = false;
    bool readShare(QTcpSocket* socket);
    ReadPacer m_pacer{[this](QTcpSocket* s) { return readShare(s); }};
};

} // namespace orbalin
