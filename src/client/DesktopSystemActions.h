#pragma once

#include "ClientSeams.h"

#include <QStringList>
#include <functional>

namespace orbalin::client {

// Reboot and power-off through logind (`systemctl reboot` / `systemctl poweroff`; the kiosk
// user needs the polkit rule of the user guide), the desktop's system monitor when one is
// installed, and the end of the program. A dry run prints each action instead.
class DesktopSystemActions : public SystemActions {
public:
    DesktopSystemActions(bool dryRun, std::function<void()> quit);
    void reboot() override;
    void powerOff() override;
    void openSystemMonitor() override;
    void quit() override;

    // The system monitors tried, in this order.
    static QStringList Monitors();

private:
    void run(const QString& program, const QStringList& args);
    bool m_dryRun;
    std::function<void()> m_quit;
};

} // namespace orbalin::client
