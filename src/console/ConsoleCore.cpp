#include "ConsoleCore.h"

#include "WireRecord.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTcpSocket>
#include <algorithm>

namespace orbalin {

const QStringList ConsoleCore::SoundEvents = {
    QStringLiteral("Open"),
    QStringLiteral("Close"),
    QStringLiteral("Staff Logs In"),
    QStringLiteral("Session Ended"),
    QStringLiteral("Remote Admin Unlock"),
    QStringLiteral("Remote Admin Configuration"),
    QStringLiteral("Invalid Disconnect"),
    QStringLiteral("Client Connect"),
    QStringLiteral("Session Started"),
    QStringLiteral("Staff Login Failed"),
    QStringLiteral("Staff Logged Out"),
    QStringLiteral("Server Idle Timeout"),
    QStringLiteral("Extras Order"),
    QStringLiteral("Admin No Security"),
};

namespace {
const QString kServer = QStringLiteral("Server");
// A key's default value: the empty (but not null) value name.
const QString kDefaultValue = QStringLiteral("");
const QString kNoAddress = QStringLiteral("0.0.0.0");
constexpr int kLogServerStarted = 1;
constexpr int kLogServerStopped = 2;
constexpr qint32 kClosingSeconds = 30;
constexpr int kCloseSoundMs = 3000;
} // namespace

bool IsNumericAddress(const QString& text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!c.isDigit() && c != QLatin1Char('.'))
            return false;
    return text.count(QLatin1Char('.')) == 3;
}

ConsoleCore::ConsoleCore(Registry& registry, Clock& clock, Prompter& prompter, SoundPlayer& sound,
                   const QString& appFolder, QObject* parent)
    : QObject(parent), m_registry(registry), m_clock(clock), m_prompter(prompter), m_sound(sound),
      m_appFolder(appFolder),
      m_programLog(appFolder.isEmpty() ? QString() : appFolder + QStringLiteral("/data/orbalin.log")),
      m_roster(registry) {
    m_secondTimer.setObjectName(QStringLiteral("secondTimer"));
    m_secondTimer.setInterval(1000);
    m_tmrIdle.setObjectName(QStringLiteral("tmrIdle"));
    m_tmrCritical.setObjectName(QStringLiteral("tmrCritical"));
    m_tmrCritical.setInterval(2000);
    connect(&m_secondTimer, &QTimer::timeout, this, &ConsoleCore::onSecond);
    connect(&m_tmrIdle, &QTimer::timeout, this, &ConsoleCore::onIdleTimeout);
    connect(&m_tmrCritical, &QTimer::timeout, this, &ConsoleCore::flashLostContacts);
}

ConsoleCore::~ConsoleCore() = default;

// --- sequences --------------------------------------------------------------------------

void ConsoleCore::Startup() {
    // Dates shown beside a time keep the system's own format; everything else uses ours.
    m_systemDateFormat = QLocale::system().dateFormat(QLocale::ShortFormat);

    m_staffName.clear();
    m_exitAllowed = false;
    m_editMode = false;

    // Settings, then the banner logo.
    m_settings = ServerSettings::Load(m_registry, m_appFolder,
                                      hooks.defaultPrinter ? hooks.defaultPrinter() : QString());
    m_centralServerMode = m_settings.CentralServer;
    m_centralLinkHost = m_settings.CentralServerIP;
    if (!m_settings.Logo.isEmpty() && hooks.loadBanner) {
        // A fresh installation has no banner file at its default place: nothing to show.
        const QString defaultLogo = QDir(m_appFolder).filePath(QStringLiteral("banner.jpg"));
        const bool absentDefault =
            m_settings.Logo == defaultLogo && !QFileInfo::exists(m_settings.Logo);
        if (!absentDefault && !hooks.loadBanner(m_settings.Logo)) {
            m_prompter.message(QStringLiteral("Error"),
                               QStringLiteral("Cannot load ") + m_settings.Logo +
                                   QStringLiteral(" format not recognised."),
                               MsgIcon::Warning);
            m_settings.Logo.clear(); // no logo for this run
        }
    }

    // The roster first: the start-up's split of stored sessions goes by its PCs.
    const bool anyLost = m_roster.Load(m_centralServerMode, hooks.snapshotContactLost);

    // The day's activity log.
    const QDate today = DateOf(m_clock.now());
    m_currentLogName = m_settings.LogFile.isEmpty() ? LogDateStem(today) : m_settings.LogFile;
    const QDate stored = QDate::fromString(m_currentLogName.left(8), QStringLiteral("ddMMyyyy"));
    QDate open = today;
    if (stored.isValid() && stored > today) {
        // The clock stands before the day that was open (set back, or a wrong clock at
        // boot): that day stays open with its log, no report is made, and the day changes
        // when the date passes it. The first tick traces the step.
        open = stored;
    }
    if (stored.isValid() && stored < open && hooks.splitStoredSessions) {
        // Sessions stored over midnight (the console was off or killed) are split as the
        // running console would have split them, into the ended day's log before its report.
        try {
            if (hooks.openDayLog)
                hooks.openDayLog(m_currentLogName, m_currentLogName);
            const int n = hooks.splitStoredSessions(open);
            if (n > 0)
                ProgramTrace(QStringLiteral("%1 midnight split(s) of stored sessions made at start-up").arg(n));
        } catch (const std::exception& e) {
            // Left for the running console, which splits them when their PCs come back.
            ProgramTrace(QStringLiteral("Stored sessions could not be split at start-up: ") +
                         QString::fromUtf8(e.what()));
        }
    }
    if (hooks.openDayLog)
        hooks.openDayLog(m_currentLogName, LogDateStem(open));
    m_dayDate = open;
    m_settings.LogFile = m_currentLogName;
    m_registry.writeString(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Log File"),
                           m_currentLogName);

    // Side bar, nobody logged in.
    if (hooks.buildSideBar)
        hooks.buildSideBar();
    LogNobodyIn();

    // Open for connections.
    m_dayOpen = true;
    if (hooks.startListening)
        hooks.startListening(quint16(m_settings.TcpPort));
    if (hooks.writeLog)
        hooks.writeLog(kLogServerStarted, kNoAddress, m_staffName, kServer);

    UpdateTimeCaption();
    UpdateDayCaption();
    RegisterSoundEvents();

    if (!m_centralLinkHost.isEmpty()) {
        Q_EMIT centralStatusChanged(QStringLiteral("Central Server Unavailable"));
        if (hooks.prepareCentralLink)
            hooks.prepareCentralLink(m_centralLinkHost, quint16(m_settings.TcpPort),
                                     IsNumericAddress(m_centralLinkHost));
    }

    PlaySound(QStringLiteral("Open"));

    if (anyLost)
        StartAlarm();
    Idle(true);
    m_secondTimer.start();
}

void ConsoleCore::Shutdown() {
    // The window is going: no tick may run over the half-dismantled console.
    m_tmrIdle.stop();
    m_secondTimer.stop();
    m_tmrCritical.stop();

    if (hooks.writeLog)
        hooks.writeLog(kLogServerStopped, kNoAddress, m_staffName, kServer);

    for (int i = 0; i < m_roster.count(); ++i) {
        ClientEntry& r = m_roster.client(i);
        if (!r.connected() || !r.Socket)
            continue;
        SendClientMessage(r.Socket, cmServerClosing, 0, kClosingSeconds);
        // The event loop may not run again before the process ends: hand the bytes over now.
        r.Socket->flush();
    }

    m_roster.clear();
    if (hooks.clearSideBar)
        hooks.clearSideBar();
    if (hooks.stopListening)
        hooks.stopListening();

    // The event loop has ended: the sound is played here and waited for, a little.
    if (!m_soundFiles.value(QStringLiteral("Close")).isEmpty())
        m_sound.playAndWait(QStringLiteral("Close"), kCloseSoundMs);
}

bool ConsoleCore::canClose() {
    if (m_editMode) {
        m_prompter.message(QStringLiteral("Edit Mode"),
                           QStringLiteral("Please Exit Edit Mode before exiting"),
                           MsgIcon::Information);
        return false;
    }
    if (!LoggedIn()) {
        m_prompter.message(QStringLiteral("Sorry"), QStringLiteral("You must be logged in first."),
                           MsgIcon::Warning);
        return false;
    }
    if (!m_exitAllowed)
        return false;
    int running = 0;
    for (int i = 0; i < m_roster.count(); ++i)
        running += m_roster.client(i).inUse() ? 1 : 0;
    if (running > 0) {
        const QString text =
            running == 1 ? QStringLiteral("A session is running on 1 client.")
                         : QStringLiteral("Sessions are running on %1 clients.").arg(running);
        if (m_prompter.question(QStringLiteral("Please Confirm"),
                                text + QStringLiteral("\r\nExit anyway ?")) != MsgAnswer::Yes)
            return false;
    }
    // The link was prepared (or not) at start-up; a later change in the settings dialog
    // acts only from the next start.
    if (!m_centralLinkHost.isEmpty() && hooks.disconnectCentralLink)
        hooks.disconnectCentralLink();
    return true;
}

// --- staff and edit mode ----------------------------------------------------------------

void ConsoleCore::SetStaff(const QString& name, bool exitAllowed) {
    m_staffName = name;
    m_exitAllowed = !name.isEmpty() && exitAllowed;
    Q_EMIT staffChanged();
}

void ConsoleCore::LogNobodyIn() {
    SetStaff(QString(), false);
    if (hooks.changeLevelNobody)
        hooks.changeLevelNobody();
}

void ConsoleCore::SetEditMode(bool on) {
    m_roster.clearSelection();
    m_editMode = on;
    Q_EMIT editModeChanged(on);
    if (!on && !m_roster.Save())
        m_prompter.message(QStringLiteral("Warning"), UnloadedRosterText, MsgIcon::Warning);
}

void ConsoleCore::ExitEditMode() {
    SetEditMode(false);
    Idle(true);
}

void ConsoleCore::AddClient() {
    m_roster.AddClient();
}

void ConsoleCore::DeleteClients() {
    m_roster.DeleteSelected(m_prompter, hooks.closeClient, hooks.endSession);
}

void ConsoleCore::EditClient() {
    m_roster.EditSelected(m_prompter);
}

void ConsoleCore::AutoArrange(int clientWidth) {
    m_roster.AutoArrange(clientWidth);
}

// --- sounds -----------------------------------------------------------------------------

void ConsoleCore::RegisterSoundEvents() {
    const RegRoot cu = RegRoot::CurrentUser;
    if (!m_registry.valueExists(cu, SoundSchemeKey, kDefaultValue))
        m_registry.writeString(cu, SoundSchemeKey, kDefaultValue,
                               QStringLiteral("Orbalin Administration"));
    m_soundFiles.clear();
    for (const QString& event : SoundEvents) {
        const QString key =
            SoundSchemeKey + QLatin1Char('\\') + event + QStringLiteral("\\.Current");
        if (!m_registry.keyExists(cu, key))
            m_registry.createKey(cu, key);
        m_soundFiles.insert(event,
                            m_registry.stringOr(cu, key, kDefaultValue, QString()).trimmed());
    }
}

void ConsoleCore::PlaySound(const QString& event) {
    if (!m_soundFiles.value(event).isEmpty())
        m_sound.play(event);
}

// --- timers -----------------------------------------------------------------------------

void ConsoleCore::Idle(bool on) {
    m_tmrIdle.setInterval(m_settings.IdleTime * 60'000);
    if (on && m_settings.IdleTime != 0) {
        m_tmrIdle.start();
        m_idleDeadline = m_clock.now() + m_settings.IdleTime * MsPerMinute;
    } else {
        m_tmrIdle.stop();
        m_idleDeadline = 0;
    }
    updateIdleCountdown();
}

int ConsoleCore::IdleSecondsLeft() const {
    if (m_idleDeadline == 0 || !m_tmrIdle.isActive() || !LoggedIn())
        return -1;
    const qint64 left = m_idleDeadline - m_clock.now();
    if (left > IdleWarningMs)
        return -1;
    return int(std::max<qint64>(0, (left + 999) / 1000));
}

void ConsoleCore::updateIdleCountdown() {
    const int left = IdleSecondsLeft();
    if (left == m_idleShown)
        return;
    m_idleShown = left;
    Q_EMIT idleCountdownChanged(left);
}

void ConsoleCore::onSecond() {
    m_secondTimer.stop();
    // Started again however the tick ends, so one failed tick does not stop the console.
    struct Restart {
        QTimer& t;
        ~Restart() { t.start(); }
    } restart{m_secondTimer};
    UpdateTimeCaption();
    updateIdleCountdown();
    if (hooks.sessionTick)
        hooks.sessionTick();
}

void ConsoleCore::onIdleTimeout() {
    m_tmrIdle.stop();
    m_idleDeadline = 0;
    updateIdleCountdown();
    // Nobody is logged out from under an open dialog, menu or edit mode. Leaving edit mode
    // starts the idle time again; a dialog gets another full idle time.
    if (m_editMode)
        return;
    if (hooks.modalOpen && hooks.modalOpen()) {
        Idle(true);
        return;
    }
    PlaySound(QStringLiteral("Server Idle Timeout"));
    m_roster.clearSelection();
    LogNobodyIn();
}

void ConsoleCore::flashLostContacts() {
    m_tmrCritical.stop();
    int lost = 0;
    for (int i = 0; i < m_roster.count(); ++i) {
        if (!m_roster.client(i).ContactLost)
            continue;
        ++lost;
        m_roster.setImage(i, m_roster.image(i) == iconContactLost ? iconNotConnected
                                                                  : iconContactLost);
    }
    if (lost == 0)
        return;
    if (m_settings.ClientFailureSound)
        m_sound.beep();
    m_tmrCritical.start();
}

void ConsoleCore::StartAlarm() {
    m_tmrCritical.start();
}

void ConsoleCore::ApplicationActivated() {
    if (LoggedIn())
        Idle(true);
}

void ConsoleCore::ApplicationDeactivated() {
    if (LoggedIn())
        m_tmrIdle.stop();
}

void ConsoleCore::UpdateTimeCaption() {
    Q_EMIT timeCaptionChanged(ToQDateTime(m_clock.now()).toString(QStringLiteral("hh:mm:ss")));
}

void ConsoleCore::UpdateDayCaption() {
    Q_EMIT dayCaptionChanged(QLatin1Char(' ') +
                             WeekdayNameUpper(WeekdayNumber(DateOf(m_clock.now()))));
}

} // namespace orbalin
