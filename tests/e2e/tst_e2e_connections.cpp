// The real console and simulated PCs over loopback: accepting, refusing, the keep-alive
// and the two kinds of disconnection, as the activity log records them.
#include "E2eConsole.h"

using namespace orbalin::test;

// Runs the console as a separate process with simulated PCs, and checks connection handling
// through the rows of the console's activity log, each read as "type|address|name".
class TestE2eConnections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void acceptRefuseKeepAliveDisconnect() {
        E2eConsole c;
        QVERIFY(c.start({QStringLiteral("127.0.0.31"), QStringLiteral("127.0.0.32"),
                         QStringLiteral("127.0.0.33")},
                        2));
        // Simulates three PCs from consecutive addresses starting at 127.0.0.31. Commands name a
        // PC by its 1-based index, so "2 pong off" targets 127.0.0.32.
        Sim pcs(c.port, QStringLiteral("127.0.0.31"), 3);
        QVERIFY(pcs.waitLine(QStringLiteral("all 3 accepted")));
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.31] recv cmAccepted")));

        // an address the console does not know
        Sim stranger(c.port, QStringLiteral("127.0.0.99"), 1);
        QVERIFY(stranger.waitLine(QStringLiteral("[127.0.0.99] disconnected")));
        // Once the stranger is dropped it must never be accepted; a short 300 ms wait is enough to
        // show that.
        QVERIFY(!stranger.waitLine(QStringLiteral("cmAccepted"), 300));

        // the keep-alive pings; a PC that stops answering is dropped as lost
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.31] recv cmPing")));
        pcs.send(QStringLiteral("2 pong off"));
        // This wait is longer because the PC is dropped only after pings go unanswered.
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.32] disconnected"), 15000));

        // a reboot request from an idle PC is an expected disconnection
        pcs.send(QStringLiteral("3 reboot"));
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.33] recv cmCommand scReboot")));
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.33] disconnected")));

        // The two disconnections are told apart in the log: type 11 for the lost PC and 12 for the
        // reboot.
        QVERIFY(WaitFor([&] {
            const QStringList rows = c.logRows();
            return rows.contains(QStringLiteral("11|127.0.0.32|WS2")) &&
                   rows.contains(QStringLiteral("12|127.0.0.33|WS3"));
        }));
        const QStringList rows = c.logRows();
        QCOMPARE(rows.first(), QStringLiteral("1|0.0.0.0|Server"));
        QVERIFY(rows.contains(QStringLiteral("10|127.0.0.31|WS1")));
        // Refusals are matched on type and address only, and all rows are printed on failure.
        bool refused = false;
        for (const QString& r : rows)
            refused |= r.startsWith(QStringLiteral("9|127.0.0.99|"));
        QVERIFY2(refused, qPrintable(rows.join(QLatin1Char(' '))));
        QVERIFY(!rows.contains(QStringLiteral("11|127.0.0.31|WS1")));
    }

    void hundredsOfPcsConnectingAtOnceAreAllAccepted() {
        QStringList roster;
        for (int k = 0; k < 300; ++k)
            roster << QHostAddress(QHostAddress(QStringLiteral("127.0.3.1")).toIPv4Address() + k).toString();
        E2eConsole c;
        QVERIFY(c.start(roster, 30));
        Sim pcs(c.port, QStringLiteral("127.0.3.1"), 300, {QStringLiteral("--quiet")});
        QVERIFY(pcs.waitLine(QStringLiteral("all 300 accepted"), 20000));
    }

    void garbageAndFloodsDoNotHurt() {
        E2eConsole c;
        QVERIFY(c.start({QStringLiteral("127.0.0.41")}, 30));
        {
            Sim pc(c.port, QStringLiteral("127.0.0.41"), 1);
            QVERIFY(pc.waitLine(QStringLiteral("recv cmAccepted")));
            pc.send(QStringLiteral("1 garbage 10000"));
            pc.send(QStringLiteral("1 partial 100"));
            pc.send(QStringLiteral("1 disconnect"));
            QVERIFY(pc.waitLine(QStringLiteral("disconnected")));
        }
        // many short connections from a known and an unknown address
        for (int i = 0; i < 20; ++i) {
            QTcpSocket s;
            // Odd i binds the known address and even i an unknown one; abort drops each connection
            // at once.
            s.bind(QHostAddress(i % 2 ? QStringLiteral("127.0.0.41") : QStringLiteral("127.0.0.98")), 0);
            s.connectToHost(QHostAddress::LocalHost, c.port);
            if (s.waitForConnected(1000))
                s.abort();
        }
        Sim again(c.port, QStringLiteral("127.0.0.41"), 1);
        QVERIFY(again.waitLine(QStringLiteral("recv cmAccepted")));
        // The console must still accept a PC and still be running after the floods.
        QCOMPARE(c.console.state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestE2eConnections)
#include "tst_e2e_connections.moc"
