// A whole visit on a real X server: the console (with its windows, in this process) and the
// real orbalin-client on Xvfb (xcb, full screen and grabbed, as the kiosk session starts
// it, in a dry run), the PC driven only by xdotool key presses and clicks. A wrong code is
// refused on the lock screen, the right one unlocks, the session bar shows the time, an
// order reaches the console's orders, a counter message is dismissed with a key, "End
// Session" clicked and confirmed ends and bills the session and brings the lock back, and a
// key typed then lands in the lock's box. Screenshots of the way go to build/gallery.
#include "CommandsFixture.h"
#include "E2eConsole.h"
#include "XDisplay.h"

#include "MainWindow.h"
#include "OutstandingOrdersWindow.h"

#include <QSqlQuery>

using namespace orbalin;
using namespace orbalin::test;

namespace {

const QColor Blue(0x2f, 0x80, 0xed);
const QColor Red(0xc0, 0x39, 0x2b);
const QColor Refusal(0xff, 0xcf, 0x5c); // the lock screen's refusal (and status) text

// The console of CommandsFixture with its main window, an orderable extra and a port.
struct Counter {
    CommandsFixture f{false, 1};
    std::unique_ptr<MainWindow> window;
    std::vector<SessionSummary> summaries;
    Counter() {
        f.db().RunSQL(QStringLiteral("INSERT INTO extras (ID, SortOrder, ShortCode, Description, OrderRemote, "
                                     "DefaultPrice) VALUES (1, 1, 'COF', 'Coffee', 1, 15000)"));
        window = std::make_unique<MainWindow>(f.console());
        const auto askPassword = f.commands->hooks.askPassword;
        window->AttachCommands(*f.commands);
        f.commands->hooks.askPassword = askPassword;
        f.assembly->ui.showSummary = [this](const SessionSummary& s) { summaries.push_back(s); };
        // The unlock code, as the owner sets it in the settings.
        f.console().settings().SetUnlockCode(QStringLiteral("KALDER"));
    }
    QString pc() { return f.roster().client(0).IPAddress.str(); }
    quint16 listen() {
        ConnectionServer& server = f.assembly->connections();
        QString error;
        if (!server.isListening() && !server.Listen(0, QHostAddress::LocalHost, &error))
            qWarning("cannot listen: %s", qPrintable(error));
        return server.port();
    }
};

int PixelsOf(const QImage& shot, const QColor& c) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += (shot.pixel(x, y) & 0xffffff) == (c.rgb() & 0xffffff);
    return n;
}

void Keep(const XDisplay& x, const char* name) {
    QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    x.screenshot().save(QStringLiteral(ORBALIN_GALLERY_DIR "/x11_%1.png").arg(QLatin1String(name)));
}

} // namespace

class TestE2eClientX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void visit() {
        const QString missing = XDisplay::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        XDisplay x;
        QString error;
        QVERIFY2(x.start(&error), qPrintable(error));
        Counter counter;
        CommandsFixture& f = counter.f;
        const quint16 port = counter.listen();
        QProcess client;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("HOME"), f.home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), f.home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.home.path());
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(E2eConsole::bin("orbalin-client"),
                     {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                      QString::number(port), QStringLiteral("--bind"), counter.pc(), QStringLiteral("--remote-orders"),
                      QStringLiteral("--dry-run")});
        QVERIFY(client.waitForStarted(5000));
        QVERIFY(WaitFor([&] { return f.roster().client(0).connected(); }));
        QVERIFY(WaitFor([&] { return x.windowAt(QPoint(10, 758)).name == QLatin1String("Orbalin Client"); }));
        QVERIFY(WaitFor([&] { return x.keyboardGrabbed(); }, 3000));

        // A wrong code is refused on the lock screen.
        QVERIFY(x.type(QStringLiteral("nonsense")) && x.key(QStringLiteral("Return")));
        QVERIFY(WaitFor([&] { return PixelsOf(x.screenshot(), Refusal) > 50; }));
        Keep(x, "lock_refused");
        QVERIFY(f.roster().client(0).SessionStart == 0);

        // The unlock code unlocks; the session bar shows the time.
        f.clock.advance(2000); // the console checks at most one code a second per PC
        QVERIFY(x.type(QStringLiteral("KALDER")) && x.key(QStringLiteral("Return")));
        QVERIFY(WaitFor([&] { return f.roster().client(0).SessionStart != 0; }));
        QVERIFY(WaitFor([&] { return x.window(QStringLiteral("Orbalin session")).mapped; }));
        QVERIFY(WaitFor([&] { return !x.keyboardGrabbed(); }, 3000));
        QVERIFY2(x.window(QStringLiteral("Orbalin session")).name.startsWith(QLatin1String("Orbalin session: Time used: ")),
                 qPrintable(x.window(QStringLiteral("Orbalin session")).name));
        Keep(x, "session_bar");

        // "Order" → one coffee → "Send Order" reaches the console's orders.
        const QRect bar = x.window(QStringLiteral("Orbalin session")).geometry;
        QList<QRect> blue;
        QVERIFY(WaitFor([&] { return (blue = x.areas(Blue, bar)).size() == 1; }));
        QVERIFY(x.click(blue[0].center()));
        QVERIFY(WaitFor([&] { return x.window(QStringLiteral("Order")).mapped; }));
        // The form opens with the first quantity's box focused: the customer types a
        // quantity, moves on to "Send Order" and presses it.
        QTest::qWait(300);
        QVERIFY(x.type(QStringLiteral("1")));
        QTest::qWait(300);
        Keep(x, "order_form");
        QVERIFY(x.key(QStringLiteral("Tab")) && x.key(QStringLiteral("space")));
        QVERIFY(WaitFor([&] {
            QSqlQuery q = f.db().Query(QStringLiteral("SELECT Quantity, Description FROM orders WHERE IPAddress = ?"),
                                       {counter.pc()});
            return q.next() && q.value(0).toInt() == 1 && q.value(1).toString() == QLatin1String("Coffee");
        }));
        QVERIFY(WaitFor([&] { return !x.window(QStringLiteral("Order")).mapped; }));

        // A counter message, dismissed with a key.
        f.loginAdmin();
        f.select({0});
        f.prompter.inputs.push_back(QStringLiteral("Ağrı 日本: your coffee is on its way"));
        f.commands->sendMessageIfAllowed();
        QVERIFY(WaitFor([&] { return x.window(QStringLiteral("Message from the counter")).mapped; }));
        Keep(x, "counter_message");
        QVERIFY(x.key(QStringLiteral("Return")));
        QVERIFY(WaitFor([&] { return !x.window(QStringLiteral("Message from the counter")).mapped; }));

        // "End Session" clicked and confirmed: the console bills it, the lock is back.
        QList<QRect> red;
        QVERIFY(WaitFor([&] { return (red = x.areas(Red, bar)).size() == 1; }));
        QVERIFY(x.click(red[0].center()));
        QVERIFY(WaitFor([&] { return (red = x.areas(Red, x.window(QStringLiteral("Orbalin session")).geometry)).size() == 1; }));
        Keep(x, "end_session_confirm");
        QVERIFY(x.click(red[0].center()));
        QVERIFY(WaitFor([&] { return f.roster().client(0).SessionStart == 0; }));
        QCOMPARE(counter.summaries.size(), size_t(1));
        QVERIFY(WaitFor([&] { return x.windowAt(QPoint(10, 758)).name == QLatin1String("Orbalin Client"); }));
        QVERIFY(WaitFor([&] { return x.keyboardGrabbed(); }, 3000));

        // A key typed now lands in the lock's box: a wrong code is refused again.
        QCOMPARE(PixelsOf(x.screenshot(), Refusal), 0);
        f.clock.advance(2000);
        QVERIFY(x.type(QStringLiteral("again")) && x.key(QStringLiteral("Return")));
        QVERIFY(WaitFor([&] { return PixelsOf(x.screenshot(), Refusal) > 50; }));
        Keep(x, "lock_after_session");
        client.kill();
        client.waitForFinished(5000);
    }
};

QTEST_MAIN(TestE2eClientX11)
#include "tst_e2e_client_x11.moc"
