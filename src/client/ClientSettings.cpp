/*
 * Parses and checks the client's settings. applyFile reads "key = value" text line by line and
 * applyArguments reads command-line options, and both hand each pair to set, which normalises the
 * key, checks the value and stores it or reports why not. A file of FileKind::User is held to
 * UserFileKeys before set ever sees it. Each call overwrites only the keys it names, so the order
 * in which the caller applies files and arguments decides which value wins.
 */
#include "ClientSettings.h"

#include <QDir>
#include <QHostAddress>
#include <QStandardPaths>

namespace orbalin::client {

namespace {

// Accepts 1, yes, true and on, or 0, no, false and off, in any case and with surrounding spaces.
// Anything else gives no value, so callers can tell a bad word from a plain "no".
std::optional<bool> ParseBool(const QString& v) {
    const QString s = v.trimmed().toLower();
    if (s == QLatin1String("1") || s == QLatin1String("yes") || s == QLatin1String("true") ||
        s == QLatin1String("on"))
        return true;
    if (s == QLatin1String("0") || s == QLatin1String("no") || s == QLatin1String("false") ||
        s == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// Makes spellings of one key compare alike: "  Cafe-Name" becomes "cafe_name". Both set and the
// user-file check go through it.
QString NormalKey(const QString& raw) {
    return raw.trimmed().toLower().replace(QLatin1Char('-'), QLatin1Char('_'));
}

} // namespace

QStringList ClientSettings::UserFileKeys() {
    return {QStringLiteral("cafe_name"), QStringLiteral("remote_orders")};
}

// Each branch either stores the value or returns false through bad, which names the key as written
// (trimmed) and what it needs. A rejected value leaves the field unchanged. `error` must point
// somewhere whenever a value can be rejected. Values come trimmed from applyFile but as typed from
// the command line.
bool ClientSettings::set(const QString& rawKey, const QString& value, QString* error) {
    const QString key = NormalKey(rawKey);
    auto bad = [&](const QString& what) {
        *error = QStringLiteral("%1: %2").arg(rawKey.trimmed(), what);
        return false;
    };
    if (key == QLatin1String("server")) {
        if (value.isEmpty())
            return bad(QStringLiteral("an address is needed"));
        server = value;
    } else if (key == QLatin1String("port")) {
        bool ok = false;
        // toUInt fails on negative or non-numeric text. "0" and "70000" parse but fall outside the
        // port range.
        const uint p = value.toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            return bad(QStringLiteral("a port from 1 to 65535 is needed"));
        port = quint16(p);
    } else if (key == QLatin1String("remote_orders")) {
        const auto b = ParseBool(value);
        if (!b)
            return bad(QStringLiteral("yes or no is needed"));
        remoteOrders = *b;
    } else if (key == QLatin1String("cafe_name")) {
        // A long name is cut to 80 characters rather than refused.
        cafeName = value.left(80);
    } else if (key == QLatin1String("browser")) {
        // An empty value brings back the default "auto".
        browser = value.isEmpty() ? QStringLiteral("auto") : value;
    } else if (key == QLatin1String("user_scope")) {
        // Checked and stored in lower case, so "YES" is kept as "yes".
        const QString v = value.toLower();
        if (v != QLatin1String("auto") && v != QLatin1String("yes") && v != QLatin1String("no"))
            return bad(QStringLiteral("auto, yes or no is needed"));
        userScope = v;
    } else if (key == QLatin1String("bind")) {
        // QHostAddress parses only numeric addresses, so a host name is refused here.
        if (QHostAddress(value).isNull())
            return bad(QStringLiteral("an IP address is needed"));
        bindAddress = value;
    } else if (key == QLatin1String("dry_run")) {
        const auto b = ParseBool(value);
        if (!b)
            return bad(QStringLiteral("yes or no is needed"));
        dryRun = *b;
    } else if (key == QLatin1String("windowed")) {
        const auto b = ParseBool(value);
        if (!b)
            return bad(QStringLiteral("yes or no is needed"));
        windowed = *b;
    } else if (key == QLatin1String("grace_seconds")) {
        bool ok = false;
        const int g = value.toInt(&ok);
        if (!ok || g < 1 || g > 86400)
            return bad(QStringLiteral("seconds from 1 to 86400 are needed"));
        graceSeconds = g;
    } else if (key == QLatin1String("kiosk_user")) {
        if (value.isEmpty())
            return bad(QStringLiteral("a user name is needed"));
        kioskUser = value;
    } else {
        return bad(QStringLiteral("unknown setting"));
    }
    return true;
}

// Every line counts toward lineNo, blank and comment lines included, so "origin:3" points at the
// third line of the text. A bad line is reported and the following lines are still applied. Errors
// are collected only when `problems` is given.
void ClientSettings::applyFile(const QString& text, const QString& origin, QStringList* problems, FileKind kind) {
    int lineNo = 0;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        ++lineNo;
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')) ||
            line.startsWith(QLatin1Char('[')))
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        QString error;
        // A line without "=" or starting with it ("= 5" gives eq 0) has no key. The key ends at
        // the first "=", so a value may itself contain "=".
        if (eq <= 0)
            error = QStringLiteral("\"key = value\" expected");
        else if (kind == FileKind::User && !UserFileKeys().contains(NormalKey(line.left(eq))))
            error = QStringLiteral("%1: refused, only /etc/orbalin/client.conf or the command line may set it")
                        .arg(line.left(eq).trimmed());
        else
            set(line.left(eq), line.mid(eq + 1).trimmed(), &error);
        if (!error.isEmpty() && problems)
            problems->append(QStringLiteral("%1:%2: %3").arg(origin).arg(lineNo).arg(error));
    }
}

// Options apply in order, each one at once, so a repeated option overrides the earlier one. The
// first bad option stops the loop, and the options before it stay applied. --help only sets the
// flag and parsing goes on.
bool ClientSettings::applyArguments(const QStringList& args, QString* error, bool* help) {
    // Options that take no value; the others take the next argument or "=value".
    static const QStringList flags{QStringLiteral("remote-orders"), QStringLiteral("dry-run"),
                                   QStringLiteral("windowed")};
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            if (help)
                *help = true;
            continue;
        }
        if (!a.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unexpected argument %1").arg(a);
            return false;
        }
        QString name = a.mid(2);
        QString value;
        const int eq = name.indexOf(QLatin1Char('='));
        // "--port=5000" splits at the first "=". "--dry-run=no" uses the given value instead of
        // the flag's implied "yes".
        if (eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else if (name == QLatin1String("no-remote-orders")) {
            name = QStringLiteral("remote-orders");
            value = QStringLiteral("no");
        } else if (flags.contains(name)) {
            value = QStringLiteral("yes");
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            *error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        if (name == QLatin1String("cafe-name"))
            name = QStringLiteral("cafe_name");
        else if (name == QLatin1String("user-scope"))
            name = QStringLiteral("user_scope");
        else if (name == QLatin1String("grace-seconds"))
            name = QStringLiteral("grace_seconds");
        if (!set(name, value, error)) {
            *error = QStringLiteral("--") + *error;
            return false;
        }
    }
    return true;
}

// The second path lies under the generic configuration location (usually ~/.config). Reading in
// this order lets the user's file apply after the machine's.
QStringList ClientSettings::defaultFiles() {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {QStringLiteral("/etc/orbalin/client.conf"), QDir(config).filePath(QStringLiteral("orbalin/client.conf"))};
}

QString ClientSettings::usage() {
    return QStringLiteral(
        "Usage: orbalin-client [options]\n"
        "Keeps this PC locked until the Orbalin console at the counter unlocks it.\n"
        "Settings come from /etc/orbalin/client.conf, then these options; the kiosk user's\n"
        "~/.config/orbalin/client.conf may set only cafe_name and remote_orders.\n"
        "  --server ADDRESS       the console's address (default 127.0.0.1)\n"
        "  --port PORT            the console's TCP/IP port (default 4999)\n"
        "  --remote-orders        offer the customer an order form for extras\n"
        "  --no-remote-orders     do not\n"
        "  --cafe-name TEXT       the name on the lock screen\n"
        "  --browser PROGRAM      browser for start pages (default: auto)\n"
        "  --user-scope auto|yes|no  run session programs in a systemd user scope\n"
        "  --windowed             ordinary windows, no full screen or grab (for trials)\n"
        "  --grace-seconds N      lock a running session after N seconds without the\n"
        "                         console (default 60)\n"
        "Test settings:\n"
        "  --bind ADDRESS         connect from this local address\n"
        "  --dry-run              print reboot, power-off and program starts instead\n");
}

} // namespace orbalin::client
