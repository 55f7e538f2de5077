// Settings: the machine's file, then the user's file, then the command line, each naming
// only what it changes; bad lines are reported and leave the value alone; the kiosk user's
// own file may not weaken the lock nor redirect the PC.
#include "ClientSettings.h"

#include <QtTest>

using namespace orbalin::client;

// Each row layers one ClientSettings in a fixed order (machine text, user text read as
// FileKind::User, then arguments) and checks the resulting values, the problems the files raised
// and the argument error together.
class TestClientSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void layers_data() {
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("expected"); // server port orders cafe bind dryrun windowed grace
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<QString>("argError");

        QTest::newRow("defaults") << "" << "" << QStringList{} << "127.0.0.1 4999 0 Orbalin - 0 0 60" << QStringList{}
                                  << "";
        // A "#" comment and a "[client]" header pass without a problem, and the machine file may
        // set remote_orders.
        QTest::newRow("machine file")
            << "# counter PC\nserver = 192.168.1.10\nport=5000\n[client]\nremote_orders = yes\ncafe_name = Net Corner"
            << "" << QStringList{} << "192.168.1.10 5000 1 Net Corner - 0 0 60" << QStringList{} << "";
        // The user's "remote-orders" is taken as the same key as remote_orders, so its "off"
        // replaces the machine's "yes"; cafe_name is also open to the user.
        QTest::newRow("user file sets what cannot weaken the lock")
            << "server = 192.168.1.10\nport = 5000\nremote_orders = yes" << "remote-orders = off\ncafe_name = Corner"
            << QStringList{} << "192.168.1.10 5000 0 Corner - 0 0 60" << QStringList{} << "";
        // Shared tail of every refusal, appended to "user:<line>: <key>" for each refused key.
        const QString refused = QStringLiteral(": refused, only /etc/orbalin/client.conf or the command line may set it");
        // Each refused key is reported under its own spelling ("Server", "dry-run") and changes
        // nothing: the port stays at the default 4999 and grace stays at the machine's 30.
        QTest::newRow("user file refused the lock's and the link's keys")
            << "server = 192.168.1.10\ngrace_seconds = 30"
            << "windowed = yes\nServer = 10.9.9.9\nport = 6000\ndry-run = yes\nbind = 127.0.0.9\nbrowser = sh\n"
               "user_scope = no\ngrace_seconds = 86400\nkiosk_user = root"
            << QStringList{} << "192.168.1.10 4999 0 Orbalin - 0 0 30"
            << QStringList{"user:1: windowed" + refused, "user:2: Server" + refused, "user:3: port" + refused,
                           "user:4: dry-run" + refused, "user:5: bind" + refused, "user:6: browser" + refused,
                           "user:7: user_scope" + refused, "user:8: grace_seconds" + refused,
                           "user:9: kiosk_user" + refused}
            << "";
        // The value may follow its option as the next argument, as "--grace-seconds 5" does.
        QTest::newRow("command line may weaken it")
            << "" << "" << QStringList{"--windowed", "--grace-seconds", "5"} << "127.0.0.1 4999 0 Orbalin - 0 1 5"
            << QStringList{} << "";
        // "--port=7000" and the separate-value form both work, and --no-remote-orders overrides
        // the "yes" from both files.
        QTest::newRow("command line overrides both")
            << "server = 192.168.1.10\nremote_orders = yes" << "remote_orders = yes"
            << QStringList{"--server", "10.0.0.2", "--port=7000", "--no-remote-orders", "--bind", "127.0.0.31",
                           "--dry-run"}
            << "10.0.0.2 7000 0 Orbalin 127.0.0.31 1 0 60" << QStringList{} << "";
        QTest::newRow("bad lines reported, values kept")
            << "port = 70000\nremote_orders = perhaps\nnonsense\ncolour = blue\nport = 4998\ngrace_seconds = 0"
            << "remote_orders = maybe"
            << QStringList{} << "127.0.0.1 4998 0 Orbalin - 0 0 60"
            << QStringList{"machine:1: port: a port from 1 to 65535 is needed",
                           "machine:2: remote_orders: yes or no is needed", "machine:3: \"key = value\" expected",
                           "machine:4: colour: unknown setting",
                           "machine:6: grace_seconds: seconds from 1 to 86400 are needed",
                           "user:1: remote_orders: yes or no is needed"}
            << "";
        // An argument failure goes only to the error string, never into the files' problem list,
        // and leaves the value unchanged.
        QTest::newRow("bad option") << "" << "" << QStringList{"--port", "0"} << "127.0.0.1 4999 0 Orbalin - 0 0 60"
                                    << QStringList{} << "--port: a port from 1 to 65535 is needed";
        QTest::newRow("unknown option") << "" << "" << QStringList{"--colour", "blue"}
                                        << "127.0.0.1 4999 0 Orbalin - 0 0 60" << QStringList{}
                                        << "--colour: unknown setting";
        // "--server" as the last argument has nothing to take as its value.
        QTest::newRow("option without its value") << "" << "" << QStringList{"--server"}
                                                  << "127.0.0.1 4999 0 Orbalin - 0 0 60" << QStringList{}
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
        // One problem list collects both files in order, the machine's first, each line prefixed
        // by the label passed here.
        s.applyFile(machine, QStringLiteral("machine"), &found);
        s.applyFile(user, QStringLiteral("user"), &found, ClientSettings::FileKind::User);
        QString error;
        // applyArguments must return true exactly when the row expects no error message.
        QCOMPARE(s.applyArguments(args, &error), argError.isEmpty());
        QCOMPARE(error, argError);
        QCOMPARE(found, problems);
        // The name and bind address fill %4 and %5 in a single arg call, so text already
        // substituted is not scanned again for placeholders; the flags are cast to int to print 0
        // or 1.
        QCOMPARE(QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8")
                     .arg(s.server)
                     .arg(s.port)
                     .arg(int(s.remoteOrders))
                     .arg(s.cafeName, s.bindAddress.isEmpty() ? QStringLiteral("-") : s.bindAddress)
                     .arg(int(s.dryRun))
                     .arg(int(s.windowed))
                     .arg(s.graceSeconds),
                 expected);
    }
};

// No widgets are needed, so a GUI-less application runs the tests.
QTEST_GUILESS_MAIN(TestClientSettings)
#include "tst_clientsettings.moc"
