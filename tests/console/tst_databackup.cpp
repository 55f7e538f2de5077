// "Back Up Data": a consistent copy of the database, taken while the console writes to it.
#include "../datastore/StoreFixture.h"
#include "DataBackup.h"
#include "OrbalinDb.h"
#include "StaffPermissions.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlRecord>
#include <QProcess>
#include <QtTest>
#include <unistd.h>
#include <optional>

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
            const BackupResult r = BackUpDatabase(f.home.dbPath(), BackupFolder(f.home.path()),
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
        const BackupResult a = BackUpDatabase(f.home.dbPath(), folder, f.clock.now());
        const BackupResult b = BackUpDatabase(f.home.dbPath(), folder, f.clock.now());
        QVERIFY(a.ok() && b.ok());
        QVERIFY(b.file.endsWith(QStringLiteral("orbalin-2025-03-12-100000-2.db")));
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }

    // A name with quotes or SQL in it is a file name, nothing more.
    void folderNameIsNotSql() {
        StoreFixture f;
        const QString folder = f.home.path() + QStringLiteral("/it's \"odd\"; DROP TABLE registry");
        const BackupResult r = BackUpDatabase(f.home.dbPath(), folder, f.clock.now());
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(QFileInfo::exists(r.file));
        QVERIFY(f.tableExists(QStringLiteral("registry")));
    }

    // The command: the permission, the folder asked for (starting at the one chosen last),
    // the copy made beside the event loop, and the message that says where it went and
    // offers to open that folder.
    void command_data() {
        QTest::addColumn<bool>("settings");
        QTest::addColumn<QString>("chosen"); // "" cancels, "blocked" is a file, else a sub-folder
        QTest::addColumn<int>("openAnswer");  // MsgAnswer for "Open the backup folder now?"
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("files");
        QTest::addColumn<bool>("opened");
        QTest::newRow("without the permission")
            << false << "usb" << int(MsgAnswer::No) << "Sorry"
            << "You do not have the correct security for this option." << 0 << false;
        QTest::newRow("folder chooser cancelled") << true << "" << int(MsgAnswer::No) << ""
                                                  << "" << 0 << false;
        QTest::newRow("copied, folder not opened")
            << true << "usb" << int(MsgAnswer::No) << "Message" << "The data was backed up to" << 1 << false;
        QTest::newRow("copied, folder opened")
            << true << "usb" << int(MsgAnswer::Yes) << "Message" << "Open the backup folder now?" << 1 << true;
        QTest::newRow("folder cannot be made")
            << true << "blocked" << int(MsgAnswer::No) << "Error" << "could not be backed up" << 0 << false;
    }
    void command() {
        QFETCH(bool, settings);
        QFETCH(QString, chosen);
        QFETCH(int, openAnswer);
        QFETCH(QString, caption);
        QFETCH(QString, text);
        QFETCH(int, files);
        QFETCH(bool, opened);
        StoreFixture f;
        const QString folder = f.home.path() + QStringLiteral("/") + chosen;
        if (chosen == QLatin1String("blocked")) {
            QFile blocker(folder); // a file where the folder should be
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        if (!chosen.isEmpty())
            f.prompter.files.push_back(folder);
        f.prompter.answers.push_back(MsgAnswer(openAnswer));
        DataBackup runner;
        QStringList busy, openedFolders;
        BackupHooks hooks;
        hooks.busy = [&](bool on, const QString& t) { busy << (on ? t : QStringLiteral("done")); };
        hooks.openFolder = [&](const QString& d) { openedFolders << d; };
        BackUpData(withSettings(settings), runner, f.home.dbPath(), f.home.registry(),
                   f.home.path(), f.clock.now(), f.prompter, hooks);
        // The command returns while the copy runs; its outcome is told afterwards.
        QTRY_VERIFY(!runner.Running());
        QCoreApplication::processEvents();

        if (settings) {
            QCOMPARE(f.prompter.shown.front().kind, QStringLiteral("folder"));
            QCOMPARE(f.prompter.shown.front().initial, BackupFolder(f.home.path()));
        }
        if (caption.isEmpty()) {
            QCOMPARE(int(f.prompter.shown.size()), 1); // the chooser only
            QVERIFY(busy.isEmpty());
            return;
        }
        QCOMPARE(f.prompter.last()->caption, caption);
        QVERIFY2(f.prompter.last()->text.contains(text), qPrintable(f.prompter.last()->text));
        if (files > 0) {
            QVERIFY(f.prompter.last()->text.contains(QDir::toNativeSeparators(folder)));
            QCOMPARE(busy.size(), 2);
            QVERIFY(busy[0].contains(QDir::toNativeSeparators(folder)));
            // The folder chosen is where the next backup starts.
            QCOMPARE(RememberedBackupFolder(f.home.registry(), f.home.path()), folder);
        }
        QCOMPARE(openedFolders, opened ? QStringList{folder} : QStringList{});
        const QStringList names = QDir(folder).entryList(QDir::Files);
        QCOMPARE(int(names.size()), files);
    }

    // The copy is made beside the event loop, and a file under a backup's name is always a
    // complete copy: while the copy is being written it has a ".part" name, so a console
    // killed meanwhile leaves no broken backup behind. A ".part" left by a copy cut off long
    // ago is removed; a recent one (a copy of another console, say) is left alone.
    void partialCopyNeverCarriesABackupName() {
        StoreFixture f;
        // A store big enough for the copy to take a while.
        f.sql(QStringLiteral("CREATE TABLE filler (b BLOB)"));
        RunInTransaction(f.home.db(), [&] {
            for (int i = 0; i < 256; ++i)
                f.sql(QStringLiteral("INSERT INTO filler VALUES (randomblob(262144))"));
        });
        const QString folder = f.home.path() + QStringLiteral("/share");
        QVERIFY(QDir().mkpath(folder));
        const QString stale = folder + QStringLiteral("/orbalin-2025-01-01-000000.db.part");
        const QString recent = folder + QStringLiteral("/orbalin-2025-03-12-095959.db.part");
        for (const QString& name : {stale, recent, stale + QStringLiteral("-journal"),
                                    recent + QStringLiteral("-journal")}) {
            QFile part(name);
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write("cut off");
        }
        for (const QString& name : {stale, stale + QStringLiteral("-journal")}) {
            QFile old(name);
            QVERIFY(old.open(QIODevice::ReadWrite));
            QVERIFY(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                    QFileDevice::FileModificationTime));
        }

        DataBackup runner;
        std::optional<BackupResult> result;
        int progressCalls = 0;
        connect(&runner, &DataBackup::progress, this, [&](qint64, qint64) { ++progressCalls; });
        QVERIFY(runner.Start(f.home.dbPath(), folder, f.clock.now(),
                             [&](const BackupResult& r) { result = r; }));
        QVERIFY(!runner.Start(f.home.dbPath(), folder, f.clock.now(), {})); // one at a time
        const QString finalName = folder + QStringLiteral("/orbalin-2025-03-12-100000.db");
        bool sawPart = false;
        QSet<qint64> sizesUnderTheName; // every size the backup's name was seen with
        while (runner.Running()) {
            // The event loop runs while the copy is made.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            sawPart = sawPart || QFileInfo::exists(finalName + QStringLiteral(".part"));
            if (QFileInfo::exists(finalName))
                sizesUnderTheName << QFileInfo(finalName).size();
        }
        QVERIFY(result && result->ok());
        QVERIFY(sawPart);
        QVERIFY(progressCalls >= 2);
        QCOMPARE(result->file, finalName);
        // Under its name the copy only ever had its final size.
        sizesUnderTheName.remove(QFileInfo(finalName).size());
        QVERIFY(sizesUnderTheName.isEmpty());
        QCOMPARE(rowsOf(finalName, QStringLiteral("PRAGMA integrity_check")), QStringList({"ok"}));
        QCOMPARE(rowsOf(finalName, QStringLiteral("SELECT count(*) FROM filler")), QStringList({"256"}));
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(!QFileInfo::exists(stale + QStringLiteral("-journal")));
        QVERIFY(QFileInfo::exists(recent));
        QVERIFY(QFileInfo::exists(recent + QStringLiteral("-journal")));
        QVERIFY(!QFileInfo::exists(finalName + QStringLiteral(".part")));
        QVERIFY(!QFileInfo::exists(finalName + QStringLiteral(".part-journal")));
    }

    // A backup onto a full disk (a 1 MB file system made for the test) fails with the
    // reason and leaves neither a copy nor SQLite's journal of it behind.
    void fullDiskLeavesNothingBehind() {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system for the full disk");
        StoreFixture f;
        f.sql(QStringLiteral("CREATE TABLE filler (b BLOB)"));
        RunInTransaction(f.home.db(), [&] {
            for (int i = 0; i < 16; ++i)
                f.sql(QStringLiteral("INSERT INTO filler VALUES (randomblob(262144))"));
        });
        QTemporaryDir mountPoint;
        const QString dir = mountPoint.path();
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=1m"), QStringLiteral("tmpfs"), dir}) != 0)
            QSKIP("cannot mount a tmpfs here");
        struct Unmount {
            QString dir;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {dir}); }
        } unmount{dir};
        const BackupResult r = BackUpDatabase(f.home.dbPath(), dir, f.clock.now());
        QVERIFY(!r.ok());
        QVERIFY2(r.error.contains(QStringLiteral("full"), Qt::CaseInsensitive), qPrintable(r.error));
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList());
    }
};

QTEST_MAIN(TestDataBackup)
#include "tst_databackup.moc"
