// Starts the real console program to check that it runs once per desktop and installation
// folder.

#include "SingleInstance.h"

#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <memory>

namespace {

QString programPath() {
    return QDir(qEnvironmentVariable("ORBALIN_BIN")).filePath(QStringLiteral("orbalin"));
}

// Every row of the registry table of an installation, in a fixed order; empty when the
// store does not exist (yet) or cannot be read right now.
QStringList registryRows(const QString& home) {
    const QString file = QDir(home).filePath(QStringLiteral("data/orbalin.db"));
    if (!QFileInfo::exists(file))
        return {};
    QStringList rows;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT root, key, name, type, quote(value) FROM registry "
                                      "ORDER BY root, key, name"))) {
                while (q.next())
                    rows << QStringLiteral("%1|%2|%3|%4|%5")
                                .arg(q.value(0).toString(), q.value(1).toString(),
                                     q.value(2).toString(), q.value(3).toString(),
                                     q.value(4).toString());
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// Every table of an installation's store with its number of rows (the day's log among
// them); empty when the store does not exist (yet) or cannot be read right now.
QStringList tableSizes(const QString& home) {
    const QString file = QDir(home).filePath(QStringLiteral("data/orbalin.db"));
    if (!QFileInfo::exists(file))
        return {};
    QStringList sizes;
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        if (db.open()) {
            for (const QString& table : db.tables()) {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)) && q.next())
                    sizes << table + QLatin1Char('=') + q.value(0).toString();
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    sizes.sort();
    return sizes;
}

// Start-up has registered the sound events: the console is up.
bool consoleUp(const QString& home) {
    int soundKeys = 0;
    for (const QString& row : registryRows(home))
        soundKeys += row.startsWith(QLatin1String("2|"));
    return soundKeys >= 15;
}

} // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime; // the desktop session's runtime folder, for the children only
    std::vector<std::unique_ptr<QProcess>> m_started;

    QProcess* start(const QString& home) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORBALIN_HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // Each console listens on an address of its own, so two can run side by side
        // without one reporting the port as taken.
        env.insert(QStringLiteral("ORBALIN_LISTEN_ADDRESS"),
                   QStringLiteral("127.0.0.%1").arg(200 + int(m_started.size() % 50)));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(programPath(), {});
        m_started.push_back(std::move(p));
        return m_started.back().get();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(QFileInfo(programPath()).isExecutable(), qPrintable(programPath()));
        QVERIFY(m_runtime.isValid());
    }

    void cleanup() {
        for (auto& p : m_started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        }
        m_started.clear();
    }

    void secondStartLeavesAtOnce() {
        QTemporaryDir home;
        QProcess* first = start(home.path());
        QVERIFY(first->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(consoleUp(home.path()), 30000);
        const QStringList before = registryRows(home.path());
        const QStringList sizesBefore = tableSizes(home.path());
        QVERIFY(sizesBefore.size() > 1);

        QProcess* second = start(home.path());
        QVERIFY(second->waitForFinished(30000));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(registryRows(home.path()), before);
        QCOMPARE(tableSizes(home.path()), sizesBefore); // the day's log included
        QCOMPARE(first->state(), QProcess::Running);
    }

    // In one process: the guard of a running console hears a later start of the same folder
    // and asks its window to come to the front; another folder is not guarded by it.
    void secondStartAsksTheFirstToComeForward() {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toLocal8Bit());
        QTemporaryDir home, other;
        {
            orbalin::SingleInstance first(home.path());
            QVERIFY(first.start());
            QSignalSpy raised(&first, &orbalin::SingleInstance::raiseRequested);
            orbalin::SingleInstance second(home.path());
            QVERIFY(!second.start());
            QVERIFY(raised.wait(10000));
            orbalin::SingleInstance elsewhere(other.path());
            QVERIFY(elsewhere.start());
            QCOMPARE(raised.size(), 1);
        }
        if (runtime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", runtime);
    }

    void otherFolderRunsSideBySide() {
        QTemporaryDir central, branch;
        QProcess* a = start(central.path());
        QVERIFY(a->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(consoleUp(central.path()), 30000);
        QProcess* b = start(branch.path());
        QVERIFY(b->waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(consoleUp(branch.path()), 30000);
        QCOMPARE(a->state(), QProcess::Running);
        QCOMPARE(b->state(), QProcess::Running);
    }

    void startsAgainAfterACrash() {
        QTemporaryDir home;
        QProcess* first = start(home.path());
        QTRY_VERIFY_WITH_TIMEOUT(consoleUp(home.path()), 30000);
        first->kill(); // leaves its socket behind
        QVERIFY(first->waitForFinished(10000));
        // Forget the first run's registration, so the next start shows it came up itself.
        QDir(home.path()).removeRecursively();
        QVERIFY(QDir().mkpath(home.path()));
        QProcess* again = start(home.path());
        QTRY_VERIFY_WITH_TIMEOUT(consoleUp(home.path()), 30000);
        QCOMPARE(again->state(), QProcess::Running);
        // And it guards the folder again.
        QProcess* third = start(home.path());
        QVERIFY(third->waitForFinished(30000));
        QCOMPARE(third->exitCode(), 0);
        QCOMPARE(again->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
