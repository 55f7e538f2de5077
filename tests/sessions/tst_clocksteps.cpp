// A bill is the time used: the wall clock steps (daylight saving, time sync, a clock set
// back across midnight) and no session's minutes or charge follow it; the PC's own count of
// its minutes is believed only when it is close to the console's.
#include "SessionFixture.h"

using namespace orbalin;
using test::SessionFixture;

namespace {
QDateTime at(const QDate& d, int h, int m, int s = 0) { return QDateTime(d, QTime(h, m, s)); }
const QDate kDay(2027, 3, 28); // a Sunday
constexpr qint64 MsPerHour = 60 * MsPerMinute;

// One step of a script: time passing (advance), or the wall clock jumping (step).
struct Move {
    enum Kind { Pass, Jump } kind;
    qint64 ms;
};
Move pass(qint64 ms) { return {Move::Pass, ms}; }
Move jump(qint64 ms) { return {Move::Jump, ms}; }
} // namespace

Q_DECLARE_METATYPE(std::vector<Move>)

class TestClockSteps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The wall clock moves as scripted while the session runs, ticking every second; the
    // console ends it. Minutes and charge are the real time used, at £6 an hour.
    void sessionBillsTimeUsed_data() {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<std::vector<Move>>("moves");
        QTest::addColumn<int>("minutes");
        // Spring: 00:50, ten minutes to 01:00, the clocks go to 02:00, one more minute.
        QTest::newRow("spring forward") << QTime(0, 50)
                                        << std::vector<Move>{pass(10 * MsPerMinute), jump(MsPerHour),
                                                             pass(MsPerMinute)}
                                        << 11;
        // Autumn: 00:50, seventy minutes to 02:00, the clocks go back to 01:00, one more.
        QTest::newRow("autumn back") << QTime(0, 50)
                                     << std::vector<Move>{pass(70 * MsPerMinute), jump(-MsPerHour),
                                                          pass(MsPerMinute)}
                                     << 71;
        QTest::newRow("set back an hour") << QTime(10, 0)
                                          << std::vector<Move>{pass(15 * MsPerMinute), jump(-MsPerHour),
                                                               pass(15 * MsPerMinute)}
                                          << 30;
        QTest::newRow("moved on two hours") << QTime(10, 0)
                                            << std::vector<Move>{pass(10 * MsPerMinute), jump(2 * MsPerHour),
                                                                 pass(10 * MsPerMinute)}
                                            << 20;
    }
    void sessionBillsTimeUsed() {
        QFETCH(QTime, start);
        QFETCH(std::vector<Move>, moves);
        QFETCH(int, minutes);
        SessionFixture f(at(kDay, start.hour(), start.minute()));
        f.tariffs[1] = SessionFixture::flat(6.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        for (const Move& m : moves) {
            if (m.kind == Move::Jump) {
                f.clock.step(f.clock.now() + m.ms);
                f.sessions->tick();
                continue;
            }
            for (qint64 done = 0; done < m.ms; done += 1000) {
                f.clock.advance(1000);
                f.sessions->tick();
            }
        }
        QCOMPARE(f.roster.client(0).SessionStart != 0, true);
        f.sessions->EndClientSession(0, false, 0);
        const auto* end = f.lastOf(7);
        QVERIFY(end);
        QCOMPARE(end->v1, minutes);
        QCOMPARE(end->v2, RunCost(minutes, CurrencyFromDouble(6.0)));
        // Each step of the wall clock is traced once.
        const qsizetype jumps = std::count_if(moves.begin(), moves.end(),
                                              [](const Move& m) { return m.kind == Move::Jump; });
        QCOMPARE(f.traces.filter(QStringLiteral("The wall clock stepped")).size(), jumps);
    }

    // A clock set back by an hour halfway through a session: the PC's own count of 30 is
    // billed, not cut to what the wall clock says.
    void pcCountAfterClockSetBack() {
        SessionFixture f(at(kDay, 10, 0));
        f.tariffs[1] = SessionFixture::flat(6.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.advance(15 * MsPerMinute);
        f.clock.step(f.clock.now() - MsPerHour);
        f.clock.advance(15 * MsPerMinute);
        pc->send(cmClientEndMinutes, 30);
        QVERIFY(f.waitFor([&] { return f.roster.client(0).SessionStart == 0; }, pc.get()));
        QCOMPARE(f.lastOf(8)->v1, 30);
        QCOMPARE(f.lastOf(8)->v2, RunCost(30, CurrencyFromDouble(6.0)));
    }

    // A 60-minute ticket used for a minute, then the clock moves on two hours: the ticket
    // keeps its time and the session does not end.
    void ticketKeepsItsMinutesWhenTheClockMovesOn() {
        SessionFixture f(at(kDay, 10, 0));
        auto pc = f.connectPc(1);
        UnlockRequest q;
        q.ProfileID = ProfileTicketLocal;
        q.Minutes = 60;
        q.UnlockedBy = QStringLiteral("Kiosk User");
        q.ProfileName = QStringLiteral("Kiosk");
        q.ShortCode = QStringLiteral("ZZZ0000001");
        q.AutoClose = true;
        f.sessions->UnlockClient(0, q);
        f.clock.advance(MsPerMinute);
        f.sessions->tick();
        f.clock.step(f.clock.now() + 2 * MsPerHour);
        for (int s = 0; s < 20; ++s) {
            f.clock.advance(1000);
            f.sessions->tick();
        }
        QVERIFY(f.roster.client(0).SessionStart != 0);
        f.sessions->EndClientSession(0, false, 0);
        QCOMPARE(std::get<2>(f.ticketCloses.back()), 1);
    }

    // Across midnight, ticking every second: the day's part ends at the real midnight and
    // the two parts add up to the whole minutes used, also when the clock is set back just
    // after midnight.
    void midnightSplitAddsUp_data() {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<qint64>("backAfterMidnight"); // ms the clock is set back at 00:00:05
        QTest::addColumn<qint64>("used");              // real ms from start to end
        QTest::addColumn<int>("before");               // minutes billed to the ended day
        QTest::newRow("30 min 40 s") << QTime(23, 45, 30) << qint64(0) << qint64(30 * 60000 + 40000) << 14;
        QTest::newRow("set back 30 s after midnight")
            << QTime(23, 54, 0) << qint64(30000) << qint64(11 * 60000 + 10000) << 6;
    }
    void midnightSplitAddsUp() {
        QFETCH(QTime, start);
        QFETCH(qint64, backAfterMidnight);
        QFETCH(qint64, used);
        QFETCH(int, before);
        SessionFixture f(at(kDay.addDays(-1), start.hour(), start.minute(), start.second()));
        f.tariffs[1] = SessionFixture::flat(6.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        const qint64 t0 = f.clock.steadyMs();
        bool steppedBack = false;
        bool splitDone = false;
        while (f.clock.steadyMs() - t0 < used) {
            f.clock.advance(1000);
            f.sessions->tick();
            if (!steppedBack && backAfterMidnight > 0 && f.clock.now() >= FromQDateTime(at(kDay, 0, 0, 5))) {
                f.clock.step(f.clock.now() - backAfterMidnight);
                f.sessions->tick();
                steppedBack = true;
            }
            if (f.lastOf(13) && !splitDone) {
                // The split closes the PC's connection; the PC comes back at once.
                splitDone = true;
                QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
                pc = f.connectPc(1);
            }
        }
        const auto* split = f.lastOf(13);
        QVERIFY(split);
        QCOMPARE(split->v1, before);
        f.sessions->EndClientSession(0, false, 0);
        const auto* end = f.lastOf(7);
        QVERIFY(end);
        QCOMPARE(end->v1, int(used / MsPerMinute));
        QCOMPARE(end->v2, RunCost(before, CurrencyFromDouble(6.0)) +
                              RunCost(int(used / MsPerMinute) - before, CurrencyFromDouble(6.0)));
    }

    // The PC's count at its end: believed when at most two minutes below the console's
    // measured minutes, never above them; otherwise the measured minutes are billed.
    void pcCountIsChecked_data() {
        QTest::addColumn<int>("measured");
        QTest::addColumn<int>("claimed");
        QTest::addColumn<int>("billed");
        QTest::newRow("two below") << 32 << 30 << 30;
        QTest::newRow("one below") << 32 << 31 << 31;
        QTest::newRow("three below") << 32 << 29 << 32;
        QTest::newRow("one of 120") << 120 << 1 << 120;
        QTest::newRow("above") << 120 << 125 << 120;
    }
    void pcCountIsChecked() {
        QFETCH(int, measured);
        QFETCH(int, claimed);
        QFETCH(int, billed);
        SessionFixture f(at(kDay, 10, 0));
        f.tariffs[1] = SessionFixture::flat(3.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.advance(measured * MsPerMinute);
        pc->send(cmClientEndMinutes, claimed);
        QVERIFY(f.waitFor([&] { return f.roster.client(0).SessionStart == 0; }, pc.get()));
        QCOMPARE(f.lastOf(8)->v1, billed);
        QCOMPARE(f.lastOf(8)->v2, RunCost(billed, CurrencyFromDouble(3.0)));
        QCOMPARE(f.traces.filter(QStringLiteral("the console's are billed")).size(),
                 claimed < measured - 2 ? 1 : 0);
    }
};

QTEST_MAIN(TestClockSteps)
#include "tst_clocksteps.moc"
