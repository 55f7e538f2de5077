/*
 * Tests ConnectionServer against fake PCs connecting over loopback TCP. Each test gets a fresh
 * temporary home, a roster of three entries with consecutive loopback addresses and a listening
 * server. The server's hooks are lambdas that append to this object's lists (logs, snapshot
 * indices) or read its flags (dayOpen, central), so a test steers the server by setting those
 * fields, or by replacing server with one built from a changed copy of hooks(). waitFor spins the
 * event loop and pumps a fake PC, because the server and the PCs share one thread. keepAliveStep
 * is called by hand so tick counts are exact.
 */
#include "ConnectionServer.h"
#include "OrbalinErrors.h"
#include "FakePc.h"
#include "TestSupport.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QDeadlineTimer>
#include <QtTest>
#include <algorithm>
#include <numeric>
#include <sys/socket.h>

using namespace orbalin;

namespace {

// Holds the writeLog arguments except the Currency, which the hook drops.
struct LogRow {
    int type;
    QString ip, id, staff;
    int v1;
    QString v3, v4;
};

using Pc = test::FakePc;

} // namespace

class TestConnections : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> home;
    // Rebuilt in init from the home's registry; the server holds it by reference, so cleanup
    // destroys the server first.
    std::unique_ptr<ClientRoster> roster;
    // Not reset in init, so time advanced by one test carries into the next; tests compare against
    // clock.now() rather than fixed times.
    test::ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0)))};
    test::RecordingSoundPlayer sound;
    std::vector<LogRow> logs;
    // These flags and counters are reset in init, because the hooks read and write them for every
    // server built in a test.
    bool dayOpen = true;
    bool central = false;
    int alarms = 0;
    std::unique_ptr<ConnectionServer> server;
    QList<int> storedSnapshots, removedSnapshots;

    // Returns a fresh hook set on each call; a test that changes one hook copies the set, edits it
    // and builds a new server. The lambdas capture this, so they read each flag when they are
    // called.
    ConnectionHooks hooks() {
        ConnectionHooks h;
        h.writeLog = [this](int t, const QString& ip, const QString& id, const QString& staff,
                            int v1, Currency, const QString& v3, const QString& v4) {
            logs.push_back({t, ip, id, staff, v1, v3, v4});
        };
        h.dayOpen = [this] { return dayOpen; };
        h.centralServerMode = [this] { return central; };
        h.staffName = [] { return QStringLiteral("Ann"); };
        h.startAlarm = [this] { ++alarms; };
        h.storeSnapshot = [this](int i) { storedSnapshots << i; };
        h.removeSnapshot = [this](int i) { removedSnapshots << i; };
        return h;
    }

    // Polls at most 500 times, 5 ms apart (about 2.5 s plus event handling), pumping the fake PC
    // so it reads what the server sent, and returns the final check for QVERIFY to test.
    bool waitFor(const std::function<bool()>& cond, Pc* pc = nullptr) {
        for (int i = 0; i < 500 && !cond(); ++i) {
            QTest::qWait(5);
            if (pc)
                pc->pump();
        }
        return cond();
    }

private Q_SLOTS:
    void init() {
        home = std::make_unique<test::TempHome>();
        roster = std::make_unique<ClientRoster>(home->registry());
        // k = 1 gives name PC1 and the address whose last part is 11, the one the tests connect
        // from for entry 0.
        for (int k = 1; k <= 3; ++k) {
            ClientEntry r = NewClient();
            r.Name = QStringLiteral("PC%1").arg(k);
            r.IPAddress = QStringLiteral("127.0.0.%1").arg(10 + k);
            roster->append(r);
        }
        logs.clear();
        sound.played.clear();
        dayOpen = true;
        central = false;
        alarms = 0;
        storedSnapshots.clear();
        removedSnapshots.clear();
        // Port 0 lets the system choose a free port, which tests read back with port().
        server = std::make_unique<ConnectionServer>(*roster, clock, sound, hooks());
        QString err;
        QVERIFY2(server->Listen(0, QHostAddress::Any, &err), qPrintable(err));
    }
    void cleanup() {
        server.reset();
        roster.reset();
        home.reset();
    }

    void dottedAddresses() {
        // An IPv4-mapped IPv6 address comes back in dotted form, and a plain IPv4 address is
        // unchanged.
        QCOMPARE(ConnectionServer::DottedAddress(QHostAddress(QStringLiteral("::ffff:10.0.0.5"))),
                 QStringLiteral("10.0.0.5"));
        QCOMPARE(ConnectionServer::DottedAddress(QHostAddress(QStringLiteral("10.0.0.5"))),
                 QStringLiteral("10.0.0.5"));
    }

    void knownPcIsAcceptedAndReset() {
        // Nonzero values set beforehand show that accepting the PC clears them.
        roster->client(0).CarriedMinutes = 9;
        roster->client(0).RemoteOrder = true;
        Pc pc(QStringLiteral("127.0.0.11"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        const ClientEntry& r = roster->client(0);
        QCOMPARE(r.ConnectedAt, clock.now());
        QVERIFY(r.Socket);
        // The same 30 that keepAliveClosesSilentPc counts down before a ping goes out.
        QCOMPARE(r.PingCountdown, 30);
        QCOMPARE(r.CarriedMinutes, 0);
        QVERIFY(!r.RemoteOrder);
        QCOMPARE(roster->image(0), int(iconAvailable));
        QCOMPARE(sound.played, QStringList{QStringLiteral("Client Connect")});
        QCOMPARE(logs.size(), size_t(1));
        // The single entry written on accept; the later tests expect this type again after a
        // reconnect.
        QCOMPARE(logs[0].type, 10);
        QCOMPARE(logs[0].ip, QStringLiteral("127.0.0.11"));
        QCOMPARE(logs[0].id, QStringLiteral("PC1"));
        QCOMPARE(logs[0].staff, QStringLiteral("Ann"));
        // A size of one shows cmAccepted was the only record sent.
        QCOMPARE(pc.received.size(), size_t(1)); // nothing but cmAccepted
    }

    void kioskPcIsShownAsKioskAvailable() {
        ConnectionHooks h = hooks();
        // The changed hook marks the entry as in kiosk mode when read; assigning the new server
        // destroys the one made in init.
        h.readKioskMode = [this](int i) { roster->client(i).KioskMode = true; };
        server = std::make_unique<ConnectionServer>(*roster, clock, sound, h);
        QString err;
        QVERIFY(server->Listen(0, QHostAddress::LocalHost, &err));
        // This address belongs to entry 1, hence image(1) below.
        Pc pc(QStringLiteral("127.0.0.12"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        QCOMPARE(roster->image(1), int(iconKioskAvailable));
    }

    void unknownPcIsRefusedAndLoggedWithAName() {
        QSignalSpy logged(server.get(), &ConnectionServer::refusedLogged);
        Pc pc(QStringLiteral("127.0.0.99"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return logged.count() == 1; }, &pc));
        // After logging the refusal, the server closes the socket.
        QVERIFY(waitFor([&] { return pc.socket.state() == QAbstractSocket::UnconnectedState; }, &pc));
        QCOMPARE(logs.size(), size_t(1));
        QCOMPARE(logs[0].type, 9);
        QCOMPARE(logs[0].ip, QStringLiteral("127.0.0.99"));
        QVERIFY(!logs[0].id.isEmpty()); // host name, or "N/A" when it has none
        for (int i = 0; i < roster->count(); ++i)
            QVERIFY(!roster->client(i).connected());
        QVERIFY(sound.played.isEmpty());
    }

    // An address that keeps connecting is logged at its first refusal, then at most once a
    // minute with the number refused since its previous entry. A peer that reset before the
    // console got to it is logged with the address it connected from.
    void refusalsAreLoggedOnceAMinute() {
        QSignalSpy logged(server.get(), &ConnectionServer::refusedLogged);
        // Collects v1 of each refusal entry for one address, in log order.
        auto entries = [&](const QString& ip) {
            std::vector<int> counts;
            for (const LogRow& r : logs)
                if (r.type == 9 && r.ip == ip)
                    counts.push_back(r.v1);
            return counts;
        };
        auto tryOnce = [&] {
            Pc pc(QStringLiteral("127.0.0.98"));
            pc.connectTo(server->port());
            QVERIFY(waitFor([&] { return pc.socket.state() == QAbstractSocket::UnconnectedState; }, &pc));
        };
        // Ten fast tries: the first is logged with 0, the other nine only counted. After the clock
        // moves by the spacing, the eleventh try writes an entry carrying those nine.
        for (int k = 0; k < 10; ++k)
            tryOnce();
        QVERIFY(waitFor([&] { return logged.count() >= 1; }));
        // Gives any extra entry time to appear before the count is compared.
        QTest::qWait(100);
        QCOMPARE(entries(QStringLiteral("127.0.0.98")), std::vector<int>{0});
        clock.advance(ConnectionServer::kRefusalLogSpacing);
        tryOnce();
        QVERIFY(waitFor([&] { return logged.count() >= 2; }));
        QCOMPARE(entries(QStringLiteral("127.0.0.98")), (std::vector<int>{0, 9}));

        // Connected and reset (no FIN, an RST) before the console's loop ran at all.
        QTcpSocket reset;
        // Binds a loopback source address no other try uses, so its entries can be told apart.
        QVERIFY(reset.bind(QHostAddress(QStringLiteral("127.0.0.97")), 0));
        reset.connectToHost(QHostAddress::LocalHost, server->port());
        QVERIFY(reset.waitForConnected(2000));
        // Linger on with a zero timeout makes abort() send a reset instead of a normal close.
        const linger hard{1, 0};
        QCOMPARE(::setsockopt(int(reset.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
        reset.abort();
        QVERIFY(waitFor([&] { return logged.count() >= 3; }));
        QCOMPARE(entries(QStringLiteral("127.0.0.97")), std::vector<int>{0});
        // No refusal entry is ever written with an empty address.
        QVERIFY(entries(QString()).empty());
    }

    // A PC over its share is dropped as a lost connection (logged, its session paused and
    // stored): one that asks for answers and does not read them, and one whose queue of
    // waiting steps is full.
    void aPcOverItsShareIsDroppedAsLost_data() {
        QTest::addColumn<bool>("notReading");
        QTest::newRow("answers it does not read") << true;
        QTest::newRow("waiting steps full") << false;
    }
    void aPcOverItsShareIsDroppedAsLost() {
        QFETCH(bool, notReading);
        Pc pc(QStringLiteral("127.0.0.11"));
        // A small receive window, and the PC takes in next to nothing: the unsent answers
        // pile up in the console.
        const int small = 4096;
        // The small receive buffer is set on the PC's socket before it connects.
        QCOMPARE(::setsockopt(int(pc.socket.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small,
                              sizeof small), 0);
        if (notReading)
            pc.socket.setReadBufferSize(1024);
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return roster->client(0).connected(); }));
        ClientEntry& r = roster->client(0);
        // A session started ten minutes earlier, so dropping the PC has a session to pause,
        // checked through PausedAt below.
        r.SessionStart = clock.now() - 10 * 60'000;
        if (notReading) {
            // Turned on first; dispatchTable shows order requests are not answered while remote
            // ordering is off.
            pc.send(cmRemoteOrderOn);
            QByteArray requests;
            WireRecord m;
            m.Command = cmOrderFormRequest;
            // 8000 requests, each one drawing an answer the PC will not read.
            for (int k = 0; k < 8000; ++k)
                requests += m.pack();
            pc.socket.write(requests);
            // The PC never takes in what the console sends.
            QDeadlineTimer deadline(20'000);
            // Bounded by the deadline; on each pass, while the entry still has a socket, its
            // unsent bytes must stay within kMaxUnsentBytes.
            while (r.connected() && !deadline.hasExpired()) {
                QTest::qWait(5);
                // Read again on each pass, because the entry's socket becomes null once it is
                // dropped.
                if (QTcpSocket* s = r.Socket)
                    QVERIFY(s->bytesToWrite() <= kMaxUnsentBytes);
            }
        } else {
            // One more than kMaxLaterPerPc queued steps; with a limit of 64, the 65th overflows
            // the queue.
            for (int k = 0; k <= ConnectionServer::kMaxLaterPerPc; ++k)
                server->Later(0, [](int) {});
        }
        QVERIFY(!r.connected());
        QVERIFY(r.ContactLost);
        QVERIFY(r.PausedAt != 0);
        QCOMPARE(logs.back().type, 11);
        QCOMPARE(storedSnapshots, QList<int>{0});
    }

    // Reboot requests that would each open a box coalesce: while one waits, more from the
    // same PC are not queued.
    void rebootRequestsCoalesce() {
        int boxes = 0;
        ConnectionHooks h = hooks();
        // Each box runs a nested event loop for 200 ms, during which more requests can be read.
        h.rebootRequest = [&](int) {
            ++boxes;
            QEventLoop box; // a message box open for a while
            QTimer::singleShot(200, &box, &QEventLoop::quit);
            box.exec();
        };
        server = std::make_unique<ConnectionServer>(*roster, clock, sound, h);
        QString err;
        QVERIFY(server->Listen(0, QHostAddress::LocalHost, &err));
        Pc pc(QStringLiteral("127.0.0.11"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        for (int k = 0; k < 50; ++k)
            pc.send(cmRebootRequest);
        // At 200 ms a box, a second of queued boxes would give about five; the bound of two shows
        // the rest were not queued.
        QTest::qWait(1000);
        // The first, and at most one that waited while its box was open.
        QVERIFY2(boxes >= 1 && boxes <= 2, qPrintable(QString::number(boxes)));
        QVERIFY(roster->client(0).connected());
    }

    void refusedWhileDayChangeRunsWithoutLog() {
        dayOpen = false;
        Pc pc(QStringLiteral("127.0.0.11"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.socket.state() == QAbstractSocket::UnconnectedState; }, &pc));
        // Gives a late log entry time to show up before logs is checked.
        QTest::qWait(50);
        QVERIFY(logs.empty());
        QVERIFY(!roster->client(0).connected());
        // The refused socket is not the entry's connection: nothing is left expected there.
        QVERIFY(!roster->client(0).ExpectDisconnect);
    }

    void secondConnectionReplacesFirst() {
        Pc a(QStringLiteral("127.0.0.11"));
        a.connectTo(server->port());
        QVERIFY(waitFor([&] { return a.got(cmAccepted); }, &a));
        // Same address as a, so both connections map to entry 0.
        Pc b(QStringLiteral("127.0.0.11"));
        b.connectTo(server->port());
        QVERIFY(waitFor([&] { return b.got(cmAccepted); }, &b));
        QVERIFY(waitFor([&] { return a.socket.state() == QAbstractSocket::UnconnectedState; }, &a));
        QTest::qWait(50);
        QVERIFY(roster->client(0).connected()); // the old socket's close does not disconnect it
        // The replacement writes the accept entry again, and a's close adds nothing after it.
        QCOMPARE(logs.back().type, 10);
    }

    void keepAliveClosesSilentPc() {
        Pc pc(QStringLiteral("127.0.0.11"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        roster->client(0).SessionStart = clock.now();
        for (int i = 0; i < 29; ++i)
            server->keepAliveStep();
        pc.pump();
        QVERIFY(!pc.got(cmPing));
        server->keepAliveStep();
        QVERIFY(waitFor([&] { return pc.got(cmPing); }, &pc));
        QCOMPARE(roster->client(0).ReplyCountdown, 29); // the ping's own tick counts
        // The clock moves so PausedAt can be compared with the new now. Then 28 steps leave the PC
        // connected, and the 29th takes the reply countdown of 29 to the end.
        clock.advance(30'000);
        for (int i = 0; i < 28; ++i)
            server->keepAliveStep();
        QVERIFY(roster->client(0).connected());
        server->keepAliveStep();
        QCOMPARE(roster->image(0), int(iconContactLost));
        QVERIFY(alarms >= 1);
        QVERIFY(waitFor([&] { return !roster->client(0).connected(); }, &pc));
        QCOMPARE(logs.back().type, 11);
        QVERIFY(roster->client(0).ContactLost);
        // The pause is stamped with the clock's time when contact was lost.
        QCOMPARE(roster->client(0).PausedAt, clock.now());
        QCOMPARE(storedSnapshots, QList<int>{0});
    }

    void pingReplyRestartsTheCountdown() {
        Pc pc(QStringLiteral("127.0.0.11"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        for (int i = 0; i < 30; ++i)
            server->keepAliveStep();
        QVERIFY(waitFor([&] { return pc.got(cmPing); }, &pc));
        pc.send(cmPingReply);
        QVERIFY(waitFor([&] { return roster->client(0).ReplyCountdown == 0; }, &pc));
        // The reply sets the ping countdown back to its starting 30.
        QCOMPARE(roster->client(0).PingCountdown, 30);
    }

    void expectedAndUnexpectedDisconnects_data() {
        QTest::addColumn<bool>("expect");
        QTest::addColumn<bool>("centralMode");
        QTest::addColumn<int>("logType");
        QTest::addColumn<int>("icon");
        QTest::newRow("unexpected") << false << false << 11 << int(iconContactLost);
        QTest::newRow("expected after close request") << true << false << 12 << int(iconNotConnected);
        // In central-server mode, an unexpected close is treated like an expected one.
        QTest::newRow("any in central-server mode") << false << true << 12 << int(iconNotConnected);
    }
    void expectedAndUnexpectedDisconnects() {
        QFETCH(bool, expect);
        QFETCH(bool, centralMode);
        QFETCH(int, logType);
        QFETCH(int, icon);
        central = centralMode;
        Pc pc(QStringLiteral("127.0.0.13"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        roster->client(2).ExpectDisconnect = expect;
        // Set so the test can show that any disconnect clears kiosk mode.
        roster->client(2).KioskMode = true;
        // The PC closes from its side.
        pc.socket.disconnectFromHost();
        QVERIFY(waitFor([&] { return !roster->client(2).connected(); }));
        QCOMPARE(logs.back().type, logType);
        QCOMPARE(roster->image(2), icon);
        QCOMPARE(roster->client(2).ContactLost, logType == 11);
        QVERIFY(!roster->client(2).KioskMode);
        QVERIFY(!roster->client(2).Socket);
        QCOMPARE(sound.played.contains(QStringLiteral("Invalid Disconnect")), logType == 12);
        // A snapshot is removed only on the expected path; on the lost path it is stored instead.
        QCOMPARE(removedSnapshots.size(), logType == 12 ? 1 : 0);
    }

    // Bytes that come after the read budget of a pass is used up wait in their socket; while
    // they wait, newer bytes of the same PC are not read before them, and the PCs' turns come
    // in the order their bytes came.
    void waitingBytesKeepEachPcsOrder() {
        QStringList seen;
        ConnectionHooks h = hooks();
        h.login = [&](int i, const QString& text) { seen << QStringLiteral("%1:%2").arg(i).arg(text); };
        server = std::make_unique<ConnectionServer>(*roster, clock, sound, h);
        QString err;
        QVERIFY(server->Listen(0, QHostAddress::LocalHost, &err));
        Pc a(QStringLiteral("127.0.0.11")), b(QStringLiteral("127.0.0.12"));
        a.connectTo(server->port());
        b.connectTo(server->port());
        QVERIFY(waitFor([&] { return a.got(cmAccepted); }, &a));
        QVERIFY(waitFor([&] { return b.got(cmAccepted); }, &b));
        // No budget, and the continuation held back.
        server->SetReadPacing(std::chrono::milliseconds(0), std::chrono::hours(1));
        a.send(cmLogin, 0, QStringLiteral("a1"));
        // a's socket is counted as waiting before b sends, which fixes the order a then b.
        QVERIFY(waitFor([&] { return server->WaitingReads() == 1; }));
        b.send(cmLogin, 0, QStringLiteral("b1"));
        QVERIFY(waitFor([&] { return server->WaitingReads() == 2; }));
        // a2 arrives on a socket that already waits, so the count of waiting sockets stays at 2.
        a.send(cmLogin, 0, QStringLiteral("a2"));
        QTest::qWait(100);
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(',')));
        QCOMPARE(server->WaitingReads(), 2);

        // With both limits at zero, reading resumes: a's two records come out in order, then b's.
        server->SetReadPacing(std::chrono::milliseconds(0), std::chrono::milliseconds(0));
        QVERIFY(waitFor([&] { return seen.size() == 3; }));
        QCOMPARE(seen, (QStringList{"0:a1", "0:a2", "1:b1"}));
        QCOMPARE(server->WaitingReads(), 0);
    }

    // One PC's burst is read a share per pass: the rest waits in its socket, in order, while
    // another PC's request is answered. Its banner clicks are summed: one entry with the
    // first record's clicks, the rest in the entry a minute later.
    void aBurstIsReadAShareAPass() {
        ConnectionHooks h = hooks();
        int handled = 0; // banner-click records handled, from the trace each one leaves
        h.debug = [&](const QString& t) {
            if (t.endsWith(QLatin1String(" banner clicks")))
                ++handled;
        };
        server = std::make_unique<ConnectionServer>(*roster, clock, sound, h);
        QString err;
        QVERIFY(server->Listen(0, QHostAddress::LocalHost, &err));
        Pc a(QStringLiteral("127.0.0.11")), b(QStringLiteral("127.0.0.12"));
        a.connectTo(server->port());
        b.connectTo(server->port());
        QVERIFY(waitFor([&] { return a.got(cmAccepted); }, &a));
        QVERIFY(waitFor([&] { return b.got(cmAccepted); }, &b));
        // Turned on so b's order request is answered while a's burst waits.
        b.send(cmRemoteOrderOn);
        QVERIFY(waitFor([&] { return roster->client(1).RemoteOrder; }));
        auto entries = [&] {
            std::vector<int> out;
            for (const LogRow& r : logs)
                if (r.type == 15)
                    out.push_back(r.v1);
            return out;
        };

        // Every read handler may run, but the continuation is held back.
        server->SetReadPacing(std::chrono::hours(1), std::chrono::hours(1));
        constexpr int kBurst = 400;
        QByteArray burst;
        // 400 records, each carrying one click.
        for (int k = 1; k <= kBurst; ++k) {
            WireRecord m;
            m.Command = cmBannerClicks;
            m.Value1 = 1;
            m.setText(QStringLiteral("banner"));
            burst += m.pack();
        }
        a.socket.write(burst);
        a.socket.flush();
        QVERIFY(waitFor([&] { return handled > 0; }, &a));
        b.send(cmOrderFormRequest);
        QVERIFY(waitFor([&] { return b.got(cmOrderFormAllowed); }, &b));
        QTest::qWait(100);
        // Exactly one pass's share of a's burst was handled, yet b's request was answered, and a's
        // socket still waits.
        QCOMPARE(handled, ConnectionServer::kRecordsPerPass);
        QCOMPARE(server->WaitingReads(), 1);

        server->SetReadPacing(ReadPacer::kDefaultBudget, std::chrono::milliseconds(0));
        QVERIFY(waitFor([&] { return handled == kBurst; }, &a));
        // The first record's click gets an entry of 1; the next 399 are summed and wait.
        QCOMPARE(entries(), std::vector<int>{1});
        clock.advance(61'000);
        // A minute later, one more record writes the summed entry: 399 + 1 = 400.
        a.send(cmBannerClicks, 1, QStringLiteral("banner"));
        QVERIFY(waitFor([&] { return entries().size() == 2; }, &a));
        QCOMPARE(entries(), (std::vector<int>{1, kBurst}));
        QCOMPARE(server->WaitingReads(), 0);
    }

    // A connection taken down while its bytes wait (by the PC, or by the console) has those
    // bytes handled first: an end with its minutes is never lost to the drop.
    void dropWhileBytesWaitHandlesThemFirst_data() {
        QTest::addColumn<bool>("pcCloses");
        QTest::newRow("the PC closes") << true;
        QTest::newRow("the console drops it") << false;
    }
    void dropWhileBytesWaitHandlesThemFirst() {
        QFETCH(bool, pcCloses);
        QStringList seen;
        ConnectionHooks h = hooks();
        h.clientEnd = [&](int i, int minutes, bool withMinutes, SpanMs) {
            seen << QStringLiteral("end %1 %2 %3").arg(i).arg(minutes).arg(withMinutes);
        };
        // The original writeLog is captured by value and called from the wrapper, so both seen and
        // logs record each entry.
        const auto writeLog = h.writeLog;
        h.writeLog = [&, writeLog](int t, const QString& ip, const QString& id, const QString& st,
                                   int v1, Currency c, const QString& v3, const QString& v4) {
            seen << QStringLiteral("log %1").arg(t);
            writeLog(t, ip, id, st, v1, c, v3, v4);
        };
        server = std::make_unique<ConnectionServer>(*roster, clock, sound, h);
        QString err;
        QVERIFY(server->Listen(0, QHostAddress::LocalHost, &err));
        Pc pc(QStringLiteral("127.0.0.11"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        // Zero budget: the end record stays in the socket until the drop.
        server->SetReadPacing(std::chrono::milliseconds(0), std::chrono::hours(1));
        pc.send(cmClientEndMinutes, 42);
        QVERIFY(waitFor([&] { return server->WaitingReads() == 1; }));
        // So far only the accept entry.
        QCOMPARE(seen, QStringList{"log 10"});
        if (pcCloses)
            pc.socket.disconnectFromHost();
        else
            server->DisconnectClient(0);
        QVERIFY(waitFor([&] { return !roster->client(0).connected(); }));
        // The waiting end record with its 42 minutes is handled before the lost-connection entry.
        QCOMPARE(seen, (QStringList{"log 10", "end 0 42 1", "log 11"}));
        QCOMPARE(server->WaitingReads(), 0);
    }

    void dispatchTable() {
        Pc pc(QStringLiteral("127.0.0.11"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        roster->client(0).ShortCode = QStringLiteral("STD");
        roster->client(0).ProfileName = QStringLiteral("Standard");
        // order form refused silently while remote ordering is off
        pc.send(cmOrderFormRequest);
        QTest::qWait(30);
        pc.send(cmRemoteOrderOn);
        pc.send(cmOrderFormRequest);
        QVERIFY(waitFor([&] { return pc.got(cmOrderFormAllowed); }, &pc));
        int allowed = 0;
        // Counts every record received, to show the first request, sent while remote ordering was
        // off, got no answer.
        for (auto& m : pc.received)
            allowed += m.Command == cmOrderFormAllowed;
        QCOMPARE(allowed, 1);
        // banner clicks: type 15 with the first 50 characters of the text
        const QString banner = QString(60, QLatin1Char('b'));
        const size_t before = logs.size();
        pc.send(cmBannerClicks, 4, banner);
        QVERIFY(waitFor([&] { return logs.size() == before + 1; }));
        QCOMPARE(logs.back().type, 15);
        QCOMPARE(logs.back().staff, banner.left(50));
        QCOMPARE(logs.back().v1, 4);
        QCOMPARE(logs.back().v3, QStringLiteral("STD"));
        QCOMPARE(logs.back().v4, QStringLiteral("Standard"));
        // codes a PC must not send, and server-to-server codes outside central mode
        for (quint8 cmd : {quint8(0), quint8(4), quint8(9), quint8(cmStaffLogin), quint8(99)})
            pc.send(cmd, 0, QStringLiteral("Bob"));
        pc.socket.write(QByteArray(10'000, '\x07')); // garbage, then a partial record
        pc.socket.write(QByteArray(100, '\x02'));
        QTest::qWait(100);
        QCOMPARE(logs.size(), before + 1);
        // The staff-login record was ignored outside central mode, so UnlockedBy keeps its value.
        QCOMPARE(roster->client(0).UnlockedBy.str(), QStringLiteral("Unknown"));
    }

    // A record whose handling throws (the store refused the entry) costs only itself: the
    // records after it in the same read are handled, and one "Error" report follows once
    // the read handler has returned.
    void aFailingRecordCostsOnlyItself() {
        ConnectionHooks h = hooks();
        QStringList reported;
        // Throws for the text bad, as a store that refuses an entry would.
        h.writeLog = [this](int t, const QString& ip, const QString& id, const QString& staff,
                            int v1, Currency, const QString& v3, const QString& v4) {
            if (staff == QLatin1String("bad"))
                throw EOrbalinError(QStringLiteral("disk full"));
            logs.push_back({t, ip, id, staff, v1, v3, v4});
        };
        size_t before = 0;
        // What was logged by the time the error is reported: the whole read.
        h.reportError = [&](const QString& text) {
            // Records how many entries were logged since before when the report arrives.
            reported << QStringLiteral("%1 after %2").arg(text).arg(logs.size() - before);
        };
        server = std::make_unique<ConnectionServer>(*roster, clock, sound, h);
        QString err;
        QVERIFY2(server->Listen(0, QHostAddress::Any, &err), qPrintable(err));
        Pc pc(QStringLiteral("127.0.0.11"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        before = logs.size();
        QByteArray bytes;
        // Two of the three records throw; the one between them must still be logged, and a single
        // report must follow.
        for (const char* banner : {"bad", "good", "bad"}) {
            WireRecord m;
            m.Command = cmBannerClicks;
            m.Value1 = 1;
            m.setText(QString::fromLatin1(banner));
            bytes += m.pack();
        }
        pc.socket.write(bytes);
        pc.socket.flush();
        QVERIFY(waitFor([&] { return !reported.isEmpty(); }));
        QTest::qWait(30);
        QCOMPARE(logs.size(), before + 1);
        QCOMPARE(logs.back().staff, QStringLiteral("good"));
        QCOMPARE(reported, QStringList{QStringLiteral("disk full after 1")});
        QVERIFY(roster->client(0).connected());
    }

    void staffLoginOnCentralServer() {
        // Central mode makes the server act on cmStaffLogin from a PC.
        central = true;
        Pc pc(QStringLiteral("127.0.0.12"));
        pc.connectTo(server->port());
        QVERIFY(waitFor([&] { return pc.got(cmAccepted); }, &pc));
        pc.send(cmStaffLogin, 0, QStringLiteral("Bob"));
        QVERIFY(waitFor([&] { return roster->client(1).UnlockedBy.str() == QStringLiteral("Bob"); }));
        QCOMPARE(roster->client(1).RefreshCountdown, 1);
    }
};

// No widgets are shown, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
