/*
 * Renders session summary windows into gallery images. One SessionSummary with many charge lines
 * is shown and grabbed as it opens, after its breakdown button is clicked, and after it is rolled
 * up. Copies of that summary with some fields changed give a shorter second window and a member's
 * window. Two windows are placed with PlaceBeside against a growing list of taken rectangles and
 * painted onto a screen image, and the test checks that they do not overlap. Each window gets the
 * same prompter, clock and printer through its brace-initialised third argument.
 */
#include "ServerSettings.h"
#include "SessionManager.h"
#include "TestSupport.h"
#include "SessionSummaryWindow.h"

#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QtTest>

using namespace orbalin;

// Renders a session summary as it opens (popup_unrolled.png), with its breakdown open
// (popup.png) and rolled up (popup_rolledup.png): a long evening session with eight charge
// lines and one billed extra; and two summaries side by side on a 1366x768 screen
// (popup_two_1366.png); a member's session with the balance left (popup_member.png).
class GalleryPopup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::PinLocale(); }

    void summaryWithBreakdown() {
        test::ScriptedPrompter prompter;
        test::ManualClock clock(FromQDateTime(QDateTime(QDate(2025, 3, 12), QTime(22, 40))));
        // The printer is built over the same prompter the windows get.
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

        // Created without a parent, so it is deleted by hand further down, while the locals it was
        // given are still alive.
        auto* popup = new SessionSummaryWindow(s, settings, {prompter, clock, printer});
        popup->show();
        QVERIFY(QTest::qWaitForWindowExposed(popup));
        // This test has no initTestCase, so the directory is made here, before the first save.
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
        QVERIFY(popup->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/popup_unrolled.png")));
        // Found by object name; if no child has that name, findChild returns null and the click
        // dereferences it.
        popup->findChild<QPushButton*>(QStringLiteral("btnBreakdown"))->click();
        // Lets the opened breakdown lay out before the next grab.
        QCoreApplication::processEvents();
        QVERIFY(popup->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/popup.png")));
        popup->toggleRolledUp();
        QVERIFY(popup->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/popup_rolledup.png")));

        // Two summaries as they open on a 1366x768 screen over a maximised console:
        // popup_two_1366.png.
        SessionSummary second = s;
        second.Name = QStringLiteral("PC 02");
        second.EndText = QStringLiteral("22:39:10");
        // Only the first two charge lines are kept, so this window is smaller than the first.
        second.Lines = s.Lines.mid(0, 2);
        auto* other = new SessionSummaryWindow(second, settings, {prompter, clock, printer});
        // Created after other, but the loops below take them in {first, other} order, so first is
        // placed first.
        auto* first = new SessionSummaryWindow(s, settings, {prompter, clock, printer});
        // Each window is shown and exposed before placement, so size() is its laid-out size.
        for (SessionSummaryWindow* w : {first, other}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        // The same rectangle is passed to PlaceBeside twice; it is shorter than the 768-pixel
        // image.
        const QRect area(0, 0, 1366, 740);
        QImage screen(1366, 768, QImage::Format_RGB32);
        screen.fill(QColor(0xd8, 0xde, 0xe6)); // the maximised console behind
        // The painter stays open until p.end() below, which must run before the image is saved.
        QPainter p(&screen);
        p.drawText(QRect(0, 0, 900, 768), Qt::AlignCenter, QStringLiteral("(the console's main window)"));
        QList<QRect> taken;
        for (SessionSummaryWindow* w : {first, other}) {
            // Each placement is told the rectangles already taken, and its own rectangle is added
            // next, so the second window avoids the first.
            const QPoint at = SessionSummaryWindow::PlaceBeside(area, w->size(), area, taken);
            taken << QRect(at, w->size());
            p.drawPixmap(at, w->grab());
        }
        p.end();
        // Checks the two placements computed above do not overlap.
        QVERIFY(!taken[0].intersects(taken[1]));
        QVERIFY(screen.save(QStringLiteral(ORBALIN_GALLERY_DIR "/popup_two_1366.png")));
        // All four windows are deleted before the prompter, clock and printer locals go out of
        // scope.
        delete first;
        delete other;
        delete popup;

        // Starts from a copy of the long summary; only this one sets Member and BalanceLeft.
        SessionSummary member = s;
        member.Name = QStringLiteral("PC 04");
        member.ProfileName = QStringLiteral("Students");
        member.UnlockedBy = QStringLiteral("Ben Okafor");
        member.EndText = QStringLiteral("16:02:30");
        member.StartText = QStringLiteral("14:32:30");
        member.LengthText = QStringLiteral("1h 30m\r\n");
        member.Cost = 1'8000;
        member.Lines = s.Lines.mid(0, 2);
        member.Member = QStringLiteral("Ben Okafor");
        member.BalanceLeft = 1'4000;
        auto* withBalance = new SessionSummaryWindow(member, settings, {prompter, clock, printer});
        withBalance->show();
        QVERIFY(QTest::qWaitForWindowExposed(withBalance));
        QVERIFY(withBalance->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/popup_member.png")));
        delete withBalance;
    }
};

QTEST_MAIN(GalleryPopup)
#include "gallery_popup.moc"
