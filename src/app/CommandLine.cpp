#include "CommandLine.h"

#include "AdminPassword.h"
#include "InstallationFolder.h"
#include "OrbalinDb.h"
#include "SqlRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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
    "\n"
    "The installation folder is ORBALIN_HOME when set, else the program's folder, or\n"
    "~/.local/share/Orbalin for the installed package; its data/ folder holds the data.\n";

// One line from standard input without its line end; on a terminal the typing is not shown.
std::optional<QString> readSecret(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool got = false;
    for (int c = std::getchar(); c != EOF; c = std::getchar()) {
        got = true;
        if (c == '\n')
            break;
        if (line.size() < 1024)
            line.push_back(char(c));
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!got)
        return std::nullopt;
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

int fail(const QString& text) {
    std::fprintf(stderr, "orbalin: %s\n", text.toLocal8Bit().constData());
    return 1;
}

int resetAdminPassword() {
    const QString home = ResolveInstallationFolder(qEnvironmentVariable("ORBALIN_HOME"),
                                                   QCoreApplication::applicationDirPath(),
                                                   UserDataFolder());
    const QString file = QDir(home).filePath(QStringLiteral("data/orbalin.db"));
    if (!QFileInfo::exists(file))
        return fail(QStringLiteral("There is no data file %1 (set ORBALIN_HOME to the "
                                   "installation folder).")
                        .arg(QDir::toNativeSeparators(file)));
    std::fprintf(stderr, "Setting the password of \"Administrator\" in %s\n",
                 QDir::toNativeSeparators(file).toLocal8Bit().constData());
    const std::optional<QString> first = readSecret("New password: ");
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

} // namespace

std::optional<int> RunCommandLine(int argc, char** argv) {
    enum class Option { None, Help, Version, Reset } option = Option::None;
    for (int i = 1; i < argc && option == Option::None; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            option = Option::Help;
        else if (!std::strcmp(argv[i], "--version") || !std::strcmp(argv[i], "-v"))
            option = Option::Version;
        else if (!std::strcmp(argv[i], "--reset-admin-password"))
            option = Option::Reset;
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
        break;
    }
    QCoreApplication app(argc, argv);
    try {
        return resetAdminPassword();
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
}

} // namespace orbalin
