#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orbalin::client {

// What the client program on a customer PC needs to know. Read from the machine's file,
// then the kiosk user's file, then the command line; each later source overrides only the
// keys it names. The kiosk user's file belongs to the customer of the moment, so it may set
// only what cannot weaken the lock nor send the PC elsewhere (UserFileKeys); every other key
// comes from /etc/orbalin/client.conf or the command line alone.
struct ClientSettings {
    QString server = QStringLiteral("127.0.0.1");
    quint16 port = 4999;
    bool remoteOrders = false;
    QString cafeName = QStringLiteral("Orbalin");
    // Browser for start pages: "auto" picks an installed Firefox or Chromium, which run with a
    // throw-away profile; any other value is a program started with the URL as its argument.
    QString browser = QStringLiteral("auto");
    // "auto", "yes" or "no": start session programs in a transient systemd user scope.
    QString userScope = QStringLiteral("auto");
    // Test settings: the local address to connect from (the console knows PCs by address)
    // and a dry run that prints reboot, power-off and program starts instead of doing them.
    QString bindAddress;
    bool dryRun = false;
    // Windows stay ordinary (no full screen, no grab): for trying the program on a desktop.
    bool windowed = false;
    // Seconds a running session stays unlocked without the console (a pulled cable, a
    // stopped console) before the PC locks by itself until the console resumes the session.
    int graceSeconds = 60;
    // The kiosk account whose sessions the watchdog watches (read by the watchdog; the
    // client only accepts the key).
    QString kioskUser = QStringLiteral("kiosk");

    // Where a file comes from: the machine's file may set every key, the user's only
    // UserFileKeys().
    enum class FileKind { Machine, User };

    // Applies "key = value" lines; '#' and ';' start comments, [sections] are ignored.
    // Unknown keys and bad values are reported in `problems` and leave the value as it was.
    void applyFile(const QString& text, const QString& origin, QStringList* problems,
                   FileKind kind = FileKind::Machine);
    // Applies the command line (arguments after the program name). Returns false with a
    // message in `error` for an unknown option or a bad value; `help` is set by --help.
    bool applyArguments(const QStringList& args, QString* error, bool* help = nullptr);

    static QString usage();
    // The files in the order they are read: /etc/orbalin/client.conf, then the user's.
    static QStringList defaultFiles();
    // The keys a kiosk user's own file may set.
    static QStringList UserFileKeys();

private:
    bool set(const QString& key, const QString& value, QString* error);
};

} // namespace orbalin::client
