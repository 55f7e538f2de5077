// The client's windows show the core's state and hand the customer's actions back: the lock
// screen's prompt and refusal, the session bar's texts and its confirmed "End Session", the
// order form's lines, notices over the lock screen, and a lock screen for every monitor.
#include "ClientWindows.h"
#include "LockScreen.h"
#include "NoticeWindow.h"
#include "OrderForm.h"
#include "SessionBar.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::client;

namespace {

struct Quiet : SystemActions, SessionPrograms {
    QStringList calls;
    void reboot() override {}
    void powerOff() override {}
    void openSystemMonitor() override {}
    void quit() override {}
    void openUrl(const QUrl&) override {}
    void launch(const QString&) override {}
    void cleanUp(int bits) override { calls << QStringLiteral("cleanup:%1").arg(bits); }
};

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

QString LabelText(QWidget* w, const char* name) {
    auto* l = w->findChild<QLabel*>(QLatin1String(name));
    return l && !l->isHidden() ? l->text() : QString();
}

} // namespace

class TestClientWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockScreenPrompt_data() {
        QTest::addColumn<QStringList>("records"); // "up" or "C S V1 text"
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("status");
        QTest::newRow("waiting") << QStringList{} << "Code" << false << "" << "Waiting for the server\u2026";
        QTest::newRow("code") << QStringList{"up", "11 0 0"} << "Code" << true << "" << "";
        QTest::newRow("kiosk") << QStringList{"up", "19 0 1"} << "Ticket number" << true << "" << "";
        QTest::newRow("refused") << QStringList{"up", "19 0 1", "18 0 0 <b>Ticket not found</b>"} << "Ticket number"
                                 << true << "<b>Ticket not found</b>" << "";
        QTest::newRow("closing") << QStringList{"up", "17 0 30"} << "Code" << true << "" << "The server is closing";
    }
    void lockScreenPrompt() {
        QFETCH(QStringList, records);
        QFETCH(QString, prompt);
        QFETCH(bool, enabled);
        QFETCH(QString, refused);
        QFETCH(QString, status);
        Quiet q;
        QStringList sent;
        ClientCore core(ClientSettings{}, q, q, [] { return qint64(0); },
                        [&](const WireRecord& m) { sent << QStringLiteral("%1 %2").arg(m.Command).arg(m.text()); });
        ClientWindows w(core, true);
        for (const QString& r : records) {
            if (r == QLatin1String("up")) {
                core.linkUp();
                continue;
            }
            const QStringList f = r.split(QLatin1Char(' '));
            core.handle(Rec(quint8(f[0].toInt()), quint8(f[1].toInt()), f[2].toInt(), 0, 0,
                            r.section(QLatin1Char(' '), 3)));
        }
        LockScreen* lock = w.mainLockScreen();
        QVERIFY(lock->isVisible());
        QVERIFY(!w.sessionBar()->isVisible());
        QCOMPARE(LabelText(lock, "lblPrompt"), prompt);
        QCOMPARE(lock->edtLogin()->isEnabled(), enabled);
        QCOMPARE(LabelText(lock, "lblRefused"), refused);
        QCOMPARE(LabelText(lock, "lblStatus"), status);
        QCOMPARE(lock->edtLogin()->echoMode(), prompt == QLatin1String("Code") ? QLineEdit::Password : QLineEdit::Normal);
        if (enabled) {
            QTest::keyClicks(lock->edtLogin(), QStringLiteral(" 12345 "));
            QTest::keyClick(lock->edtLogin(), Qt::Key_Return);
            QCOMPARE(sent, QStringList{"7 12345"});
            QVERIFY(lock->edtLogin()->text().isEmpty());
        }
        // Every monitor is covered; only the main one asks.
        QCOMPARE(w.lockScreens().size(), QGuiApplication::screens().size());
    }

    // "Member" beside the code (or the ticket number): a name and a hidden password; Return
    // in the name goes on to the password, Return there sends and empties it; the focus stays
    // in the member's fields while the screen is refreshed every second; a name with "|" is
    // refused on the screen; the code comes back with a click, and the lock that returns
    // after a session shows the code with every field empty.
    void memberChoice_data() {
        QTest::addColumn<bool>("kiosk");
        QTest::addColumn<QString>("codeTab");
        QTest::addColumn<QString>("codePrompt");
        QTest::newRow("beside the code") << false << "&Code" << "Code";
        QTest::newRow("beside the ticket number") << true << "&Ticket number" << "Ticket number";
    }
    void memberChoice() {
        QFETCH(bool, kiosk);
        QFETCH(QString, codeTab);
        QFETCH(QString, codePrompt);
        Quiet q;
        QStringList sent;
        ClientCore core(ClientSettings{}, q, q, [] { return qint64(0); },
                        [&](const WireRecord& m) { sent << QStringLiteral("%1 %2").arg(m.Command).arg(m.text()); });
        ClientWindows w(core, true);
        core.linkUp();
        core.handle(Rec(cmKioskMode, 0, kiosk ? 1 : 0));
        core.handle(Rec(cmLoginRefused, 0, 0, 0, 0, QStringLiteral("Sorry, Login Failure - Incorrect Entry.")));
        LockScreen* lock = w.mainLockScreen();
        QLineEdit* name = lock->edtMemberName();
        QLineEdit* password = lock->edtMemberPassword();
        QCOMPARE(lock->btnChoiceCode()->text(), codeTab);
        QCOMPARE(lock->btnChoiceMember()->text(), QStringLiteral("&Member"));
        QVERIFY(lock->btnChoiceCode()->isChecked());
        QVERIFY(!name->isVisible() && !password->isVisible());
        QCOMPARE(lock->focusWidget(), lock->edtLogin());

        QTest::mouseClick(lock->btnChoiceMember(), Qt::LeftButton);
        QVERIFY(lock->memberChosen());
        QVERIFY(lock->btnChoiceMember()->isChecked() && !lock->btnChoiceCode()->isChecked());
        QCOMPARE(LabelText(lock, "lblPrompt"), QStringLiteral("Member"));
        QCOMPARE(LabelText(lock, "lblRefused"), QString()); // the code's refusal is not the member's
        QVERIFY(!lock->edtLogin()->isVisible() && name->isVisible() && password->isVisible());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(lock->focusWidget(), name);

        // Longer input than allowed stops at the limit.
        QTest::keyClicks(name, QStringLiteral("abcdefghijklmnopqrstuvwxyz"));
        QCOMPARE(name->text(), QStringLiteral("abcdefghijklmnopqrst"));
        QTest::keyClicks(password, QString(40, QLatin1Char('p')));
        QCOMPARE(password->text().size(), ClientCore::MemberPasswordChars);
        name->clear();
        password->clear();

        QTest::keyClicks(name, QStringLiteral("anna"));
        QTest::keyClick(name, Qt::Key_Return);
        QCOMPARE(lock->focusWidget(), password);
        QVERIFY(sent.isEmpty());
        core.tick(); // the screen is refreshed every second: the focus stays
        QCOMPARE(lock->focusWidget(), password);
        QTest::keyClicks(password, QStringLiteral("s3cret word"));
        QTest::keyClick(password, Qt::Key_Return);
        QCOMPARE(sent, QStringList{"27 anna|s3cret word"});
        QCOMPARE(password->text(), QString());
        QCOMPARE(name->text(), QStringLiteral("anna"));
        QCOMPARE(lock->focusWidget(), password);

        // The console's answer is shown; the name stays for another try.
        core.handle(Rec(cmLoginRefused, 0, 0, 0, 0, QStringLiteral("You are already logged in at PC 7")));
        QCOMPARE(LabelText(lock, "lblRefused"), QStringLiteral("You are already logged in at PC 7"));
        QVERIFY(lock->memberChosen());
        QCOMPARE(lock->focusWidget(), password);

        // A name with a bar is refused here; "Log In" with an empty password asks for it.
        name->setText(QStringLiteral("an|na"));
        QTest::mouseClick(lock->findChild<QPushButton*>(QStringLiteral("btnLogin")), Qt::LeftButton);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(lock->focusWidget(), password);
        QTest::keyClicks(password, QStringLiteral("x"));
        QTest::mouseClick(lock->findChild<QPushButton*>(QStringLiteral("btnLogin")), Qt::LeftButton);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(LabelText(lock, "lblRefused"), QStringLiteral("A member name cannot contain \"|\"."));
        QCOMPARE(password->text(), QString());

        // Back to the code: the refusal and the password go, a code is sent as before.
        QTest::keyClicks(password, QStringLiteral("left"));
        QTest::mouseClick(lock->btnChoiceCode(), Qt::LeftButton);
        QVERIFY(!lock->memberChosen());
        QCOMPARE(LabelText(lock, "lblPrompt"), codePrompt);
        QCOMPARE(LabelText(lock, "lblRefused"), QString());
        QCOMPARE(password->text(), QString());
        QVERIFY(!name->isVisible() && lock->edtLogin()->isVisible());
        QCOMPARE(lock->focusWidget(), lock->edtLogin());
        QTest::keyClicks(lock->edtLogin(), QStringLiteral("4711"));
        QTest::keyClick(lock->edtLogin(), Qt::Key_Return);
        QCOMPARE(sent.last(), QStringLiteral("7 4711"));

        // A member's session and its end: the next customer finds the code and empty fields.
        QTest::mouseClick(lock->btnChoiceMember(), Qt::LeftButton);
        QTest::keyClicks(name, QStringLiteral("anna"));
        QTest::keyClicks(password, QStringLiteral("typed-not-sent"));
        core.handle(Rec(cmUnlock, 0, 60, 3));
        QCOMPARE(core.loginKind(), 3);
        QVERIFY(!lock->isVisible());
        core.handle(Rec(cmEndSession, 0, 0));
        QVERIFY(lock->isVisible());
        QVERIFY(!lock->memberChosen());
        QCOMPARE(name->text(), QString());
        QCOMPARE(password->text(), QString());
        QCOMPARE(lock->edtLogin()->text(), QString());
        QCOMPARE(lock->focusWidget(), lock->edtLogin());
    }

    // In a Wayland session the lock cannot hold keyboard and mouse, and says so.
    void waylandIsReported() {
        qputenv("WAYLAND_DISPLAY", "wayland-0");
        Quiet q;
        ClientCore core(ClientSettings{}, q, q, [] { return qint64(0); }, [](const WireRecord&) {});
        ClientWindows w(core, true);
        qunsetenv("WAYLAND_DISPLAY");
        QCOMPARE(LabelText(w.mainLockScreen(), "lblPlatformWarning"),
                 QStringLiteral("This is a Wayland session: the lock cannot hold here. Staff: start the PC in the "
                                "\"Orbalin kiosk\" session."));
    }

    // A session: the bar shows time and charge; "End Session" needs its confirmation, then
    // locks at once; the order form lists the offers and sends the lines with a quantity.
    void sessionBarAndOrderForm() {
        Quiet q;
        QStringList sent;
        ClientSettings settings;
        settings.remoteOrders = true;
        qint64 now = 0;
        ClientCore core(settings, q, q, [&] { return now; }, [&](const WireRecord& m) {
            sent << QStringLiteral("%1 %2 %3 %4").arg(m.Command).arg(m.Value1).arg(m.Value2).arg(m.Amount);
        });
        ClientWindows w(core, true);
        core.linkUp();
        core.handle(Rec(cmUnlock, 0, 60));
        core.handle(Rec(cmExtraOffer, 0, 4, 0, 12000, QStringLiteral("Coffee")));
        core.handle(Rec(cmExtraOffer, 0, 9, 0, 8000, QStringLiteral("Crisps")));
        core.handle(Rec(cmStatus, 0, 75, 90, 0, QStringLiteral("Current Charge : £2.50")));
        SessionBar* bar = w.sessionBar();
        QVERIFY(bar->isVisible());
        QVERIFY(!w.mainLockScreen()->isVisible());
        QCOMPARE(LabelText(bar, "lblTime"), QStringLiteral("Time used: 1h 15m of 1h 30m"));
        QCOMPARE(LabelText(bar, "lblCharge"), QStringLiteral("Current Charge : £2.50"));
        QVERIFY(bar->btnOrder()->isVisible());

        QTest::mouseClick(bar->btnOrder(), Qt::LeftButton);
        QCOMPARE(sent.last(), QStringLiteral("14 0 0 0"));
        QVERIFY(!w.orderForm()->isVisible());
        core.handle(Rec(cmOrderFormAllowed));
        QVERIFY(w.orderForm()->isVisible());
        QCOMPARE(w.orderForm()->table()->rowCount(), 2);
        w.orderForm()->setQuantity(1, 3);
        QCOMPARE(LabelText(w.orderForm(), "lblTotal"), QStringLiteral("Total: £2.40"));
        QTest::mouseClick(w.orderForm()->btnSend(), Qt::LeftButton);
        QCOMPARE(sent.last(), QStringLiteral("16 9 3 8000"));
        QVERIFY(!w.orderForm()->isVisible());

        QTest::mouseClick(bar->btnEndSession(), Qt::LeftButton);
        QCOMPARE(sent.last(), QStringLiteral("16 9 3 8000")); // not before the confirmation
        QVERIFY(bar->btnConfirmEnd()->isVisible());
        QTest::mouseClick(bar->btnConfirmEnd(), Qt::LeftButton);
        QCOMPARE(sent.last(), QStringLiteral("5 75 0 0"));
        QVERIFY(!bar->isVisible());
        QVERIFY(w.mainLockScreen()->isVisible());
    }

    // Notices come over a locked or an unlocked screen; OK closes them, and closing the
    // time warning ends the warning state. The warning says the time is up only when the
    // console locks the PC at its end (AutoClose); "The server is closing" goes by itself
    // when the console accepts the PC again.
    void notices() {
        Quiet q;
        ClientCore core(ClientSettings{}, q, q, [] { return qint64(0); }, [](const WireRecord&) {});
        ClientWindows w(core, true);
        core.linkUp();
        core.handle(Rec(cmCommand, scMessage, 0, 0, 0, QStringLiteral("<i>Closing in 10 minutes</i>")));
        QCOMPARE(w.notices().size(), 1);
        QCOMPARE(w.notices()[0]->title(), QStringLiteral("Message from the counter"));
        QCOMPARE(LabelText(w.notices()[0], "lblText"), QStringLiteral("<i>Closing in 10 minutes</i>"));
        QVERIFY(w.notices()[0]->isVisible());
        core.handle(Rec(cmUnlock, 0, 20));
        core.handle(Rec(cmCommand, scTimeWarning, 1, 20));
        QCOMPARE(w.notices().size(), 2);
        QCOMPARE(w.notices()[1]->text(), QStringLiteral("Your prepaid time is used up in 1 minute. Your session then "
                                                        "goes on and is charged as it runs."));
        QCOMPARE(core.state(), ClientState::Warning);
        QTest::mouseClick(w.notices()[1]->btnOk(), Qt::LeftButton);
        QCOMPARE(core.state(), ClientState::Unlocked);
        QCOMPARE(w.notices().size(), 1);
        core.handle(Rec(cmUnlock, 1, 30)); // extended, now with AutoClose
        core.handle(Rec(cmCommand, scTimeWarning, 2, 30));
        QCOMPARE(w.notices()[1]->text(),
                 QStringLiteral("Your time is up in 2 minutes. Save your work: this computer then locks."));
        QTest::keyClick(w.notices()[1], Qt::Key_Escape);
        QCOMPARE(core.state(), ClientState::Unlocked);
        QTest::mouseClick(w.notices()[0]->btnOk(), Qt::LeftButton);
        QVERIFY(w.notices().isEmpty());

        core.handle(Rec(cmServerClosing, 0, 30));
        core.handle(Rec(cmServerClosing, 0, 30));
        QCOMPARE(w.notices().size(), 1);
        QCOMPARE(w.notices()[0]->title(), QStringLiteral("The server is closing"));
        core.linkDown();
        QCOMPARE(w.notices().size(), 1);
        core.linkUp();
        core.handle(Rec(cmAccepted));
        QVERIFY(w.notices().isEmpty());
    }
};

QTEST_MAIN(TestClientWindows)
#include "tst_clientwindows.moc"
