#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orbalin::client {

// What the client program on a customer PC needs to know. Read from the machine's file,
// then the kiosk user's file, then the command line; each later source overrides only the
// keys it names.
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

    // Applies "key = value" lines; '#' and ';' start comments, [sections] are ignored.
    // Unknown keys and bad values are reported in `problems` and leave the value as it was.
    void applyFile(const QString& text, const QString& origin, QStringList* problems);
    // Applies the command line (arguments after the program name). Returns false with a
    // message in `error` for an unknown option or a bad value; `help` is set by --help.
    bool applyArguments(const QStringList& args, QString* error, bool* help = nullptr);

    static QString usage();
    // The files in the order they are read: /etc/orbalin/client.conf, then the user's.
    static QStringList defaultFiles();

private:
    bool set(const QString& key, const QString& value, QString* error);
};

} // namespace orbalin::client
