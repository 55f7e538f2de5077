// A branch server's link to the central server, against a central server played by the
// test: attempts and retries on the clock, acceptance with the staff name and the queued
// closes, pings and the watchdog, tickets booked and closed through the link, and exit.
#include "TicketsFixture.h"

#include <QTcpServer>

using namespace orbalin;
using test::FakePc;
using test::TicketsFixture;

namespace {

// The central server's end of the link: accepts one server and records what it sends.
struct FakeCentral {
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    TMessageReader reader;
    std::vector<TClientMessage> received;
    int connections = 0;

    FakeCentral() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                peer = s;
                ++connections;
            }
        });
    }
    quint16 port() const { return server.serverPort(); }
    void send(quint8 cmd, qint32 v1 = 0, qint32 v2 = 0, const QString& text = {}) {
        TClientMessage m;
        m.Command = cmd;
        m.Value1 = v1;
        m.Value2 = v2;
        m.setText(text);
        peer->write(m.pack());
        peer->flush();
    }
    void pump() {
        if (peer && peer->bytesAvailable())
            for (auto& m : reader.feed(peer->readAll()))
                received.push_back(m);
    }
    // "code value1 text" of every record received, pings replies left out.
    QStringList records() const {
        QStringList out;
        for (const auto& m : received)
            if (m.Command != cmPingReply)
                out << QStringLiteral("%1 %2 %3").arg(m.Command).arg(m.Value1).arg(m.text()).trimmed();
        return out;
    }
    int pingReplies() const {
        return int(std::count_if(received.begin(), received.end(),
                                 [](const TClientMessage& m) { return m.Command == cmPingReply; }));
    }
};

// A port nobody listens on.
quint16 closedPort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

class tst_CentralLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addressOrHostName_data();
    void addressOrHostName();
    void attemptsFollowTheClock();
    void acceptanceSendsStaffAndQueuedCloses();
    void queueSurvivesARestart();
    void pingsAndWatchdog();
    void ticketsThroughTheCentralServer();
    void exitEndsAWaitingAttempt();
};

void tst_CentralLink::addressOrHostName_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("address");
    QTest::newRow("address") << "192.168.0.10" << true;
    QTest::newRow("two dots") << "192.168.0" << false;
    QTest::newRow("name") << "central-pc" << false;
}

void tst_CentralLink::addressOrHostName() {
    QFETCH(QString, setting);
    QFETCH(bool, address);
    TicketsFixture f;
    QString panel;
    QObject::connect(&f.console(), &TConsole::centralStatusChanged, [&](const QString& t) { panel = t; });
    f.home.registry().writeString(RegRoot::LocalMachine, kOrbalinKey,
                                  QStringLiteral("Central Server IP"), setting);
    f.assembly->Shutdown();
    f.assembly->Startup();
    TCentralClient& c = f.assembly->centralLink().CentralClient();
    QCOMPARE(c.Address, address ? setting : QString());
    QCOMPARE(c.Host, address ? QString() : setting);
    QCOMPARE(panel, TCentralLink::UnavailableText);
    QCOMPARE(f.assembly->centralLink().NextAttemptAt(), f.clock.now() + 1000);
}

void tst_CentralLink::attemptsFollowTheClock() {
    TicketsFixture f;
    QStringList panel;
    QObject::connect(&f.console(), &TConsole::centralStatusChanged, [&](const QString& t) { panel << t; });
    TCentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), closedPort(), true, QHostAddress::LocalHost);
    QCOMPARE(panel, QStringList{TCentralLink::UnavailableText});
    f.clock.advance(999);
    link.Poll();
    QVERIFY(!link.CentralClient().Connecting());
    f.clock.advance(1);
    link.Poll();
    QVERIFY(link.CentralClient().Connecting());
    QCOMPARE(link.NextAttemptAt(), DateTimeMs(0)); // no second attempt while one runs
    QVERIFY(f.waitFor([&] { return !link.CentralClient().Connecting(); }));
    QCOMPARE(link.NextAttemptAt(), f.clock.now() + 5000);
    QVERIFY(link.CentralClient().ConnectFailed);
    QVERIFY(!link.Connected());
    QVERIFY(f.prompter.shown.empty()); // a failed attempt is never shown
    // The next one follows 5 s later, and keeps doing so.
    f.clock.advance(4999);
    link.Poll();
    QVERIFY(!link.CentralClient().Connecting());
    f.clock.advance(1);
    link.Poll();
    QVERIFY(link.CentralClient().Connecting());
    QVERIFY(f.waitFor([&] { return link.NextAttemptAt() == f.clock.now() + 5000; }));
}

void tst_CentralLink::acceptanceSendsStaffAndQueuedCloses() {
    TicketsFixture f;
    FakeCentral central;
    QString panel;
    QObject::connect(&f.console(), &TConsole::centralStatusChanged, [&](const QString& t) { panel = t; });
    // Two central tickets closed while the link was down, and a staff member logged in.
    f.assembly->EndKioskTicket(QStringLiteral("ZB2"), ProfileTicketCentral, 12);
    f.assembly->EndKioskTicket(QStringLiteral("ZA1"), ProfileTicketCentral, 30);
    f.console().settings().CentralServerIP = QStringLiteral("127.0.0.1");
    f.loginAdmin();
    TCentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f.clock.advance(1000);
    link.Poll();
    QVERIFY(f.waitFor([&] { return link.Connected() && central.peer; }));
    QCOMPARE(panel, TCentralLink::UnavailableText); // connected, not yet accepted
    QCOMPARE(f.queued().size(), 2);                 // closes wait for the acceptance

    central.send(cmAccepted);
    QVERIFY(f.waitFor([&] { central.pump(); return central.records().size() == 3; }));
    QCOMPARE(central.records(), (QStringList{"23 0 Administrator", "22 30 ZA1", "22 12 ZB2"}));
    QVERIFY(f.queued().isEmpty());
    QCOMPARE(panel, TCentralLink::ConnectedText);
    QVERIFY(link.Accepted());

    // Every later staff change is reported; a log-out as an empty name.
    f.commands->StaffLogout();
    QVERIFY(f.waitFor([&] { central.pump(); return central.records().size() == 4; }));
    QCOMPARE(central.records().last(), QStringLiteral("23 0"));

    // The central server goes: unavailable, and a new attempt 5 s later.
    delete central.peer.data();
    QVERIFY(f.waitFor([&] { return !link.Connected(); }));
    QCOMPARE(panel, TCentralLink::UnavailableText);
    QCOMPARE(link.NextAttemptAt(), f.clock.now() + 5000);
}

void tst_CentralLink::queueSurvivesARestart() {
    test::TempHome* home = nullptr;
    FakeCentral central;
    auto f = std::make_unique<TicketsFixture>();
    home = &f->home;
    f->assembly->EndKioskTicket(QStringLiteral("ZQ1"), ProfileTicketCentral, 9);
    QCOMPARE(f->queued(), QStringList{QStringLiteral("ZQ1 9")});
    // The console closes and starts again on the same data.
    f->commands.reset();
    f->assembly->Shutdown();
    f->assembly.reset();
    TConsoleAssembly::Options o;
    o.appFolder = home->path();
    o.computerName = QStringLiteral("SRV");
    o.listenAddress = QHostAddress::LocalHost;
    f->assembly = std::make_unique<TConsoleAssembly>(home->db(), home->registry(), f->clock,
                                                     f->prompter, f->sound, o);
    f->commands = std::make_unique<TConsoleCommands>(*f->assembly);
    f->assembly->Startup();
    QCOMPARE(f->queued(), QStringList{QStringLiteral("ZQ1 9")});
    TCentralLink& link = f->assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f->clock.advance(1000);
    link.Poll();
    QVERIFY(f->waitFor([&] { return link.Connected() && central.peer; }));
    central.send(cmAccepted);
    QVERIFY(f->waitFor([&] { central.pump(); return !central.records().isEmpty(); }));
    QCOMPARE(central.records(), QStringList{QStringLiteral("22 9 ZQ1")});
    QVERIFY(f->queued().isEmpty());
}

void tst_CentralLink::pingsAndWatchdog() {
    TicketsFixture f;
    FakeCentral central;
    TCentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f.clock.advance(1000);
    link.Poll();
    QVERIFY(f.waitFor([&] { return link.Connected() && central.peer; }));
    central.send(cmAccepted);
    QVERIFY(f.waitFor([&] { return link.Accepted(); }));
    // Pings every 30 s are answered at once and keep the link.
    for (int i = 1; i <= 4; ++i) {
        f.clock.advance(30'000);
        link.Poll();
        central.send(cmPing);
        QVERIFY(f.waitFor([&] { central.pump(); return central.pingReplies() == i; }));
    }
    QVERIFY(link.Connected());
    QVERIFY(link.CentralClient().WatchdogRunning());
    // Commands from the central server change nothing.
    central.send(cmCommand, 0, 0, QStringLiteral("x"));
    f.settle();
    QVERIFY(link.Connected());
    // No ping for 59 s: still up; 60 s: closed and reported lost, attempts start again.
    f.clock.advance(59'000);
    link.Poll();
    QVERIFY(link.Connected());
    f.clock.advance(1000);
    link.Poll();
    QVERIFY(!link.Connected());
    QVERIFY(!link.Accepted());
    QVERIFY(!link.CentralClient().WatchdogRunning());
    QCOMPARE(link.NextAttemptAt(), f.clock.now() + 5000);
    f.clock.advance(5000);
    link.Poll();
    QVERIFY(f.waitFor([&] { return link.Connected(); }));
    QCOMPARE(central.connections, 2);
}

void tst_CentralLink::ticketsThroughTheCentralServer() {
    TicketsFixture f;
    FakeCentral central;
    f.addTicket(QStringLiteral("LOCAL1"), 60); // this server's own store is not asked
    TCentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f.clock.advance(1000);
    link.Poll();
    QVERIFY(f.waitFor([&] { return link.Connected() && central.peer; }));
    central.send(cmAccepted);
    auto pc = f.connectPc(0);
    const QString ip = f.roster().client(0).IPAddress;

    pc->send(cmLogin, 0, QStringLiteral("local1"));
    QVERIFY(f.waitFor([&] { central.pump(); return !central.records().isEmpty(); }, pc.get()));
    QCOMPARE(central.records().last(), QStringLiteral("21 0 LOCAL1|") + ip);
    QCOMPARE(f.ticketState(QStringLiteral("LOCAL1")), QStringLiteral("60 free"));
    QCOMPARE(f.roster().client(0).SessionStart, DateTimeMs(0)); // nothing before the answer

    // Refused, with a reason that itself holds a bar.
    central.send(cmTicketRefused, 0, 0, ip + QStringLiteral("|Sorry|really"));
    QVERIFY(f.waitFor([&] { return pc->got(cmLoginRefused); }, pc.get()));
    QCOMPARE(pc->of(cmLoginRefused).back().text(), QStringLiteral("Sorry|really"));

    // Opened: a session of the central server's ticket.
    central.send(cmTicketOpened, 40, 0, ip + QStringLiteral("|cent1"));
    QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    QCOMPARE(f.roster().client(0).ProfileID, int(ProfileTicketCentral));
    QCOMPARE(f.roster().client(0).ShortCode.str(), QStringLiteral("CENT1"));
    QCOMPARE(f.roster().client(0).MinutesAllowed, 40);
    // An answer without a bar, or for an unknown PC, changes nothing.
    central.send(cmTicketOpened, 40, 0, QStringLiteral("CENT9"));
    central.send(cmTicketRefused, 0, 0, QStringLiteral("nothing"));
    f.settle(pc.get());
    QCOMPARE(f.roster().client(0).MinutesAllowed, 40);

    // The session's end closes the ticket at the central server.
    f.clock.advance(25 * MsPerMinute);
    const int before = int(central.records().size());
    f.assembly->sessions().EndClientSession(0, false, 0);
    QVERIFY(f.waitFor([&] { central.pump(); return central.records().size() > before; }));
    QCOMPARE(central.records().last(), QStringLiteral("22 25 CENT1"));
    QVERIFY(f.queued().isEmpty());

    // Without the link, the same log-in is booked here.
    delete central.peer.data();
    QVERIFY(f.waitFor([&] { return !link.Connected(); }));
    pc->send(cmLogin, 0, QStringLiteral("local1"));
    QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    QCOMPARE(f.roster().client(0).ProfileID, int(ProfileTicketLocal));
    QCOMPARE(f.ticketState(QStringLiteral("LOCAL1")), QStringLiteral("60 in use"));
}

void tst_CentralLink::exitEndsAWaitingAttempt() {
    TicketsFixture f;
    FakeCentral central;
    TCentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f.clock.advance(1000);
    link.Poll();
    QVERIFY(link.CentralClient().Connecting());
    link.Close();
    QVERIFY(!link.CentralClient().Connecting());
    QVERIFY(link.CentralClient().ClosedHere);
    f.settle();
    f.clock.advance(60'000);
    link.Poll();
    f.settle();
    QVERIFY(!link.Connected());
    QCOMPARE(link.NextAttemptAt(), DateTimeMs(0)); // no attempt after exit
    QVERIFY(f.prompter.shown.empty());
}

QTEST_GUILESS_MAIN(tst_CentralLink)
#include "tst_centrallink.moc"
