// The console's command line: the Administrator's password reset asked on the terminal
// (here: standard input), and the options that need no display.
#include "OrbalinDb.h"
#include "SecretHash.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace orbalin;

namespace {
QString programPath() {
    return QDir(qEnvironmentVariable("ORBALIN_BIN")).filePath(QStringLiteral("orbalin"));
}

// Runs the program in installation folder `home` with `input` on standard input.
int run(const QString& home, const QStringList& args, const QByteArray& input, QString* err) {
    // Gives -1 when the program does not start within 10 s and -2 when it has not ended within 20
    // s. In both cases `err` is left untouched, so only a normal end fills it.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // ORBALIN_HOME points the program at the temporary installation folder, so a test never reads
    // or writes a real installation.
    env.insert(QStringLiteral("ORBALIN_HOME"), home);
    p.setProcessEnvironment(env);
    p.start(programPath(), args);
    if (!p.waitForStarted(10000))
        return -1;
    p.write(input);
    // Closing standard input sends end of file. Without it, a program waiting for the confirmation
    // line would block until the 20 s timeout. With empty input ("nothing typed"), the program
    // meets end of file at the first line.
    p.closeWriteChannel();
    if (!p.waitForFinished(20000))
        return -2;
    *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitCode();
}

// The stored setting `name`, or "-" when there is none.
QString storedSetting(const QString& home, const QString& name) {
    // A connection of its own is used, and it is removed only after the block has closed, so no
    // QSqlDatabase handle is alive when removeDatabase runs; otherwise Qt reports the connection
    // as still in use.
    const QString connection = QStringLiteral("setting");
    // Stays "-" when the query fails (for example, no registry table) or finds no row, so "not
    // stored" and "unreadable" look the same.
    QString value = QStringLiteral("-");
    {
        QSqlDatabase db = OpenOrbalinDatabase(home + QStringLiteral("/data/orbalin.db"), connection);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT value FROM registry WHERE name = ?"));
        q.addBindValue(name);
        if (q.exec() && q.next())
            value = q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return value;
}

// Returns an empty string when there is no Administrator row or the query fails.
QString storedHash(const QString& home) {
    const QString name = QStringLiteral("check");
    QString hash;
    {
        QSqlDatabase db = OpenOrbalinDatabase(home + QStringLiteral("/data/orbalin.db"), name);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT Password FROM staff WHERE Name = 'Administrator'")) &&
            q.next())
            hash = q.value(0).toString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return hash;
}
} // namespace

class tst_CommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resetAdminPassword_data() {
        QTest::addColumn<QByteArray>("typed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        // Only two identical lines give exit code 0. Any other input must leave the old password
        // in place.
        QTest::newRow("typed twice") << QByteArray("Fresh1\nFresh1\n") << 0
                                     << "The password of Administrator was changed.";
        QTest::newRow("typing slip") << QByteArray("Fresh1\nFresh2\n") << 1
                                     << "Password and Confirmation do not match.";
        QTest::newRow("nothing typed") << QByteArray() << 1 << "No password was given";
    }
    void resetAdminPassword() {
        QFETCH(QByteArray, typed);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir home;
        // The data folder and file are made beforehand, because a reset without a data file fails
        // (see resetNeedsTheDataFolder).
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("data")));
        const QString name = QStringLiteral("seed");
        {
            QSqlDatabase db = OpenOrbalinDatabase(home.path() + QStringLiteral("/data/orbalin.db"), name);
            // A minimal staff table is enough here. Its only row holds the hash of "forgotten",
            // the value later checked as unchanged on failure.
            ExecSql(db, QStringLiteral("CREATE TABLE staff (Name TEXT PRIMARY KEY, Password TEXT)"));
            ExecSql(db, QStringLiteral("INSERT INTO staff VALUES ('Administrator', ?)"),
                    {HashSecret(QStringLiteral("forgotten"))});
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        QString err;
        QCOMPARE(run(home.path(), {QStringLiteral("--reset-admin-password")}, typed, &err), exitCode);
        QVERIFY2(err.contains(says), qPrintable(err));
        const QString hash = storedHash(home.path());
        // Traced for "typed twice": exit 0, so the stored hash must verify "Fresh1" and no longer
        // verify "forgotten". For both failure rows, the reverse holds.
        QCOMPARE(VerifySecret(QStringLiteral("Fresh1"), hash), exitCode == 0);
        QCOMPARE(VerifySecret(QStringLiteral("forgotten"), hash), exitCode != 0);
    }

    // The port and the listen address are stored before the first start, in a folder that
    // has no data yet; a wrong value changes nothing.
    void storeStartSettings_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        // "-" is what storedSetting returns when no row exists.
        QTest::addColumn<QString>("port");   // stored "TCP/IP Port", "-" none
        QTest::addColumn<QString>("listen"); // stored "Listen Address", "-" none
        QTest::addColumn<QString>("says");
        QTest::newRow("port") << QStringList{"--port", "5123"} << 0 << "5123" << "-"
                              << "TCP/IP port 5123";
        QTest::newRow("port=") << QStringList{"--port=5124"} << 0 << "5124" << "-"
                               << "TCP/IP port 5124";
        QTest::newRow("both") << QStringList{"--listen", "127.0.0.5", "--port", "5125"} << 0
                              << "5125" << "127.0.0.5" << "listens on 127.0.0.5";
        // 70000 is above 65535, so the whole command is refused and nothing is stored.
        QTest::newRow("port out of range") << QStringList{"--port", "70000"} << 1 << "-" << "-"
                                           << "from 1 to 65535";
        QTest::newRow("port not a number") << QStringList{"--port", "49x"} << 1 << "-" << "-"
                                           << "from 1 to 65535";
        QTest::newRow("port without value") << QStringList{"--port"} << 1 << "-" << "-"
                                            << "from 1 to 65535";
        // The port here is valid, yet the bad --listen value makes the whole command fail, so the
        // port is not stored either.
        QTest::newRow("listen on a name") << QStringList{"--port", "5126", "--listen", "pc-01"}
                                          << 1 << "-" << "-" << "--listen needs an IP address";
    }
    void storeStartSettings() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, port);
        QFETCH(QString, listen);
        QFETCH(QString, says);
        QTemporaryDir home;
        QString err;
        QCOMPARE(run(home.path(), args, {}, &err), exitCode);
        QVERIFY2(err.contains(says), qPrintable(err));
        if (exitCode != 0) {
            // A refused command must not even create the data file. The test ends here, since
            // there are no settings to read.
            QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/data/orbalin.db")));
            return;
        }
        QCOMPARE(storedSetting(home.path(), QStringLiteral("TCP/IP Port")), port);
        QCOMPARE(storedSetting(home.path(), QStringLiteral("Listen Address")), listen);
    }

    // The console started afterwards listens where it was told; "any" goes back to every
    // address.
    void consoleListensWhereStored() {
        QTemporaryDir home;
        // Port 0 lets the system pick a free port on 127.0.0.7. The probe server closes at the end
        // of the block, leaving that port free for the console.
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress(QStringLiteral("127.0.0.7")), 0));
            port = probe.serverPort();
        }
        QString err;
        QCOMPARE(run(home.path(),
                     {QStringLiteral("--port"), QString::number(port), QStringLiteral("--listen"),
                      QStringLiteral("127.0.0.7")},
                     {}, &err),
                 0);
        QProcess console;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBALIN_HOME"), home.path());
        // The offscreen platform lets the console start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Removing this variable keeps an inherited override from replacing the stored listen
        // address.
        env.remove(QStringLiteral("ORBALIN_LISTEN_ADDRESS"));
        console.setProcessEnvironment(env);
        console.start(programPath(), {});
        QVERIFY(console.waitForStarted(10000));
        bool listening = false;
        // Up to 200 tries, each waiting up to 100 ms to connect and then 50 ms, give the console
        // roughly 30 s to start listening.
        for (int i = 0; i < 200 && !listening; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress(QStringLiteral("127.0.0.7")), port);
            listening = s.waitForConnected(100);
            if (!listening)
                QTest::qWait(50);
        }
        QTcpSocket other;
        other.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
        const bool otherAddress = other.waitForConnected(500);
        // The console is stopped before the checks, so a failed QVERIFY does not leave it running.
        console.terminate();
        if (!console.waitForFinished(5000))
            console.kill();
        QVERIFY(listening);
        QVERIFY(!otherAddress); // only the stored address

        // "any" deletes the stored listen address (read back as "-"), while the port from the
        // first run stays stored.
        QCOMPARE(run(home.path(), {QStringLiteral("--listen"), QStringLiteral("any")}, {}, &err), 0);
        QCOMPARE(storedSetting(home.path(), QStringLiteral("Listen Address")), QStringLiteral("-"));
        QCOMPARE(storedSetting(home.path(), QStringLiteral("TCP/IP Port")), QString::number(port));
    }

    // A folder without data is not created by the reset.
    void resetNeedsTheDataFolder() {
        QTemporaryDir home;
        QString err;
        // Two matching lines are typed, so the only reason left to fail is the missing data file.
        QCOMPARE(run(home.path(), {QStringLiteral("--reset-admin-password")}, "a\na\n", &err), 1);
        QVERIFY2(err.contains(QStringLiteral("There is no data file")), qPrintable(err));
        // The failed reset must not create the data folder as a side effect.
        QVERIFY(!QDir(home.path()).exists(QStringLiteral("data")));
    }
};

QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
