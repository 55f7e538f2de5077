// The console and Orbalin Client end to end over loopback TCP, the client bound to its
// roster address: a code typed on the lock screen unlocks the PC, the status arrives, an
// order from the client's form reaches the console's orders, a counter message reaches the
// client, "End Session" on the client ends and bills the session at the console, and
// "Reboot Client" reaches the client's reboot seam. The console runs with its windows in
// this process; the client once as its windows and core here (seams recorded) and once as
// the real orbalin-client program in a dry run.
#include "CodeLogin.h"
#include "CommandsFixture.h"
#include "E2eConsole.h"

#include "ClientApp.h"
#include "LockScreen.h"
#include "NoticeWindow.h"
#include "OrderForm.h"
#include "SessionBar.h"
#include "MainWindow.h"
#include "OutstandingOrdersWindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace orbalin;
using namespace orbalin::test;
using namespace orbalin::client;

namespace {

struct RecordingPc : SystemActions, SessionPrograms {
    QStringList calls;
    void reboot() override { calls << QStringLiteral("reboot"); }
    void powerOff() override { calls << QStringLiteral("poweroff"); }
    void openSystemMonitor() override { calls << QStringLiteral("monitor"); }
    void quit() override { calls << QStringLiteral("quit"); }
    void openUrl(const QUrl& url) override { calls << QStringLiteral("url:") + url.toString(); }
    void launch(const QString& what) override { calls << QStringLiteral("launch:") + what; }
    void cleanUp(int bits) override { calls << QStringLiteral("cleanup:%1").arg(bits); }
};

// The console of CommandsFixture with its main window and a listening port.
struct Counter {
    CommandsFixture f{false, 1};
    std::unique_ptr<MainWindow> window;
    std::vector<SessionSummary> summaries;
    Counter() {
        f.db().RunSQL(QStringLiteral("INSERT INTO extras (ID, SortOrder, ShortCode, Description, OrderRemote, "
                                     "DefaultPrice) VALUES (1, 1, 'COF', 'Coffee', 1, 15000), "
                                     "(2, 2, 'PRN', 'Printing', 0, 1000)"));
        window = std::make_unique<MainWindow>(f.console());
        const auto askPassword = f.commands->hooks.askPassword;
        window->AttachCommands(*f.commands);
        f.commands->hooks.askPassword = askPassword; // the fixture answers the log-in
        f.assembly->ui.showSummary = [this](const SessionSummary& s) { summaries.push_back(s); };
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

} // namespace

class TestE2eClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionFromLockScreenToBill() {
        Counter counter;
        CommandsFixture& f = counter.f;
        ClientSettings settings;
        settings.server = QStringLiteral("127.0.0.1");
        settings.port = counter.listen();
        settings.bindAddress = counter.pc();
        settings.remoteOrders = true;
        settings.windowed = true;
        RecordingPc pc;
        ClientApp client(settings, pc, pc);
        client.start();
        ClientCore& core = client.core();
        QVERIFY(WaitFor([&] { return core.state() == ClientState::Locked; }));
        QVERIFY(f.roster().client(0).connected());

        // Before the owner sets the codes, a code sends the customer to the counter.
        LockScreen* lock = client.windows().mainLockScreen();
        QTest::keyClicks(lock->edtLogin(), QStringLiteral("KALDER"));
        QTest::keyClick(lock->edtLogin(), Qt::Key_Return);
        QVERIFY(WaitFor([&] { return core.loginRefused() == CodeLogin::NotSetText; }));
        QCOMPARE(lock->findChild<QLabel*>(QStringLiteral("lblRefused"))->text(), CodeLogin::NotSetText);
        f.console().settings().SetUnlockCode(QStringLiteral("KALDER"));

        // A wrong code is refused on the lock screen; the unlock code, as set, unlocks.
        f.clock.advance(2000);
        QTest::keyClicks(lock->edtLogin(), QStringLiteral("nonsense"));
        QTest::keyClick(lock->edtLogin(), Qt::Key_Return);
        QVERIFY(WaitFor([&] { return core.loginRefused() == QLatin1String("Sorry, Login Failure - Incorrect Entry."); }));
        QCOMPARE(lock->findChild<QLabel*>(QStringLiteral("lblRefused"))->text(),
                 QStringLiteral("Sorry, Login Failure - Incorrect Entry."));
        f.clock.advance(2000); // the console checks at most one code a second per PC
        QTest::keyClicks(lock->edtLogin(), QStringLiteral("KALDER"));
        QTest::keyClick(lock->edtLogin(), Qt::Key_Return);
        QVERIFY(WaitFor([&] { return core.state() == ClientState::Unlocked; }));
        QCOMPARE(f.roster().client(0).ProfileName.str(), QStringLiteral("Admin 2"));
        QCOMPARE(core.loginKind(), 1);
        SessionBar* bar = client.windows().sessionBar();
        QVERIFY(bar->isVisible());
        QVERIFY(!lock->isVisible());

        // The status of the unlock, and the remotely orderable extra offered.
        QVERIFY(WaitFor([&] { return core.chargeText().startsWith(QLatin1String("Current Charge : ")); }));
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("lblCharge"))->text(), core.chargeText());
        QVERIFY(WaitFor([&] { return core.offers().size() == 1; }));
        QCOMPARE(core.offers()[0].description, QStringLiteral("Coffee"));

        // An order from the client's form reaches the console; staff hand it over.
        QTest::mouseClick(bar->btnOrder(), Qt::LeftButton);
        OrderForm* form = client.windows().orderForm();
        QVERIFY(WaitFor([&] { return form->isVisible(); }));
        form->setQuantity(0, 2);
        QTest::mouseClick(form->btnSend(), Qt::LeftButton);
        QVERIFY(WaitFor([&] {
            return counter.window->findChild<OutstandingOrdersWindow*>() &&
                   counter.window->findChild<OutstandingOrdersWindow*>()->isVisible();
        }));
        QStringList orders;
        QSqlQuery q = f.db().Query(QStringLiteral("SELECT ExtraID, Quantity, PriceEach, Description FROM orders "
                                                  "WHERE IPAddress = ?"),
                                   {counter.pc()});
        while (q.next())
            orders << QStringLiteral("%1 %2 %3 %4")
                          .arg(q.value(0).toInt())
                          .arg(q.value(1).toInt())
                          .arg(q.value(2).toLongLong())
                          .arg(q.value(3).toString());
        QCOMPARE(orders, QStringList{"1 2 15000 Coffee"});
        auto* lines = counter.window->findChild<OutstandingOrdersWindow*>()->findChild<QListWidget*>(
            QStringLiteral("lstExtrasForClient"));
        QVERIFY(lines && lines->count() == 1);
        lines->item(0)->setCheckState(Qt::Checked);

        // A message from the counter shows on the PC.
        f.loginAdmin();
        f.select({0});
        f.prompter.inputs.push_back(QStringLiteral("Your coffee is on its way"));
        f.commands->sendMessageIfAllowed();
        QVERIFY(WaitFor([&] { return !client.windows().notices().isEmpty(); }));
        QCOMPARE(client.windows().notices()[0]->text(), QStringLiteral("Your coffee is on its way"));
        QTest::mouseClick(client.windows().notices()[0]->btnOk(), Qt::LeftButton);

        // "End Session" on the PC: the console ends the session as ended at the PC and bills
        // the delivered order; the PC is locked and cleaned up with the session's bits.
        QTest::mouseClick(bar->btnEndSession(), Qt::LeftButton);
        QTest::mouseClick(bar->btnConfirmEnd(), Qt::LeftButton);
        QVERIFY(WaitFor([&] { return f.roster().client(0).SessionStart == 0; }));
        QVERIFY(WaitFor([&] { return pc.calls.contains(QStringLiteral("cleanup:0")); }));
        QCOMPARE(core.state(), ClientState::Locked);
        QVERIFY(lock->isVisible());
        QVERIFY(!bar->isVisible());
        QSqlQuery end = f.db().Query(QStringLiteral("SELECT Type, LogValue2 FROM \"%1\" WHERE Type IN (7, 8)")
                                         .arg(f.db().tblLogFile.tableName()));
        QVERIFY(end.next());
        QCOMPARE(end.value(0).toInt(), 8);
        QCOMPARE(end.value(1).toLongLong(), qint64(30000));
        QCOMPARE(counter.summaries.size(), size_t(1));
        QCOMPARE(counter.summaries[0].Cost, qint64(30000));

        // "Reboot Client" reaches the PC's reboot.
        f.select({0});
        f.commands->rebootClient();
        QVERIFY(WaitFor([&] { return pc.calls.contains(QStringLiteral("reboot")); }));
        QCOMPARE(pc.calls, (QStringList{"cleanup:0", "reboot"}));
    }

    // The real program, started as a café PC would start it but in a dry run: it connects
    // from its roster address and reports the reboot it was asked for instead of rebooting.
    void realProgram() {
        Counter counter;
        CommandsFixture& f = counter.f;
        const quint16 port = counter.listen();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), f.home.path()); // no user settings file
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), f.home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.home.path());
        program.setProcessEnvironment(env);
        program.start(E2eConsole::bin("orbalin-client"),
                      {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                       QString::number(port), QStringLiteral("--bind"), counter.pc(), QStringLiteral("--dry-run"),
                       QStringLiteral("--windowed")});
        QVERIFY(program.waitForStarted(5000));
        QVERIFY(WaitFor([&] { return f.roster().client(0).connected(); }));
        f.select({0});
        f.loginAdmin();
        f.commands->rebootClient();
        QByteArray out;
        QVERIFY(WaitFor([&] {
            out += program.readAllStandardOutput();
            return out.contains("orbalin-client dry run: systemctl reboot");
        }));
        program.terminate();
        QVERIFY(program.waitForFinished(5000));
    }
};

QTEST_MAIN(TestE2eClient)
#include "tst_e2e_client.moc"
