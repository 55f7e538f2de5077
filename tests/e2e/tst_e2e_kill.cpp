// The console killed (SIGKILL) at random moments, twenty times, while twenty simulated PCs
// log in with codes, use time and end; each time it is started again in the same data
// folder and the PCs reconnect by themselves. At the end every session that was started
// was ended exactly once in the log, nothing is left recorded, and each end's minutes fit
// the time between its start and its end, less at most a minute per restart.
//
// The moments come from a seed that is printed; ORBALIN_KILL_SEED=<seed> replays a run.
#include "E2eConsole.h"

#include <QRandomGenerator>
#include <map>

using namespace orbalin;
using namespace orbalin::test;

namespace {
constexpr int kPcs = 20;
constexpr int kKills = 20;

QString pcAddress(int k) { return QStringLiteral("127.0.0.%1").arg(101 + k); } // k from 0

int countLines(Sim& sim, const QString& needle) {
    sim.pump();
    int n = 0;
    for (const QString& l : sim.lines)
        n += l.contains(needle);
    return n;
}

// What the PC last heard about its session: unlocked (true) or ended (false).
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

struct Entry {
    int type = 0;
    qint64 at = 0; // ms since the epoch of the log's day
    int minutes = 0;
    qint64 charge = 0;
};
} // namespace

class TestE2eKill : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedTwentyTimesBillsEverySessionOnce() {
        quint32 seed = quint32(qEnvironmentVariableIntValue("ORBALIN_KILL_SEED"));
        if (seed == 0)
            seed = QRandomGenerator::system()->generate() | 1;
        qInfo("kill test seed: %u (ORBALIN_KILL_SEED=%u replays it)", seed, seed);
        QRandomGenerator rng(seed);

        E2eConsole c;
        QStringList addresses;
        for (int k = 0; k < kPcs; ++k)
            addresses << pcAddress(k);
        QVERIFY(c.start(addresses, 30));
        Sim pcs(c.port, pcAddress(0), kPcs, {QStringLiteral("--reconnect")});
        QVERIFY(pcs.waitLine(QStringLiteral("all %1 accepted").arg(kPcs), 20000));

        QElapsedTimer run;
        run.start();
        for (int round = 0; round < kKills; ++round) {
            pcs.pump();
            // Idle PCs log in with a code, about a third of the busy ones end.
            for (int k = 0; k < kPcs; ++k) {
                const int pc = k + 1;
                if (!pcThinksUnlocked(pcs, k)) {
                    if (rng.bounded(2) == 0)
                        pcs.send(rng.bounded(2) ? QStringLiteral("%1 login vosta").arg(pc)
                                                : QStringLiteral("%1 login KALDER").arg(pc));
                } else if (rng.bounded(3) == 0) {
                    pcs.send(rng.bounded(2) ? QStringLiteral("%1 end").arg(pc)
                                            : QStringLiteral("%1 endmin %2").arg(pc).arg(rng.bounded(2)));
                }
            }
            const int wait = int(rng.bounded(1500));
            QTest::qWait(wait);
            c.kill();
            const int accepted = countLines(pcs, QStringLiteral("recv cmAccepted"));
            QVERIFY2(c.launch(), qPrintable(QStringLiteral("restart %1").arg(round + 1)));
            // Most PCs are back before the next round; the rest come back during it.
            WaitFor([&] { return countLines(pcs, QStringLiteral("recv cmAccepted")) >= accepted + kPcs - 2; },
                    8000);
        }

        // Every PC back, then every session still running ends from its PC.
        QVERIFY(WaitFor(
            [&] {
                pcs.pump();
                for (int k = 0; k < kPcs; ++k) {
                    const QString tag = QLatin1Char('[') + pcAddress(k) + QLatin1Char(']');
                    int last = -1;
                    for (int i = 0; i < pcs.lines.size(); ++i)
                        if (pcs.lines[i].startsWith(tag) &&
                            (pcs.lines[i].contains(QLatin1String("recv cmAccepted")) ||
                             pcs.lines[i].contains(QLatin1String(" disconnected"))))
                            last = i;
                    if (last < 0 || !pcs.lines[last].contains(QLatin1String("recv cmAccepted")))
                        return false;
                }
                return true;
            },
            20000));
        // (A PC may still believe in a session whose end the console logged just before a
        // kill took its cmEndSession with it; its "end" is then ignored.)
        pcs.send(QStringLiteral("all end"));
        QStringList left;
        QVERIFY2(WaitFor(
                     [&] {
                         // No session snapshot is left (value "1" holds a snapshot's start).
                         left = c.query(QStringLiteral("SELECT key FROM registry WHERE key LIKE "
                                                       "'%\\Data\\127.%' AND name = '1'"));
                         return left.isEmpty();
                     },
                     20000),
                 qPrintable(QStringLiteral("sessions still recorded: ") + left.join(QLatin1Char(' '))));
        qInfo("%d kills in %lld ms", kKills, run.elapsed());

        // The log, day by day, per PC.
        const QStringList days = c.query(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
            "'[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*' AND name NOT LIKE '%_breakdown' "
            "ORDER BY substr(name, 5, 4), substr(name, 3, 2), substr(name, 1, 2)"));
        QVERIFY(!days.isEmpty());
        std::map<QString, std::vector<Entry>> byPc;
        int restarts = 0;
        std::vector<qint64> starts; // console start-ups (type 1)
        for (const QString& day : days) {
            const QDate date = QDate::fromString(day.left(8), QStringLiteral("ddMMyyyy"));
            const qint64 base = QDateTime(date, QTime(0, 0)).toMSecsSinceEpoch();
            for (const QString& row : c.query(
                     QStringLiteral("SELECT Type, ClientIP, Time, LogValue1, LogValue2 FROM \"%1\" "
                                    "ORDER BY ID")
                         .arg(day))) {
                const QStringList v = row.split(QLatin1Char('|'));
                const int type = v[0].toInt();
                if (type == 1) {
                    ++restarts;
                    starts.push_back(base + v[2].toLongLong());
                }
                if (type == 5 || type == 7 || type == 8 || type == 13)
                    byPc[v[1]].push_back({type, base + v[2].toLongLong(), v[3].toInt(), v[4].toLongLong()});
            }
        }
        QCOMPARE(restarts, kKills + 1);

        int sessions = 0;
        for (const auto& [address, entries] : byPc) {
            const Entry* open = nullptr;
            for (const Entry& e : entries) {
                const QString where = address + QStringLiteral(" type %1").arg(e.type);
                if (e.type == 5) {
                    QVERIFY2(!open, qPrintable(where + QStringLiteral(": started over a running session")));
                    open = &e;
                } else if (e.type == 7 || e.type == 8) {
                    QVERIFY2(open, qPrintable(where + QStringLiteral(": an end without a start (billed twice?)")));
                    QCOMPARE(e.charge, qint64(0)); // code sessions cost nothing
                    // Minutes within what the span allows, less a minute per restart inside it.
                    const qint64 span = e.at - open->at;
                    int restartsInside = 0;
                    for (qint64 s : starts)
                        restartsInside += s > open->at && s < e.at;
                    QVERIFY2(e.minutes >= 0 && e.minutes <= span / 60000 + 1,
                             qPrintable(where + QStringLiteral(": %1 minutes in %2 ms").arg(e.minutes).arg(span)));
                    QVERIFY2(e.minutes >= span / 60000 - restartsInside - 1,
                             qPrintable(where + QStringLiteral(": %1 minutes in %2 ms, %3 restarts")
                                                   .arg(e.minutes)
                                                   .arg(span)
                                                   .arg(restartsInside)));
                    open = nullptr;
                    ++sessions;
                }
            }
            QVERIFY2(!open, qPrintable(address + QStringLiteral(": a session never ended")));
        }
        qInfo("%d sessions, each ended once", sessions);
        QVERIFY(sessions >= kPcs); // the run did exercise the PCs
    }

    // Killed right after a day switch, while the ended day's workbook is being made on its
    // thread: the restart (on the same day, so with no day switch of its own) makes it. The
    // switch is the start-up's: "Log File" names yesterday, whose log holds a busy day, so
    // that its workbook takes a few seconds.
    void killedRightAfterADaySwitchReportsTheEndedDay() {
        const QString server = QStringLiteral("KILLSRV");
        const QString yesterday = QDate::currentDate().addDays(-1).toString(QStringLiteral("ddMMyyyy"));
        const QString ended = yesterday + server;
        constexpr int kSessions = 80000;
        E2eConsole c;
        c.seed = [&](SqlRegistry& reg) {
            reg.writeString(RegRoot::LocalMachine, QStringLiteral("\\Software\\Orbalin"),
                            QStringLiteral("Server Name"), server);
            reg.writeString(RegRoot::LocalMachine, QStringLiteral("\\Software\\Orbalin"),
                            QStringLiteral("Log File"), yesterday);
        };
        QDir(c.home.path()).mkpath(QStringLiteral("data"));
        {
            QSqlDatabase db = OpenOrbalinDatabase(c.dbPath(), QStringLiteral("e2e-day"));
            QSqlQuery q(db);
            QVERIFY(db.transaction());
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE \"%1\" (ID INTEGER PRIMARY KEY AUTOINCREMENT, ClientIP TEXT NOT NULL, "
                "ClientID TEXT NOT NULL, Time INTEGER NOT NULL, Staff TEXT, Type INTEGER NOT NULL, "
                "LogValue1 INTEGER, LogValue2 INTEGER NOT NULL, LogValue3 TEXT, LogValue4 TEXT)").arg(ended)));
            QVERIFY(q.exec(QStringLiteral(
                "CREATE TABLE \"%1_breakdown\" (ID INTEGER NOT NULL, Line INTEGER NOT NULL, Extra TEXT, "
                "Description TEXT NOT NULL, Amount INTEGER NOT NULL, PRIMARY KEY (ID, Line))").arg(ended)));
            QVERIFY(q.exec(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) "
                "INSERT INTO \"%1\" (ID, ClientIP, ClientID, Time, Staff, Type, LogValue1, LogValue2, "
                "LogValue3, LogValue4) SELECT i, '127.0.0.9', 'WS9', i * 1000, 'Ann', 7, 30, 10000, "
                "'STD', 'Standard' FROM n").arg(ended).arg(kSessions)));
            QVERIFY(q.exec(QStringLiteral(
                "INSERT INTO \"%1_breakdown\" SELECT ID, 1, '', '10:00 Default Rate for 30 Minutes', 10000 "
                "FROM \"%1\"").arg(ended)));
            QVERIFY(db.commit());
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("e2e-day"));
        const QString workbook =
            QDir(c.home.path()).filePath(QStringLiteral("data/%1_endofday.xls").arg(ended));

        QVERIFY(c.start({QStringLiteral("127.0.0.9")}));
        c.kill(); // the day has switched: the workbook thread has barely begun
        QVERIFY2(!QFile::exists(workbook), "the workbook was done before the kill: make the day busier");
        QCOMPARE(c.query(QStringLiteral("SELECT value FROM registry WHERE name = 'Log File'")),
                 QStringList{QDate::currentDate().toString(QStringLiteral("ddMMyyyy"))});

        QVERIFY(c.launch());
        QVERIFY2(WaitFor([&] { return QFile::exists(workbook); }, 120000),
                 "the ended day's workbook was not made after the restart");
        QFile f(workbook);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(8), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)); // a whole OLE file
        // No longer due once made (nobody to mail).
        QVERIFY(WaitFor([&] {
            return c.query(QStringLiteral("SELECT name FROM registry WHERE key LIKE '%Daily Reports Due%' "
                                          "AND name <> ''")).isEmpty();
        }));
    }
};

QTEST_GUILESS_MAIN(TestE2eKill)
#include "tst_e2e_kill.moc"
