// The real console killed while another program holds the store's lock, after PCs ended
// their sessions: the ends were kept on the disk, and the console started again stores
// them: no session resumes and no PC is unlocked again.
#include "E2eConsole.h"

using namespace orbalin;
using namespace orbalin::test;

namespace {
constexpr int kPcs = 4;
QString pcAddress(int k) { return QStringLiteral("127.0.0.%1").arg(131 + k); }
} // namespace

class TestE2eHeldEnds : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killDuringALockLosesNoEnd() {
        E2eConsole c;
        QStringList addresses;
        for (int k = 0; k < kPcs; ++k)
            addresses << pcAddress(k);
        QVERIFY(c.start(addresses));
        Sim pcs(c.port, pcAddress(0), kPcs, {QStringLiteral("--reconnect")});
        QVERIFY(pcs.waitLine(QStringLiteral("all %1 accepted").arg(kPcs), 20000));
        for (int k = 1; k <= kPcs; ++k)
            pcs.send(QStringLiteral("%1 login %2").arg(k).arg(E2eConsole::UnlockCode));
        QVERIFY(WaitFor([&] {
            pcs.pump();
            return pcs.lines.filter(QStringLiteral("recv cmUnlock")).size() >= kPcs;
        }));
        // Another program takes the store's write lock and keeps it.
        QProcess locker;
        locker.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3,sys,time\n"
                                     "c=sqlite3.connect(sys.argv[1],isolation_level=None)\n"
                                     "c.execute('BEGIN IMMEDIATE')\n"
                                     "print('locked',flush=True)\n"
                                     "time.sleep(60)\n"),
                      c.dbPath()});
        QVERIFY(locker.waitForReadyRead(10000));
        QVERIFY(locker.readAll().contains("locked"));
        for (int k = 1; k <= kPcs; ++k)
            pcs.send(QStringLiteral("%1 end").arg(k));
        QTest::qWait(1500); // the console has taken the ends and keeps them
        c.kill();
        locker.kill();
        locker.waitForFinished(3000);
        const int unlocksBefore = int(pcs.lines.filter(QStringLiteral("recv cmUnlock")).size());

        QVERIFY(c.launch());
        QStringList ends;
        QVERIFY(WaitFor([&] {
            ends = c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
                                          "'[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*' AND name NOT LIKE '%_breakdown'"));
            if (ends.isEmpty())
                return false;
            ends = c.query(QStringLiteral("SELECT ClientIP FROM \"%1\" WHERE Type = 8").arg(ends.front()));
            return ends.size() >= kPcs;
        }, 20000));
        QCOMPARE(ends.size(), kPcs);
        QCOMPARE(c.query(QStringLiteral("SELECT count(*) FROM registry WHERE key LIKE '%Data%127.0.0.13%'")),
                 QStringList{QStringLiteral("0")});
        // The PCs come back and are not unlocked again.
        QTest::qWait(3000);
        pcs.pump();
        QCOMPARE(int(pcs.lines.filter(QStringLiteral("recv cmUnlock")).size()), unlocksBefore);
    }
};

QTEST_MAIN(TestE2eHeldEnds)
#include "tst_e2e_heldends.moc"
