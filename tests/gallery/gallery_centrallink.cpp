/*
 * Starts a console on a fixed clock in a temporary home, then emits its central status signal by
 * hand and saves a picture of the status bar alone for each row of test data. No central server is
 * involved: the text comes straight from the data row. The panel and icon are found by object
 * name, so renaming either in the main window fails the test rather than saving a wrong picture.
 */
#include "ConsoleCore.h"
#include "TestSupport.h"
#include "MainWindow.h"

#include <QDir>
#include <QLabel>
#include <QStatusBar>
#include <QtTest>

using namespace orbalin;

// Renders the status bar with the central server link panel in its two states to
// statusbar-central-unavailable.png and statusbar-central-connected.png.
class GalleryCentralLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        test::PinLocale();
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    }

    void statusBar_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("file");
        QTest::newRow("unavailable") << "Central Server Unavailable" << "statusbar-central-unavailable.png";
        QTest::newRow("connected") << "Connected to Central Server" << "statusbar-central-connected.png";
    }
    void statusBar() {
        QFETCH(QString, text);
        QFETCH(QString, file);
        test::TempHome home;
        test::ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(14, 7, 42))));
        test::ScriptedPrompter prompter;
        test::RecordingSoundPlayer sound;
        ConsoleCore console(home.registry(), clock, prompter, sound, home.path());
        MainWindow window(console);
        console.Startup();
        window.resize(980, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // processEvents after the emit lets the window's handler and repaint run before the
        // label's text is compared.
        Q_EMIT console.centralStatusChanged(text);
        QCoreApplication::processEvents();
        auto* panel = window.findChild<QLabel*>(QStringLiteral("pnlStatusCentral"));
        auto* icon = window.findChild<QLabel*>(QStringLiteral("imgStatusCentral"));
        QVERIFY(panel && icon);
        QCOMPARE(panel->text(), text);
        QVERIFY(icon->isVisible());
        // save returns false when the file cannot be written, which fails the row.
        QVERIFY(window.statusBar()->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/") + file));
    }
};

QTEST_MAIN(GalleryCentralLink)
#include "gallery_centrallink.moc"
