#pragma once

#include "OrbalinDb.h"
#include "ServerSettings.h"
#include "SqlRegistry.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

namespace orbalin::test {

// The real console program in a temporary installation folder, and simulated PCs that
// talk to it over loopback through tools/clientsim.
class E2eConsole {
public:
    QTemporaryDir home;
    quint16 port = 0;
    QProcess console;
    int m_keepAlive = 30;
    // Where the console listens; a port chosen before start() is used instead of a free one.
    QString listenAddress = QStringLiteral("127.0.0.1");
    // The client codes set before the first start; they compare exactly.
    static inline const QString AdminCode = QStringLiteral("vosta");
    static inline const QString UnlockCode = QStringLiteral("KALDER");
    // More registry values written before the first start.
    std::function<void(SqlRegistry&)> seed;
    // Changes to the console's environment (a shifted clock, a time zone).
    std::function<void(QProcessEnvironment&)> environment;

    static QString bin(const char* name) {
        return QDir(qEnvironmentVariable("ORBALIN_BIN")).filePath(QString::fromLatin1(name));
    }

    // Seeds the registry: the roster's addresses (names "WS1" … when `names` is empty) and
    // the port, then starts the console with a keep-alive of `keepAlive` seconds.
    bool start(const QStringList& addresses, int keepAlive = 30) {
        QDir(home.path()).mkpath(QStringLiteral("data"));
        if (port == 0) {
            QTcpServer probe;
            probe.listen(QHostAddress(listenAddress), 0);
            port = probe.serverPort();
            probe.close();
        }
        {
            QSqlDatabase db = OpenOrbalinDatabase(dbPath(), QStringLiteral("e2e-seed"));
            {
                SqlRegistry reg(db);
                const RegRoot lm = RegRoot::LocalMachine;
                reg.writeInteger(lm, QStringLiteral("\\Software\\Orbalin"), QStringLiteral("TCP/IP Port"), port);
                reg.writeInteger(lm, QStringLiteral("\\Software\\Orbalin"),
                                 QStringLiteral("Number Of Clients"), int(addresses.size()));
                for (int i = 0; i < addresses.size(); ++i)
                    reg.writeString(lm, QStringLiteral("\\Software\\Orbalin\\Clients"),
                                    QStringLiteral("Client %1 IP").arg(i + 1), addresses[i]);
                // The codes the simulated PCs type, as the owner sets them in the settings.
                ServerSettings codes;
                codes.SetAdminCode(AdminCode);
                codes.SetUnlockCode(UnlockCode);
                const QString key = QStringLiteral("\\Software\\Orbalin");
                reg.writeString(lm, key, QStringLiteral("Client Admin Code"), codes.ClientAdminCode);
                reg.writeString(lm, key, QStringLiteral("Client Unlock Code"), codes.ClientUnlockCode);
                reg.writeInteger(lm, key, QStringLiteral("Client Admin Code Set"), 1);
                reg.writeInteger(lm, key, QStringLiteral("Client Unlock Code Set"), 1);
                if (seed)
                    seed(reg);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-seed"));
        m_keepAlive = keepAlive;
        return launch();
    }

    // Starts the console program again on the same installation and port (after kill()).
    bool launch() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBALIN_HOME"), home.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORBALIN_LISTEN_ADDRESS"), listenAddress);
        env.insert(QStringLiteral("ORBALIN_KEEPALIVE_SECONDS"), QString::number(m_keepAlive));
        if (environment)
            environment(env);
        console.setProcessEnvironment(env);
        console.setProcessChannelMode(QProcess::ForwardedChannels);
        console.start(bin("orbalin"), {});
        if (!console.waitForStarted(10000))
            return false;
        // Listening once a connection is taken.
        for (int i = 0; i < 200; ++i) {
            QTcpSocket s;
            s.connectToHost(QHostAddress(listenAddress), port);
            if (s.waitForConnected(100))
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    ~E2eConsole() {
        if (console.state() != QProcess::NotRunning) {
            console.terminate();
            if (!console.waitForFinished(5000))
                console.kill();
            console.waitForFinished(2000);
        }
    }

    // Ends the console at once, as a crash or a power cut would (SIGKILL).
    void kill() {
        console.kill();
        console.waitForFinished(5000);
    }

    QString dbPath() const { return QDir(home.path()).filePath(QStringLiteral("data/orbalin.db")); }

    // The rows of today's log as "type|ClientIP|ClientID".
    // Rows of `sql` on the console's database, each row's values joined by "|".
    QStringList query(const QString& sql) {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-query"));
            db.setDatabaseName(dbPath());
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(sql);
                while (q.next()) {
                    QStringList values;
                    for (int i = 0; i < q.record().count(); ++i)
                        values << q.value(i).toString();
                    out << values.join(QLatin1Char('|'));
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-query"));
        return out;
    }

    QStringList logRows() {
        QStringList out;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-read"));
            db.setDatabaseName(dbPath());
            if (db.open()) {
                QSqlQuery t(db);
                t.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
                                      "'[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*' AND name NOT LIKE '%_breakdown'"));
                if (t.next()) {
                    QSqlQuery q(db);
                    q.exec(QStringLiteral("SELECT Type, ClientIP, ClientID FROM \"%1\" ORDER BY ID")
                               .arg(t.value(0).toString()));
                    while (q.next())
                        out << QStringLiteral("%1|%2|%3").arg(q.value(0).toInt()).arg(q.value(1).toString(),
                                                                                     q.value(2).toString());
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-read"));
        return out;
    }
};

// clientsim playing `count` PCs from `first`, driven through its standard input.
class Sim {
public:
    QProcess proc;
    QStringList lines;
    Sim(quint16 port, const QString& first, int count, const QStringList& extra = {}) {
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(E2eConsole::bin("clientsim"),
                   QStringList{QStringLiteral("--port"), QString::number(port), QStringLiteral("--first"),
                               first, QStringLiteral("--pcs"), QString::number(count)} + extra);
        proc.waitForStarted(5000);
    }
    ~Sim() {
        proc.write("quit\n");
        if (!proc.waitForFinished(3000))
            proc.kill();
        proc.waitForFinished(1000);
    }
    void send(const QString& command) {
        proc.write((command + QLatin1Char('\n')).toUtf8());
    }
    void pump() {
        while (proc.canReadLine())
            lines << QString::fromUtf8(proc.readLine()).trimmed();
    }
    bool waitLine(const QString& needle, int ms = 10000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            pump();
            for (const QString& l : lines)
                if (l.contains(needle))
                    return true;
            proc.waitForReadyRead(50);
        }
        pump();
        return false;
    }
};

inline bool WaitFor(const std::function<bool()>& cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (cond())
            return true;
        QTest::qWait(50);
    }
    return cond();
}

} // namespace orbalin::test
