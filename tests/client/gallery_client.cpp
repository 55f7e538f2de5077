// Renders the client's windows at 1366×768: the lock screen with a refused ticket
// (client_lock.png) and with a code refused before the codes are set
// (client_lock_codes_not_set.png), with "Member" chosen and a name typed
// (client_member_login.png), the session bar over a desktop (client_sessionbar.png) and the order
// form with two lines chosen (client_orderform.png).
#include "ClientWindows.h"
#include "LockScreen.h"
#include "NoticeWindow.h"
#include "OrderForm.h"
#include "SessionBar.h"
#include "TestSupport.h"

#include <QDir>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::client;

namespace {

// Quiet stands in for both the system actions and the session programs with empty bodies, so the
// core below can ask to reboot, quit, open a URL or launch a program and nothing happens; the same
// object is passed for both roles.
struct Quiet : SystemActions, SessionPrograms {
    void reboot() override {}
    void powerOff() override {}
    void openSystemMonitor() override {}
    void quit() override {}
    void openUrl(const QUrl&) override {}
    void launch(const QString&) override {}
    void cleanUp(int) override {}
};

// Builds one console record from its fields, so the test can feed messages straight into the
// core's handle without a socket.
WireRecord Rec(quint8 cmd, quint8 sub = 0, qint32 v1 = 0, qint32 v2 = 0, qint64 amount = 0,
                   const QString& text = {}) {
    WireRecord m;
    m.Command = cmd;
    m.Sub = sub;
    m.Value1 = v1;
    m.Value2 = v2;
    m.Amount = amount;
    m.setText(text);
    return m;
}

// A plain desktop of 1366×768 with the windows drawn where they stand on the screen.
QImage Desktop(const QList<QWidget*>& windows) {
    // Paints a gradient backdrop and a dark 28-pixel top panel, then each window's grab at its own
    // position in list order, so a later window covers an earlier one (the order form over the
    // session bar).
    QImage img(1366, 768, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, 1366, 768);
    g.setColorAt(0, QColor(0x3a, 0x6e, 0x8f));
    g.setColorAt(1, QColor(0x9c, 0xc3, 0xd5));
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, 0, 1366, 28), QColor(0x20, 0x20, 0x20));
    p.setPen(Qt::white);
    p.drawText(QRect(10, 0, 400, 28), Qt::AlignVCenter, QStringLiteral("Applications   Places"));
    for (QWidget* w : windows)
        p.drawPixmap(w->pos(), w->grab());
    return img;
}

} // namespace

class GalleryClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        test::PinLocale();
        // The gallery directory is created before any picture is saved into it.
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    }

    void windows() {
        Quiet q;
        ClientSettings settings;
        settings.cafeName = QStringLiteral("Harbour Net Café");
        settings.remoteOrders = true;
        // The time function always returns 0 and every record the core would send is dropped, so
        // nothing leaves the test.
        ClientCore core(settings, q, q, [] { return qint64(0); }, [](const WireRecord&) {});
        ClientWindows w(core, true);
        // The link is marked up first; the kiosk mode (Value1 1) and the refusal text then arrive
        // as a connected console would send them.
        core.linkUp();
        core.handle(Rec(cmKioskMode, 0, 1));
        core.handle(Rec(cmLoginRefused, 0, 0, 0, 0, QStringLiteral("Sorry, that ticket has no time left.")));
        LockScreen* lock = w.mainLockScreen();
        lock->resize(1366, 768);
        // A code is put in the field so the picture shows one typed.
        lock->edtLogin()->setText(QStringLiteral("4821"));
        QVERIFY(QTest::qWaitForWindowExposed(lock));
        QVERIFY(lock->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/client_lock.png")));
        // A code typed before the owner has set the codes: the console's answer.
        core.handle(Rec(cmKioskMode, 0, 0));
        core.handle(Rec(cmLoginRefused, 0, 0, 0, 0,
                        QStringLiteral("Codes cannot be used at this PC yet. Please ask at the counter.")));
        lock->edtLogin()->clear();
        QCoreApplication::processEvents();
        QVERIFY(lock->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/client_lock_codes_not_set.png")));

        // A member's log-in, the console's refusal on screen and the password being typed again.
        lock->chooseMember(true);
        core.handle(Rec(cmLoginRefused, 0, 0, 0, 0, QStringLiteral("You are already logged in at PC 7")));
        lock->edtMemberName()->setText(QStringLiteral("Anna Berg"));
        lock->edtMemberPassword()->setText(QStringLiteral("harbour"));
        QCoreApplication::processEvents();
        QVERIFY(lock->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/client_member_login.png")));

        // Unlock with Value1 60, then four extras with their numbers in Value1 and amounts in
        // Amount, then a status line; together these fill the session bar.
        core.handle(Rec(cmUnlock, 0, 60));
        core.handle(Rec(cmExtraOffer, 0, 1, 0, 15000, QStringLiteral("Coffee")));
        core.handle(Rec(cmExtraOffer, 0, 2, 0, 12000, QStringLiteral("Tea")));
        core.handle(Rec(cmExtraOffer, 0, 3, 0, 10000, QStringLiteral("Cola (can)")));
        core.handle(Rec(cmExtraOffer, 0, 4, 0, 500, QStringLiteral("Printing, per page")));
        core.handle(Rec(cmStatus, 0, 23, 60, 0, QStringLiteral("Current Charge : £1.15")));
        SessionBar* bar = w.sessionBar();
        // 12 pixels from the right edge and 40 down, below the 28-pixel panel that Desktop draws.
        bar->move(1366 - bar->width() - 12, 40);
        QVERIFY(QTest::qWaitForWindowExposed(bar));
        QVERIFY(Desktop({bar}).save(QStringLiteral(ORBALIN_GALLERY_DIR "/client_sessionbar.png")));

        core.requestOrderForm();
        // The form is asked for, and only after the console's allowing record is it checked to be
        // visible.
        core.handle(Rec(cmOrderFormAllowed));
        OrderForm* form = w.orderForm();
        QVERIFY(form->isVisible());
        // Rows 0 and 3 get 2 and 5, the two chosen lines; the form is then centred, e.g. a width
        // of 400 gives x = 483.
        form->setQuantity(0, 2);
        form->setQuantity(3, 5);
        form->move((1366 - form->width()) / 2, (768 - form->height()) / 2);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QVERIFY(Desktop({bar, form}).save(QStringLiteral(ORBALIN_GALLERY_DIR "/client_orderform.png")));
    }
};

// A full application rather than a GUI-less one, since widgets are shown, exposed and grabbed.
QTEST_MAIN(GalleryClient)
#include "gallery_client.moc"
