#include "../console/CommandsFixture.h"
#include "SideBarView.h"
#include "HelpWindow.h"
#include "MainWindow.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>
#include <QtTest>

using namespace orbalin;

// Renders what a new installation shows: the console with an empty roster, its side bar and
// the hint to set the PCs' codes (firststart.png, and at 1366x768 firststart-1366.png), and
// the help window with the user guide (help.png).
class GalleryFirstStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        test::PinLocale();
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    }

    void emptyConsole() {
        test::CommandsFixture f(false, 0);
        f.console().settings().TcpPort = 4999; // as a new installation has it (the test's is 0)
        MainWindow window(f.console());
        window.AttachCommands(*f.commands);
        window.sideBarView()->groupButton(1)->click(); // "== Administration ==" open
        window.resize(980, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QVERIFY(window.lblCodesHint()->isVisible()); // the codes are not set yet
        QVERIFY(window.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/firststart.png")));
        window.resize(1366, 768);
        QCoreApplication::processEvents();
        QVERIFY(window.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/firststart-1366.png")));
    }

    void helpWindow() {
        test::CommandsFixture f(false, 0);
        MainWindow window(f.console());
        window.AttachCommands(*f.commands);
        window.showHelp();
        HelpWindow* help = window.helpWindow();
        QVERIFY(help);
        help->resize(980, 640);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        help->ShowTopic(help->ContentsTitles().indexOf(QStringLiteral("  Adding PCs")));
        QCoreApplication::processEvents();
        QVERIFY(help->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/help.png")));
    }
};

QTEST_MAIN(GalleryFirstStart)
#include "gallery_firststart.moc"
