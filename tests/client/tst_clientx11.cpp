// The lock on a real X server: the real orbalin-client on Xvfb (xcb, full screen, grabbed)
// against a fake console, driven only with xdotool key presses and clicks. Typed codes
// reach the console from the lock screen and after a notice over it; whatever notice is
// open when a session ends, the lock takes keyboard and mouse back; the lock comes back when
// another program unmaps or covers it; the customer's own settings file cannot switch the
// lock off; "Close Client" ends the program; a session without its console locks after the
// grace period; a member logs in with name and password beside the code or the ticket.
// Skipped when Xvfb or xdotool is missing.
#include "XClient.h"

#include <QFile>

using namespace orbalin;
using namespace orbalin::test;

namespace {
const QColor Blue(0x2f, 0x80, 0xed); // "Log In", "OK", "Order", "No"
const QColor Red(0xc0, 0x39, 0x2b);  // "End Session", "Yes, end it"
const QColor Gold(0xf2, 0xc9, 0x4c);  // the lock's chosen way in (code, ticket number or "Member")
const QColor Slate(0x3d, 0x5a, 0x80); // the way in not chosen
const QString MessageTitle = QStringLiteral("Message from the counter");
const QString WarningTitle = QStringLiteral("Your time is running out");
const QString ClosingTitle = QStringLiteral("The server is closing");
} // namespace

#define START_CLIENT(c, ...)                                                                                           \
    do {                                                                                                               \
        QString why;                                                                                                   \
        if (!(c).start(&why, ##__VA_ARGS__))                                                                           \
            QSKIP(qPrintable(why));                                                                                    \
        QVERIFY2((c).accepted(), (c).output.constData());                                                              \
    } while (0)

class TestClientX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Keys and clicks reach the lock screen's box and button; a notice over the lock takes
    // keyboard and mouse while it is up, goes with a key or a click, and gives them back.
    void typingOnTheLock() {
        XClient c;
        START_CLIENT(c);
        QVERIFY2(c.typeCode(QStringLiteral("wrong1")), c.output.constData());
        c.send(cmLoginRefused, 0, 0, 0, QStringLiteral("Sorry, Login Failure - Incorrect Entry."));

        // Typed, then "Log In" clicked.
        const size_t from = c.received.size();
        QVERIFY(c.x.type(QStringLiteral("4711")));
        c.keep("lock_typed");
        const QList<QRect> buttons = c.x.areas(Blue);
        QCOMPARE(buttons.size(), 1);
        QVERIFY(c.x.click(buttons[0].center()));
        QVERIFY(c.got(cmLogin, QStringLiteral("4711"), from));

        // A counter message over the lock: a key dismisses it, the box has the keys again.
        c.send(cmCommand, scMessage, 0, 0, QStringLiteral("Back in five minutes"));
        QVERIFY(WaitUntil([&] { return c.notice(MessageTitle).mapped; }));
        QVERIFY(c.x.keyboardGrabbed());
        c.keep("notice_over_lock");
        QVERIFY(c.x.key(QStringLiteral("Return")));
        QVERIFY(WaitUntil([&] { return !c.notice(MessageTitle).mapped; }));
        QVERIFY(c.lockHeld());
        QVERIFY(c.typeCode(QStringLiteral("after-notice")));

        // A click on its "OK" does it too.
        c.send(cmServerClosing, 0, 30);
        QVERIFY(WaitUntil([&] { return c.notice(ClosingTitle).mapped; }));
        const QRect notice = c.notice(ClosingTitle).geometry;
        const QList<QRect> ok = c.x.areas(Blue, notice);
        QCOMPARE(ok.size(), 1);
        QVERIFY(c.x.click(ok[0].center()));
        QVERIFY(WaitUntil([&] { return !c.notice(ClosingTitle).mapped; }));
        QVERIFY(c.typeCode(QStringLiteral("after-click")));

        // A notice open when the session starts gives up the grab: the customer's desktop
        // gets the input.
        c.send(cmCommand, scMessage, 0, 0, QStringLiteral("Welcome"));
        QVERIFY(WaitUntil([&] { return c.notice(MessageTitle).mapped; }));
        c.send(cmUnlock, 0, 60);
        QVERIFY(WaitUntil([&] { return c.x.window(QStringLiteral("Orbalin session")).mapped; }));
        QVERIFY(WaitUntil([&] { return !c.x.keyboardGrabbed(); }, 3000));
        QVERIFY(c.x.windowAt(QPoint(10, 758)).name != QLatin1String("Orbalin Client"));
    }

    // "Member" on the lock, clicked: the typed name, Return, the password and Return reach
    // the console as exactly "name|password"; after the console's refusal the lock is still
    // there and the next keys are the password's; Alt with the underlined letter goes back to
    // the code (or ticket) and to "Member"; the console's unlock opens the session, and the
    // lock after it asks for the code again.
    void memberOnTheLock_data() {
        QTest::addColumn<bool>("kiosk");
        QTest::addColumn<QString>("codeKey"); // Alt and the code tab's underlined letter
        QTest::newRow("beside the code") << false << "alt+c";
        QTest::newRow("beside the ticket number") << true << "alt+t";
    }
    void memberOnTheLock() {
        QFETCH(bool, kiosk);
        QFETCH(QString, codeKey);
        XClient c;
        START_CLIENT(c);
        if (kiosk) {
            const QImage before = c.x.screenshot();
            c.send(cmKioskMode, 0, 1);
            QVERIFY(WaitUntil([&] { return c.x.screenshot() != before; }));
        }
        // The lock holds the keyboard before it is first painted: wait for its two tabs.
        QList<QRect> codeTab, memberTab;
        QVERIFY(WaitUntil([&] {
            codeTab = c.x.areas(Gold);
            memberTab = c.x.areas(Slate);
            return codeTab.size() == 1 && memberTab.size() == 1;
        }));
        QVERIFY(memberTab[0].left() > codeTab[0].right());
        QVERIFY(c.x.click(memberTab[0].center()));
        QVERIFY(WaitUntil([&] {
            const QList<QRect> chosen = c.x.areas(Gold);
            return chosen.size() == 1 && chosen[0].contains(memberTab[0].center());
        }));
        QVERIFY(c.lockHeld());

        size_t from = c.received.size();
        QVERIFY(c.x.type(QStringLiteral("Anna Berg")));
        QVERIFY(c.x.key(QStringLiteral("Return")));
        QVERIFY(c.x.type(QStringLiteral("pa ss|w0rd")));
        c.keep(kiosk ? "lock_member_kiosk" : "lock_member");
        QVERIFY(c.x.key(QStringLiteral("Return")));
        QVERIFY(c.got(cmMemberLogin, {}, from));
        QTest::qWait(300);
        QCOMPARE(int(c.received.size() - from), 1);
        const WireRecord& sent = c.received.back();
        QCOMPARE(int(sent.Command), int(cmMemberLogin));
        QCOMPARE(sent.Text, QByteArray("Anna Berg|pa ss|w0rd"));
        QCOMPARE(int(sent.Sub) + sent.Value1 + sent.Value2 + sent.Value3, 0);
        QCOMPARE(sent.Amount, qint64(0));

        // Refused: the lock stays and holds the keyboard; the name stays, the password is
        // asked again and takes the next keys.
        c.send(cmLoginRefused, 0, 0, 0, QStringLiteral("You are already logged in at PC 7"));
        QTest::qWait(300);
        QVERIFY(c.lockHeld());
        QVERIFY(!c.x.window(QStringLiteral("Orbalin session")).mapped);
        c.keep(kiosk ? "lock_member_refused_kiosk" : "lock_member_refused");
        from = c.received.size();
        QVERIFY(c.x.type(QStringLiteral("second")));
        QVERIFY(c.x.key(QStringLiteral("Return")));
        QVERIFY(c.got(cmMemberLogin, QStringLiteral("Anna Berg|second"), from));

        // Back to the code (or ticket) with the keyboard: a typed code is a code again.
        QVERIFY(c.x.key(codeKey));
        QVERIFY(WaitUntil([&] {
            const QList<QRect> chosen = c.x.areas(Gold);
            return chosen.size() == 1 && chosen[0].contains(codeTab[0].center());
        }));
        QVERIFY(c.typeCode(QStringLiteral("4711")));
        for (size_t i = from; i < c.received.size(); ++i)
            QVERIFY(c.received[i].Command != cmLogin || c.received[i].text() == QLatin1String("4711"));

        // And to "Member" again: the name is still there, the password asked.
        QVERIFY(c.x.key(QStringLiteral("alt+m")));
        QVERIFY(WaitUntil([&] {
            const QList<QRect> chosen = c.x.areas(Gold);
            return chosen.size() == 1 && chosen[0].contains(memberTab[0].center());
        }));
        from = c.received.size();
        QVERIFY(c.x.type(QStringLiteral("third")));
        QVERIFY(c.x.key(QStringLiteral("Return")));
        QVERIFY(c.got(cmMemberLogin, QStringLiteral("Anna Berg|third"), from));

        // The console unlocks the member's session.
        c.send(cmUnlock, 0, 60, 3);
        QVERIFY(WaitUntil([&] { return c.x.window(QStringLiteral("Orbalin session")).mapped; }));
        QVERIFY(WaitUntil([&] { return !c.x.keyboardGrabbed(); }, 3000));
        QVERIFY(c.x.windowAt(QPoint(10, 758)).name != QLatin1String("Orbalin Client"));

        // The session ends: the next customer's keys go to the code (or ticket) box.
        c.send(cmEndSession, 0, 0);
        QVERIFY(c.lockHeld());
        QVERIFY(WaitUntil([&] {
            const QList<QRect> chosen = c.x.areas(Gold);
            return chosen.size() == 1 && chosen[0].contains(codeTab[0].center());
        }));
        QVERIFY(c.typeCode(QStringLiteral("next-customer")));
    }

    // Whatever is open when a session ends, the lock takes keyboard and mouse, and after the
    // notice is dismissed a typed code lands in the lock's box.
    void lockTakesTheGrabAtTheEnd_data() {
        QTest::addColumn<QString>("open"); // what is on screen when the session ends
        QTest::addColumn<QString>("title");
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("time warning") << "warning" << WarningTitle;
        QTest::newRow("counter message") << "message" << MessageTitle;
        QTest::newRow("both") << "both" << MessageTitle;
        QTest::newRow("order form") << "order" << "";
    }
    void lockTakesTheGrabAtTheEnd() {
        QFETCH(QString, open);
        QFETCH(QString, title);
        XClient c;
        START_CLIENT(c, {QStringLiteral("--remote-orders")});
        c.send(cmUnlock, 1, 30);
        QVERIFY(WaitUntil([&] { return c.x.window(QStringLiteral("Orbalin session")).mapped; }));
        QVERIFY(WaitUntil([&] { return !c.x.keyboardGrabbed(); }, 3000));
        if (open == QLatin1String("warning") || open == QLatin1String("both")) {
            c.send(cmCommand, scTimeWarning, 2, 30);
            QVERIFY(WaitUntil([&] { return c.notice(WarningTitle).mapped; }));
        }
        if (open == QLatin1String("message") || open == QLatin1String("both")) {
            c.send(cmCommand, scMessage, 0, 0, QStringLiteral("Your coffee is ready"));
            QVERIFY(WaitUntil([&] { return c.notice(MessageTitle).mapped; }));
        }
        if (open == QLatin1String("order")) {
            c.send(cmExtraOffer, 0, 1, 0, QStringLiteral("Coffee"));
            const size_t from = c.received.size();
            const QRect bar = c.x.window(QStringLiteral("Orbalin session")).geometry;
            const QList<QRect> order = c.x.areas(Blue, bar);
            QCOMPARE(order.size(), 1);
            QVERIFY(c.x.click(order[0].center()));
            QVERIFY(c.got(cmOrderFormRequest, {}, from));
            c.send(cmOrderFormAllowed);
            QVERIFY(WaitUntil([&] { return c.x.window(QStringLiteral("Order")).mapped; }));
        }
        c.send(cmEndSession, 0, 0);
        QVERIFY(WaitUntil([&] { return !c.x.window(QStringLiteral("Orbalin session")).mapped; }));
        QVERIFY(c.x.keyboardGrabbed());
        QVERIFY(!c.x.window(QStringLiteral("Order")).mapped);
        // Alt+Tab and Alt+F4 go to the lock, not past it.
        QVERIFY(c.x.key(QStringLiteral("alt+Tab")));
        QVERIFY(c.x.key(QStringLiteral("alt+F4")));
        while (!title.isEmpty() && c.notice(title).mapped) {
            QVERIFY(c.x.keyboardGrabbed());
            QVERIFY(c.x.key(QStringLiteral("Return")));
            QVERIFY(WaitUntil([&] { return !c.notice(title).mapped; }, 3000));
            title = c.notice(WarningTitle).mapped ? WarningTitle : QString();
        }
        QVERIFY(c.lockHeld());
        QVERIFY(c.typeCode(QStringLiteral("next-customer")));
    }

    // Another X client unmaps or covers the lock: within about a second it is back on top
    // and holds the keyboard, and a typed code reaches the console. A stopped client keeps
    // its lock: the X server holds the grab of a client that does not run (ending such a
    // session is the watchdog's part).
    void lockComesBack_data() {
        QTest::addColumn<QString>("attack");
        QTest::newRow("lock unmapped") << "unmap";
        QTest::newRow("lock covered") << "cover";
        QTest::newRow("unmapped with a notice up") << "unmap-notice";
        QTest::newRow("client stopped") << "stop";
    }
    void lockComesBack() {
        QFETCH(QString, attack);
        XClient c;
        START_CLIENT(c);
        if (attack == QLatin1String("unmap-notice")) {
            c.send(cmCommand, scMessage, 0, 0, QStringLiteral("Hello"));
            QVERIFY(WaitUntil([&] { return c.notice(MessageTitle).mapped; }));
        }
        if (attack == QLatin1String("cover")) {
            c.x.cover();
        } else if (attack == QLatin1String("stop")) {
            ::kill(pid_t(c.program.processId()), SIGSTOP);
            QTest::qWait(1500);
            QVERIFY(c.x.keyboardGrabbed());
            QVERIFY(c.x.key(QStringLiteral("alt+F4")) && c.x.key(QStringLiteral("alt+Tab")));
            QCOMPARE(c.x.windowAt(QPoint(10, 758)).name, QStringLiteral("Orbalin Client"));
            ::kill(pid_t(c.program.processId()), SIGCONT);
        } else {
            for (const XDisplay::Window& w : c.x.windows())
                if (w.mapped && (w.name == QLatin1String("Orbalin Client") || w.name == MessageTitle))
                    c.x.unmap(w.id);
        }
        QVERIFY(c.lockHeld(3000));
        if (attack == QLatin1String("unmap-notice")) {
            QVERIFY(WaitUntil([&] { return c.notice(MessageTitle).mapped; }, 2000));
            QVERIFY(c.x.key(QStringLiteral("Return")));
            QVERIFY(WaitUntil([&] { return !c.notice(MessageTitle).mapped; }));
        }
        QVERIFY(c.typeCode(QStringLiteral("still-locked")));
    }

    // The kiosk user's own settings file cannot switch the lock off nor send the PC to
    // another console: the refused lines are reported and the lock is as always.
    void userFileCannotWeakenTheLock() {
        XClient c;
        QDir(c.home.path()).mkpath(QStringLiteral(".config/orbalin"));
        QFile f(QDir(c.home.path()).filePath(QStringLiteral(".config/orbalin/client.conf")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("windowed = yes\nport = 1\ndry_run = no\ncafe_name = Corner\n");
        f.close();
        START_CLIENT(c);
        QVERIFY(c.output.contains("windowed: refused"));
        QVERIFY(c.output.contains("port: refused"));
        const XDisplay::Window lock = c.x.window(QStringLiteral("Orbalin Client"));
        QCOMPARE(lock.geometry, QRect(0, 0, 1366, 768));
        QVERIFY(c.typeCode(QStringLiteral("full-screen")));
    }

    // --help and a bad option are answered without any display (the options are read
    // before the Qt application is made).
    void optionsWithoutADisplay_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("says");
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: orbalin-client [options]");
        QTest::newRow("bad option") << QStringList{"--port", "0"} << 2
                                    << QByteArray("--port: a port from 1 to 65535 is needed");
    }
    void optionsWithoutADisplay() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, says);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QDir(qEnvironmentVariable("ORBALIN_BIN")).filePath(QStringLiteral("orbalin-client")), args);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), exitCode);
        QVERIFY2(p.readAll().contains(says), qPrintable(says));
    }

    // "Close Client" ends the program even on a locked PC (the kiosk session then ends).
    void closeClient() {
        XClient c;
        START_CLIENT(c);
        c.send(cmCommand, scClose);
        QVERIFY(c.program.waitForFinished(5000));
        QCOMPARE(c.program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(c.program.exitCode(), 0);
    }

    // The console goes away during a session (a pulled cable, a stopped console): after the
    // grace period the PC locks and holds the keyboard; when the console is back and resumes
    // the session, it unlocks again.
    void graceLockWithoutTheConsole() {
        XClient c;
        START_CLIENT(c, {QStringLiteral("--grace-seconds"), QStringLiteral("2")});
        c.send(cmUnlock, 0, 60);
        QVERIFY(WaitUntil([&] { return !c.x.keyboardGrabbed(); }, 3000));
        const quint16 port = c.console.serverPort();
        c.console.close();
        c.pc->abort();
        QVERIFY(c.lockHeld(5000));
        QVERIFY(!c.x.window(QStringLiteral("Orbalin session")).mapped);
        QVERIFY(c.console.listen(QHostAddress::LocalHost, port));
        QVERIFY(WaitUntil([&] { return c.pc && c.pc->state() == QAbstractSocket::ConnectedState; }, 15000));
        c.send(cmUnlock, 0, 60);
        c.send(cmAccepted);
        QVERIFY(WaitUntil([&] { return c.x.window(QStringLiteral("Orbalin session")).mapped; }));
        QVERIFY(WaitUntil([&] { return !c.x.keyboardGrabbed(); }, 3000));
    }
};

QTEST_MAIN(TestClientX11)
#include "tst_clientx11.moc"
