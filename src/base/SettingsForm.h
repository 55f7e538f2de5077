#pragma once

#include "Registry.h"
#include "ServerSettings.h"

#include <QString>
#include <optional>

namespace orbalin {

// The values of the settings dialog as the person typed or ticked them. Kept apart from the
// widgets so that filling, checking and applying can be tested without a screen.
struct SettingsForm {
    // Server Settings
    QString Logo;
    QString IdleTimeout; // as typed
    QString TcpPort;     // as typed
    bool EnableSoundOnError = true;
    bool Charge1Min = false;
    QString ReceiptPrinter; // name of the chosen printer; empty when none is chosen
    QString Heading;
    bool PopupClose = true;
    // The charging profile (ID) members are billed at unless their account names one;
    // 0: none chosen.
    qint32 MemberProfile = 0;
    // Reporting
    QString ServerName; // blank keeps the stored name
    QString EmailReportsTo;
    QString MailServer;
    QString MailFrom;
    // Remote Configuration. The stored codes are one-way hashes, so these start empty;
    // an empty code with an empty confirmation keeps the stored code.
    QString AdminCode;
    QString AdminConfirm;
    QString UnlockCode;
    QString UnlockConfirm;
    // Whether each code is set already (the fields then say "unchanged", else "not set").
    bool AdminCodeSet = false;
    bool UnlockCodeSet = false;
    // Kiosk Mode Settings
    bool KioskBanners = true;
    bool KioskCloseApps = true;
    bool KioskClearURLs = true;
    bool KioskClearHistory = true;
    bool KioskClearCookies = true;
    bool KioskDisableWarning = false;
    QString KioskURL;
    // Central Server Settings
    QString CentralServerIP;
    bool CentralServer = false;
    bool SecureBranchLink = false;
    // The branch link secret as typed; empty keeps the stored key.
    QString CentralServerKey;
};

// The first check that failed: the objectName of the field to focus and the message to show.
struct SettingsCheckFailure {
    QString field;
    QString message;
};

// Why a code typed in the settings was refused: it is one of the codes published with the
// program. %1 names the code.
inline const QString PublishedCodeText =
    QStringLiteral("This %1 is published with the program, so anybody could use it. Choose a "
                   "code of your own.");

// Every field from the current settings; the code fields stay empty.
SettingsForm FromSettings(const ServerSettings& settings);

// The checks made before applying, in order; the first failure, or nothing when all pass.
// A code must equal its confirmation and must not be a published default (in any case).
std::optional<SettingsCheckFailure> CheckSettingsForm(const SettingsForm& form);

// Takes every value from the form into `settings` and writes them all in one transaction.
// An idle time that is not a whole number becomes 0; a port that is not a whole number from
// 1 to 65535 becomes 4999. The server name is taken only when not blank, each code only when
// typed, the central server address without surrounding blanks. When the write fails,
// `settings` is left as it was and the error propagates.
// The struct then mirrors what is stored. The port, the server name and the two central
// server values act only from the next start: whoever uses them keeps its own copy taken at
// start-up rather than re-reading them from here.
void ApplySettingsForm(const SettingsForm& form, ServerSettings& settings, Registry& registry);

// True when the central-server mode, the central server address or the branch link's
// setting or key differs.
bool CentralSettingsChanged(const ServerSettings& before, const ServerSettings& after);

} // namespace orbalin
