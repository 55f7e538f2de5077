/*
 * Carries settings between ServerSettings and the dialog's SettingsForm. FromSettings fills the
 * form, CheckSettingsForm finds the first invalid field, and ApplySettingsForm copies the form
 * into the settings and saves them. Apply does not compare codes with their confirmations or test
 * the idle range, so it should run only after the check returned nothing. CentralSettingsChanged
 * compares two settings values on the four central-server fields.
 */
#include "SettingsForm.h"

namespace orbalin {

namespace {

std::optional<int> WholeNumber(const QString& text) {
    bool ok = false;
    // The text is trimmed and read in base 10, so " 42 " gives 42, while "0x2A" or an empty field
    // give nothing.
    const int n = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// The idle timeout's field: minutes, with 0 shown as "never" (no idle log-out).
const QString kNever = QStringLiteral("never");

std::optional<int> IdleMinutes(const QString& text) {
    // The word is accepted in any letter case and with surrounding blanks, and reads as 0.
    if (text.trimmed().compare(kNever, Qt::CaseInsensitive) == 0)
        return 0;
    return WholeNumber(text);
}

} // namespace

SettingsForm FromSettings(const ServerSettings& s) {
    SettingsForm f;
    f.Logo = s.Logo;
    // 0 is shown as the word, which IdleMinutes reads back as 0.
    f.IdleTimeout = s.IdleTime == 0 ? kNever : QString::number(s.IdleTime);
    f.TcpPort = QString::number(s.TcpPort);
    f.EnableSoundOnError = s.ClientFailureSound;
    f.Charge1Min = s.ChargeLess1Minute;
    f.ReceiptPrinter = s.ReceiptPrinter;
    f.Heading = s.ReceiptHeading;
    f.PopupClose = s.RequireMoneyTaken;
    f.MemberProfile = s.MemberProfile;
    // An absent name shows as an empty field, which ApplySettingsForm reads as keeping the stored
    // name.
    f.ServerName = s.ServerName.value_or(QString());
    f.EmailReportsTo = s.EmailReportsTo;
    f.MailServer = s.MailServer;
    f.MailFrom = s.MailFrom;
    f.KioskBanners = s.KioskBanners;
    f.KioskCloseApps = s.KioskCloseApps;
    f.KioskClearURLs = s.KioskClearURLS;
    f.KioskClearHistory = s.KioskClearHistory;
    f.KioskClearCookies = s.KioskClearCookies;
    f.KioskDisableWarning = s.KioskDisableWarning;
    f.KioskURL = s.KioskURL;
    f.CentralServerIP = s.CentralServerIP;
    f.CentralServer = s.CentralServer;
    f.AdminCodeSet = s.AdminCodeSet;
    f.UnlockCodeSet = s.UnlockCodeSet;
    f.SecureBranchLink = s.SecureBranchLink;
    return f;
}

std::optional<SettingsCheckFailure> CheckSettingsForm(const SettingsForm& f) {
    const auto idle = IdleMinutes(f.IdleTimeout);
    // For example, "75" parses but fails the range, while "never" gives 0 and passes.
    if (!idle || *idle < 0 || *idle > 60)
        return SettingsCheckFailure{QStringLiteral("edtIdleTimeout"),
                                    QStringLiteral("Idle Timeout must be a number from 0 to 60.")};
    // Each code's mismatch is checked before its published-code check, and the admin code before
    // the unlock code, so the message points at the first problem in that order.
    if (f.AdminCode != f.AdminConfirm)
        return SettingsCheckFailure{
            QStringLiteral("edtClientAdminPassword"),
            QStringLiteral("Client Administration Code and Confirmation do not match.")};
    if (ServerSettings::IsPublishedCode(f.AdminCode))
        return SettingsCheckFailure{QStringLiteral("edtClientAdminPassword"),
                                    PublishedCodeText.arg(QStringLiteral("Client Administration Code"))};
    if (f.UnlockCode != f.UnlockConfirm)
        return SettingsCheckFailure{
            QStringLiteral("edtClientUnlockPassword"),
            QStringLiteral("Client Unlock Code and Confirmation do not match.")};
    if (ServerSettings::IsPublishedCode(f.UnlockCode))
        return SettingsCheckFailure{QStringLiteral("edtClientUnlockPassword"),
                                    PublishedCodeText.arg(QStringLiteral("Client Unlock Code"))};
    // Central-server mode and a server to connect to exclude each other; an address of only blanks
    // does not count.
    if (!f.CentralServerIP.trimmed().isEmpty() && f.CentralServer)
        return SettingsCheckFailure{QStringLiteral("edtCentralServer"),
                                    QStringLiteral("You cannot configure to be a central server "
                                                   "and specify a server to connect to.")};
    // Only a non-blank key is checked. It fails when fewer than 16 characters remain after blanks
    // and dashes are removed.
    if (!f.CentralServerKey.trimmed().isEmpty() &&
        ServerSettings::BranchLinkKeyOf(f.CentralServerKey).isEmpty())
        return SettingsCheckFailure{QStringLiteral("edtCentralServerKey"),
                                    QStringLiteral("The Central Server Key is not valid: type it "
                                                   "as the central server showed it.")};
    return std::nullopt;
}

void ApplySettingsForm(const SettingsForm& f, ServerSettings& settings, Registry& registry) {
    // Work is done on a copy that replaces settings only after Save returns, so a failed write
    // leaves settings untouched.
    ServerSettings s = settings;
    s.ClientFailureSound = f.EnableSoundOnError;
    // Without the check, a non-number becomes 0, which means no idle log-out.
    s.IdleTime = IdleMinutes(f.IdleTimeout).value_or(0);
    s.ChargeLess1Minute = f.Charge1Min;
    s.Logo = f.Logo;
    const auto port = WholeNumber(f.TcpPort);
    // For example, "0", "70000" or "abc" become 4999.
    s.TcpPort = (port && *port >= 1 && *port <= 65535) ? *port : 4999;
    // An empty code field keeps both the stored hash and its Set mark.
    if (!f.AdminCode.isEmpty())
        s.SetAdminCode(f.AdminCode);
    if (!f.UnlockCode.isEmpty())
        s.SetUnlockCode(f.UnlockCode);
    s.ReceiptPrinter = f.ReceiptPrinter;
    s.RequireMoneyTaken = f.PopupClose;
    s.MemberProfile = f.MemberProfile;
    s.EmailReportsTo = f.EmailReportsTo;
    s.MailServer = f.MailServer;
    s.MailFrom = f.MailFrom;
    // The kiosk clean-up bit set follows from these four (ServerSettings::KioskCleanupFlags).
    s.KioskBanners = f.KioskBanners;
    s.KioskCloseApps = f.KioskCloseApps;
    s.KioskClearURLS = f.KioskClearURLs;
    s.KioskClearHistory = f.KioskClearHistory;
    s.KioskClearCookies = f.KioskClearCookies;
    s.KioskDisableWarning = f.KioskDisableWarning;
    s.KioskURL = f.KioskURL;
    s.CentralServer = f.CentralServer;
    s.ReceiptHeading = f.Heading;
    if (!f.ServerName.trimmed().isEmpty())
        s.ServerName = f.ServerName;
    s.CentralServerIP = f.CentralServerIP.trimmed();
    s.SecureBranchLink = f.SecureBranchLink;
    if (!f.CentralServerKey.trimmed().isEmpty())
        s.CentralServerKey = ServerSettings::BranchLinkKeyOf(f.CentralServerKey);

    s.Save(registry); // one transaction
    settings = std::move(s);
}

bool CentralSettingsChanged(const ServerSettings& before, const ServerSettings& after) {
    // Each of the four fields is compared exactly, so a key that differs only in hex letter case
    // would count as changed.
    return before.CentralServer != after.CentralServer ||
           before.CentralServerIP != after.CentralServerIP ||
           before.SecureBranchLink != after.SecureBranchLink ||
           before.CentralServerKey != after.CentralServerKey;
}

} // namespace orbalin
