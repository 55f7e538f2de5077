#pragma once

#include "ProgramLog.h"

#include "ClientRoster.h"
#include "Clock.h"
#include "Prompter.h"
#include "Registry.h"
#include "ServerSettings.h"
#include "SoundPlayer.h"

#include <QDate>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

namespace orbalin {

// Steps of start-up, shutdown and the one-second tick that other subsystems fill in. ConsoleCore
// calls each one at its place in the sequence when it is set, and skips it when it is not.
struct ConsoleHooks {
    // Settings were read: load the banner logo. False when the file cannot be shown.
    std::function<bool(const QString& file)> loadBanner;
    // Name of the system's default printer, the default of "Receipt Printer".
    std::function<QString()> defaultPrinter;
    // Switches the activity log to `newName` ("ddmmyyyy"); when `currentLogName` names an
    // earlier day its daily report is made first and `currentLogName` becomes `newName`.
    std::function<void(QString& currentLogName, const QString& newName)> openDayLog;
    // Whether the session snapshot stored for `address` was left with lost contact.
    std::function<bool(const QString& address)> snapshotContactLost;
    // Start-up, with the ended day's log open: splits the stored sessions that crossed
    // midnight while the console was away; returns how many splits were made.
    std::function<int(const QDate& today)> splitStoredSessions;
    std::function<void()> buildSideBar;
    std::function<void()> clearSideBar;
    // Logs everybody out and disables every command (called after ConsoleCore cleared its own
    // staff state).
    std::function<void()> changeLevelNobody;
    std::function<void(quint16 port)> startListening;
    std::function<void()> stopListening;
    // One activity-log entry: event type, address, staff name, client name.
    std::function<void(int type, const QString& address, const QString& staff,
                       const QString& clientName)>
        writeLog;
    // The central server link: address or host name, port, whether `host` is numeric.
    std::function<void(const QString& host, quint16 port, bool numeric)> prepareCentralLink;
    std::function<void()> disconnectCentralLink;
    // The body of the one-second tick: day change, session work, keep-alive countdowns.
    std::function<void()> sessionTick;
    // Asks the PC of roster entry `index` to close and takes the entry off its connection
    // (used when a connected entry is deleted).
    std::function<void(int index)> closeClient;
    // Whether a modal dialog, a message box or a pop-up menu is open just now.
    std::function<bool()> modalOpen;
    // Ends the session running on roster entry `index`, charged and logged (used when an
    // entry in use is deleted).
    std::function<void(int index)> endSession;
};

// The console's UI-free frame: settings, roster, staff state, the three main-window timers,
// the sound events, the close rules and the start-up and shutdown sequences. The main window
// shows what it holds and forwards the user's actions to it.
class ConsoleCore : public QObject {
    Q_OBJECT
public:
    // Formats the whole program uses for dates and times.
    static inline const QString ShortDateFormat = QStringLiteral("dd/MM/yyyy");
    static inline const QString LongTimeFormat = QStringLiteral("hh:mm");
    // Shown instead of saving a roster that was not read in full.
    static inline const QString UnloadedRosterText = QStringLiteral(
        "The client list was not saved.\r\nThe registry holds client entries that were not "
        "loaded: \"Number Of Clients\" is smaller than the entries stored under \"Clients\", "
        "or is not a whole number. Correct \"Number Of Clients\" and start the server again "
        "before changing the client list.");

    // The sound events in the order they are registered.
    static const QStringList SoundEvents;
    static inline const QString SoundSchemeKey =
        QStringLiteral("\\AppEvents\\Schemes\\Apps\\Orbalin");

    ConsoleCore(Registry& registry, Clock& clock, Prompter& prompter, SoundPlayer& sound,
             const QString& appFolder, QObject* parent = nullptr);
    ~ConsoleCore() override;

    ConsoleHooks hooks;

    // --- sequences ---------------------------------------------------------------------
    void Startup();
    void Shutdown();
    // The close request: true when the program may close. Shows the refusal otherwise.
    bool canClose();

    // --- state -------------------------------------------------------------------------
    Registry& registry() { return m_registry; }
    const Clock& clock() const { return m_clock; }
    Prompter& prompter() { return m_prompter; }
    ServerSettings& settings() { return m_settings; }
    const ServerSettings& settings() const { return m_settings; }
    ClientRoster& roster() { return m_roster; }
    QString appFolder() const { return m_appFolder; }

    QString StaffName() const { return m_staffName; }
    bool LoggedIn() const { return !m_staffName.isEmpty(); }
    // The exit permission of the staff member logged in (the "File" menu's availability).
    bool ExitAllowed() const { return m_exitAllowed; }
    // Applied by the staff log-in; an empty name logs everybody out.
    void SetStaff(const QString& name, bool exitAllowed);
    // Logs everybody out: clears the staff state, then runs hooks.changeLevelNobody.
    void LogNobodyIn();

    bool EditMode() const { return m_editMode; }
    void SetEditMode(bool on);
    // "Exit Edit Mode": leaves edit mode and restarts the idle timer.
    void ExitEditMode();

    bool DayOpen() const { return m_dayOpen; }
    void SetDayOpen(bool open) { m_dayOpen = open; }
    QDate DayDate() const { return m_dayDate; }
    void SetDayDate(const QDate& d) { m_dayDate = d; }
    QString CurrentLogName() const { return m_currentLogName; }
    void SetCurrentLogName(const QString& name) { m_currentLogName = name; }
    QString SystemDateFormat() const { return m_systemDateFormat; }
    // "Central Server" as read at start-up; it holds for the whole run.
    bool CentralServerMode() const { return m_centralServerMode; }

    // --- sounds ------------------------------------------------------------------------
    // Creates the sound keys that are missing and reads every event's file.
    void RegisterSoundEvents();
    QString SoundFile(const QString& event) const { return m_soundFiles.value(event); }
    // Plays the event's sound when a file is set for it.
    void PlaySound(const QString& event);

    // --- timers ------------------------------------------------------------------------
    QTimer& secondTimer() { return m_secondTimer; }
    QTimer& tmrIdle() { return m_tmrIdle; }
    QTimer& tmrCritical() { return m_tmrCritical; }
    void Idle(bool on);
    // The last IdleWarningMs before the idle log-out: the whole seconds left; otherwise -1
    // (nobody logged in, no idle timeout, or more time left). Read by the clock of the
    // console; idleCountdownChanged() tells when it changes (checked every second).
    int IdleSecondsLeft() const;
    static constexpr qint64 IdleWarningMs = 15'000;
    void onSecond();
    void onIdleTimeout();
    void flashLostContacts();
    // Runs the lost-contact alarm (after a lost connection or at start-up).
    void StartAlarm();
    void ApplicationActivated();
    void ApplicationDeactivated();

    void UpdateTimeCaption();
    void UpdateDayCaption();
    // Trace texts of the connection, session and ticket code; they are not shown.
    void DebugAdd(const QString&) {}
    // A line in the program's own log file, data/orbalin.log (see ProgramLog).
    void ProgramTrace(const QString& text) { m_programLog.write(text); }
    const ProgramLog& programLog() const { return m_programLog; }

    // --- edit-mode commands ------------------------------------------------------------
    void AddClient();
    void DeleteClients();
    void EditClient();
    void AutoArrange(int clientWidth);

Q_SIGNALS:
    void timeCaptionChanged(const QString& text);   // status panel 1, "hh:mm:ss"
    void dayCaptionChanged(const QString& text);    // " SATURDAY"
    void centralStatusChanged(const QString& text); // status panel 3
    void editModeChanged(bool on);
    void staffChanged();
    void idleCountdownChanged(int secondsLeft); // -1: no warning

private:
    void updateIdleCountdown();

    Registry& m_registry;
    Clock& m_clock;
    Prompter& m_prompter;
    SoundPlayer& m_sound;
    QString m_appFolder;
    ProgramLog m_programLog;
    ServerSettings m_settings;
    ClientRoster m_roster;
    QTimer m_secondTimer;
    QTimer m_tmrIdle;
    QTimer m_tmrCritical;
    DateTimeMs m_idleDeadline = 0; // when the idle log-out is due, by m_clock; 0: not counting
    int m_idleShown = -1;

    QString m_staffName;
    bool m_exitAllowed = false;
    bool m_editMode = false;
    bool m_dayOpen = false;
    QDate m_dayDate;
    QString m_currentLogName;
    QString m_systemDateFormat;
    bool m_centralServerMode = false;
    QString m_centralLinkHost; // "Central Server IP" as read at start-up; it holds for the run
    QHash<QString, QString> m_soundFiles;
};

// True when `text` is a numeric IPv4 address: only digits and dots, exactly three dots.
bool IsNumericAddress(const QString& text);

} // namespace orbalin
