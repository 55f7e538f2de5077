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

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orbalin-client"));
    QApplication::setQuitOnLastWindowClosed(false);

    ClientSettings settings;
    QStringList problems;
    for (const QString& path : ClientSettings::defaultFiles()) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly | QIODevice::Text))
            settings.applyFile(QString::fromUtf8(f.readAll()), path, &problems);
    }
    for (const QString& p : problems)
        qWarning("orbalin-client: %s", qPrintable(p));
    QString error;
    bool help = false;
    if (!settings.applyArguments(QApplication::arguments().mid(1), &error, &help)) {
        QTextStream(stderr) << "orbalin-client: " << error << "\n\n" << ClientSettings::usage();
        return 2;
    }
    if (help) {
        QTextStream(stdout) << ClientSettings::usage();
        return 0;
    }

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
    DesktopSystemActions system(settings.dryRun, [] { QCoreApplication::quit(); });
    ClientApp client(settings, system, programs);
    client.start();
    return QApplication::exec();
}
