/*
 * Loads the server's settings from the registry key kOrbalinKey into a ServerSettings value and
 * writes the dialog's values back. It also decides whether a typed client code matches what is
 * stored, and turns a branch link secret into its stored digest. Load fills each field from its
 * named value, or from the default when the value is missing. Save writes its values inside one
 * atomically call. SetAdminCode and SetUnlockCode hash a code through SecretHash and mark it set,
 * and IsAdminCode and IsUnlockCode accept a code only while that mark is on.
 */
#include "ServerSettings.h"

#include "ClientRoster.h"
#include "OrbalinGlobals.h"
#include "SecretHash.h"

#include <QCryptographicHash>
#include <QDir>

namespace orbalin {

const QString ServerSettings::DefaultAdminCode = QStringLiteral("Vosta");
const QString ServerSettings::DefaultUnlockCode = QStringLiteral("Kalder");

qint32 ServerSettings::KioskCleanupFlags() const {
    // Each flag is one bit; for example, close apps and clear cookies alone give 1 | 8 = 9.
    return (KioskCloseApps ? 1 : 0) | (KioskClearURLS ? 2 : 0) | (KioskClearHistory ? 4 : 0) |
           (KioskClearCookies ? 8 : 0);
}

bool ServerSettings::IsPublishedCode(const QString& code) {
    // Only the first 10 characters are looked at, the same prefix SetAdminCode stores, and letter
    // case is ignored, so the default typed in capitals is refused too.
    const QString c = code.left(10);
    return c.compare(DefaultAdminCode, Qt::CaseInsensitive) == 0 ||
           c.compare(DefaultUnlockCode, Qt::CaseInsensitive) == 0;
}

bool MatchesStoredCode(const QString& typed, const QString& stored) {
    // VerifySecret gets its default flag, as HashSecret does in SetAdminCode, so both sides hash
    // without case folding.
    return IsHashedSecret(stored) && VerifySecret(typed, stored);
}

QString ServerSettings::BranchLinkKeyOf(const QString& secret) {
    QString plain;
    // Blanks and dashes are dropped and letters upper-cased; for example, "abcd-efgh ijkl-mnop"
    // becomes the 16 characters "ABCDEFGHIJKLMNOP".
    for (QChar c : secret)
        if (!c.isSpace() && c != QLatin1Char('-'))
            plain += c.toUpper();
    // Fewer than 16 remaining characters give an empty result, which CheckSettingsForm treats as
    // an invalid key.
    if (plain.size() < 16)
        return QString();
    // The digest covers a fixed label, a newline and the UTF-8 of the cleaned secret. toHex gives
    // 64 lower-case hex characters, the form CentralServerKey holds.
    return QString::fromLatin1(
        QCryptographicHash::hash("Orbalin branch link\n" + plain.toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

bool ServerSettings::IsAdminCode(const QString& typed) const {
    // The Set mark is tested first, so a stored hash without it opens nothing.
    return AdminCodeSet && MatchesStoredCode(typed, ClientAdminCode);
}
bool ServerSettings::IsUnlockCode(const QString& typed) const {
    return UnlockCodeSet && MatchesStoredCode(typed, ClientUnlockCode);
}
void ServerSettings::SetAdminCode(const QString& plain) {
    // The code is cut to 10 characters before hashing with a fresh salt; for example,
    // "abcdefghijkl" is stored as the hash of "abcdefghij".
    ClientAdminCode = HashSecret(plain.left(10));
    AdminCodeSet = true;
}
void ServerSettings::SetUnlockCode(const QString& plain) {
    ClientUnlockCode = HashSecret(plain.left(10));
    UnlockCodeSet = true;
}

ServerSettings ServerSettings::Load(Registry& reg, const QString& appFolder,
                                    const QString& defaultPrinter) {
    const RegRoot lm = RegRoot::LocalMachine;
    const QString& k = kOrbalinKey;
    // Creating the key first means Save and later reads find it even on a first start.
    reg.createKey(lm, k);
    ServerSettings s;
    s.NumberOfClients = ClientRoster::StoredClientCount(reg);
    s.TcpPort = reg.integerOr(lm, k, QStringLiteral("TCP/IP Port"), 4999);
    s.ClientFailureSound = reg.boolOr(lm, k, QStringLiteral("Client Failure Sound"), true);
    s.ReceiptPrinter = reg.stringOr(lm, k, QStringLiteral("Receipt Printer"), defaultPrinter);

    const QString central = QStringLiteral("Central Server");
    // readInteger yields a value only when it is stored as an integer. A value of another type is
    // deleted and rewritten as 0 in one atomic step. A missing value leaves CentralServer at its
    // default, false.
    if (auto v = reg.readInteger(lm, k, central)) {
        s.CentralServer = *v != 0;
    } else if (reg.valueExists(lm, k, central)) {
        reg.atomically([&] {
            reg.deleteValue(lm, k, central);
            reg.writeInteger(lm, k, central, 0);
        });
        s.CentralServer = false;
    }
    s.CentralServerIP = reg.stringOr(lm, k, QStringLiteral("Central Server IP"), {});
    s.SecureBranchLink = reg.boolOr(lm, k, QStringLiteral("Secure Branch Link"), false);
    s.CentralServerKey = reg.stringOr(lm, k, QStringLiteral("Central Server Key"), {});
    s.EmailReportsTo = reg.stringOr(lm, k, QStringLiteral("Email Reports To"), {});
    s.MailServer = reg.stringOr(lm, k, QStringLiteral("Mail Server"), {});
    s.MailFrom = reg.stringOr(lm, k, QStringLiteral("Mail From"), {});
    s.KioskURL = reg.stringOr(lm, k, QStringLiteral("Kiosk URL"), {});
    // The struct's own heading is the fallback, so a missing value keeps the built-in name.
    s.ReceiptHeading = reg.stringOr(lm, k, QStringLiteral("Receipt Heading"), s.ReceiptHeading);
    s.RequireMoneyTaken = reg.boolOr(lm, k, QStringLiteral("Require Money Taken"), true);
    s.IdleTime = reg.integerOr(lm, k, QStringLiteral("Idle Time"), 2);
    s.ChargeLess1Minute = reg.boolOr(lm, k, QStringLiteral("Charge Less 1 Minute"), false);

    // A code counts only with the mark that the owner set it; the stored value is kept as
    // it is either way, so that saving the settings writes it back unchanged.
    s.ClientAdminCode = reg.stringOr(lm, k, QStringLiteral("Client Admin Code"), {});
    s.ClientUnlockCode = reg.stringOr(lm, k, QStringLiteral("Client Unlock Code"), {});
    // The mark counts only when the stored text also has the hash form. A plain-text code carrying
    // the mark still opens nothing.
    s.AdminCodeSet = reg.boolOr(lm, k, QStringLiteral("Client Admin Code Set"), false) &&
                     IsHashedSecret(s.ClientAdminCode);
    s.UnlockCodeSet = reg.boolOr(lm, k, QStringLiteral("Client Unlock Code Set"), false) &&
                      IsHashedSecret(s.ClientUnlockCode);

    // Unlike the other strings, a missing name leaves the optional empty rather than holding an
    // empty text.
    if (auto v = reg.readString(lm, k, QStringLiteral("Server Name")))
        s.ServerName = *v;
    // By default the logo is banner.jpg inside the application folder.
    s.Logo = reg.stringOr(lm, k, QStringLiteral("Logo"),
                          QDir(appFolder).filePath(QStringLiteral("banner.jpg")));
    s.KioskBanners = reg.boolOr(lm, k, QStringLiteral("Kiosk Banners"), true);
    s.KioskCloseApps = reg.boolOr(lm, k, QStringLiteral("Kiosk Close Apps"), true);
    s.KioskClearURLS = reg.boolOr(lm, k, QStringLiteral("Kiosk Clear URLS"), true);
    s.KioskClearHistory = reg.boolOr(lm, k, QStringLiteral("Kiosk Clear History"), true);
    s.KioskClearCookies = reg.boolOr(lm, k, QStringLiteral("Kiosk Clear Cookies"), true);
    s.KioskDisableWarning = reg.boolOr(lm, k, QStringLiteral("Kiosk Disable Warning"), false);
    s.MemberProfile = reg.integerOr(lm, k, QStringLiteral("Member Profile"), 0);
    s.LogFile = reg.stringOr(lm, k, QStringLiteral("Log File"), {});
    // left(3) keeps the prefix to three characters even when the registry holds more; for example,
    // "ABCD" becomes "ABC".
    s.TicketPrefix = reg.stringOr(lm, k, QStringLiteral("Ticket Prefix"), s.TicketPrefix).left(3);
    return s;
}

void ServerSettings::Save(Registry& reg) const {
    const RegRoot lm = RegRoot::LocalMachine;
    const QString& k = kOrbalinKey;
    // All writes run inside one atomically call. ApplySettingsForm counts on this being a single
    // transaction.
    reg.atomically([&] {
        reg.writeInteger(lm, k, QStringLiteral("Client Failure Sound"), ClientFailureSound);
        reg.writeInteger(lm, k, QStringLiteral("Idle Time"), IdleTime);
        reg.writeInteger(lm, k, QStringLiteral("Charge Less 1 Minute"), ChargeLess1Minute);
        reg.writeString(lm, k, QStringLiteral("Logo"), Logo);
        reg.writeInteger(lm, k, QStringLiteral("TCP/IP Port"), TcpPort);
        reg.writeString(lm, k, QStringLiteral("Client Admin Code"), ClientAdminCode);
        reg.writeString(lm, k, QStringLiteral("Client Unlock Code"), ClientUnlockCode);
        reg.writeInteger(lm, k, QStringLiteral("Client Admin Code Set"), AdminCodeSet);
        reg.writeInteger(lm, k, QStringLiteral("Client Unlock Code Set"), UnlockCodeSet);
        reg.writeString(lm, k, QStringLiteral("Receipt Printer"), ReceiptPrinter);
        reg.writeInteger(lm, k, QStringLiteral("Require Money Taken"), RequireMoneyTaken);
        reg.writeString(lm, k, QStringLiteral("Email Reports To"), EmailReportsTo);
        reg.writeString(lm, k, QStringLiteral("Mail Server"), MailServer);
        reg.writeString(lm, k, QStringLiteral("Mail From"), MailFrom);
        reg.writeInteger(lm, k, QStringLiteral("Kiosk Banners"), KioskBanners);
        reg.writeInteger(lm, k, QStringLiteral("Kiosk Close Apps"), KioskCloseApps);
        reg.writeInteger(lm, k, QStringLiteral("Kiosk Clear URLS"), KioskClearURLS);
        reg.writeInteger(lm, k, QStringLiteral("Kiosk Clear History"), KioskClearHistory);
        reg.writeInteger(lm, k, QStringLiteral("Kiosk Clear Cookies"), KioskClearCookies);
        reg.writeInteger(lm, k, QStringLiteral("Kiosk Disable Warning"), KioskDisableWarning);
        reg.writeInteger(lm, k, QStringLiteral("Member Profile"), MemberProfile);
        reg.writeString(lm, k, QStringLiteral("Kiosk URL"), KioskURL);
        reg.writeInteger(lm, k, QStringLiteral("Central Server"), CentralServer);
        reg.writeString(lm, k, QStringLiteral("Receipt Heading"), ReceiptHeading);
        // A blank or absent name is not written, so whatever name is stored, or its absence,
        // stays.
        if (ServerName && !ServerName->trimmed().isEmpty())
            reg.writeString(lm, k, QStringLiteral("Server Name"), *ServerName);
        reg.writeInteger(lm, k, QStringLiteral("Secure Branch Link"), SecureBranchLink);
        reg.writeString(lm, k, QStringLiteral("Central Server Key"), CentralServerKey);
        reg.writeString(lm, k, QStringLiteral("Central Server IP"), CentralServerIP);
    });
}

} // namespace orbalin
