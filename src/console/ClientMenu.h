#pragma once

#include "ClientEntry.h"
#include "SessionManager.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace orbalin {

// The commands of the "== General ==" group that the client status menu copies.
struct GeneralCommands {
    bool EndSession = false;
    bool CloseClient = false;
    bool RebootClient = false;
    bool ShutdownClient = false;
    bool SendMessage = false;
};

// What the client status menu shows when it opens.
struct ClientMenuState {
    QString Title; // which PC it is for: its name, or "N Clients"
    QString Status;
    bool StatusEnabled = true; // the status item, the five lines and their separators
    std::array<QString, 5> Lines;
    bool OrderExtras = false;
    bool KioskMode = false;
    bool KioskChecked = false;
    bool EndSession = false;
    bool CloseClient = false;
    bool RebootClient = false;
    bool ShutdownClient = false;
    bool ShowTaskman = false;
    bool SendMessage = false; // "Send Message…", for every selection of connected or not
    bool ErrorVisible = false; // the error separator and "Reset Error Status"
};

// The menu for `selected` PCs (`first` is the one PC when selected == 1). `lastStatus` is the
// PC's row of today's last status, when there is one. `awaySession`: the PC is disconnected
// with a session stored for it (paused), which staff may end.
ClientMenuState BuildClientMenu(int selected, const ClientEntry& first,
                                const std::optional<LastStatusRow>& lastStatus,
                                const GeneralCommands& general, const QString& systemDateFormat,
                                bool awaySession = false);

} // namespace orbalin
