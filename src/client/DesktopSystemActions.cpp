/*
 * Carries out the console's machine commands on a Linux desktop. Every program start goes through
 * run, which either prints the command (dry run) or starts it detached and warns when it cannot
 * start. Reboot and power-off go through systemctl, and quit calls the function given at
 * construction.
 */
#include "DesktopSystemActions.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>

namespace orbalin::client {

DesktopSystemActions::DesktopSystemActions(bool dryRun, std::function<void()> quit)
    : m_dryRun(dryRun), m_quit(std::move(quit)) {}

// Tried in this order: the first one found on PATH is the one started.
QStringList DesktopSystemActions::Monitors() {
    return {QStringLiteral("gnome-system-monitor"), QStringLiteral("mate-system-monitor"),
            QStringLiteral("xfce4-taskmanager"), QStringLiteral("plasma-systemmonitor"),
            QStringLiteral("lxtask"), QStringLiteral("qps")};
}

void DesktopSystemActions::run(const QString& program, const QStringList& args) {
    if (m_dryRun) {
        QTextStream(stdout) << "orbalin-client dry run: " << program << ' ' << args.join(QLatin1Char(' '))
                            << Qt::endl;
        return;
    }
    // startDetached does not wait for the program, so only a failure to start it is noticed, not
    // how it ends.
    if (!QProcess::startDetached(program, args))
        qWarning("orbalin-client: cannot start %s", qPrintable(program));
}

void DesktopSystemActions::reboot() { run(QStringLiteral("systemctl"), {QStringLiteral("reboot")}); }

void DesktopSystemActions::powerOff() { run(QStringLiteral("systemctl"), {QStringLiteral("poweroff")}); }

void DesktopSystemActions::openSystemMonitor() {
    for (const QString& name : Monitors()) {
        if (!QStandardPaths::findExecutable(name).isEmpty()) {
            run(name, {});
            return;
        }
    }
    qWarning("orbalin-client: no system monitor is installed");
}

void DesktopSystemActions::quit() {
    // With an empty function, quit does nothing.
    if (m_quit)
        m_quit();
}

} // namespace orbalin::client
