// Opening the listening socket at start-up, over the whole console without windows.
#include "ConsoleAssembly.h"
#include "TestSupport.h"

#include <QSqlQuery>
#include <QTcpServer>
#include <QtTest>

using namespace orbalin;

namespace {

// Builds a whole console over a temporary home, with the listening port written to the registry.
// Startup is left to each test, and the destructor calls Shutdown so the listener is closed when
// the test ends.
struct Console {
    test::TempHome home;
    test::ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 15, 30)))};
    test::ScriptedPrompter prompter;
    test::RecordingSoundPlayer sound;
    std::unique_ptr<ConsoleAssembly> assembly;

    // The port goes into the registry before the assembly is built, so Startup reads it from
    // there.
    explicit Console(int port) {
        home.registry().writeInteger(RegRoot::LocalMachine, kOrbalinKey,
                                     QStringLiteral("TCP/IP Port"), port);
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        assembly = std::make_unique<ConsoleAssembly>(home.db(), home.registry(), clock, prompter,
                                                      sound, o);
    }
    ~Console() { assembly->Shutdown(); }

    // Returns the type of every entry in the current log table, ordered by ID and so in the order
    // they were written.
    QList<int> logTypes() {
        QList<int> out;
        QSqlQuery q =
            assembly->databases().Query(QStringLiteral("SELECT Type FROM \"%1\" ORDER BY ID")
                                            .arg(assembly->databases().tblLogFile.tableName()));
        while (q.next())
            out << q.value(0).toInt();
        return out;
    }
};

} // namespace

class TestListening : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freePortListensSilently() {
        // Port 0 lets the system pick a free port; the probe is closed at once so the console can
        // take that same port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        Console c(port);
        c.assembly->Startup();
        QVERIFY(c.assembly->connections().isListening());
        QCOMPARE(c.assembly->connections().port(), port);
        QVERIFY(c.prompter.shown.empty());
    }

    // A port that cannot be opened is told at start-up; the console then runs on without
    // listening: the server-started entry is written and the one-second tick runs.
    void portInUseIsToldAndStartupGoesOn() {
        // This server keeps the port open for the whole test, so the console's attempt to listen
        // on it fails.
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        Console c(other.serverPort());
        c.assembly->Startup();
        QVERIFY(!c.assembly->connections().isListening());
        QCOMPARE(c.prompter.shown.size(), size_t(1));
        QCOMPARE(c.prompter.last()->caption, QStringLiteral("Error"));
        QVERIFY2(c.prompter.last()->text.startsWith(
                     QStringLiteral("Cannot listen for client PCs on TCP/IP port %1: ")
                         .arg(other.serverPort())),
                 qPrintable(c.prompter.last()->text));
        // A single entry of type 1, the server-started entry, shows that Startup went on after the
        // failure.
        QCOMPARE(c.logTypes(), QList<int>{1});
        QVERIFY(c.assembly->console().secondTimer().isActive());
        QVERIFY(c.assembly->console().DayOpen());
    }

    void environmentOverrides_data() {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<QByteArray>("keepAlive");
        QTest::addColumn<QString>("listen");
        QTest::addColumn<int>("seconds");
        QTest::newRow("unset: all interfaces, 30 s")
            << QByteArray() << QByteArray() << QHostAddress(QHostAddress::Any).toString() << 30;
        QTest::newRow("own loopback address, 3 s")
            << QByteArray("127.0.0.52") << QByteArray("3") << QStringLiteral("127.0.0.52") << 3;
        // Text that is not a number leaves the keep-alive at its 30-second default.
        QTest::newRow("keep-alive not a number")
            << QByteArray() << QByteArray("ten") << QHostAddress(QHostAddress::Any).toString()
            << 30;
        // Zero is not taken either, so the default of 30 seconds stays.
        QTest::newRow("keep-alive 0")
            << QByteArray() << QByteArray("0") << QHostAddress(QHostAddress::Any).toString() << 30;
    }
    void environmentOverrides() {
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, keepAlive);
        // A null value unsets the variable, so the "unset" row tests the defaults and not a value
        // left over from an earlier row.
        auto set = [](const char* name, const QByteArray& value) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        };
        set("ORBALIN_LISTEN_ADDRESS", address);
        set("ORBALIN_KEEPALIVE_SECONDS", keepAlive);
        const ConsoleAssembly::Options o = ConsoleAssembly::FromEnvironment(QStringLiteral("/x"));
        // Both variables are cleared right after they are read, so no later row or test sees them.
        qunsetenv("ORBALIN_LISTEN_ADDRESS");
        qunsetenv("ORBALIN_KEEPALIVE_SECONDS");
        QTEST(o.listenAddress.toString(), "listen");
        QTEST(o.keepAliveSeconds, "seconds");
    }
};

QTEST_GUILESS_MAIN(TestListening)
#include "tst_listening.moc"
