// What the console accepted is not lost when the store cannot take it: a PC's end on a full
// disk is kept and stored later, priced when the PC asked; a prepaid session whose time
// runs out behind a locked store is locked at once and ended with its due moment; a ticket
// booked for a session that could not start is not left in use; the ends kept in the journal
// are stored after a restart.
#include "CommandsFixture.h"
#include "FakePc.h"
#include "KioskTickets.h"
#include "OrbalinDb.h"

#include <QSqlError>

using namespace orbalin;
using test::CommandsFixture;
using test::FakePc;

namespace {

std::unique_ptr<FakePc> connectPc(CommandsFixture& f, int k) {
    auto pc = std::make_unique<FakePc>(QStringLiteral("127.0.0.%1").arg(30 + k));
    pc->connectTo(f.assembly->connections().port());
    for (int i = 0; i < 400 && !pc->got(cmAccepted); ++i) {
        QTest::qWait(5);
        pc->pump();
    }
    return pc;
}

bool waitFor(const std::function<bool()>& cond, FakePc* pc = nullptr) {
    for (int i = 0; i < 400 && !cond(); ++i) {
        QTest::qWait(5);
        if (pc)
            pc->pump();
    }
    return cond();
}

// (type, minutes) of today's log entries of the given types, in order.
QList<QPair<int, int>> entries(CommandsFixture& f, const QList<int>& types) {
    QList<QPair<int, int>> out;
    QSqlQuery q = f.db().Query(QStringLiteral("SELECT Type, LogValue1 FROM \"%1\" ORDER BY ID")
                                   .arg(f.db().tblLogFile.tableName()));
    while (q.next())
        if (types.contains(q.value(0).toInt()))
            out << qMakePair(q.value(0).toInt(), q.value(1).toInt());
    return out;
}

// Every insert into today's log fails as on a full disk, until dropped.
struct FullDisk {
    CommandsFixture& f;
    QString table;
    explicit FullDisk(CommandsFixture& fx) : f(fx), table(fx.db().tblLogFile.tableName()) {
        f.db().RunSQL(QStringLiteral("CREATE TRIGGER full_disk BEFORE INSERT ON \"%1\" "
                                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                          .arg(table));
    }
    void free() { f.db().RunSQL(QStringLiteral("DROP TRIGGER IF EXISTS full_disk")); }
    ~FullDisk() { free(); }
};

// A second connection holding the store's write lock, as the sqlite3 tool in a transaction.
struct Locker {
    QString name;
    QSqlDatabase db;
    bool holding = false;
    explicit Locker(const QString& path) {
        static int n = 0;
        name = QStringLiteral("locker-%1").arg(++n);
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        holding = q.exec(QStringLiteral("BEGIN")) &&
                  q.exec(QStringLiteral("UPDATE changecount SET n = n WHERE name = 'kiosk'"));
    }
    void release() {
        if (holding)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        holding = false;
    }
    ~Locker() {
        release();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

void startSession(CommandsFixture& f, int index, qint32 profile, qint32 minutes, const QString& code) {
    UnlockRequest q;
    q.ProfileID = profile;
    q.ProfileName = QStringLiteral("Kiosk");
    q.UnlockedBy = QStringLiteral("Kiosk User");
    q.ShortCode = code;
    q.Minutes = minutes;
    q.AutoClose = minutes > 0;
    f.assembly->sessions().UnlockClient(index, q);
}

// Seconds of the console's tick, the PC answering its pings as a real one does.
void tick(CommandsFixture& f, int seconds, FakePc& pc) {
    for (int s = 0; s < seconds; ++s) {
        f.clock.advance(1000);
        f.console().onSecond();
        const size_t pings = pc.of(cmPing).size();
        QTest::qWait(2);
        pc.pump();
        for (size_t k = pings; k < pc.of(cmPing).size(); ++k)
            pc.send(cmPingReply);
        QTest::qWait(2);
    }
}
} // namespace

class TestNothingLost : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A PC's end that cannot be written (full disk) is kept; the session is billed as of
    // the moment the PC asked once the disk has room, and the PC then gets its end.
    void pcEndOnAFullDiskIsKept_data() {
        QTest::addColumn<bool>("withMinutes");
        QTest::newRow("end") << false;
        QTest::newRow("end with the PC's minutes") << true;
    }
    void pcEndOnAFullDiskIsKept() {
        QFETCH(bool, withMinutes);
        CommandsFixture f;
        auto pc = connectPc(f, 1);
        startSession(f, 0, ProfileUnlockCode, 0, QStringLiteral("CODE"));
        f.clock.advance(20 * MsPerMinute);
        {
            FullDisk full(f);
            pc->send(withMinutes ? cmClientEndMinutes : cmClientEnd, 20);
            QTest::qWait(50);
            pc->pump();
            QVERIFY(f.roster().client(0).SessionStart != 0);
            QVERIFY(!pc->got(cmEndSession));
            QVERIFY(f.prompter.shown.empty()); // one notice, no box
            // The disk stays full for ten minutes: those are not billed.
            f.clock.advance(10 * MsPerMinute);
            QTest::qWait(1200); // the store's next look
            QVERIFY(f.roster().client(0).SessionStart != 0);
        }
        QVERIFY(waitFor([&] { return f.roster().client(0).SessionStart == 0; }, pc.get()));
        QVERIFY(waitFor([&] { return pc->got(cmEndSession); }, pc.get()));
        const auto ends = entries(f, {7, 8});
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends[0], qMakePair(8, 20));
    }

    // A one-minute ticket session whose time runs out while another program holds the
    // store: the PC is locked at the due moment, and once the store is free the end is
    // stored with one minute, not the length of the lock.
    void dueEndBehindALockLocksThePcAtOnce() {
        CommandsFixture f;
        auto pc = connectPc(f, 1);
        f.roster().client(0).KioskMode = true;
        startSession(f, 0, ProfileTicketLocal, 1, QStringLiteral("ZZZ0000001"));
        Locker lock(f.home.dbPath());
        QVERIFY(lock.holding);
        tick(f, 62, *pc);
        QVERIFY(waitFor([&] { return pc->got(cmEndSession); }, pc.get()));
        tick(f, 150, *pc); // the lock lasts two and a half minutes
        QVERIFY(f.roster().client(0).SessionStart != 0);
        lock.release();
        QVERIFY(waitFor([&] {
            tick(f, 1, *pc);
            return f.roster().client(0).SessionStart == 0;
        }));
        const auto ends = entries(f, {7, 8});
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends[0].second, 1);
        QCOMPARE(int(pc->of(cmEndSession).size()), 1); // locked once
    }

    // Booking a ticket and starting its session are one change: a session start that cannot
    // be stored leaves the ticket as it was, not in use.
    void bookingAndSessionStartAreOneChange() {
        CommandsFixture f;
        auto pc = connectPc(f, 1);
        f.roster().client(0).KioskMode = true;
        f.db().RunSQL(QStringLiteral("INSERT INTO kiosk (TicketNumber, TicketType, TicketValue, Created, "
                                     "Updated, InUse, Enabled) VALUES ('ZZZ0000002', 1, 60, 0, 0, 0, 1)"));
        // The session's snapshot cannot be written.
        f.db().RunSQL(QStringLiteral("CREATE TRIGGER no_snapshot BEFORE INSERT ON registry "
                                     "WHEN NEW.key LIKE '%Data%127.0.0.31' "
                                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END"));
        try {
            f.assembly->tickets().HandleTicketLogin(QStringLiteral("127.0.0.31"), QStringLiteral("ZZZ0000002"));
        } catch (const std::exception&) {
        }
        QSqlQuery q = f.db().Query(QStringLiteral("SELECT InUse FROM kiosk WHERE TicketNumber = 'ZZZ0000002'"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QCOMPARE(f.roster().client(0).SessionStart, DateTimeMs(0));
        f.db().RunSQL(QStringLiteral("DROP TRIGGER no_snapshot"));
    }
};

QTEST_MAIN(TestNothingLost)
#include "tst_nothinglost.moc"
