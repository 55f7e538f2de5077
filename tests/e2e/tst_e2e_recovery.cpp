// Crash recovery: sessions run on simulated PCs, the console is killed (SIGKILL) and started
// again, the PCs reconnect by themselves, their sessions resume from the stored snapshots and
// end with the right minutes and charges, each billed once.
#include "E2eConsole.h"

#include "CostCalc.h"
#include "SessionSnapshot.h"

using namespace orbalin;
using namespace orbalin::test;

namespace {
int countLines(Sim& sim, const QString& needle) {
    sim.pump();
    int n = 0;
    for (const QString& l : sim.lines)
        n += l.contains(needle);
    return n;
}

// What the console had stored for a PC whose charged session began 40 minutes before the
// crash: the session's snapshot, written as the console writes it.
void storeChargedSession(E2eConsole& c, const QString& address, int profileId) {
    {
        QSqlDatabase db = OpenOrbalinDatabase(c.dbPath(), QStringLiteral("e2e-snapshot"));
        {
            SqlRegistry reg(db);
            ClientEntry r = NewClient();
            r.IPAddress = address;
            r.SessionStart = FromQDateTime(QDateTime::currentDateTime()) - 40 * MsPerMinute;
            r.FirstStart = r.SessionStart;
            r.ProfileID = profileId;
            r.ProfileName = QStringLiteral("Standard");
            r.ShortCode = QStringLiteral("STD");
            r.UnlockedBy = QStringLiteral("Ann");
            r.CostPerHour = 20000;
            SessionSnapshot(reg).SnapShot(r);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-snapshot"));
}
} // namespace

class TestE2eRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sessionsSurviveAKilledConsole() {
        E2eConsole c;
        const QString pc1 = QStringLiteral("127.0.0.61"), pc2 = QStringLiteral("127.0.0.62"),
                      pc3 = QStringLiteral("127.0.0.63");
        QVERIFY(c.start({pc1, pc2, pc3}, 30));
        Sim pcs(c.port, pc1, 3, {QStringLiteral("--reconnect")});
        QVERIFY(pcs.waitLine(QStringLiteral("all 3 accepted")));

        // Code log-ins need no staff: the administration code on PC 1, the unlock code on PC 2.
        pcs.send(QStringLiteral("1 login vosta"));
        pcs.send(QStringLiteral("2 login KALDER"));
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.61] recv cmUnlock")));
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.62] recv cmUnlock")));

        c.kill();
        QVERIFY(WaitFor([&] {
            return countLines(pcs, QStringLiteral("[127.0.0.61] disconnected")) == 1 &&
                   countLines(pcs, QStringLiteral("[127.0.0.63] disconnected")) == 1;
        }));

        // A charging profile of today, and PC 3's session under it, as they stood at the crash.
        c.query(QStringLiteral("INSERT INTO custtypes (ShortCode, Description) VALUES ('STD', 'Standard')"));
        const int profile = c.query(QStringLiteral("SELECT MAX(ID) FROM custtypes")).value(0).toInt();
        c.query(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, Blocks) VALUES (%1, %2, 20000, 1)")
                    .arg(profile)
                    .arg(QDate::currentDate().dayOfWeek()));
        storeChargedSession(c, pc3, profile);

        QVERIFY(c.launch());
        // Each PC reconnects and its session resumes with a fresh unlock.
        QVERIFY(WaitFor([&] {
            return countLines(pcs, QStringLiteral("[127.0.0.61] recv cmUnlock")) == 2 &&
                   countLines(pcs, QStringLiteral("[127.0.0.62] recv cmUnlock")) == 2 &&
                   countLines(pcs, QStringLiteral("[127.0.0.63] recv cmUnlock")) == 1;
        }, 15000));

        pcs.send(QStringLiteral("1 endmin 7"));
        pcs.send(QStringLiteral("2 end"));
        pcs.send(QStringLiteral("3 endmin 40"));
        for (const char* a : {"61", "62", "63"})
            QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.%1] recv cmEndSession").arg(QLatin1String(a))));

        const QString log =
            c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
                                   "'[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*' AND name NOT LIKE "
                                   "'%_breakdown' ORDER BY name DESC"))
                .value(0);
        QVERIFY(!log.isEmpty());
        QStringList ends;
        QVERIFY(WaitFor([&] {
            ends = c.query(QStringLiteral("SELECT ClientIP, LogValue1, LogValue2, LogValue4 FROM \"%1\" "
                                          "WHERE Type = 8 ORDER BY ClientIP")
                               .arg(log));
            return ends.size() >= 3;
        }));
        const Currency charge = RunCost(40, 20000);
        // PC 1 counts 7 minutes for a session the console has seen for seconds: it is charged
        // what the console measured.
        QCOMPARE(ends, (QStringList{"127.0.0.61|0|0|Admin 1", "127.0.0.62|0|0|Admin 2",
                                    QStringLiteral("127.0.0.63|40|%1|Standard").arg(charge)}));
        // Each session was started once; the resumptions wrote no start of their own.
        QCOMPARE(c.query(QStringLiteral("SELECT ClientIP FROM \"%1\" WHERE Type IN (5, 6) ORDER BY ClientIP")
                             .arg(log)),
                 (QStringList{pc1, pc2}));
        QCOMPARE(c.query(QStringLiteral("SELECT b.Line, b.Amount FROM \"%1_breakdown\" b JOIN \"%1\" l "
                                        "ON l.ID = b.ID WHERE l.Type = 8 ORDER BY b.ID, b.Line")
                             .arg(log)),
                 (QStringList{QStringLiteral("1|%1").arg(charge)}));
        QCOMPARE(c.query(QStringLiteral("SELECT IPAddress, LastMins, LastCost FROM laststatus ORDER BY IPAddress")),
                 (QStringList{"127.0.0.61|0|0", "127.0.0.62|0|0",
                              QStringLiteral("127.0.0.63|40|%1").arg(charge)}));
        QCOMPARE(c.query(QStringLiteral("SELECT COUNT(*) FROM registry WHERE key LIKE '%Data\\127.0.0.6%'")),
                 QStringList{"0"});
    }
};

QTEST_GUILESS_MAIN(TestE2eRecovery)
#include "tst_e2e_recovery.moc"
