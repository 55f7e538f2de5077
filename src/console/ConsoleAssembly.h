#pragma once

#include "RecordJournal.h"

#include "ActivityLog.h"
#include "CentralLink.h"
#include "BranchLinkServer.h"
#include "CentralMembers.h"
#include "CentralRequests.h"
#include "ConnectionServer.h"
#include "ConsoleCore.h"
#include "DailyReport.h"
#include "DataStore.h"
#include "OrderBook.h"
#include "KioskTickets.h"
#include "MemberAccounts.h"
#include "MemberLogins.h"
#include "SessionData.h"
#include "SessionManager.h"
#include "StallMeter.h"

#include <QHostAddress>
#include <QObject>
#include <memory>
#include <vector>

namespace orbalin {

// The whole console without its windows: the data store and the day's log, the console
// frame, the PCs' connections and their sessions, wired together in start-up order.
// The windows plug into the `ui` hooks; every other hook is filled here.
class ConsoleAssembly : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString appFolder;
        QString computerName;          // empty: this machine's host name
        QHostAddress listenAddress = QHostAddress::Any;
        int keepAliveSeconds = 30;     // ping interval and reply wait
        QString tickStatsFile;         // when set, tick durations and stalls are appended here
        int kioskPollMs = 500;
    };
    // Options from the environment: ORBALIN_LISTEN_ADDRESS, ORBALIN_KEEPALIVE_SECONDS,
    // ORBALIN_TICK_STATS (see README).
    static Options FromEnvironment(const QString& appFolder);

    // Registry value holding the hash of the Administrator's password while it is still the
    // default one it was created with.
    static inline const QString kDefaultPasswordHashValue =
        QStringLiteral("Default Admin Password Unchanged");

    // What the windows provide.
    struct UiHooks {
        std::function<void(const SessionSummary&)> showSummary;
        std::function<void(int index, const WireRecord&)> orderReceived;
        std::function<void()> rebuildProfileGroups;
    };

    ConsoleAssembly(QSqlDatabase db, Registry& registry, Clock& clock, Prompter& prompter,
                     SoundPlayer& sound, Options options, QObject* parent = nullptr);
    ~ConsoleAssembly() override;

    UiHooks ui;

    // Opens the data store (throws EDatabaseError for a store that cannot be used), then
    // runs the console's start-up.
    void Startup();
    void Shutdown();
    // The settings dialog applied new settings: the ones that act at once and live outside
    // the console's own settings (the daily report's mail settings) follow them now. The
    // server name keeps its start-up value until the next start.
    void SettingsApplied();

    DataStore& databases() { return m_db; }
    ActivityLog& activityLog() { return m_log; }
    // "Send Immediate Daily Report": dailyReport().MakeDailyReport(activityLog().LogName(), true)
    DailyReport& dailyReport() { return m_report; }
    ConsoleCore& console() { return m_console; }
    SessionManager& sessions() { return *m_sessions; }
    SessionData& sessionData() { return m_data; }
    ConnectionServer& connections() { return *m_connections; }
    OrderBook& orders() { return m_orders; }
    // What became of the last mail sent (the daily report): empty until one was sent.
    QString LastMailOutcome() const { return m_lastMailOutcome; }
    // How long closing waits for a mail still being sent.
    static constexpr int kMailCloseWaitMs = 5000;
    // The event-loop stall meter, running while tick statistics are asked for (else null).
    StallMeter* stallMeter() { return m_stall.get(); }

    // The notice for staff while another program holds the data store.
    static QString StoreLockedText();
    // The notice shown now: the locked text while the store is held, else empty.
    QString StoreNotice() const { return m_storeNotice; }
    // How long closing waits for kept writes of a locked store.
    static constexpr int kStoreCloseWaitMs = 5000;

Q_SIGNALS:
    void mailOutcome(const QString& text);
    // Once when the data store is found held by another program (locked true), once when it
    // is free again and the kept writes are saved (locked false).
    void storeNotice(bool locked, const QString& text);

public:
    // --- kiosk tickets and the central server link (ConsoleAssemblyTickets.cpp) ---------
    KioskTickets& tickets() { return *m_tickets; }
    CentralLink& centralLink() { return *m_central; }
    CentralRequests& centralRequests() { return *m_centralRequests; }
    BranchLinkServer& branchLink() { return *m_branchLink; }
    // The one route of a ticket's close (by the session kind): false for a session that is
    // not a ticket session.
    bool EndKioskTicket(const QString& ticket, qint32 profileId, qint32 minutes);
    // A ticket session cut off by a lost connection (`stored`, its snapshot): closes its
    // tickets with the `used` minutes shared between them and removes the snapshot, in one
    // transaction. False (nothing done) when `stored` is no ticket session.
    bool CloseLostTicketSession(const ClientEntry& stored, qint32 used);
    bool CentralLinkConnected() const;

    // --- member accounts (ConsoleAssemblyMembers.cpp) -----------------------------------
    MemberAccounts& members() { return *m_members; }
    MemberLogins& memberLogins() { return *m_memberLogins; }
    CentralMembers& centralMembers() { return *m_centralMembers; }
    void SendStaffLogin(const QString& name);
    // Whether the PC (not connected) has a session stored for it, paused while it is away.
    bool AwaySession(int index);
    // Ends that session as of the moment contact was lost and removes what is stored of it.
    void EndAwaySession(int index);

private:
    void wireConsole();
    SessionHooks sessionHooks();
    ConnectionHooks connectionHooks();
    void tick();
    void timedTick();
    void wireStoreGate();
    void dayChanged(const QDate& today);
    // A write failed inside a tick: traced in the program's log and one notice for staff
    // until writes work again.
    void writeTrouble(const QString& error);
    // The day change's writes that failed ("Log File", "report due" marks), tried again.
    void retryDayChangeWrites();
    // Start-up: tickets in use that no stored session holds are released.
    void releaseOrphanedTickets();
    // Start-up: the PCs' ends kept in the journal are stored.
    void replayJournal();
    void wireTickets();
    void startTicketSession(int index, qint32 profileId, const QString& ticket, qint32 minutes);
    void wireMembers();
    void memberSessionHooks(SessionHooks& h);

    Registry& m_registry;
    Prompter& m_prompter;
    Options m_options;
    DataStore m_db;
    DailyReport m_report; // the day switch of m_log reports the ended day through it
    ActivityLog m_log;
    ConsoleCore m_console;
    SessionData m_data;
    OrderBook m_orders;
    std::unique_ptr<SessionManager> m_sessions;
    std::unique_ptr<ConnectionServer> m_connections;
    std::unique_ptr<KioskTickets> m_tickets;
    std::unique_ptr<CentralLink> m_central;
    std::unique_ptr<CentralRequests> m_centralRequests;
    std::unique_ptr<BranchLinkServer> m_branchLink; // the central server's side of the encrypted link
    std::unique_ptr<MemberAccounts> m_members;
    std::unique_ptr<MemberLogins> m_memberLogins;
    std::unique_ptr<CentralMembers> m_centralMembers;
    std::vector<qint64> m_tickUs;
    QString m_lastMailOutcome;
    QString m_storeNotice;
    bool m_writeTrouble = false;
    bool m_logFilePending = false;
    RecordJournal m_journal; // data/held-records.journal
    std::unique_ptr<StallMeter> m_stall;
};

} // namespace orbalin
