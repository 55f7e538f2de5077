// The PC simulator's member log-in: a scripted "member" line reaches a listening console as
// one cmMemberLogin whose text is the name and password joined by "|", as the real client
// sends it, so testers can play members without orbalin-client.
#include "WireRecord.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtTest>

using namespace orbalin;

class TestClientSim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void memberCommand_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("text");
        QTest::newRow("name and password") << "1 member anna s3cret" << "anna|s3cret";
        QTest::newRow("the password is the rest of the line") << "1 member anna two  words" << "anna|two  words";
        QTest::newRow("blanks before the name") << "1 member   anna  s3cret" << "anna|s3cret";
        QTest::newRow("the record's own text") << "1 member Anna Berg|pa|ss" << "Anna Berg|pa|ss";
        QTest::newRow("Windows-1252 letters") << QStringLiteral("1 member Zoë €uro") << QStringLiteral("Zoë|€uro");
    }
    void memberCommand() {
        QFETCH(QString, line);
        QFETCH(QString, text);
        QTcpServer console;
        QVERIFY(console.listen(QHostAddress::LocalHost, 0));
        QTemporaryFile script;
        QVERIFY(script.open());
        // The PC connects first and stays long enough for the record to leave.
        script.write("wait 300\n" + line.toUtf8() + "\nwait 300\n");
        script.close();

        QProcess sim;
        sim.setProcessChannelMode(QProcess::MergedChannels);
        sim.start(QDir(qEnvironmentVariable("ORBALIN_BIN")).filePath(QStringLiteral("clientsim")),
                  {QStringLiteral("--port"), QString::number(console.serverPort()), QStringLiteral("--first"),
                   QStringLiteral("127.0.0.1"), QStringLiteral("--script"), script.fileName()});
        QVERIFY(console.waitForNewConnection(5000));
        QTcpSocket* pc = console.nextPendingConnection();
        WireRecordReader reader;
        std::vector<WireRecord> got;
        QTRY_VERIFY_WITH_TIMEOUT((
            [&] {
                for (const WireRecord& m : reader.feed(pc->readAll()))
                    got.push_back(m);
                return !got.empty();
            }()), 5000);
        QVERIFY(sim.waitForFinished(5000));
        for (const WireRecord& m : reader.feed(pc->readAll()))
            got.push_back(m);
        QCOMPARE(int(got.size()), 1);
        QCOMPARE(int(got[0].Command), int(cmMemberLogin));
        QCOMPARE(got[0].text(), text);
        // Nothing the simulator prints repeats the password.
        QVERIFY(!sim.readAll().contains(text.section(QLatin1Char('|'), 1).toUtf8()));
    }
};

QTEST_GUILESS_MAIN(TestClientSim)
#include "tst_clientsim.moc"
