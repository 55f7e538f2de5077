#pragma once

#include "TActivityLog.h"
#include "TConnectionServer.h"
#include "TConsole.h"
#include "TDailyReport.h"
#include "TDatabases.h"
#include "TSessionData.h"
#include "TSessionManager.h"
#include "StallMeter.h"

#include <QHostAddress>
#include <QObject>
#include <memory>
#include <vector>

namespace orbalin {

// The whole console without its windows: the data store and the day's log, the console
// frame, the PCs' connections and their sessions, wired together in start-up order.
// The windows plug into the `ui` hooks; every other hook is filled here.
class TConsoleAssembly : public QObject {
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

    // What the windows provide.
    struct UiHooks {
        std::function<void(const SessionSummary&)> showSummary;
        std::function<void(int index, const TClientMessage&)> orderReceived;
        std::function<void()> rebuildProfileGroups;
    };

    TConsoleAssembly(QSqlDatabase db, Registry& registry, Clock& clock, Prompter& prompter,
                     SoundPlayer& sound, Options options, QObject* parent = nullptr);
    ~TConsoleAssembly() override;

    UiHooks ui;

    // Opens the data store (throws EDatabaseError for a store that cannot be used), then
    // runs the console's start-up.
    void Startup();
    void Shutdown();
    // The settings dialog applied new settings: the ones that act at once and live outside
    // the console's own settings (the daily report's mail settings) follow them now. The
    // server name keeps its start-up value until the next start.
    void SettingsApplied();

    TDatabases& databases() { return m_db; }
    TActivityLog& activityLog() { return m_log; }
    // "Send Immediate Daily Report": dailyReport().MakeDailyReport(activityLog().LogName(), true)
    TDailyReport& dailyReport() { return m_report; }
    TConsole& console() { return m_console; }
    TSessionManager& sessions() { return *m_sessions; }
    TSessionData& sessionData() { return m_data; }
    TConnectionServer& connections() { return *m_connections; }
    // The event-loop stall meter, running while tick statistics are asked for (else null).
    StallMeter* stallMeter() { return m_stall.get(); }


private:
    void wireConsole();
    SessionHooks sessionHooks();
    ConnectionHooks connectionHooks();
    void tick();
    void dayChanged(const QDate& today);

    Registry& m_registry;
    Prompter& m_prompter;
    Options m_options;
    TDatabases m_db;
    TDailyReport m_report; // the day switch of m_log reports the ended day through it
    TActivityLog m_log;
    TConsole m_console;
    TSessionData m_data;
    std::unique_ptr<TSessionManager> m_sessions;
    std::unique_ptr<TConnectionServer> m_connections;
    std::vector<qint64> m_tickUs;
    std::unique_ptr<StallMeter> m_stall;
};

} // namespace orbalin
