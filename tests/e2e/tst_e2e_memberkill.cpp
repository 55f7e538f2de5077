// The console killed (SIGKILL) at random moments while ten simulated PCs log in as members,
// use time and end their sessions. After every restart each member's balance equals the sum
// of the member's ledger rows, and never goes below 0; at the end every session that was
// started was charged once, and what the balances lost is what the ledger says they paid.
//
// The moments come from a seed that is printed; ORBALIN_KILL_SEED=<seed> replays a run.
#include "E2eConsole.h"

#include "OrbalinGlobals.h"
#include "SecretHash.h"

#include <QRandomGenerator>

using namespace orbalin;
using namespace orbalin::test;

namespace {
constexpr int kPcs = 10;
constexpr int kKills = 10;
constexpr qint64 kStartBalance = 100 * 10'000; // 100 in money each
const QString kPassword = QStringLiteral("pass1234");

QString pcAddress(int k) { return QStringLiteral("127.0.0.%1").arg(141 + k); }
QString memberName(int k) { return QStringLiteral("Member%1").arg(k); }

int countLines(Sim& sim, const QString& needle) {
    sim.pump();
    int n = 0;
    for (const QString& l : sim.lines)
        n += l.contains(needle);
    return n;
}

bool pcThinksUnlocked(Sim& sim, int k) {
    const QString tag = QLatin1Char('[') + pcAddress(k) + QLatin1Char(']');
    bool unlocked = false;
    for (const QString& l : sim.lines) {
        if (!l.startsWith(tag))
            continue;
        if (l.contains(QLatin1String("recv cmUnlock")))
            unlocked = true;
        else if (l.contains(QLatin1String("recv cmEndSession")))
            unlocked = false;
    }
    return unlocked;
}
} // namespace

class TestE2eMemberKill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void balancesEqualTheirLedgersAfterEveryKill() {
        quint32 seed = quint32(qEnvironmentVariableIntValue("ORBALIN_KILL_SEED"));
        if (seed == 0)
            seed = QRandomGenerator::system()->generate() | 1;
        qInfo("member kill test seed: %u (ORBALIN_KILL_SEED=%u replays it)", seed, seed);
        QRandomGenerator rng(seed);

        E2eConsole c;
        QStringList addresses;
        for (int k = 0; k < kPcs; ++k)
            addresses << pcAddress(k);
        // A member profile at 60 an hour (1 a minute) every day, set before the first start.
        c.seed = [](SqlRegistry& reg) {
            reg.writeInteger(RegRoot::LocalMachine, QStringLiteral("\\Software\\Orbalin"),
                             QStringLiteral("Member Profile"), 1);
        };
        // The store's tables exist once the console has started: the profile and the
        // accounts are put in while it is stopped.
        QVERIFY(c.start(addresses, 30));
        c.kill();
        {
            QSqlDatabase db = OpenOrbalinDatabase(c.dbPath(), QStringLiteral("e2e-members"));
            QSqlQuery q(db);
            QVERIFY(db.transaction());
            QVERIFY(q.exec(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (1, 'MEM', 'Members')")));
            for (int day = 1; day <= 7; ++day)
                QVERIFY(q.exec(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour) VALUES (1, %1, 600000)").arg(day)));
            const QString hash = HashSecret(kPassword);
            const qint64 now = FromQDateTime(QDateTime::currentDateTime());
            for (int k = 0; k < kPcs; ++k) {
                q.prepare(QStringLiteral("INSERT INTO members (NameKey, Name, Password, Balance, ProfileID, Active, "
                                         "Locked, Created) VALUES (?, ?, ?, ?, 0, 1, 0, ?)"));
                q.addBindValue(memberName(k).toCaseFolded());
                q.addBindValue(memberName(k));
                q.addBindValue(hash);
                q.addBindValue(kStartBalance);
                q.addBindValue(now);
                QVERIFY(q.exec());
                q.prepare(QStringLiteral("INSERT INTO memberledger (Member, Time, Kind, Amount, BalanceAfter, Staff) "
                                         "VALUES (?, ?, 1, ?, ?, 'Test')"));
                q.addBindValue(memberName(k));
                q.addBindValue(now);
                q.addBindValue(kStartBalance);
                q.addBindValue(kStartBalance);
                QVERIFY(q.exec());
            }
            QVERIFY(db.commit());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-members"));
        QVERIFY(c.launch());

        Sim pcs(c.port, pcAddress(0), kPcs, {QStringLiteral("--reconnect")});
        QVERIFY(pcs.waitLine(QStringLiteral("all %1 accepted").arg(kPcs), 20000));

        // Each member's balance against the sum of the member's ledger rows.
        auto checkLedgers = [&](const QString& when) {
            const QStringList rows = c.query(QStringLiteral(
                "SELECT m.Name, m.Balance, (SELECT COALESCE(SUM(Amount), 0) FROM memberledger l "
                "WHERE l.Member = m.Name) FROM members m ORDER BY m.Name"));
            QCOMPARE(rows.size(), qsizetype(kPcs));
            for (const QString& row : rows) {
                const QStringList v = row.split(QLatin1Char('|'));
                QVERIFY2(v[1] == v[2], qPrintable(when + QStringLiteral(": ") + row));
                QVERIFY2(v[1].toLongLong() >= 0, qPrintable(when + QStringLiteral(": ") + row));
            }
        };

        for (int round = 0; round < kKills; ++round) {
            pcs.pump();
            // Idle PCs log in as their member, about a third of the busy ones end.
            for (int k = 0; k < kPcs; ++k) {
                const int pc = k + 1;
                if (!pcThinksUnlocked(pcs, k)) {
                    if (rng.bounded(2) == 0)
                        pcs.send(QStringLiteral("%1 raw 27 0 0 0 0 0 %2|%3").arg(pc).arg(memberName(k), kPassword));
                } else if (rng.bounded(3) == 0) {
                    pcs.send(rng.bounded(2) ? QStringLiteral("%1 end").arg(pc)
                                            : QStringLiteral("%1 endmin %2").arg(pc).arg(rng.bounded(2)));
                }
            }
            QTest::qWait(int(rng.bounded(1500)));
            c.kill();
            checkLedgers(QStringLiteral("after kill %1").arg(round + 1));
            const int accepted = countLines(pcs, QStringLiteral("recv cmAccepted"));
            QVERIFY2(c.launch(), qPrintable(QStringLiteral("restart %1").arg(round + 1)));
            WaitFor([&] { return countLines(pcs, QStringLiteral("recv cmAccepted")) >= accepted + kPcs - 1; },
                    8000);
        }

        // Every session still running ends from its PC; then nothing is left recorded.
        QTest::qWait(1500);
        pcs.send(QStringLiteral("all end"));
        QStringList left;
        QVERIFY2(WaitFor(
                     [&] {
                         left = c.query(QStringLiteral("SELECT key FROM registry WHERE key LIKE "
                                                       "'%\\Data\\127.%' AND name = '1'"));
                         if (!left.isEmpty())
                             pcs.send(QStringLiteral("all end"));
                         return left.isEmpty();
                     },
                     30000),
                 qPrintable(QStringLiteral("sessions still recorded: ") + left.join(QLatin1Char(' '))));
        checkLedgers(QStringLiteral("at the end"));

        // Every member session started was charged once at its end: as many session charges
        // (or ends that found nothing to charge) as member session ends in the log.
        const QStringList days = c.query(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
            "'[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*' AND name NOT LIKE '%_breakdown'"));
        qint64 starts = 0, ends = 0, paid = 0;
        for (const QString& day : days) {
            for (const QString& row : c.query(QStringLiteral("SELECT Type, LogValue2 FROM \"%1\" WHERE Type IN (21, 22)").arg(day))) {
                const QStringList v = row.split(QLatin1Char('|'));
                if (v[0] == QLatin1String("21"))
                    ++starts;
                else {
                    ++ends;
                    paid += v[1].toLongLong();
                }
            }
        }
        qInfo("%lld member sessions started, %lld ended", starts, ends);
        QCOMPARE(ends, starts);
        QVERIFY(starts >= kPcs / 2); // the run did exercise the members
        const QStringList charged = c.query(QStringLiteral("SELECT COALESCE(-SUM(Amount), 0) FROM memberledger WHERE Kind = 2"));
        QCOMPARE(charged.value(0).toLongLong(), paid);
    }
};

QTEST_GUILESS_MAIN(TestE2eMemberKill)
#include "tst_e2e_memberkill.moc"
