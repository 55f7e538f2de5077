#include "../console/CommandsFixture.h"
#include "MainWindow.h"

#include <QDir>
#include <QMessageBox>
#include <QProgressDialog>
#include <QtTest>

using namespace orbalin;

// Renders the notice shown while another program holds the data store (storelocked.png)
// and the progress window of "Back Up Data" (backupprogress.png).
class GalleryStoreAndBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        test::PinLocale();
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    }

    void storeLockedNotice() {
        test::CommandsFixture f;
        MainWindow window(f.console());
        window.AttachCommands(*f.commands);
        Q_EMIT f.assembly->storeNotice(true, ConsoleAssembly::StoreLockedText());
        auto* box = window.findChild<QMessageBox*>(QStringLiteral("dlgStoreNotice"));
        QVERIFY(box);
        QVERIFY(!box->isModal());
        QVERIFY(QTest::qWaitForWindowExposed(box));
        QVERIFY(box->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/storelocked.png")));
        // The notice that the store is free again takes its place.
        Q_EMIT f.assembly->storeNotice(false, QStringLiteral("The data store is free again; 3 kept change(s) were saved."));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(window.findChildren<QMessageBox*>(QStringLiteral("dlgStoreNotice")).size(), 1);
    }

    void backupProgress() {
        test::CommandsFixture f;
        f.loginAdmin();
        MainWindow window(f.console());
        window.AttachCommands(*f.commands);
        f.prompter.files.push_back(f.home.path() + QStringLiteral("/usb"));
        window.backUpData();
        // Grabbed before the event loop hands the outcome back.
        auto* dlg = window.findChild<QProgressDialog*>(QStringLiteral("dlgBackupProgress"));
        QVERIFY(dlg);
        QVERIFY(dlg->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/backupprogress.png")));
        QTRY_VERIFY(f.prompter.last() && f.prompter.last()->caption == QStringLiteral("Message"));
    }
};

QTEST_MAIN(GalleryStoreAndBackup)
#include "gallery_storeandbackup.moc"
