// The kiosk change watch: changes made through other handles, other connections and other
// programs start the one-second refresh; posts through the watched handle do not.
#include "StoreFixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Changes exactly one row, the ticket with the smallest number, so it works on any non-empty kiosk
// table, such as the ten built-in tickets.
const QString kChangeOne =
    QStringLiteral("UPDATE kiosk SET TicketValue = TicketValue + 5 WHERE TicketNumber = "
                   "(SELECT min(TicketNumber) FROM kiosk)");

// A second connection to the same file, as another part of a program would open.
void changeThroughSecondConnection(const QString& dbPath) {
    // A fresh name on each call keeps Qt's connection registry free of clashes when a test changes
    // the store twice.
    const QString name = QStringLiteral("second-") + QUuid::createUuid().toString();
    {
        // The handle lives in an inner scope so it is destroyed before removeDatabase; Qt warns
        // when a connection is removed while a handle to it still exists.
        QSqlDatabase other = OpenOrbalinDatabase(dbPath, name);
        ExecSql(other, kChangeOne);
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Another program on the same data folder: the sqlite3 shell.
bool changeThroughOtherProcess(const QString& dbPath) {
    // Empty when no sqlite3 is on the search path; the caller then skips the test row.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        return false;
    QProcess p;
    // ".timeout 5000" makes the shell wait up to five seconds for a lock rather than fail at once.
    p.start(shell, {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), dbPath, kChangeOne});
    // Counts as done only if the shell finishes within 30 seconds, exits normally and returns 0.
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A row with every required kiosk field set; Expires is left out, so it stays empty.
TableRow newTicket(const QString& number) {
    return {{"TicketNumber", number}, {"TicketType", 1}, {"TicketValue", 30},
            {"Created", 1}, {"Updated", 1}, {"InUse", false}, {"Enabled", true}};
}
} // namespace

// Each test drives the poll by hand through PollKioskChanges and checks the single-shot refresh
// timer, except timersDeliverTheRefresh, which lets the timers run.
class TestDatastoreKioskWatch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // "refresh" is whether one poll after the change must start the refresh timer. Changes through
    // the watched handle, and any change while the watch is off, must not start it.
    void changeSources_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("watching");
        QTest::addColumn<bool>("refresh");
        QTest::newRow("post through the watched handle") << "own post" << true << false;
        QTest::newRow("edit through the watched handle") << "own edit" << true << false;
        QTest::newRow("delete through the watched handle") << "own delete" << true << false;
        QTest::newRow("post through the other handle") << "other handle" << true << true;
        QTest::newRow("statement on the same connection") << "statement" << true << true;
        QTest::newRow("second connection") << "second connection" << true << true;
        QTest::newRow("another program") << "process" << true << true;
        QTest::newRow("another program, watch off") << "process" << false << false;
        QTest::newRow("other handle, watch off") << "other handle" << false << false;
        QTest::newRow("no change at all") << "nothing" << true << false;
    }
    // No branch matches "nothing", so the poll then runs over an unchanged table.
    void changeSources() {
        QFETCH(QString, source);
        QFETCH(bool, watching);
        QFETCH(bool, refresh);
        StoreFixture f;
        f.db->OpenTables();
        QVERIFY(f.db->tblKioskNumbersCopy.active());
        QSignalSpy changed(f.db.get(), &DataStore::kioskTableChanged);
        f.db->SetKioskWatch(watching);
        // The first ticket is read before any change, for the edit and delete rows.
        const QString first = f.db->tblKioskNumbers.rows().first().value("TicketNumber").toString();

        if (source == "own post") {
            TableRow t = newTicket("NEW1");
            QVERIFY(f.db->tblKioskNumbersCopy.post(t));
            // The mark set by an own post must already be down once the post returns.
            QVERIFY(!f.db->KioskOwnPost);
        } else if (source == "own edit") {
            QVERIFY(f.db->tblKioskNumbersCopy.update({first}, {{"InUse", true}}));
        } else if (source == "own delete") {
            QVERIFY(f.db->tblKioskNumbersCopy.remove({first}));
        } else if (source == "other handle") {
            TableRow t = newTicket("NEW2");
            QVERIFY(f.db->tblKioskNumbers.post(t));
        } else if (source == "statement") {
            // RunSQL runs on the store's own connection, yet it still counts as an outside change.
            f.db->RunSQL(kChangeOne);
        } else if (source == "second connection") {
            changeThroughSecondConnection(f.home.dbPath());
        } else if (source == "process") {
            if (!changeThroughOtherProcess(f.home.dbPath()))
                QSKIP("the sqlite3 shell is not available");
        }

        // The poll is called directly, so the result does not depend on when the poll timer fires.
        f.db->PollKioskChanges();
        QCOMPARE(f.db->kioskChangeTimer().isActive(), refresh);
        // Single-shot with one second, whether or not it was started.
        QCOMPARE(f.db->kioskChangeTimer().isSingleShot(), true);
        QCOMPARE(f.db->kioskChangeTimer().interval(), 1000);
        if (refresh) {
            // Called as the timer's timeout would call it.
            f.db->announceKioskChange();
            QVERIFY(!f.db->kioskChangeTimer().isActive());
            QCOMPARE(changed.count(), 1);
            // Reported once only.
            f.db->PollKioskChanges();
            QVERIFY(!f.db->kioskChangeTimer().isActive());
        }
    }

    // Someone else's change is not hidden by an own post that follows it before the next look.
    void ownPostAfterOtherChange() {
        StoreFixture f;
        f.db->OpenTables();
        f.db->SetKioskWatch(true);
        changeThroughSecondConnection(f.home.dbPath());
        TableRow t = newTicket("NEW3");
        QVERIFY(f.db->tblKioskNumbersCopy.post(t));
        f.db->PollKioskChanges();
        // The outside change came first; the later own post must not cancel its report.
        QVERIFY(f.db->kioskChangeTimer().isActive());
    }

    // An own post that fails changed nothing and leaves no "own post" mark behind: the next
    // change by someone else is reported.
    void failedOwnPostHidesNoOutsideChange_data() {
        QTest::addColumn<QString>("write");
        QTest::newRow("new ticket refused") << "post";
        QTest::newRow("edit refused") << "update";
    }
    void failedOwnPostHidesNoOutsideChange() {
        QFETCH(QString, write);
        StoreFixture f;
        f.db->OpenTables();
        // The ticket the update must fail on is posted through the unwatched handle, before any
        // trigger exists.
        TableRow t = newTicket("ZZZZREFUSED");
        QVERIFY(f.db->tblKioskNumbers.post(t));
        // The triggers make SQLite abort the one insert and the one update, so the own write fails
        // inside the database.
        f.db->RunSQL(QStringLiteral(
            "CREATE TRIGGER refuse_insert BEFORE INSERT ON kiosk WHEN NEW.TicketNumber = 'ZZZZREFUSED2' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        f.db->RunSQL(QStringLiteral(
            "CREATE TRIGGER refuse_update BEFORE UPDATE ON kiosk WHEN NEW.TicketNumber = 'ZZZZREFUSED' "
            "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        f.db->SetKioskWatch(true);
        // Any std::exception from the write counts as the refusal.
        bool failed = false;
        try {
            if (write == QLatin1String("post")) {
                TableRow r = newTicket("ZZZZREFUSED2");
                f.db->tblKioskNumbersCopy.post(r);
            } else {
                f.db->tblKioskNumbersCopy.update({QStringLiteral("ZZZZREFUSED")}, {{"InUse", true}});
            }
        } catch (const std::exception&) {
            failed = true;
        }
        QVERIFY(failed);
        // The mark must not be left up after a failed write, or it could hide the next outside
        // change.
        QVERIFY(!f.db->KioskOwnPost);
        changeThroughSecondConnection(f.home.dbPath());
        f.db->PollKioskChanges();
        QVERIFY(f.db->kioskChangeTimer().isActive());
    }

    void switchingOffStopsThePendingRefresh() {
        StoreFixture f;
        f.db->OpenTables();
        f.db->SetKioskWatch(true);
        f.db->RunSQL(kChangeOne);
        f.db->PollKioskChanges();
        QVERIFY(f.db->kioskChangeTimer().isActive());
        // Switching the watch off stops a refresh that is already waiting.
        f.db->SetKioskWatch(false);
        QVERIFY(!f.db->kioskChangeTimer().isActive());
        QVERIFY(!f.db->KioskWatchActive());
    }

    // With the real timers: another program's change arrives as kioskTableChanged.
    void timersDeliverTheRefresh() {
        DataStoreOptions options;
        // A 20 ms poll lets the real timers notice the change soon.
        options.kioskPollMs = 20;
        StoreFixture f(options);
        f.db->OpenTables();
        QSignalSpy changed(f.db.get(), &DataStore::kioskTableChanged);
        f.db->SetKioskWatch(true);
        if (!changeThroughOtherProcess(f.home.dbPath()))
            QSKIP("the sqlite3 shell is not available");
        // Waits up to ten seconds, which covers the poll and the one-second refresh delay.
        QVERIFY(changed.wait(10000));
        QCOMPARE(changed.count(), 1);
    }
};

// Runs the tests without a GUI; timersDeliverTheRefresh needs the event loop this provides.
QTEST_GUILESS_MAIN(TestDatastoreKioskWatch)
#include "tst_datastore_kioskwatch.moc"
