// orbalin-client: keeps a café PC locked until the Orbalin console at the counter unlocks it.
#include "ClientApp.h"
#include "DesktopSystemActions.h"
#include "SessionPrograms.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <QTextStream>

using namespace orbalin::client;

namespace {

// The command line as text, before any Qt application exists: --help and a bad option
// need no display.
QStringList Arguments(int argc, char** argv) {
    QStringList out;
    for (int i = 1; i < argc; ++i)
        out << QString::fromLocal8Bit(argv[i]);
    return out;
}

// Qt's own options (-platform, -display …) are read by QApplication, not by the settings.
QStringList WithoutQtOptions(const QStringList& args) {
    static const QStringList withValue{QStringLiteral("-platform"), QStringLiteral("-display"),
                                       QStringLiteral("-qwindowgeometry"), QStringLiteral("-qwindowtitle"),
                                       QStringLiteral("-style")};
    QStringList out;
    for (int i = 0; i < args.size(); ++i) {
        if (withValue.contains(args[i])) {
            ++i;
            continue;
        }
        out << args[i];
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    ClientSettings settings;
    QStringList problems;
    const QStringList files = ClientSettings::defaultFiles();
    for (int i = 0; i < files.size(); ++i) {
        QFile f(files[i]);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            settings.applyFile(QString::fromUtf8(f.readAll()), files[i], &problems,
                               i == 0 ? ClientSettings::FileKind::Machine : ClientSettings::FileKind::User);
    }
    QString error;
    bool help = false;
    if (!settings.applyArguments(WithoutQtOptions(Arguments(argc, argv)), &error, &help)) {
        QTextStream(stderr) << "orbalin-client: " << error << "\n\n" << ClientSettings::usage();
        return 2;
    }
    if (help) {
        QTextStream(stdout) << ClientSettings::usage();
        return 0;
    }
    for (const QString& p : problems)
        QTextStream(stderr) << "orbalin-client: " << p << Qt::endl;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orbalin-client"));
    QApplication::setQuitOnLastWindowClosed(false);

    // One client per user session: the kiosk session and an autostart entry may both start it.
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    QLockFile instance(QDir(runtime).filePath(
        settings.bindAddress.isEmpty() ? QStringLiteral("orbalin-client.lock")
                                       : QStringLiteral("orbalin-client-%1.lock").arg(settings.bindAddress)));
    if (!instance.tryLock(0)) {
        QTextStream(stderr) << "orbalin-client: already running in this session\n";
        return 0;
    }

    const bool scope = settings.userScope == QLatin1String("yes") ||
                       (settings.userScope == QLatin1String("auto") && ProcessGroupStarter::ScopeAvailable());
    ProcessGroupStarter starter(scope, settings.dryRun);
    DesktopSessionPrograms programs(starter, settings.browser, DesktopSessionPrograms::DefaultProfileDir(),
                                    [](const QString& name) { return QStandardPaths::findExecutable(name); });
    // "Close Client" ends the program whatever its windows say: QCoreApplication::quit()
    // would first ask every window to close, and the lock screen refuses.
    DesktopSystemActions system(settings.dryRun, [] { QCoreApplication::exit(0); });
    ClientApp client(settings, system, programs);
    client.start();
    return QApplication::exec();
}
