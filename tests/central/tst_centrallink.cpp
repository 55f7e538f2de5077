// A branch server's link to the central server, against a central server played by the
// test: attempts and retries on the clock, acceptance with the staff name and the queued
// closes, pings and the watchdog, tickets booked and closed through the link, and exit.
#include "TicketsFixture.h"

#include "OrbalinErrors.h"

#include <QRegularExpression>
#include <QTcpServer>

using namespace orbalin;
using test::FakePc;
using test::TicketsFixture;

namespace {

// The central server's end of the link: accepts one server and records what it sends.
struct FakeCentral {
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    WireRecordReader reader;
    std::vector<WireRecord> received;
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
        WireRecord m;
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
                                 [](const WireRecord& m) { return m.Command == cmPingReply; }));
    }
};

// Brings the console's link up to `central` and has it accepted.
bool linkUp(TicketsFixture& f, FakeCentral& central) {
    CentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f.clock.advance(1000);
    link.Poll();
    if (!f.waitFor([&] { return link.Connected() && central.peer; }))
        return false;
    central.send(cmAccepted);
    return f.waitFor([&] { return link.Accepted(); });
}

// The lock requests (code 21) the central server received.
QStringList lockRequests(FakeCentral& central) {
    central.pump();
    return central.records().filter(QRegularExpression(QStringLiteral("^21 ")));
}

// A ping from the central server after the clock moved on, so that the link's watchdog
// does not take the link down.
bool keepAlive(TicketsFixture& f, FakeCentral& central) {
    central.pump();
    const int replies = central.pingReplies();
    central.send(cmPing);
    return f.waitFor([&] { central.pump(); return central.pingReplies() > replies; });
}

// Moves the clock on by `ms` in steps the link's watchdog allows, with a ping after each, so
// the link stays up however slowly the test runs.
bool advanceKeepingLink(TicketsFixture& f, FakeCentral& central, qint64 ms) {
    while (ms > 0) {
        const qint64 step = std::min<qint64>(ms, CentralClient::WatchdogMs / 2);
        f.clock.advance(step);
        ms -= step;
        if (!keepAlive(f, central))
            return false;
    }
    return true;
}

QString refusalOf(const FakePc& pc) {
    auto r = pc.of(cmLoginRefused);
    return r.empty() ? QString() : r.back().text();
}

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
    void closesStayUntilAcknowledged();
    void pingsAndWatchdog();
    void ticketsThroughTheCentralServer();
    void exitEndsAWaitingAttempt();
    void textsThatAreNoTicketAreNotSent_data();
    void textsThatAreNoTicketAreNotSent();
    void answersMustMatchARequest_data();
    void answersMustMatchARequest();
    void lockRequestsAreLimitedPerPc_data();
    void lockRequestsAreLimitedPerPc();
    void refusalsChargeOnlyThePcThatAsked();
    void centralCloseGoesOnlyAfterTheEndCommits();
    void eachTicketClosesByItsOwnRoute_data();
    void eachTicketClosesByItsOwnRoute();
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
    QObject::connect(&f.console(), &ConsoleCore::centralStatusChanged, [&](const QString& t) { panel = t; });
    f.home.registry().writeString(RegRoot::LocalMachine, kOrbalinKey,
                                  QStringLiteral("Central Server IP"), setting);
    f.assembly->Shutdown();
    f.assembly->Startup();
    CentralClient& c = f.assembly->centralLink().client();
    QCOMPARE(c.Address, address ? setting : QString());
    QCOMPARE(c.Host, address ? QString() : setting);
    QCOMPARE(panel, CentralLink::UnavailableText);
    QCOMPARE(f.assembly->centralLink().NextAttemptAt(), f.clock.now() + 1000);
}

void tst_CentralLink::attemptsFollowTheClock() {
    TicketsFixture f;
    QStringList panel;
    QObject::connect(&f.console(), &ConsoleCore::centralStatusChanged, [&](const QString& t) { panel << t; });
    CentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), closedPort(), true, QHostAddress::LocalHost);
    QCOMPARE(panel, QStringList{CentralLink::UnavailableText});
    f.clock.advance(999);
    link.Poll();
    QVERIFY(!link.client().Connecting());
    f.clock.advance(1);
    link.Poll();
    QVERIFY(link.client().Connecting());
    QCOMPARE(link.NextAttemptAt(), DateTimeMs(0)); // no second attempt while one runs
    QVERIFY(f.waitFor([&] { return !link.client().Connecting(); }));
    QCOMPARE(link.NextAttemptAt(), f.clock.now() + 5000);
    QVERIFY(link.client().ConnectFailed);
    QVERIFY(!link.Connected());
    QVERIFY(f.prompter.shown.empty()); // a failed attempt is never shown
    // The next one follows 5 s later, and keeps doing so.
    f.clock.advance(4999);
    link.Poll();
    QVERIFY(!link.client().Connecting());
    f.clock.advance(1);
    link.Poll();
    QVERIFY(link.client().Connecting());
    QVERIFY(f.waitFor([&] { return link.NextAttemptAt() == f.clock.now() + 5000; }));
}

void tst_CentralLink::acceptanceSendsStaffAndQueuedCloses() {
    TicketsFixture f;
    FakeCentral central;
    QString panel;
    QObject::connect(&f.console(), &ConsoleCore::centralStatusChanged, [&](const QString& t) { panel = t; });
    // Two central tickets closed while the link was down, and a staff member logged in.
    f.assembly->EndKioskTicket(QStringLiteral("ZB2"), ProfileTicketCentral, 12);
    f.assembly->EndKioskTicket(QStringLiteral("ZA1"), ProfileTicketCentral, 30);
    f.console().settings().CentralServerIP = QStringLiteral("127.0.0.1");
    f.loginAdmin();
    CentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f.clock.advance(1000);
    link.Poll();
    QVERIFY(f.waitFor([&] { return link.Connected() && central.peer; }));
    QCOMPARE(panel, CentralLink::UnavailableText); // connected, not yet accepted
    QCOMPARE(f.queued().size(), 2);                 // closes wait for the acceptance

    central.send(cmAccepted);
    QVERIFY(f.waitFor([&] { central.pump(); return central.records().size() == 3; }));
    QCOMPARE(central.records(), (QStringList{"23 0 Administrator", "22 30 ZA1", "22 12 ZB2"}));
    // Each close stays queued until the central server says it has stored it.
    QCOMPARE(f.queued().size(), 2);
    central.send(cmTicketClosed, 30, 0, QStringLiteral("ZA1"));
    central.send(cmTicketClosed, 12, 0, QStringLiteral("ZB2"));
    QVERIFY(f.waitFor([&] { return f.queued().isEmpty(); }));
    QCOMPARE(panel, CentralLink::ConnectedText);
    QVERIFY(link.Accepted());

    // Every later staff change is reported; a log-out as an empty name.
    f.commands->StaffLogout();
    QVERIFY(f.waitFor([&] { central.pump(); return central.records().size() == 4; }));
    QCOMPARE(central.records().last(), QStringLiteral("23 0"));

    // The central server goes: unavailable, and a new attempt 5 s later.
    delete central.peer.data();
    QVERIFY(f.waitFor([&] { return !link.Connected(); }));
    QCOMPARE(panel, CentralLink::UnavailableText);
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
    ConsoleAssembly::Options o;
    o.appFolder = home->path();
    o.computerName = QStringLiteral("SRV");
    o.listenAddress = QHostAddress::LocalHost;
    f->assembly = std::make_unique<ConsoleAssembly>(home->db(), home->registry(), f->clock,
                                                     f->prompter, f->sound, o);
    f->commands = std::make_unique<ConsoleCommands>(*f->assembly);
    f->assembly->Startup();
    QCOMPARE(f->queued(), QStringList{QStringLiteral("ZQ1 9")});
    CentralLink& link = f->assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f->clock.advance(1000);
    link.Poll();
    QVERIFY(f->waitFor([&] { return link.Connected() && central.peer; }));
    central.send(cmAccepted);
    QVERIFY(f->waitFor([&] { central.pump(); return !central.records().isEmpty(); }));
    QCOMPARE(central.records(), QStringList{QStringLiteral("22 9 ZQ1")});
    central.send(cmTicketClosed, 9, 0, QStringLiteral("ZQ1"));
    QVERIFY(f->waitFor([&] { return f->queued().isEmpty(); }));
}

void tst_CentralLink::closesStayUntilAcknowledged() {
    TicketsFixture f;
    auto central = std::make_unique<FakeCentral>();
    f.assembly->EndKioskTicket(QStringLiteral("ZK1"), ProfileTicketCentral, 25);
    QVERIFY(linkUp(f, *central));
    QVERIFY(f.waitFor([&] { central->pump(); return central->records().contains(QStringLiteral("22 25 ZK1")); }));

    // A later close joins the queue; on the same link only what was not sent yet goes.
    f.assembly->EndKioskTicket(QStringLiteral("ZK2"), ProfileTicketCentral, 5);
    QVERIFY(f.waitFor([&] { central->pump(); return central->records().contains(QStringLiteral("22 5 ZK2")); }));
    QCOMPARE(central->records().count(QStringLiteral("22 25 ZK1")), 1);

    // Answers that match no close sent on this link change nothing.
    central->send(cmTicketClosed, 25, 0, QStringLiteral("ZK9"));
    f.settle();
    QCOMPARE(f.queued(), (QStringList{"ZK1 25", "ZK2 5"}));

    // The central server stops before answering: both go again on the next link, and stay
    // until each is acknowledged.
    central.reset();
    CentralLink& link = f.assembly->centralLink();
    QVERIFY(f.waitFor([&] { return !link.Connected(); }));
    QCOMPARE(f.queued(), (QStringList{"ZK1 25", "ZK2 5"}));
    FakeCentral again;
    QVERIFY(linkUp(f, again));
    QVERIFY(f.waitFor([&] { again.pump(); return again.records().size() == 2; }));
    QCOMPARE(again.records(), (QStringList{"22 25 ZK1", "22 5 ZK2"}));
    again.send(cmTicketClosed, 25, 0, QStringLiteral("ZK1"));
    QVERIFY(f.waitFor([&] { return f.queued() == QStringList{QStringLiteral("ZK2 5")}; }));

    // No answer within a minute on a live link: the close goes again on it.
    QVERIFY(advanceKeepingLink(f, again, CentralLink::AckWaitMs - 1000));
    link.Poll();
    QCOMPARE(again.records().count(QStringLiteral("22 5 ZK2")), 1);
    QVERIFY(advanceKeepingLink(f, again, 1000));
    link.Poll();
    QVERIFY(f.waitFor([&] { again.pump(); return again.records().count(QStringLiteral("22 5 ZK2")) == 2; }));
    again.send(cmTicketClosed, 5, 0, QStringLiteral("ZK2"));
    QVERIFY(f.waitFor([&] { return f.queued().isEmpty(); }));
}

void tst_CentralLink::pingsAndWatchdog() {
    TicketsFixture f;
    FakeCentral central;
    CentralLink& link = f.assembly->centralLink();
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
    QVERIFY(link.client().WatchdogRunning());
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
    QVERIFY(!link.client().WatchdogRunning());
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
    CentralLink& link = f.assembly->centralLink();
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

    // Opened: a session of the central server's ticket (typed after the check spacing, so
    // that it is checked at once).
    f.clock.advance(CodeLogin::kCheckSpacing);
    pc->send(cmLogin, 0, QStringLiteral("cent1"));
    QVERIFY(f.waitFor([&] { return lockRequests(central).size() == 2; }, pc.get()));
    central.send(cmTicketOpened, 40, 0, ip + QStringLiteral("|cent1"));
    QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    QCOMPARE(f.roster().client(0).ProfileID, int(ProfileTicketCentral));
    QCOMPARE(f.roster().client(0).ShortCode.str(), QStringLiteral("CENT1"));
    QCOMPARE(f.roster().client(0).MinutesAllowed, 40);
    // An answer without a bar, or for an unknown PC, changes nothing here; the ticket it
    // opened is released again.
    central.send(cmTicketOpened, 40, 0, QStringLiteral("CENT9"));
    central.send(cmTicketRefused, 0, 0, QStringLiteral("nothing"));
    QVERIFY(f.waitFor([&] { central.pump(); return central.records().contains("22 0 CENT9"); }, pc.get()));
    central.send(cmTicketClosed, 0, 0, QStringLiteral("CENT9"));
    QVERIFY(f.waitFor([&] { return f.queued().isEmpty(); }, pc.get()));
    QCOMPARE(f.roster().client(0).MinutesAllowed, 40);

    // The session's end closes the ticket at the central server.
    QVERIFY(advanceKeepingLink(f, central, 25 * MsPerMinute));
    const int before = int(central.records().size());
    f.assembly->sessions().EndClientSession(0, false, 0);
    QVERIFY(f.waitFor([&] { central.pump(); return central.records().size() > before; }));
    QCOMPARE(central.records().last(), QStringLiteral("22 25 CENT1"));
    QCOMPARE(f.queued(), QStringList{QStringLiteral("CENT1 25")}); // until the central server answers
    central.send(cmTicketClosed, 25, 0, QStringLiteral("CENT1"));
    QVERIFY(f.waitFor([&] { return f.queued().isEmpty(); }, pc.get()));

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
    CentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.port(), true, QHostAddress::LocalHost);
    f.clock.advance(1000);
    link.Poll();
    QVERIFY(link.client().Connecting());
    link.Close();
    QVERIFY(!link.client().Connecting());
    QVERIFY(link.client().ClosedHere);
    f.settle();
    f.clock.advance(60'000);
    link.Poll();
    f.settle();
    QVERIFY(!link.Connected());
    QCOMPARE(link.NextAttemptAt(), DateTimeMs(0)); // no attempt after exit
    QVERIFY(f.prompter.shown.empty());
}

// A text that no ticket can have is refused at the PC and never reaches the central
// server: its bars would name another PC in the answer, and its close would go out for a
// mangled number.
void tst_CentralLink::textsThatAreNoTicketAreNotSent_data() {
    QTest::addColumn<QString>("typed"); // "<other>" stands for the address of another PC
    QTest::addColumn<QString>("sent");  // the lock request's ticket, empty for none
    QTest::newRow("another PC's address") << "ZZZ7418830|<other>" << "";
    QTest::newRow("a bar alone") << "AB|" << "";
    QTest::newRow("tab") << "AB\tCD" << "";
    QTest::newRow("escape") << "AB\x1b" "CD" << "";
    QTest::newRow("21 characters") << "ABCDEFGHIJKLMNOPQRSTU" << "";
    QTest::newRow("20 characters") << "abcdefghijklmnopqrst" << "ABCDEFGHIJKLMNOPQRST";
    QTest::newRow("a ticket") << "zzz7418830" << "ZZZ7418830";
}

void tst_CentralLink::textsThatAreNoTicketAreNotSent() {
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    TicketsFixture f;
    FakeCentral central;
    QVERIFY(linkUp(f, central));
    auto pc = f.connectPc(0);
    auto other = f.connectPc(1);
    const QString ip = f.roster().client(0).IPAddress;
    pc->send(cmLogin, 0, QString(typed).replace("<other>", f.roster().client(1).IPAddress.str()));
    if (sent.isEmpty()) {
        QVERIFY(f.waitFor([&] { return pc->got(cmLoginRefused); }, pc.get()));
        QCOMPARE(refusalOf(*pc), KioskTickets::NotValidText);
        f.settle(pc.get());
        QCOMPARE(lockRequests(central), QStringList());
    } else {
        QVERIFY(f.waitFor([&] { return !lockRequests(central).isEmpty(); }, pc.get()));
        QCOMPARE(lockRequests(central), QStringList{"21 0 " + sent + "|" + ip});
        QVERIFY(!pc->got(cmLoginRefused));
    }
    other->pump();
    QVERIFY(!other->got(cmUnlock));
}

// The branch acts on an answer of the central server only when it is the one a PC is
// waiting for; a ticket opened for anything else is released at once with 0 minutes.
void tst_CentralLink::answersMustMatchARequest_data() {
    QTest::addColumn<QString>("before"); // what happens between the request and the answer
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("answer"); // <0>/<1>: the addresses of PC 0 (asked) and PC 1
    QTest::addColumn<int>("minutes0");   // minutes of PC 0's session afterwards (0 none)
    QTest::addColumn<QString>("refusal0");
    QTest::addColumn<QStringList>("closes");
    const QStringList none;
    QTest::newRow("opened as asked") << "" << int(cmTicketOpened) << "<0>|WANT1" << 40 << ""
                                     << none;
    QTest::newRow("refused as asked") << "" << int(cmTicketRefused) << "<0>|No luck" << 0
                                      << "No luck" << none;
    QTest::newRow("opened another ticket") << "" << int(cmTicketOpened) << "<0>|OTHER" << 0
                                           << "" << QStringList{"22 0 OTHER"};
    QTest::newRow("opened for a PC that did not ask")
        << "" << int(cmTicketOpened) << "<1>|WANT1" << 0 << "" << QStringList{"22 0 WANT1"};
    QTest::newRow("opened for a mangled address")
        << "" << int(cmTicketOpened) << "<1>|<0>|WANT1" << 0 << "" << none;
    QTest::newRow("refused for a PC that did not ask")
        << "" << int(cmTicketRefused) << "<1>|No luck" << 0 << "" << none;
    QTest::newRow("opened after the wait") << "wait" << int(cmTicketOpened) << "<0>|WANT1" << 0
                                           << "" << QStringList{"22 0 WANT1"};
    QTest::newRow("opened after the link was lost and back")
        << "relink" << int(cmTicketOpened) << "<0>|WANT1" << 0 << "" << QStringList{"22 0 WANT1"};
    QTest::newRow("opened for a PC left kiosk mode")
        << "nokiosk" << int(cmTicketOpened) << "<0>|WANT1" << 0
        << KioskTickets::IncorrectEntryText << QStringList{"22 0 WANT1"};
    QTest::newRow("opened for a PC now under an administration code")
        << "admin" << int(cmTicketOpened) << "<0>|WANT1" << 0
        << KioskTickets::IncorrectEntryText << QStringList{"22 0 WANT1"};
    QTest::newRow("opened twice") << "twice" << int(cmTicketOpened) << "<0>|WANT1" << 40 << ""
                                  << none;
    QTest::newRow("opened with more minutes than a ticket holds")
        << "huge" << int(cmTicketOpened) << "<0>|WANT1" << 0 << KioskTickets::NoCreditText
        << QStringList{"22 0 WANT1"};
}

void tst_CentralLink::answersMustMatchARequest() {
    QFETCH(QString, before);
    QFETCH(int, code);
    QFETCH(QString, answer);
    QFETCH(int, minutes0);
    QFETCH(QString, refusal0);
    QFETCH(QStringList, closes);
    TicketsFixture f;
    f.console().settings().SetAdminCode(QStringLiteral("letmein"));
    FakeCentral central;
    QVERIFY(linkUp(f, central));
    auto pc = f.connectPc(0);
    auto other = f.connectPc(1);
    const QString ip0 = f.roster().client(0).IPAddress;
    const QString ip1 = f.roster().client(1).IPAddress;
    pc->send(cmLogin, 0, QStringLiteral("want1"));
    QVERIFY(f.waitFor([&] { return lockRequests(central).size() == 1; }, pc.get()));
    if (before == "wait") {
        f.clock.advance(KioskTickets::LockAnswerWaitMs);
    } else if (before == "relink") {
        delete central.peer.data();
        QVERIFY(f.waitFor([&] { return !f.assembly->centralLink().Connected(); }));
        f.clock.advance(CentralLink::RetryMs);
        f.assembly->centralLink().Poll();
        QVERIFY(f.waitFor([&] { return f.assembly->centralLink().Connected() && central.peer; }));
        central.send(cmAccepted);
        QVERIFY(f.waitFor([&] { return f.assembly->centralLink().Accepted(); }));
    } else if (before == "nokiosk") {
        f.roster().client(0).KioskMode = false;
    } else if (before == "admin") {
        f.clock.advance(CodeLogin::kCheckSpacing); // codes are checked at most once a second
        pc->send(cmLogin, 0, QStringLiteral("letmein"));
        QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    } else if (before == "twice") {
        central.send(cmTicketOpened, 40, 0, ip0 + QStringLiteral("|WANT1"));
        QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    }
    const int sentBefore = int(central.records().size());
    const qint32 answerMinutes = before == "huge" ? 2'000'000'000 : 40;
    central.send(quint8(code), answerMinutes, 0, QString(answer).replace("<0>", ip0).replace("<1>", ip1));
    f.settle(pc.get(), 300);
    other->pump();
    pc->pump();
    central.pump();

    const ClientEntry& c = f.roster().client(0);
    QCOMPARE(c.ProfileID == ProfileTicketCentral ? c.MinutesAllowed : 0, minutes0);
    QCOMPARE(refusalOf(*pc), refusal0);
    QCOMPARE(f.roster().client(1).SessionStart, DateTimeMs(0));
    QVERIFY(!other->got(cmUnlock));
    QVERIFY(!other->got(cmLoginRefused));
    QCOMPARE(central.records().mid(sentBefore), closes);
    QVERIFY(f.prompter.shown.empty()); // nothing for the staff to answer
}

// Guesses through the central server are held to the same rate as guesses at a console
// without one: every lock request counts, answered or not, and a PC waits for the answer
// to one request before it may send the next.
void tst_CentralLink::lockRequestsAreLimitedPerPc_data() {
    QTest::addColumn<bool>("answered"); // the central server refuses each request at once
    QTest::addColumn<int>("sent");
    QTest::addColumn<QString>("lastRefusal");
    QTest::newRow("answered one by one") << true << KioskTickets::MaxFailuresPerMinute
                                         << KioskTickets::TooManyTriesText;
    QTest::newRow("a burst, unanswered") << false << 1 << KioskTickets::StillCheckingText;
}

void tst_CentralLink::lockRequestsAreLimitedPerPc() {
    QFETCH(bool, answered);
    QFETCH(int, sent);
    QFETCH(QString, lastRefusal);
    TicketsFixture f;
    FakeCentral central;
    QVERIFY(linkUp(f, central));
    auto pc = f.connectPc(0);
    const QString ip = f.roster().client(0).IPAddress;
    int requests = 0;
    for (int i = 0; i < 10; ++i) {
        pc->send(cmLogin, 0, QStringLiteral("GUESS%1").arg(i));
        if (!answered) {
            // Each text after the check spacing: it is judged at once, never queued.
            f.settle(pc.get(), 20);
            f.clock.advance(CodeLogin::kCheckSpacing);
            continue;
        }
        const size_t refused = size_t(i + 1);
        QVERIFY(f.waitFor([&] {
            return lockRequests(central).size() > requests || pc->of(cmLoginRefused).size() == refused;
        }, pc.get()));
        if (lockRequests(central).size() > requests) {
            ++requests;
            central.send(cmTicketRefused, 0, 0, ip + QStringLiteral("|") + KioskTickets::NotValidText);
        }
        QVERIFY(f.waitFor([&] { return pc->of(cmLoginRefused).size() == refused; }, pc.get()));
        f.clock.advance(1000);
    }
    f.settle(pc.get(), 300);
    QCOMPARE(int(lockRequests(central).size()), sent);
    QCOMPARE(refusalOf(*pc), lastRefusal);
    // A minute after the first request, the PC may try again (a ping keeps the link).
    if (answered) {
        QVERIFY(keepAlive(f, central));
        f.clock.advance(55'000);
        pc->send(cmLogin, 0, QStringLiteral("LATER"));
        QVERIFY(f.waitFor([&] { return lockRequests(central).size() == sent + 1; }, pc.get()));
    }
}

// A refusal names its PC inside a text: it is charged to nobody, and passed on only to a
// PC that is waiting for an answer.
void tst_CentralLink::refusalsChargeOnlyThePcThatAsked() {
    TicketsFixture f;
    FakeCentral central;
    QVERIFY(linkUp(f, central));
    auto pc = f.connectPc(0);
    auto victim = f.connectPc(1);
    const QString ip1 = f.roster().client(1).IPAddress;
    for (int i = 0; i < 2 * KioskTickets::MaxFailuresPerMinute; ++i)
        central.send(cmTicketRefused, 0, 0, ip1 + QStringLiteral("|Sorry"));
    f.settle(victim.get(), 300);
    QVERIFY(!victim->got(cmLoginRefused));
    victim->send(cmLogin, 0, QStringLiteral("MINE1"));
    QVERIFY(f.waitFor([&] { return !lockRequests(central).isEmpty(); }, victim.get()));
    QCOMPARE(lockRequests(central), QStringList{"21 0 MINE1|" + ip1});
}

// A session end whose writes fail keeps the session running: its ticket must not have been
// closed at the central server meanwhile. The close waits in the queue inside the end's
// transaction and goes out once that has committed.
void tst_CentralLink::centralCloseGoesOnlyAfterTheEndCommits() {
    TicketsFixture f;
    FakeCentral central;
    QVERIFY(linkUp(f, central));
    auto pc = f.connectPc(0);
    const QString ip = f.roster().client(0).IPAddress;
    pc->send(cmLogin, 0, QStringLiteral("cent1"));
    QVERIFY(f.waitFor([&] { return lockRequests(central).size() == 1; }, pc.get()));
    central.send(cmTicketOpened, 40, 0, ip + QStringLiteral("|CENT1"));
    QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    auto closes = [&] {
        central.pump();
        return central.records().filter(QRegularExpression(QStringLiteral("^22 ")));
    };

    QVERIFY(advanceKeepingLink(f, central, 25 * MsPerMinute));
    f.db().RunSQL(QStringLiteral("CREATE TRIGGER fail_laststatus BEFORE INSERT ON laststatus "
                                 "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.assembly->sessions().EndClientSession(0, false, 0));
    f.settle(pc.get(), 300);
    QCOMPARE(closes(), QStringList());
    QVERIFY(f.queued().isEmpty());
    QVERIFY(f.roster().client(0).SessionStart != 0);

    f.db().RunSQL(QStringLiteral("DROP TRIGGER fail_laststatus"));
    f.assembly->sessions().EndClientSession(0, false, 0);
    QCOMPARE(f.roster().client(0).SessionStart, DateTimeMs(0));
    QVERIFY(f.waitFor([&] { return !closes().isEmpty(); }, pc.get()));
    f.settle(pc.get());
    QCOMPARE(closes(), QStringList{QStringLiteral("22 25 CENT1")});
    central.send(cmTicketClosed, 25, 0, QStringLiteral("CENT1"));
    QVERIFY(f.waitFor([&] { return f.queued().isEmpty(); }, pc.get()));
}

// A session whose two tickets were booked by different stores (the link came or went in
// between) closes each ticket where it was booked.
void tst_CentralLink::eachTicketClosesByItsOwnRoute_data() {
    QTest::addColumn<bool>("centralFirst");
    QTest::addColumn<QString>("local");          // the local ticket afterwards
    QTest::addColumn<QStringList>("sent");       // closes sent to the central server
    QTest::addColumn<QStringList>("queuedAfter"); // closes waiting for the link
    // 70 minutes used of 60 (local) + 40 (central) or 40 + 60.
    QTest::newRow("local first, central second")
        << false << "0 free" << QStringList{"22 10 CEN1"} << QStringList{"CEN1 10"}; // sent, not yet answered
    QTest::newRow("central first, local second")
        << true << "30 free" << QStringList{} << QStringList{"CEN1 40"};
}

void tst_CentralLink::eachTicketClosesByItsOwnRoute() {
    QFETCH(bool, centralFirst);
    QFETCH(QString, local);
    QFETCH(QStringList, sent);
    QFETCH(QStringList, queuedAfter);
    TicketsFixture f;
    FakeCentral central;
    f.addTicket(QStringLiteral("LOC1"), 60);
    auto pc = f.connectPc(0);
    const QString ip = f.roster().client(0).IPAddress;
    const ClientEntry& c = f.roster().client(0);
    auto central1 = [&] {
        pc->send(cmLogin, 0, QStringLiteral("cen1"));
        QVERIFY(f.waitFor([&] { return lockRequests(central).size() == 1; }, pc.get()));
        central.send(cmTicketOpened, 40, 0, ip + QStringLiteral("|CEN1"));
    };
    if (centralFirst) {
        QVERIFY(linkUp(f, central));
        central1();
        QVERIFY(f.waitFor([&] { return c.SessionStart != 0; }, pc.get()));
        delete central.peer.data();
        QVERIFY(f.waitFor([&] { return !f.assembly->centralLink().Connected(); }));
        pc->send(cmLogin, 0, QStringLiteral("loc1"));
    } else {
        pc->send(cmLogin, 0, QStringLiteral("loc1"));
        QVERIFY(f.waitFor([&] { return c.SessionStart != 0; }, pc.get()));
        QVERIFY(linkUp(f, central));
        central1();
    }
    QVERIFY(f.waitFor([&] { return c.MinutesAllowed == 100; }, pc.get()));
    QCOMPARE(f.ticketState(QStringLiteral("LOC1")), QStringLiteral("60 in use"));

    if (centralFirst)
        f.clock.advance(70 * MsPerMinute); // the link is down already
    else
        QVERIFY(advanceKeepingLink(f, central, 70 * MsPerMinute));
    f.assembly->sessions().EndClientSession(0, false, 0);
    f.settle(pc.get(), 300);
    central.pump();
    QCOMPARE(f.ticketState(QStringLiteral("LOC1")), local);
    QCOMPARE(central.records().filter(QRegularExpression(QStringLiteral("^22 "))), sent);
    QCOMPARE(f.queued(), queuedAfter);
}

QTEST_GUILESS_MAIN(tst_CentralLink)
#include "tst_centrallink.moc"
