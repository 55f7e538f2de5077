/*
 * Handles the console's command-line options before it starts. Help and version are printed
 * directly. --reset-admin-password and --port/--listen open the installation's data file under
 * their own connection name and change it there. RunCommandLine scans the arguments. The first of
 * help, version or reset wins and ends the scan, while --port and --listen may be combined, and
 * the last value given for each counts. It returns nullopt when no option was recognised, and an
 * exit code otherwise. StoredListenAddress reads back what --listen stored. Each writing path
 * checks its input before opening the file, so a bad value changes nothing.
 */
#include "CommandLine.h"

#include "AdminPassword.h"
#include "InstallationFolder.h"
#include "OrbalinDb.h"
#include "ServerSettings.h"
#include "SqlRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSqlDatabase>
#include <QTextStream>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace orbalin {

namespace {

const char* const kHelp =
    "Usage: orbalin [option]\n"
    "The Orbalin server console of an Internet cafe or kiosk.\n"
    "\n"
    "  --help                  show this text\n"
    "  --version               show the version\n"
    "  --reset-admin-password  set a new password for the staff member \"Administrator\"\n"
    "                          of this installation (asked twice on the terminal)\n"
    "  --port N                store N (1 to 65535) as the TCP/IP port the PCs connect to\n"
    "  --listen ADDRESS        store the address of this computer the console listens on\n"
    "                          for the PCs (\"any\": all of them, the default)\n"
    "                          --port and --listen may be given together, also before the\n"
    "                          first start; they act from the console's next start.\n"
    "\n"
    "The installation folder is ORBALIN_HOME when set, else the program's folder, or\n"
    "~/.local/share/Orbalin for the installed package; its data/ folder holds the data.\n";

// One line from standard input without its line end; on a terminal the typing is not shown.
std::optional<QString> readSecret(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    // Echo is switched off only when input is a terminal whose settings could be read; TCSAFLUSH
    // also drops input typed before the prompt.
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool got = false;
    // Any character read, even a bare newline, sets got. So pressing Enter gives an empty string,
    // while end of input before any character gives nullopt.
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        got = true;
        if (c == '\n')
            break;
        // At most 1024 characters are kept; the rest of the line is still read and discarded.
        if (line.size() < 1024)
            line.push_back(char(c));
    }
    // The typed newline was not echoed, so one is written here to end the prompt line.
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!got)
        return std::nullopt;
    // Drops the CR of a CRLF line end.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

// Returns 1 so that callers can pass its result straight on as the exit code.
int fail(const QString& text) {
    std::fprintf(stderr, "orbalin: %s\n", text.toLocal8Bit().constData());
    return 1;
}

QString installationFolder();

int resetAdminPassword() {
    const QString home = installationFolder();
    const QString file = QDir(home).filePath(QStringLiteral("data/orbalin.db"));
    if (!QFileInfo::exists(file))
        return fail(QStringLiteral("There is no data file %1 (set ORBALIN_HOME to the "
                                   "installation folder).")
                        .arg(QDir::toNativeSeparators(file)));
    std::fprintf(stderr, "Setting the password of \"Administrator\" in %s\n",
                 QDir::toNativeSeparators(file).toLocal8Bit().constData());
    const std::optional<QString> first = readSecret("New password: ");
    // Confirmation is asked only when a first line was read.
    const std::optional<QString> second = first ? readSecret("Confirm: ") : std::nullopt;
    if (!first || !second)
        return fail(QStringLiteral("No password was given; nothing was changed."));
    if (*first != *second)
        return fail(QStringLiteral("Password and Confirmation do not match. Nothing was changed."));
    const QString connection = QStringLiteral("orbalin-reset");
    int rc = 0;
    {
        QSqlDatabase db = OpenOrbalinDatabase(file, connection);
        try {
            SqlRegistry registry(db);
            ResetAdministratorPassword(db, registry, *first);
            std::fputs("The password of Administrator was changed.\n", stderr);
        } catch (const std::exception& e) {
            rc = fail(QString::fromUtf8(e.what()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return rc;
}

QString installationFolder() {
    return ResolveInstallationFolder(qEnvironmentVariable("ORBALIN_HOME"),
                                     QCoreApplication::applicationDirPath(), UserDataFolder());
}

const QString kListenAddressValue = QStringLiteral("Listen Address");

// What --port and --listen asked for; each is stored only when given.
struct StartSettings {
    std::optional<QString> port;
    std::optional<QString> listen;
};

// Stores the port and the listen address in the installation's settings. The data folder and
// file are created when missing, so that both can be set before the first start.
int storeStartSettings(const StartSettings& wanted) {
    // All input is checked before any folder or file is touched.
    std::optional<int> port;
    if (wanted.port) {
        bool ok = false;
        // Surrounding spaces are trimmed. " 8080 " gives 8080; "80a" fails to parse, and "0" or
        // "70000" fail the range check.
        const int n = wanted.port->trimmed().toInt(&ok, 10);
        if (!ok || n < 1 || n > 65535)
            return fail(QStringLiteral("--port needs a whole number from 1 to 65535, not \"%1\". "
                                       "Nothing was changed.")
                            .arg(*wanted.port));
        port = n;
    }
    // nullopt means --listen was not given. An empty string means every address, and any other
    // value is an address in QHostAddress's text form.
    std::optional<QString> listen; // empty: every address
    if (wanted.listen) {
        const QString text = wanted.listen->trimmed();
        // Accepts "any" in any letter case.
        if (text.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0) {
            listen = QString();
        } else {
            const QHostAddress address(text);
            if (address.isNull())
                return fail(QStringLiteral("--listen needs an IP address of this computer (such "
                                           "as 192.168.1.10) or \"any\", not \"%1\". Nothing was "
                                           "changed.")
                                .arg(*wanted.listen));
            listen = address.toString();
        }
    }
    const QString home = installationFolder();
    // Also succeeds when the folder already exists.
    if (!QDir(home).mkpath(QStringLiteral("data")))
        return fail(QStringLiteral("Cannot create the data folder in %1.")
                        .arg(QDir::toNativeSeparators(home)));
    const QString file = QDir(home).filePath(QStringLiteral("data/orbalin.db"));
    const QString connection = QStringLiteral("orbalin-settings");
    int rc = 0;
    {
        QSqlDatabase db = OpenOrbalinDatabase(file, connection);
        try {
            SqlRegistry registry(db);
            const RegRoot lm = RegRoot::LocalMachine;
            // The key and both values are written within one call to registry.atomically.
            registry.atomically([&] {
                registry.createKey(lm, kOrbalinKey);
                if (port)
                    registry.writeInteger(lm, kOrbalinKey, QStringLiteral("TCP/IP Port"), *port);
                // "Every address" is stored by removing the value, which StoredListenAddress then
                // reads as nullopt.
                if (listen && listen->isEmpty())
                    registry.deleteValue(lm, kOrbalinKey, kListenAddressValue);
                else if (listen)
                    registry.writeString(lm, kOrbalinKey, kListenAddressValue, *listen);
            });
            std::fprintf(stderr, "Stored in %s:\n",
                         QDir::toNativeSeparators(file).toLocal8Bit().constData());
            if (port)
                std::fprintf(stderr, "  the PCs connect to TCP/IP port %d\n", *port);
            if (listen)
                std::fprintf(stderr, "  the console listens on %s\n",
                             listen->isEmpty() ? "every address of this computer"
                                               : listen->toLocal8Bit().constData());
            std::fputs("This takes effect when the console starts next.\n", stderr);
        } catch (const std::exception& e) {
            rc = fail(QString::fromUtf8(e.what()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return rc;
}

} // namespace

// Gives nullopt when the value is absent, blank or not a valid address.
std::optional<QHostAddress> StoredListenAddress(const Registry& registry) {
    const std::optional<QString> text =
        registry.readString(RegRoot::LocalMachine, kOrbalinKey, kListenAddressValue);
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    const QHostAddress address(text->trimmed());
    return address.isNull() ? std::nullopt : std::optional<QHostAddress>(address);
}

std::optional<int> RunCommandLine(int argc, char** argv) {
    enum class Option { None, Help, Version, Reset, Store } option = Option::None;
    StartSettings wanted;
    // The value of an option given as "--name value" or "--name=value".
    auto valueOf = [&](int& i, const char* name) -> std::optional<QString> {
        const size_t n = std::strlen(name);
        if (!std::strcmp(argv[i], name))
            return i + 1 < argc ? std::optional<QString>(QString::fromLocal8Bit(argv[++i]))
                                : std::optional<QString>(QString());
        if (!std::strncmp(argv[i], name, n) && argv[i][n] == '=')
            return QString::fromLocal8Bit(argv[i] + n + 1);
        return std::nullopt;
    };
    // Arguments that match no option are ignored.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            option = Option::Help;
            break;
        }
        if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v")) {
            option = Option::Version;
            break;
        }
        if (!std::strcmp(argv[i], "--reset-admin-password")) {
            option = Option::Reset;
            break;
        }
        if (auto v = valueOf(i, "--port")) {
            wanted.port = *v;
            option = Option::Store;
        } else if (auto l = valueOf(i, "--listen")) {
            wanted.listen = *l;
            option = Option::Store;
        }
    }
    switch (option) {
    case Option::None:
        return std::nullopt;
    case Option::Help:
        std::fputs(kHelp, stdout);
        return 0;
    case Option::Version:
        std::printf("Orbalin Server %s\n", ORBALIN_VERSION);
        return 0;
    case Option::Reset:
    case Option::Store:
        break;
    }
    // Created only for the two writing options; installationFolder uses applicationDirPath, which
    // needs a QCoreApplication instance.
    QCoreApplication app(argc, argv);
    try {
        // Any exception that escapes is turned into exit code 1 with its message on stderr.
        return option == Option::Reset ? resetAdminPassword() : storeStartSettings(wanted);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

} // namespace orbalin
