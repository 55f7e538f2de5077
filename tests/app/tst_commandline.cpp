// The console's command line: the Administrator's password reset asked on the terminal
// (here: standard input), and the options that need no display.
#include "OrbalinDb.h"
#include "SecretHash.h"

#include <QDir>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace orbalin;

namespace {
QString programPath() {
    return QDir(qEnvironmentVariable("ORBALIN_BIN")).filePath(QStringLiteral("orbalin"));
}

// Runs the program in installation folder `home` with `input` on standard input.
int run(const QString& home, const QStringList& args, const QByteArray& input, QString* err) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORBALIN_HOME"), home);
    p.setProcessEnvironment(env);
    p.start(programPath(), args);
    if (!p.waitForStarted(10000))
        return -1;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(20000))
        return -2;
    *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitCode();
}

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
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("data")));
        const QString name = QStringLiteral("seed");
        {
            QSqlDatabase db = OpenOrbalinDatabase(home.path() + QStringLiteral("/data/orbalin.db"), name);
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
        QCOMPARE(VerifySecret(QStringLiteral("Fresh1"), hash), exitCode == 0);
        QCOMPARE(VerifySecret(QStringLiteral("forgotten"), hash), exitCode != 0);
    }

    // A folder without data is not created by the reset.
    void resetNeedsTheDataFolder() {
        QTemporaryDir home;
        QString err;
        QCOMPARE(run(home.path(), {QStringLiteral("--reset-admin-password")}, "a\na\n", &err), 1);
        QVERIFY2(err.contains(QStringLiteral("There is no data file")), qPrintable(err));
        QVERIFY(!QDir(home.path()).exists(QStringLiteral("data")));
    }
};

QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
