// Another program holding the data store's write lock (the sqlite3 tool left in a
// transaction): the console waits for it only briefly, keeps what the PCs send and writes it
// in order once the store is free, accepts a PC only together with its log entry, and tells
// the staff once when the store is locked and once when it is free again.
#include "CommandsFixture.h"
#include "FakePc.h"
#include "OrbalinDb.h"
#include "OrbalinErrors.h"

#include <QSignalSpy>
#include <QSqlError>

using namespace orbalin;
using test::CommandsFixture;
using test::FakePc;

namespace {

// A second connection to the same file holding a write transaction, as the sqlite3 tool
// does after "BEGIN; UPDATE …;".
class StoreLocker {
public:
    explicit StoreLocker(const QString& path) {
        static int n = 0;
        m_name = QStringLiteral("other-program-%1").arg(++n);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        QVERIFY(m_db.open());
        QSqlQuery q(m_db);
        QVERIFY2(q.exec(QStringLiteral("BEGIN")), qPrintable(q.lastError().text()));
        QVERIFY2(q.exec(QStringLiteral("UPDATE changecount SET n = n WHERE name = 'kiosk'")),
                 qPrintable(q.lastError().text()));
        m_holding = true;
    }
    void release() {
        if (m_holding)
            QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        m_holding = false;
    }
    ~StoreLocker() {
        release();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_holding = false;
};

std::unique_ptr<FakePc> connectPc(CommandsFixture& f, int k) {
    auto pc = std::make_unique<FakePc>(QStringLiteral("127.0.0.%1").arg(30 + k));
    pc->connectTo(f.assembly->connections().port());
    return pc;
}

bool waitAccepted(FakePc& pc) {
    for (int i = 0; i < 400 && !pc.got(cmAccepted); ++i) {
        QTest::qWait(5);
        pc.pump();
    }
    return pc.got(cmAccepted);
}

bool waitClosed(FakePc& pc) {
    for (int i = 0; i < 400 && pc.socket.state() != QAbstractSocket::UnconnectedState; ++i) {
        QTest::qWait(5);
        pc.pump();
    }
    return pc.socket.state() == QAbstractSocket::UnconnectedState;
}

WireRecord record(quint8 cmd, qint32 v1 = 0, const QString& text = {}) {
    WireRecord m;
    m.Command = cmd;
    m.Value1 = v1;
    m.setText(text);
    return m;
}

void sendTogether(FakePc& pc, const std::vector<WireRecord>& records) {
    QByteArray bytes;
    for (const WireRecord& m : records)
        bytes += m.pack();
    pc.socket.write(bytes);
    pc.socket.flush();
}

// "type ClientID Staff" of every entry of today's log, in order.
QStringList entries(CommandsFixture& f) {
    QStringList out;
    QSqlQuery q = f.db().Query(QStringLiteral("SELECT Type, ClientID, Staff FROM \"%1\" ORDER BY ID")
                                   .arg(f.db().tblLogFile.tableName()));
    while (q.next())
        out << QStringLiteral("%1 %2 %3")
                   .arg(q.value(0).toInt())
                   .arg(q.value(1).toString(), q.value(2).toString())
                   .trimmed();
    return out;
}

void startCodeSession(CommandsFixture& f, int index) {
    UnlockRequest q;
    q.ProfileID = ProfileUnlockCode;
    q.ProfileName = QStringLiteral("Admin 2");
    q.UnlockedBy = QStringLiteral("Remote User");
    f.assembly->sessions().UnlockClient(index, q);
}

} // namespace

class tst_StoreLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A PC's records that find the store locked wait, with the PC's later records behind
    // them, and are handled in order once it is free: nothing is lost, nothing overtakes.
    // A PC that connects meanwhile is refused as it is (no half acceptance, no entry); a
    // change asked for at the console is refused without changing anything. The staff get
    // one notice for the lock and one for its end, and no box.
    void pcRecordsWaitForTheStoreInOrder() {
        CommandsFixture f;
        QSignalSpy notices(f.assembly.get(), &ConsoleAssembly::storeNotice);
        // The console's own connection never waits long for another program's lock.
        QSqlQuery timeout = f.db().Query(QStringLiteral("PRAGMA busy_timeout"));
        QVERIFY(timeout.next());
        QVERIFY(timeout.value(0).toInt() <= kStoreBusyWaitMs);

        auto pc1 = connectPc(f, 1);
        QVERIFY(waitAccepted(*pc1));
        startCodeSession(f, 0);
        QVERIFY(f.roster().client(0).SessionStart != 0);
        const QStringList before = entries(f);

        StoreLocker other(f.home.dbPath());
        sendTogether(*pc1, {record(cmBannerClicks, 3, QStringLiteral("A")), record(cmClientEnd),
                            record(cmBannerClicks, 4, QStringLiteral("B"))});
        QTRY_VERIFY(f.db().gate().Waiting() >= 2);
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toBool(), true);
        QCOMPARE(f.assembly->StoreNotice(), ConsoleAssembly::StoreLockedText());
        // The end waits: the session still runs for the console and for the PC.
        QVERIFY(f.roster().client(0).SessionStart != 0);
        QVERIFY(!pc1->got(cmEndSession));

        // A PC that connects now is refused cleanly and may come again.
        auto pc2 = connectPc(f, 2);
        QVERIFY(waitClosed(*pc2));
        QVERIFY(!pc2->got(cmAccepted));
        QVERIFY(!f.roster().client(1).connected());

        // A change at the console is refused as a whole.
        const qint32 allowed = f.roster().client(0).MinutesAllowed;
        UnlockRequest more;
        more.ProfileID = ProfileUnlockCode;
        more.ProfileName = QStringLiteral("Admin 2");
        more.Minutes = 30;
        QVERIFY_THROWS_EXCEPTION(EStoreLocked, f.assembly->sessions().UnlockClient(0, more));
        QCOMPARE(f.roster().client(0).MinutesAllowed, allowed);
        QCOMPARE(entries(f), before);

        other.release();
        QTRY_VERIFY(!f.db().gate().Locked());
        QCOMPARE(f.db().gate().Waiting(), 0);
        QCOMPARE(notices.size(), 2);
        QCOMPARE(notices[1][0].toBool(), false);
        QVERIFY(f.assembly->StoreNotice().isEmpty());
        const QStringList kept{QStringLiteral("15 PC1 A"), QStringLiteral("8 PC1 Remote User"),
                               QStringLiteral("15 PC1 B")};
        QCOMPARE(entries(f), before + kept);
        QCOMPARE(f.roster().client(0).SessionStart, 0);
        QTRY_VERIFY((pc1->pump(), pc1->got(cmEndSession)));
        QVERIFY(f.prompter.shown.empty());

        // Free again: the PC refused before is accepted with its entry.
        auto again = connectPc(f, 2);
        QVERIFY(waitAccepted(*again));
        QCOMPARE(entries(f).last(), QStringLiteral("10 PC2"));
    }

    // A connection lost while the store is locked changes nothing until its entry and the
    // session's snapshot can be written together; the PC cannot come back in between, and
    // afterwards its session resumes from that snapshot.
    void lostConnectionWaitsForTheStore() {
        CommandsFixture f;
        auto pc = connectPc(f, 1);
        QVERIFY(waitAccepted(*pc));
        startCodeSession(f, 0);
        const DateTimeMs started = f.roster().client(0).SessionStart;

        StoreLocker other(f.home.dbPath());
        pc->socket.abort();
        QTRY_VERIFY(f.db().gate().Waiting() == 1);
        QCOMPARE(f.roster().client(0).SessionStart, started);
        QVERIFY(!f.roster().client(0).ContactLost);

        auto back = connectPc(f, 1);
        QVERIFY(waitClosed(*back));
        QVERIFY(!back->got(cmAccepted));

        other.release();
        QTRY_VERIFY(!f.db().gate().Locked());
        QVERIFY(f.roster().client(0).ContactLost);
        QVERIFY(!f.roster().client(0).connected());
        QCOMPARE(entries(f).last(), QStringLiteral("11 PC1"));

        auto resumed = connectPc(f, 1);
        QVERIFY(waitAccepted(*resumed));
        QTRY_VERIFY((resumed->pump(), resumed->got(cmUnlock)));
        QCOMPARE(f.roster().client(0).SessionStart, started);
        QVERIFY(f.prompter.shown.empty());
    }

    // Entries written outside a transaction while the store is locked keep the time they
    // were made, their order, and their breakdown lines' link to them.
    void keptLogEntriesKeepTimeOrderAndLines() {
        CommandsFixture f;
        ActivityLog& log = f.assembly->activityLog();
        StoreLocker other(f.home.dbPath());
        const DateTimeMs first = f.clock.now();
        log.WriteLog(ltSessionEndConsole, QStringLiteral("10.0.0.1"), QStringLiteral("PC9"),
                     QStringLiteral("Ann"), 60, 15000, QStringLiteral("STD"), QStringLiteral("Standard"));
        log.WriteBreakdown(1, QStringLiteral("10:15 1h at £1.50"), QString(), 15000);
        f.clock.advance(90'000);
        log.WriteServerEvent(ltStaffLogout, QStringLiteral("Ann"));
        QCOMPARE(f.db().gate().Waiting(), 3);

        other.release();
        QVERIFY(f.db().gate().TryFlush());
        QSqlQuery q = f.db().Query(QStringLiteral("SELECT ID, Type, Time FROM \"%1\" ORDER BY ID")
                                       .arg(f.db().tblLogFile.tableName()));
        QList<QList<qint64>> rows;
        while (q.next())
            rows << QList<qint64>{q.value(0).toLongLong(), q.value(1).toLongLong(),
                                  q.value(2).toLongLong()};
        QVERIFY(rows.size() >= 2);
        const auto end = rows[rows.size() - 2];
        const auto logout = rows.last();
        QCOMPARE(end[1], qint64(ltSessionEndConsole));
        QCOMPARE(end[2], first - FromDate(DateOf(first)));
        QCOMPARE(logout[1], qint64(ltStaffLogout));
        QCOMPARE(logout[2], first + 90'000 - FromDate(DateOf(first)));
        QSqlQuery lines = f.db().Query(QStringLiteral("SELECT ID, Line FROM \"%1\"")
                                           .arg(f.db().tblLogFileBreakdown.tableName()));
        QVERIFY(lines.next());
        QCOMPARE(lines.value(0).toLongLong(), end[0]);
        QVERIFY(!lines.next());
    }
};

QTEST_GUILESS_MAIN(tst_StoreLock)
#include "tst_storelock.moc"
