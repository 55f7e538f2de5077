// Settings: the machine's file, then the user's file, then the command line, each naming
// only what it changes; bad lines are reported and leave the value alone.
#include "ClientSettings.h"

#include <QtTest>

using namespace orbalin::client;

class TestClientSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layers_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // server port orders cafe bind dryrun
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<QString>("argError");

        QTest::newRow("defaults") << "" << "" << QStringList{} << "127.0.0.1 4999 0 Orbalin - 0" << QStringList{}
                                  << "";
        QTest::newRow("machine file")
            << "# counter PC\nserver = 192.168.1.10\nport=5000\n[client]\nremote_orders = yes\ncafe_name = Net Corner"
            << "" << QStringList{} << "192.168.1.10 5000 1 Net Corner - 0" << QStringList{} << "";
        QTest::newRow("user file overrides the machine's")
            << "server = 192.168.1.10\nport = 5000" << "port = 6000\nremote-orders = off" << QStringList{}
            << "192.168.1.10 6000 0 Orbalin - 0" << QStringList{} << "";
        QTest::newRow("command line overrides both")
            << "server = 192.168.1.10\nremote_orders = yes" << "port = 6000"
            << QStringList{"--server", "10.0.0.2", "--port=7000", "--no-remote-orders", "--bind", "127.0.0.31",
                           "--dry-run"}
            << "10.0.0.2 7000 0 Orbalin 127.0.0.31 1" << QStringList{} << "";
        QTest::newRow("bad lines reported, values kept")
            << "port = 70000\nremote_orders = perhaps\nnonsense\ncolour = blue\nport = 4998" << "bind = here"
            << QStringList{} << "127.0.0.1 4998 0 Orbalin - 0"
            << QStringList{"machine:1: port: a port from 1 to 65535 is needed",
                           "machine:2: remote_orders: yes or no is needed", "machine:3: \"key = value\" expected",
                           "machine:4: colour: unknown setting", "user:1: bind: an IP address is needed"}
            << "";
        QTest::newRow("bad option") << "" << "" << QStringList{"--port", "0"} << "127.0.0.1 4999 0 Orbalin - 0"
                                    << QStringList{} << "--port: a port from 1 to 65535 is needed";
        QTest::newRow("unknown option") << "" << "" << QStringList{"--colour", "blue"}
                                        << "127.0.0.1 4999 0 Orbalin - 0" << QStringList{}
                                        << "--colour: unknown setting";
        QTest::newRow("option without its value") << "" << "" << QStringList{"--server"}
                                                  << "127.0.0.1 4999 0 Orbalin - 0" << QStringList{}
                                                  << "--server needs a value";
    }
    void layers() {
        QFETCH(QString, machine);
        QFETCH(QString, user);
        QFETCH(QStringList, args);
        QFETCH(QString, expected);
        QFETCH(QStringList, problems);
        QFETCH(QString, argError);
        ClientSettings s;
        QStringList found;
        s.applyFile(machine, QStringLiteral("machine"), &found);
        s.applyFile(user, QStringLiteral("user"), &found);
        QString error;
        QCOMPARE(s.applyArguments(args, &error), argError.isEmpty());
        QCOMPARE(error, argError);
        QCOMPARE(found, problems);
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6")
                     .arg(s.server)
                     .arg(s.port)
                     .arg(int(s.remoteOrders))
                     .arg(s.cafeName, s.bindAddress.isEmpty() ? QStringLiteral("-") : s.bindAddress)
                     .arg(int(s.dryRun)),
                 expected);
    }
};

QTEST_GUILESS_MAIN(TestClientSettings)
#include "tst_clientsettings.moc"
