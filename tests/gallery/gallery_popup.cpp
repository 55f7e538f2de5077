#include "ServerSettings.h"
#include "SessionManager.h"
#include "TestSupport.h"
#include "SessionSummaryWindow.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

using namespace orbalin;

// Renders a session summary, unrolled with its breakdown open, to popup.png: a long evening
// session with eight charge lines and one billed extra.
class GalleryPopup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::PinLocale(); }

    void summaryWithBreakdown() {
        test::ScriptedPrompter prompter;
        test::ManualClock clock(FromQDateTime(QDateTime(QDate(2025, 3, 12), QTime(22, 40))));
        ReceiptPrinter printer(prompter);
        ServerSettings settings;
        settings.ReceiptPrinter = QStringLiteral("Counter Receipts");

        SessionSummary s;
        s.Name = QStringLiteral("PC 07");
        s.ProfileName = QStringLiteral("Standard");
        s.UnlockedBy = QStringLiteral("Maren");
        s.StartText = QStringLiteral("14:02:10");
        s.EndText = QStringLiteral("22:38:45 (00:03:12 Disconnection.)");
        s.LengthText = QStringLiteral("8h 36m\r\n");
        s.Cost = 13'9000;
        s.Lines = {
            QStringLiteral("14:02 Initial Charge for 30 Minutes = £1.00"),
            QStringLiteral("14:32 Default Rate for 28 Minutes @ £1.50 per hour = £0.70"),
            QStringLiteral("15:00 Time Zone 15:00 - 17:00 for 120 Minutes @ £1.20 per hour = £2.40"),
            QStringLiteral("17:00 Default Rate for 60 Minutes @ £1.50 per hour = £1.50"),
            QStringLiteral("18:00 Time Zone 18:00 - 20:00 for 120 Minutes @ £1.80 per hour = £3.60"),
            QStringLiteral("20:00 Default Rate for 60 Minutes @ £1.50 per hour = £1.50"),
            QStringLiteral("21:00 Time Zone 21:00 - 23:59 for 98 Minutes @ £1.20 per hour = £1.96"),
            QStringLiteral("22:38 Minimum Charge = £0.04"),
            QStringLiteral("19:12 2 x Cola 330ml Each = £1.20"),
        };

        auto* popup = new SessionSummaryWindow(s, settings, {prompter, clock, printer});
        popup->show();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
        QVERIFY(popup->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/popup_rolledup.png")));
        popup->toggleRolledUp();
        QVERIFY(popup->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/popup_unrolled.png")));
        popup->findChild<QPushButton*>(QStringLiteral("btnBreakdown"))->click();
        QCoreApplication::processEvents();
        QVERIFY(popup->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/popup.png")));
        delete popup;
    }
};

QTEST_MAIN(GalleryPopup)
#include "gallery_popup.moc"
