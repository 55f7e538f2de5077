/*
 * Starts a session's programs, each as leader of a new process group and, when asked, inside a
 * transient systemd user scope. It ends them by kind: a scope stop and SIGTERM to each group, up
 * to two seconds of waiting, then SIGKILL. ChooseBrowser turns the browser setting and a URL into
 * a command line. DesktopSessionPrograms only decides what to run and hands it to a
 * ProcessStarter, and its cleanUp ends the browser through that same starter before deleting the
 * profile folder.
 */
#include "SessionPrograms.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QElapsedTimer>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace orbalin::client {

namespace {

// Signal 0 to the negated id probes the whole group without sending anything; EPERM still means a
// member exists, so the group counts as alive.
bool GroupAlive(qint64 pgid) { return ::kill(pid_t(-pgid), 0) == 0 || errno == EPERM; }

void DryRunLine(const QString& line) {
    QTextStream out(stdout);
    out << "orbalin-client dry run: " << line << Qt::endl;
}

} // namespace

ProcessGroupStarter::ProcessGroupStarter(bool useScope, bool dryRun) : m_useScope(useScope), m_dryRun(dryRun) {}

ProcessGroupStarter::~ProcessGroupStarter() {
    // The programs of a session do not outlive the client program that started them.
    end(std::nullopt);
}

// All three must hold: systemd-run is on PATH, a runtime folder is set, and the user service
// manager's private socket exists in it.
bool ProcessGroupStarter::ScopeAvailable() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !QStandardPaths::findExecutable(QStringLiteral("systemd-run")).isEmpty() && !runtime.isEmpty() &&
           QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("systemd/private")));
}

bool ProcessGroupStarter::start(ProgramKind kind, const QString& program, const QStringList& args) {
    if (m_dryRun) {
        DryRunLine(QStringLiteral("start %1 %2").arg(program, args.join(QLatin1Char(' '))).trimmed());
        return true;
    }
    QString unit;
    QString exe = program;
    QStringList argv = args;
    if (m_useScope) {
        // The client's pid and an ever-growing counter keep names apart, e.g. pid 812 gives
        // orbalin-session-812-1.scope, then orbalin-session-812-2.scope.
        unit = QStringLiteral("orbalin-session-%1-%2.scope").arg(QCoreApplication::applicationPid()).arg(++m_counter);
        // With --scope, systemd-run runs the program itself after the real command's `--`, so the
        // process made group leader by setsid becomes the program.
        argv = QStringList{QStringLiteral("--user"), QStringLiteral("--scope"), QStringLiteral("--quiet"),
                           QStringLiteral("--collect"), QStringLiteral("--unit=") + unit, QStringLiteral("--"),
                           program} +
               args;
        exe = QStringLiteral("systemd-run");
    }
    auto* p = new QProcess;
    p->setProgram(exe);
    p->setArguments(argv);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    p->setStandardInputFile(QProcess::nullDevice());
    // A process group of its own: ending the group ends what the program started too.
    p->setChildProcessModifier([] { ::setsid(); });
    p->start();
    if (!p->waitForStarted(5000)) {
        qWarning("orbalin-client: cannot start %s: %s", qPrintable(program), qPrintable(p->errorString()));
        delete p;
        return false;
    }
    // The process id serves as the group id because setsid made the child leader of a new group
    // with that same id.
    m_started.append({kind, p, p->processId(), unit});
    return true;
}

void ProcessGroupStarter::end(std::optional<ProgramKind> kind) {
    QList<Started> ending;
    // Walking backwards keeps takeAt from shifting indices still to visit, so the ending list runs
    // newest first.
    for (int i = m_started.size() - 1; i >= 0; --i) {
        if (!kind || m_started[i].kind == *kind)
            ending.append(m_started.takeAt(i));
    }
    if (ending.isEmpty())
        return;
    for (const Started& s : ending) {
        if (!s.unit.isEmpty())
            QProcess::execute(QStringLiteral("systemctl"),
                              {QStringLiteral("--user"), QStringLiteral("stop"), QStringLiteral("--no-block"), s.unit});
        ::kill(pid_t(-s.pgid), SIGTERM);
    }
    // Two seconds to close in good order, then the groups are killed.
    QElapsedTimer t;
    t.start();
    // waitForFinished(0) gives QProcess a chance to collect an exited leader, so a leftover zombie
    // does not keep its group counted as alive.
    auto anyAlive = [&] {
        for (const Started& s : ending) {
            if (s.process->state() != QProcess::NotRunning)
                s.process->waitForFinished(0);
            if (GroupAlive(s.pgid))
                return true;
        }
        return false;
    };
    while (anyAlive() && t.elapsed() < 2000)
        QThread::msleep(20);
    // Every group gets SIGKILL whether it answered or not, since a descendant may outlive its
    // leader; each QProcess then gets up to one more second before deletion.
    for (const Started& s : ending) {
        ::kill(pid_t(-s.pgid), SIGKILL);
        s.process->waitForFinished(1000);
        delete s.process;
    }
}

QList<qint64> ProcessGroupStarter::groups() const {
    QList<qint64> out;
    for (const Started& s : m_started)
        out << s.pgid;
    return out;
}

// The browser family is read from the lower-cased file name, so an explicit setting such as
// /usr/bin/Firefox-ESR still gets the profile arguments, and it is never looked up on PATH.
BrowserCommand ChooseBrowser(const QString& setting, const QString& profileDir, const QUrl& url,
                             const std::function<QString(const QString&)>& findExecutable) {
    const QString target = url.toString(QUrl::FullyEncoded);
    QString program;
    if (setting.isEmpty() || setting == QLatin1String("auto")) {
        for (const char* name : {"firefox-esr", "firefox", "chromium", "chromium-browser", "google-chrome"}) {
            program = findExecutable(QString::fromLatin1(name));
            if (!program.isEmpty())
                break;
        }
        if (program.isEmpty())
            return {QStringLiteral("xdg-open"), {target}, false};
    } else {
        program = setting;
    }
    const QString base = QFileInfo(program).fileName().toLower();
    if (base.startsWith(QLatin1String("firefox")))
        return {program, {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profileDir, target}, true};
    if (base.startsWith(QLatin1String("chromium")) || base.startsWith(QLatin1String("google-chrome")))
        return {program,
                {QStringLiteral("--user-data-dir=") + profileDir, QStringLiteral("--no-first-run"),
                 QStringLiteral("--no-default-browser-check"), target},
                true};
    return {program, {target}, false};
}

DesktopSessionPrograms::DesktopSessionPrograms(ProcessStarter& starter, QString browserSetting,
                                               QString profileDir,
                                               std::function<QString(const QString&)> findExecutable)
    : m_starter(starter), m_browser(std::move(browserSetting)), m_profileDir(std::move(profileDir)),
      m_find(std::move(findExecutable)) {}

QString DesktopSessionPrograms::DefaultProfileDir() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty())
        base = QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("orbalin-client/browser-profile"));
}

void DesktopSessionPrograms::openUrl(const QUrl& url) {
    const BrowserCommand b = ChooseBrowser(m_browser, m_profileDir, url, m_find);
    if (b.throwAwayProfile)
        QDir().mkpath(m_profileDir);
    m_starter.start(ProgramKind::Browser, b.program, b.args);
}

void DesktopSessionPrograms::launch(const QString& commandOrDocument) {
    // A document or an address opens in its program; anything else is a program with its
    // arguments, started directly (no shell reads the text).
    const QUrl asUrl(commandOrDocument);
    const QFileInfo asFile(commandOrDocument);
    if ((asUrl.isValid() && asUrl.scheme().size() > 1) ||
        (asFile.isAbsolute() && asFile.isFile() && !asFile.isExecutable())) {
        m_starter.start(ProgramKind::Program, QStringLiteral("xdg-open"), {commandOrDocument});
        return;
    }
    // splitCommand honours quotes: `gimp "my file.png"` gives program gimp and one argument; text
    // of only spaces gives no words and starts nothing.
    QStringList words = QProcess::splitCommand(commandOrDocument);
    if (words.isEmpty())
        return;
    const QString program = words.takeFirst();
    m_starter.start(ProgramKind::Program, program, words);
}

// Any one of the three clearing bits ends the browser and deletes the whole profile, so URLs,
// history and cookies go together.
void DesktopSessionPrograms::cleanUp(int bits) {
    if (bits & CloseApplications)
        m_starter.end(std::nullopt);
    if (bits & (ClearUrls | ClearHistory | ClearCookies)) {
        // The profile goes only while no browser uses it.
        m_starter.end(ProgramKind::Browser);
        // QDir("") would name the current folder, so an empty path must not reach
        // removeRecursively.
        if (!m_profileDir.isEmpty())
            QDir(m_profileDir).removeRecursively();
    }
}

} // namespace orbalin::client
