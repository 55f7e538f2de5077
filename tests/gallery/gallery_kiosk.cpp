/*
 * Each test builds its own TicketAdminFixture and takes times from its clock. window adds six
 * tickets, two of them with expiry times a day before now and thirty days after, sorts, selects an
 * in-use ticket and fills the batch fields for 50 tickets of 60 minutes that expire. newTicket
 * gives the dialog a callback that always reports success, submits 100200 and then types 100201,
 * so the picture shows the message for one entry with the next number waiting.
 */
#include "../tickets/TicketAdminFixture.h"
#include "TicketsWindow.h"
#include "NewTicketDialog.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

// Renders the ticket window with tickets in every state to kiosk.png (sorted by minutes
// left, an in-use ticket current) and the manual entry dialog after an entry to
// newticket.png.
class GalleryKiosk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        PinLocale();
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    }

    void window() {
        TicketAdminFixture f;
        const DateTimeMs now = f.clock.now();
        f.addTicket("TKT4821937", 60);
        f.addTicket("TKT0093321", 45, true);
        f.addTicket("TKT7730014", 0);
        f.addTicket("TKT5512008", 90, false, false);
        f.addTicket("TKT3301776", 30, false, true, now - MsPerDay);
        f.addTicket("TKT6618240", 120, false, true, now + 30 * MsPerDay);
        TicketsWindow w(f.env());
        w.SetPrefix("TKT");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.sortByColumn(2);
        w.SelectTicket("TKT0093321");
        // Only the field texts are set; nothing submits the batch, so no further tickets are
        // created.
        w.edtNumTickets->setText("50");
        w.edtMinutes->setText("60");
        w.optExpires->setChecked(true);
        QCoreApplication::processEvents();
        QVERIFY(w.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/kiosk.png")));
    }

    void newTicket() {
        TicketAdminFixture f;
        NewTicketDialog d("TKT", 60, f.clock.now(), [](const NewTicketDialog::Entry& e) {
            return TicketAdmin::ManualResult{true, QStringLiteral("Ticket TKT%1 has been created.").arg(e.number)};
        });
        d.edtTicketNumber->setText("100200");
        d.submitEntry();
        d.edtTicketNumber->setText("100201");
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/newticket.png")));
    }
};

QTEST_MAIN(GalleryKiosk)
#include "gallery_kiosk.moc"
