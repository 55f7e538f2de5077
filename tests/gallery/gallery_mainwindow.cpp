/*
 * Writes a roster of eight PCs and a banner path into the temporary registry before ConsoleCore is
 * built, so Startup reads them as it would a saved installation. Each PC's state is then set
 * directly on the roster's entries and images, with no PC connecting, on a clock fixed at
 * 14:07:42. The two data rows grab the same setup, the second with edit mode switched on after the
 * window is shown.
 */
#include "ClientListView.h"
#include "ConsoleCore.h"
#include "TestSupport.h"
#include "MainWindow.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

using namespace orbalin;

namespace {
const RegRoot LM = RegRoot::LocalMachine;
const QString kClients = QStringLiteral("\\Software\\Orbalin\\Clients\\");

// A café banner to show at the top.
QString makeBanner(const QString& folder) {
    // A 520 by 72 transparent image with white text, saved as banner.png in the temporary home;
    // the returned path becomes the Logo value.
    QImage banner(520, 72, QImage::Format_ARGB32);
    banner.fill(Qt::transparent);
    QPainter p(&banner);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPointSize(24);
    f.setBold(true);
    p.setFont(f);
    p.drawText(QRect(16, 0, 500, 72), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Net Corner Café"));
    p.end();
    const QString file = QDir(folder).filePath(QStringLiteral("banner.png"));
    banner.save(file);
    return file;
}
} // namespace

// Renders the main window with a roster of PCs in their different states to
// mainwindow.png, and in edit mode to mainwindow-editmode.png.
class GalleryMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        test::PinLocale();
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    }

    void mainWindow_data() {
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<QString>("file");
        QTest::newRow("normal") << false << "mainwindow.png";
        QTest::newRow("edit mode") << true << "mainwindow-editmode.png";
    }
    void mainWindow() {
        QFETCH(bool, editMode);
        QFETCH(QString, file);
        test::TempHome home;
        test::ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(14, 7, 42))));
        test::ScriptedPrompter prompter;
        test::RecordingSoundPlayer sound;
        auto& reg = home.registry();
        reg.writeString(LM, kOrbalinKey, QStringLiteral("Logo"), makeBanner(home.path()));
        const QStringList names = {"Front 1",  "Front 2", "Window", "Gaming A",
                                   "Gaming B", "Kiosk",   "Corner", "Back Room"};
        reg.writeInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients"), int(names.size()));
        // Client n gets IP 127.0.0.(10+n); for n = 6 the tile sits at X 24 + 1*96 = 120 and Y 30 +
        // 1*110 = 140.
        for (int n = 1; n <= names.size(); ++n) {
            reg.writeString(LM, kClients, QStringLiteral("Client %1 ID").arg(n), names[n - 1]);
            reg.writeString(LM, kClients, QStringLiteral("Client %1 IP").arg(n),
                            QStringLiteral("127.0.0.%1").arg(10 + n));
            // Two rows of four, clear of the edit-mode caption.
            reg.writeInteger(LM, kClients, QStringLiteral("Client %1 X").arg(n),
                             24 + ((n - 1) % 4) * 96);
            reg.writeInteger(LM, kClients, QStringLiteral("Client %1 Y").arg(n),
                             30 + ((n - 1) / 4) * 110);
        }

        ConsoleCore console(reg, clock, prompter, sound, home.path());
        MainWindow window(console);
        console.Startup();
        console.SetStaff(QStringLiteral("Ann"), true);
        // centralStatusChanged is called as a plain function, which emits the signal just as
        // Q_EMIT would.
        QVERIFY(prompter.shown.empty()); // the banner loaded
        console.centralStatusChanged(QStringLiteral("Central Server Unavailable"));

        ClientRoster& roster = console.roster();
        // Marks a PC connected now, with a session that began 25 minutes earlier, and sets its
        // icon.
        auto inUse = [&](int i, int image) {
            ClientEntry& r = roster.client(i);
            r.ConnectedAt = clock.now();
            r.SessionStart = clock.now() - 25 * MsPerMinute;
            roster.setImage(i, image);
        };
        // Indexes count from 0 in the order of names, so 0 is Front 1 and 7 is Back Room.
        roster.client(0).ConnectedAt = clock.now();
        roster.setImage(0, iconAvailable);
        inUse(1, iconInUse);
        roster.client(1).ShowTimeUsed = false;
        roster.client(1).CurrentCharge = 12'500; // £1.25
        inUse(2, iconInUse);
        roster.client(2).TimeUsedText = QStringLiteral("35 mins left.");
        inUse(3, iconInUseByCode);
        roster.client(3).TimeUsedText = QStringLiteral("25 mins used.");
        // Gaming B shows lost contact without being marked connected.
        roster.client(4).ContactLost = true;
        roster.setImage(4, iconContactLost);
        roster.client(5).KioskMode = true;
        roster.client(5).ConnectedAt = clock.now();
        roster.setImage(5, iconKioskAvailable);
        inUse(6, iconInUseTicket);
        roster.client(6).TimeUsedText = QStringLiteral("1h 10m left.");
        // Back Room: not connected.
        roster.setSelected(2, true);

        window.resize(980, 520);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Only the edit-mode picture selects a second PC, Corner at index 6, after the switch.
        if (editMode) {
            console.SetEditMode(true);
            roster.setSelected(6, true);
        }
        // Handles pending layout and paint events so the grab shows the states set above.
        QCoreApplication::processEvents();
        const QString path = QStringLiteral(ORBALIN_GALLERY_DIR "/") + file;
        QVERIFY(window.grab().save(path));
    }
};

QTEST_MAIN(GalleryMainWindow)
#include "gallery_mainwindow.moc"
