#pragma once

#include "Registry.h"

#include <QString>
#include <optional>

namespace orbalin {

// The registry key of the server's settings.
inline const QString kOrbalinKey = QStringLiteral("\\Software\\Orbalin");

// Every server setting with its default. Loaded once at start-up; the settings dialog
// applies changes and writes them back with save().
struct ServerSettings {
    qint32 NumberOfClients = 0;
    qint32 TcpPort = 4999;
    bool ClientFailureSound = true;
    QString ReceiptPrinter;
    bool CentralServer = false;
    QString CentralServerIP;
    // The encrypted branch link. On a central server: branches that have a key must prove
    // it over TLS (off by default, for branches whose consoles cannot). On a branch: the
    // key of the link to the central server, stored as the SHA-256 digest of the secret the
    // central server made (hex; the secret itself is never stored); empty: a plain link.
    bool SecureBranchLink = false;
    QString CentralServerKey;
    QString EmailReportsTo;
    QString MailServer;
    QString MailFrom;
    QString KioskURL;
    QString ReceiptHeading = QStringLiteral("Orbalin Server"); // an installation's own name
    bool RequireMoneyTaken = true;
    qint32 IdleTime = 2;
    bool ChargeLess1Minute = false;
    // The two client codes as stored: salted hashes (see SecretHash.h); empty when none.
    QString ClientAdminCode;
    QString ClientUnlockCode;
    // Whether the owner set each code (in the settings dialog). A code not set opens no PC:
    // neither the published defaults nor a code stored by an older version (which compared
    // without regard to letter case) counts until the owner sets it again.
    bool AdminCodeSet = false;
    bool UnlockCodeSet = false;
    std::optional<QString> ServerName; // absent: the computer's name is used
    QString Logo;
    bool KioskBanners = true;
    bool KioskCloseApps = true;
    bool KioskClearURLS = true;
    bool KioskClearHistory = true;
    bool KioskClearCookies = true;
    bool KioskDisableWarning = false;
    // The charging profile (its ID) members' sessions are priced by unless the account names
    // one of its own; 0: none chosen, so members cannot log in until the owner picks one.
    qint32 MemberProfile = 0;
    QString LogFile; // empty when missing
    // Starts every ticket number generated or entered by hand; at most three characters.
    // Not part of the settings dialog: set it in the registry.
    QString TicketPrefix = QStringLiteral("TKT");

    // The codes earlier versions opened PCs with until changed. They are published, so they
    // open nothing and the settings dialog refuses them (in any letter case).
    static const QString DefaultAdminCode;  // "Vosta"
    static const QString DefaultUnlockCode; // "Kalder"
    static bool IsPublishedCode(const QString& code);

    // 1 close applications + 2 clear URLs + 4 clear history + 8 clear cookies.
    qint32 KioskCleanupFlags() const;

    // True when the owner has set both client codes.
    bool CodesSet() const { return AdminCodeSet && UnlockCodeSet; }
    // The stored form of a branch link secret as typed (letter case, blanks and dashes do
    // not count); empty when it is too short to be one.
    static QString BranchLinkKeyOf(const QString& secret);

    // Client codes compare exactly (letter case counts); a code not set matches nothing.
    bool IsAdminCode(const QString& typed) const;
    bool IsUnlockCode(const QString& typed) const;
    // Stores the code (its first 10 characters) as set by the owner.
    void SetAdminCode(const QString& plain);
    void SetUnlockCode(const QString& plain);

    // Reads every value; missing or wrong-typed values take the defaults. An unreadable
    // "Central Server" value is deleted and rewritten as false.
    static ServerSettings Load(Registry& reg, const QString& appFolder,
                               const QString& defaultPrinter);
    // Writes the values the settings dialog applies ("Server Name" only when not blank).
    void Save(Registry& reg) const;
};

// Compares a typed code with its stored salted hash, exactly; nothing matches an empty or
// unhashed value.
bool MatchesStoredCode(const QString& typed, const QString& stored);

} // namespace orbalin
