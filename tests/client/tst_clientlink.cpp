// The PC's link over real loopback TCP: records however TCP splits or joins them, pings
// answered by the link itself, and reconnection with a growing pause after a refusal or a
// loss, from the local address it was told to use.
#include "ClientLink.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::client;

class TestClientLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pauses_data() {
        QTest::addColumn<int>("failures");
        QTest::addColumn<int>("pauseMs");
        QTest::newRow("first") << 0 << 1000;
        QTest::newRow("second") << 1 << 2000;
        QTest::newRow("fifth") << 4 << 16000;
        QTest::newRow("capped") << 5 << 30000;
        QTest::newRow("long after") << 1000 << 30000;
    }
    void pauses() {
        QFETCH(int, failures);
        QFETCH(int, pauseMs);
        QCOMPARE(ReconnectPauseMs(failures), pauseMs);
    }

    // The server side splits and joins records at odd places; the link hands every one
    // over whole and in order, answers the pings itself and connects from the bound address.
    void recordsAndPings() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        ClientLink link(QStringLiteral("127.0.0.1"), server.serverPort());
        link.setBindAddress(QHostAddress(QStringLiteral("127.0.0.23")));
        QSignalSpy up(&link, &ClientLink::connected);
        std::vector<WireRecord> got;
        connect(&link, &ClientLink::received, this, [&](const WireRecord& m) { got.push_back(m); });
        link.start();
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* peer = server.nextPendingConnection();
        QCOMPARE(peer->peerAddress().toString(), QStringLiteral("127.0.0.23"));
        QTRY_COMPARE(up.count(), 1);

        QByteArray stream;
        for (int i = 0; i < 5; ++i) {
            WireRecord m;
            m.Command = i == 2 ? quint8(cmPing) : quint8(cmStatus);
            m.Value1 = i;
            m.setText(QStringLiteral("Current Charge : £%1.00").arg(i));
            stream += m.pack();
        }
        // 1 byte, then a record and a half, then the rest.
        peer->write(stream.left(1));
        peer->flush();
        QTest::qWait(50);
        peer->write(stream.mid(1, 416));
        peer->flush();
        QTest::qWait(50);
        peer->write(stream.mid(417));
        QTRY_COMPARE(int(got.size()), 4);
        QCOMPARE(got[0].Value1, 0);
        QCOMPARE(got[3].Value1, 4);
        QCOMPARE(got[3].text(), QStringLiteral("Current Charge : £4.00"));
        QTRY_COMPARE(int(peer->bytesAvailable()), WireRecord::Size);
        QCOMPARE(int(WireRecord::unpack(peer->readAll()).Command), int(cmPingReply));
    }

    // Refused attempts wait longer each time; after a loss of a live connection the link
    // starts again from the first pause and is back once the server listens again.
    void reconnects() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        ClientLink link(QStringLiteral("127.0.0.1"), port);
        link.setPauses(50, 400);
        QSignalSpy up(&link, &ClientLink::connected);
        QSignalSpy down(&link, &ClientLink::disconnected);
        link.start();
        QTRY_COMPARE(link.pendingPauseMs(), 50);
        QTRY_COMPARE(link.pendingPauseMs(), 100);
        QTRY_COMPARE(link.pendingPauseMs(), 200);
        QTRY_COMPARE(link.pendingPauseMs(), 400);

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, port));
        QTRY_COMPARE_WITH_TIMEOUT(up.count(), 1, 5000);
        QVERIFY(server.waitForNewConnection(1000) || server.hasPendingConnections());
        QTcpSocket* peer = server.nextPendingConnection();
        QVERIFY(peer);
        peer->close();
        QTRY_COMPARE(down.count(), 1);
        QCOMPARE(link.pendingPauseMs(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(up.count(), 2, 5000);
    }
};

QTEST_GUILESS_MAIN(TestClientLink)
#include "tst_clientlink.moc"
