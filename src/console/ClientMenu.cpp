/*
 * Turns a client's entry, its last completed session and the general permissions into the state of
 * that client's menu. There are three cases: several clients selected, a session in progress, and
 * an idle client showing its last session or that there was none. Remote commands follow the
 * general permissions and, for an idle client, whether it is connected.
 */
#include "ClientMenu.h"

#include "OrbalinGlobals.h"

namespace orbalin {

namespace {
// Time of day only, hours to seconds.
QString clock(DateTimeMs t) {
    return ToQDateTime(t).toString(QStringLiteral("hh:mm:ss"));
}
} // namespace

ClientMenuState BuildClientMenu(int selected, const ClientEntry& c,
                                const std::optional<LastStatusRow>& last,
                                const GeneralCommands& general, const QString& systemDateFormat,
                                bool awaySession) {
    ClientMenuState m;
    m.SendMessage = general.SendMessage;
    // A selection of 0 or 1 is treated as the one client c.
    m.Title = selected > 1 ? QStringLiteral("%1 Clients").arg(selected) : c.Name.str();
    const bool anyRemote = general.CloseClient || general.RebootClient || general.ShutdownClient;
    // Several clients: only messaging and the remote commands; kiosk, error mark and session
    // details stay at their defaults.
    if (selected > 1) {
        m.StatusEnabled = false;
        m.Lines = {QStringLiteral("Session Information"), QStringLiteral("not available"),
                   QStringLiteral("for multiple"), QStringLiteral("selected clients."), QString()};
        m.CloseClient = general.CloseClient;
        m.RebootClient = general.RebootClient;
        m.ShutdownClient = general.ShutdownClient;
        return m;
    }

    m.KioskChecked = c.KioskMode;
    m.ErrorVisible = c.ContactLost;
    if (c.SessionStart != 0) {
        m.Status = QStringLiteral("Currently In Use");
        m.Lines[0] = c.TimeUsedText;
        m.Lines[1] = QStringLiteral("Current Cost : ") + CurrencyText(c.CurrentCharge);
        m.Lines[2] = QStringLiteral("Current Profile : ") + c.ProfileName.str();
        m.Lines[3] = QStringLiteral("Unlocked by : ") + c.UnlockedBy.str();
        // With carried minutes the first start is shown with the system's date format, otherwise
        // only the clock time of this start.
        m.Lines[4] =
            QStringLiteral("Unlocked At : ") +
            (c.CarriedMinutes > 0 ? ToQDateTime(c.FirstStart)
                                        .toString(systemDateFormat + QStringLiteral(" hh:mm:ss"))
                                  : clock(c.SessionStart));
        // The task manager is offered when any remote command is allowed; ordering extras is
        // always offered during a session.
        m.ShowTaskman = anyRemote;
        m.OrderExtras = true;
        m.EndSession = general.EndSession;
        return m;
    }

    if (last) {
        m.Lines = {QStringLiteral("Last Unlocked by : ") + last->LastUnlockedBy,
                   QStringLiteral("Last Profile : ") + last->LastProfile,
                   QStringLiteral("Last Used For : ") + MinutesText(last->LastMins),
                   QStringLiteral("Last Cost : ") + CurrencyText(last->LastCost),
                   QStringLiteral("Last Unlocked At : ") + clock(last->LastUnlockedAt)};
    } else {
        m.Lines = {QStringLiteral("There have been no"), QStringLiteral("completed sessions"),
                   QStringLiteral("for this client"), QStringLiteral("today."), QString()};
    }
    // Remote commands and kiosk mode are offered only to a connected idle client.
    if (c.connected()) {
        m.Status = QStringLiteral("Available For Use");
        m.CloseClient = general.CloseClient;
        m.RebootClient = general.RebootClient;
        m.ShutdownClient = general.ShutdownClient;
        m.KioskMode = true;
    } else {
        m.Status = QStringLiteral("Disconnected");
        // Its session is paused while it is away; staff may end it, billed to the loss.
        m.EndSession = awaySession && general.EndSession;
    }
    return m;
}

} // namespace orbalin
