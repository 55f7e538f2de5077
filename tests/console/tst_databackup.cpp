// "Back Up Data": a consistent copy of the database, taken while the console writes to it.
#include "../datastore/StoreFixture.h"
#include "DataBackup.h"
#include "OrbalinDb.h"
#include "StaffPermissions.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
const QString kLog = QStringLiteral("12032025COUNTER");

// Rows of `sql` in the database file `path`, each row's values joined by "|".
QStringList rowsOf(const QString& path, const QString& sql) {
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (!q.exec(sql))
                out << QStringLiteral("error: ") + q.lastError().text();
            while (q.next()) {
                QStringList values;
                for (int i = 0; i < q.record().count(); ++i)
                    values << q.value(i).toString();
                out << values.join(QLatin1Char('|'));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    return out;
}

StaffPermissions withSettings(bool on) {
    StaffPermissions p;
    p.set(Permission::ServerSettings, on);
    return p;
}
} // namespace

class TestDataBackup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The copy opens on its own and holds the day's log; rows another connection has not
    // committed yet (a session being written) are not in it, and the backup does not wait
    // for them.
    void copyHoldsTheDaysLog() {
        StoreFixture f;
        f.db->OpenLogTables(kLog);
        const QString table = QuoteIdent(kLog);
        f.sql(QStringLiteral("INSERT INTO %1 (ClientIP, ClientID, \"Time\", Type, LogValue1, "
                             "LogValue2) VALUES ('10.0.0.11', 'PC 01', 0, 7, 60, 15000)")
                  .arg(table));

        QSqlDatabase writer = OpenOrbalinDatabase(f.home.dbPath(), QStringLiteral("writer"));
        {
            QVERIFY(writer.transaction());
            ExecSql(writer, QStringLiteral("INSERT INTO %1 (ClientIP, ClientID, \"Time\", Type, "
                                           "LogValue1, LogValue2) "
                                           "VALUES ('10.0.0.12', 'PC 02', 0, 5, 0, 0)")
                                .arg(table));
            const BackupResult r = BackUpDatabase(f.home.db(), BackupFolder(f.home.path()),
                                                  f.clock.now());
            QVERIFY2(r.ok(), qPrintable(r.error));
            QCOMPARE(r.file, QDir(f.home.dataPath()).filePath("backups/orbalin-2025-03-12-100000.db"));
            QCOMPARE(rowsOf(r.file, QStringLiteral("SELECT ClientID, Type, LogValue2 FROM %1").arg(table)),
                     QStringList({"PC 01|7|15000"}));
            QCOMPARE(rowsOf(r.file, QStringLiteral("PRAGMA integrity_check")), QStringList({"ok"}));
            writer.rollback();
        }
        writer.close();
        writer = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    }

    // A second backup in the same second gets a name of its own; nothing is overwritten.
    void sameSecondKeepsBoth() {
        StoreFixture f;
        const QString folder = BackupFolder(f.home.path());
        const BackupResult a = BackUpDatabase(f.home.db(), folder, f.clock.now());
        const BackupResult b = BackUpDatabase(f.home.db(), folder, f.clock.now());
        QVERIFY(a.ok() && b.ok());
        QVERIFY(b.file.endsWith(QStringLiteral("orbalin-2025-03-12-100000-2.db")));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }

    // A name with quotes or SQL in it is a file name, nothing more.
    void folderNameIsNotSql() {
        StoreFixture f;
        const QString folder = f.home.path() + QStringLiteral("/it's \"odd\"; DROP TABLE registry");
        const BackupResult r = BackUpDatabase(f.home.db(), folder, f.clock.now());
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(QFileInfo::exists(r.file));
        QVERIFY(f.tableExists(QStringLiteral("registry")));
    }

    void command_data() {
        QTest::addColumn<bool>("settings");
        QTest::addColumn<bool>("folderBlocked");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("files");
        QTest::newRow("without the permission")
            << false << false << "Sorry" << "You do not have the correct security for this option." << 0;
        QTest::newRow("with it") << true << false << "Message" << "The data was backed up to" << 1;
        QTest::newRow("folder cannot be made") << true << true << "Error" << "could not be backed up" << 0;
    }
    void command() {
        QFETCH(bool, settings);
        QFETCH(bool, folderBlocked);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(int, files);
        StoreFixture f;
        const QString folder = BackupFolder(f.home.path());
        if (folderBlocked) {
            QFile blocker(folder); // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        BackUpData(withSettings(settings), f.home.db(), f.home.path(), f.clock.now(), f.prompter);
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.last()->caption, caption);
        QVERIFY2(f.prompter.last()->text.contains(text), qPrintable(f.prompter.last()->text));
        if (files > 0)
            QVERIFY(f.prompter.last()->text.contains(QDir::toNativeSeparators(folder)));
        QCOMPARE(int(QDir(folder).entryList(QDir::Files).size()), files);
    }
};

QTEST_MAIN(TestDataBackup)
#include "tst_databackup.moc"
