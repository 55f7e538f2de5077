// The Orbalin server console.

#include "OrbalinApplication.h"
#include "OrbalinDb.h"
#include "AppIcon.h"
#include "CommandLine.h"
#include "InstallationFolder.h"
#include "OrbalinErrors.h"
#include "QtSoundPlayer.h"
#include "SingleInstance.h"
#include "SqlRegistry.h"
#include "ConsoleAssembly.h"
#include "ConsoleCommands.h"
#include "MainWindow.h"
#include "SessionSummaryWindow.h"
#include "ReceiptPrinter.h"
#include "WidgetPrompter.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

using namespace orbalin;

namespace {

// The installation folder: ORBALIN_HOME when set, else the folder of the program file, or
// ~/.local/share/Orbalin for a copy installed from the package.
QString InstallationFolder() {
    return ResolveInstallationFolder(qEnvironmentVariable("ORBALIN_HOME"),
                                     QCoreApplication::applicationDirPath(), UserDataFolder());
}

int Run(OrbalinApplication& app, const QString& home) {
    if (!QDir(home).mkpath(QStringLiteral("data")))
        throw EOrbalinError(QStringLiteral("Cannot create the data folder in ") + home);
    QSqlDatabase db = OpenOrbalinDatabase(QDir(home).filePath(QStringLiteral("data/orbalin.db")),
                                          QStringLiteral("orbalin"));
    int rc = 0;
    {
        SqlRegistry registry(db);
        SystemClock clock;
        QtSoundPlayer sound;
        WidgetPrompter prompter;
        ConsoleAssembly::Options options = ConsoleAssembly::FromEnvironment(home);
        // The address stored with --listen, unless the environment names one for this run.
        if (qEnvironmentVariable("ORBALIN_LISTEN_ADDRESS").isEmpty())
            if (const std::optional<QHostAddress> stored = StoredListenAddress(registry))
                options.listenAddress = *stored;
        ConsoleAssembly assembly(db, registry, clock, prompter, sound, options);
        ConsoleCore& console = assembly.console();
        sound.setFileOf([&console](const QString& event) { return console.SoundFile(event); });

        ConsoleCommands commands(assembly);
        MainWindow window(console);
        prompter.setParent(&window);
        window.AttachCommands(commands);
        // Session summaries open beside the console, several at once; one receipt printer
        // for the whole run remembers the printer used last.
        ReceiptPrinter receipts(prompter);
        window.setReceiptPrinter(&receipts);
        ShowSessionSummaries(assembly, PopupServices{prompter, clock, receipts}, &window);
        auto* instance = app.findChild<SingleInstance*>();
        if (instance)
            QObject::connect(instance, &SingleInstance::raiseRequested, &window,
                             &MainWindow::BringToFront);

        assembly.Startup();
        // Where the user left it last time; the first start fills the screen.
        if (window.RestorePlacement())
            window.show();
        else
            window.showMaximized();
        rc = app.exec();
        assembly.Shutdown();
    }
    db.close();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    // --help, --version and the Administrator's password reset need no display.
    if (const std::optional<int> rc = RunCommandLine(argc, argv))
        return *rc;
    OrbalinApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orbalin Server"));
    QApplication::setApplicationVersion(QStringLiteral(ORBALIN_VERSION));
    QApplication::setWindowIcon(AppIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("orbalin"));

    const QString home = InstallationFolder();
    // Before anything is read or written: a console already running here takes over.
    auto* instance = new SingleInstance(home, &app);
    if (!instance->start())
        return 0;

    try {
        return Run(app, home);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"), QString::fromUtf8(e.what()));
        return 1;
    }
}
