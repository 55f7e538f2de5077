/*
 * Builds one DataStore in initTestCase, fills custtypes, extras and extraprices, and shares it
 * with both tests, so outstandingOrders works on the same catalogue that catalogue shows. The
 * clock is a manual one at 14:32 that moves only when the test advances it, which gives each order
 * a fixed time. Besides the two files named below, outstandingOrders also saves
 * outstanding_orders_beside.png: the orders window drawn at the point PlaceBeside picks next to a
 * plain console widget on a painted 1366x768 screen.
 */
#include "ClientEntry.h"
#include "DataStore.h"
#include "OrderBook.h"
#include "TestSupport.h"
#include "ExtrasDialog.h"
#include "OutstandingOrdersWindow.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QListWidget>
#include <QTableWidget>
#include <QtTest>

using namespace orbalin;

// Renders the extras catalogue with two charging profiles to extras.png, and the orders
// window with delivered and undelivered orders of two PCs to outstanding_orders.png.
class GalleryExtras : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        test::PinLocale();
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
        DataStoreOptions o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("FRONTDESK");
        db = std::make_unique<DataStore>(home.db(), prompter, clock, home.registry(), o);
        db->OpenTables();
        // Two charging profiles with IDs 1 and 2; pc2 below uses 1 and pc1 uses 2.
        db->RunSQL(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES "
                                  "(1, 'STD', 'Standard'), (2, 'STU', 'Students')"));
        db->RunSQL(QStringLiteral(
            "INSERT INTO extras (ID, SortOrder, ShortCode, Description, OrderRemote, DefaultPrice) VALUES "
            "(1, 1, 'COF', 'Coffee', 1, 15000), (2, 2, 'TEA', 'Tea', 1, 12000), "
            "(3, 3, 'COL', 'Cola (can)', 1, 10000), (4, 4, 'PRB', 'Printing, black', 0, 1000), "
            "(5, 5, 'PRC', 'Printing, colour', 0, 5000), (6, 6, 'CD', 'Blank CD', 0, 7500)"));
        db->RunSQL(QStringLiteral("INSERT INTO extraprices VALUES (1, 2, 12000), (2, 2, 10000), "
                                  "(3, 1, 11000), (4, 2, 500)"));
    }

    void catalogue() {
        ExtrasDialog w(ExtrasCatalogue::Load(*db), prompter);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.grid()->setCurrentCell(2, 1);
        QVERIFY(w.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/extras.png")));
        // The answer is queued before cancelEdit, so a question it asks is answered Yes from the
        // script instead of waiting on a dialog.
        prompter.answers.push_back(MsgAnswer::Yes);
        w.cancelEdit();
    }

    void outstandingOrders() {
        OrderBook book(*db, clock);
        ClientEntry pc1 = NewClient(), pc2 = NewClient();
        pc1.Name = QStringLiteral("Window 1");
        pc1.IPAddress = QStringLiteral("192.168.1.21");
        pc1.ProfileID = 2;
        pc2.Name = QStringLiteral("Back Room 4");
        pc2.IPAddress = QStringLiteral("192.168.1.34");
        pc2.ProfileID = 1;
        // Orders fall at 14:32, 14:36 and 14:37 for pc1 (2 of list[0], 12 of list[3], 1 of
        // list[2]), and pc2's one order is taken from profile 1's list.
        const auto list = book.ExtrasList(2);
        QVERIFY(book.AddOrder(pc1.IPAddress, list[0], 2));
        clock.advance(4 * 60'000);
        QVERIFY(book.AddOrder(pc1.IPAddress, list[3], 12));
        clock.advance(60'000);
        QVERIFY(book.AddOrder(pc1.IPAddress, list[2], 1));
        QVERIFY(book.AddOrder(pc2.IPAddress, book.ExtrasList(1)[1], 1));
        const auto orders = book.Orders(pc1.IPAddress);
        // Marking the first of pc1's orders as delivered gives the picture both delivered and
        // undelivered orders.
        QVERIFY(book.SetDelivered(pc1.IPAddress, orders[0].ExtraID, orders[0].When, true));

        OutstandingOrdersWindow w(book, prompter);
        // Viewing pc2 and then pc1 leaves the window on pc1, whose row 1 is made current before
        // the grab.
        w.ViewOutstandingOrders(pc2);
        w.ViewOutstandingOrders(pc1);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.findChild<QListWidget*>(QStringLiteral("lstExtrasForClient"))->setCurrentRow(1);
        QVERIFY(w.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/outstanding_orders.png")));

        // On a 1366x768 screen beside a console window of 760x700: where the window opens.
        QImage screen(1366, 768, QImage::Format_RGB32);
        screen.fill(QColor(0x2e, 0x3b, 0x4e));
        QPainter p(&screen);
        QWidget console;
        console.resize(760, 700);
        console.setStyleSheet(QStringLiteral("background: #d8dee6;"));
        auto* label = new QLabel(QStringLiteral("(the console's main window)"), &console);
        label->move(280, 330);
        console.show();
        // The area is the screen less 28 pixels at the bottom; PlaceBeside gets the console's
        // rectangle at the origin, the window's size and this area, and its point is where the
        // window is painted.
        const QRect area(0, 0, 1366, 740);
        p.drawPixmap(0, 0, console.grab());
        const QPoint at = OutstandingOrdersWindow::PlaceBeside(QRect(QPoint(0, 0), console.size()),
                                                             w.size(), area);
        p.drawPixmap(at, w.grab());
        p.end();
        QVERIFY(screen.save(QStringLiteral(ORBALIN_GALLERY_DIR "/outstanding_orders_beside.png")));
        w.markOrderTaken();
    }

private:
    test::TempHome home;
    test::ScriptedPrompter prompter;
    test::ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(14, 32)))};
    std::unique_ptr<DataStore> db;
};

QTEST_MAIN(GalleryExtras)
#include "gallery_extras.moc"
