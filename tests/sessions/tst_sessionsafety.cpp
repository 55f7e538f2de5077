// Sessions whose minutes and state must survive what happens around them: a PC that comes
// back (to the same or a restarted console), leftovers of earlier sessions, the PC's own
// count of minutes, a store that fails at the end, and a profile button after the time ran out.
#include "OrbalinErrors.h"
#include "SessionFixture.h"

#include <QSqlQuery>
#include <climits>

using namespace orbalin;
using test::FakePc;
using test::SessionFixture;

namespace {
QDateTime at(int h, int m, int s = 0, QDate d = QDate(2026, 12, 10)) {
    return QDateTime(d, QTime(h, m, s));
}
const Currency pounds2 = CurrencyFromDouble(2.0);

// The PC's connection drops; waits until the console has taken it off its entry.
void drop(SessionFixture& f, FakePc& pc, int index = 0) {
    pc.socket.abort();
    QVERIFY(f.waitFor([&] { return !f.roster.client(index).connected(); }));
}

// Runs ticks one second apart until `done` holds (at most `max` ticks).
bool tickUntil(SessionFixture& f, const std::function<bool()>& done, int max = 20) {
    for (int i = 0; i < max && !done(); ++i) {
        f.clock.advance(1000);
        f.sessions->tick();
    }
    return done();
}

void execSql(SessionFixture& f, const QString& sql) {
    QSqlQuery q(f.home.db());
    if (!q.exec(sql))
        qFatal("%s", qPrintable(sql));
}

enum Leftover { IgnoredClose, RefusedConnection, PauseLeftOver, WarningLeftOver };
} // namespace

class TestSessionSafety : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A session from 10:00 to 12:00. When resumed before, its PC was away from 10:20 to
    // 10:30. At 11:05 the PC connects again: to a restarted console (nothing of the session
    // left in memory) or, with its old connection still open, to the same one.
    void pauseIsStoredWhenTheSessionResumes_data() {
        QTest::addColumn<bool>("restart");
        QTest::addColumn<bool>("resumedBefore");
        QTest::addColumn<int>("charged");
        QTest::newRow("console restart, resumed before") << true << true << 110;
        QTest::newRow("console restart, not resumed") << true << false << 120;
        QTest::newRow("replacing connection, resumed before") << false << true << 110;
        QTest::newRow("replacing connection, not resumed") << false << false << 120;
    }
    void pauseIsStoredWhenTheSessionResumes() {
        QFETCH(bool, restart);
        QFETCH(bool, resumedBefore);
        QFETCH(int, charged);
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        const QString address = f.roster.client(0).IPAddress;
        if (resumedBefore) {
            f.clock.set(at(10, 20));
            drop(f, *pc);
            f.clock.set(at(10, 30));
            pc = f.connectPc(1);
            QCOMPARE(f.roster.client(0).PausedTotal, 10 * MsPerMinute);
        }
        f.clock.set(at(11, 0));
        if (restart) {
            // The console goes; the session lives on only in its snapshot.
            ClientEntry& r = f.roster.client(0);
            const QString name = r.Name;
            r = NewClient();
            r.Name = name;
            r.IPAddress = address;
            pc->socket.abort();
            f.settle();
            // What the next start-up reads to decide whether the PC is lost.
            ClientEntry scratch = NewClient();
            scratch.IPAddress = address;
            QVERIFY(f.sessions->snapshots().ReadSnapShot(scratch, false));
            QVERIFY(!scratch.ContactLost);
        }
        f.clock.set(at(11, 5));
        auto second = f.connectPc(1);
        QVERIFY(f.roster.client(0).SessionStart != 0);
        f.clock.set(at(12, 0));
        f.sessions->EndClientSession(0, false, 0);
        const auto* end = f.lastOf(7);
        QVERIFY(end);
        QCOMPARE(end->v1, charged);
        QCOMPARE(end->v2, RunCost(charged, pounds2));
    }

    // Whatever an earlier connection or session left in the record, a new session started at
    // 10:00 whose PC is lost from 10:20 to 10:30 is resumed and charged 50 minutes at 11:00.
    void newSessionStartsClean_data() {
        QTest::addColumn<int>("leftover");
        QTest::newRow("close the PC ignored") << int(IgnoredClose);
        QTest::newRow("refused second connection") << int(RefusedConnection);
        QTest::newRow("pause of a vanished session") << int(PauseLeftOver);
        QTest::newRow("warning due at the end") << int(WarningLeftOver);
    }
    void newSessionStartsClean() {
        QFETCH(int, leftover);
        SessionFixture f(at(9, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        ClientEntry& c = f.roster.client(0);
        switch (Leftover(leftover)) {
        case IgnoredClose:
            QVERIFY(f.sessions->CloseClientSession(0));
            break;
        case RefusedConnection: {
            f.dayOpen = false;
            FakePc other(QStringLiteral("127.0.0.21"));
            other.connectTo(f.connections->port());
            QVERIFY(f.waitFor([&] {
                return other.socket.state() == QAbstractSocket::UnconnectedState;
            }, &other));
            f.dayOpen = true;
            QVERIFY(c.connected());
            break;
        }
        case PauseLeftOver:
            c.PausedTotal = 10 * MsPerMinute;
            break;
        case WarningLeftOver: {
            UnlockRequest q = f.profile(10);
            q.DisplayTime = 5;
            f.sessions->UnlockClient(0, q);
            f.clock.set(at(9, 5));
            QVERIFY(tickUntil(f, [&] { return c.WarningDue; }));
            f.sessions->EndClientSession(0, false, 0); // before the warning went out
            f.sessions->tick();
            QVERIFY(!f.sessions->snapshots().Exists(c.IPAddress));
            break;
        }
        }
        f.settle(pc.get());
        QVERIFY(pc->of(cmCommand, scTimeWarning).empty());

        f.clock.set(at(10, 0));
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.set(at(10, 20));
        drop(f, *pc);
        QCOMPARE(f.logs.back().type, 11);
        QVERIFY(f.sessions->snapshots().Exists(c.IPAddress));
        f.clock.set(at(10, 30));
        pc = f.connectPc(1);
        f.clock.set(at(11, 0));
        f.sessions->EndClientSession(0, false, 0);
        const auto* end = f.lastOf(7);
        QVERIFY(end);
        QCOMPARE(end->v1, 50);
        QCOMPARE(end->v2, RunCost(50, pounds2));
    }

    // The PC ends with its own count of minutes; the console charges at most what it measured
    // itself (after a midnight split: the new day's part).
    void clientMinutesBoundedByTheConsole_data() {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("endAt");
        QTest::addColumn<int>("value1");
        QTest::addColumn<int>("carried");
        QTest::addColumn<int>("today");
        QTest::newRow("as measured") << at(10, 0) << at(10, 32) << 30 << 0 << 30;
        QTest::newRow("beyond the session") << at(10, 0) << at(10, 32) << 500 << 0 << 32;
        QTest::newRow("negative") << at(10, 0) << at(10, 32) << -5 << 0 << 32;
        QTest::newRow("INT_MAX") << at(10, 0) << at(10, 32) << INT_MAX << 0 << 32;
        QTest::newRow("counted from before midnight")
            << at(23, 30) << at(0, 20, 0, QDate(2026, 12, 11)) << 50 << 30 << 20;
    }
    void clientMinutesBoundedByTheConsole() {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, endAt);
        QFETCH(int, value1);
        QFETCH(int, carried);
        QFETCH(int, today);
        SessionFixture f(start);
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.set(endAt);
        if (endAt.date() != f.dayDate) {
            f.sessions->tick(); // the midnight split closes the connection
            QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }, pc.get()));
            pc = f.connectPc(1);
        }
        pc->send(cmClientEndMinutes, value1);
        QVERIFY(f.waitFor([&] { return f.roster.client(0).SessionStart == 0; }, pc.get()));
        const auto* end = f.lastOf(8);
        QVERIFY(end);
        QCOMPARE(end->v1, carried + today);
        QCOMPARE(end->v2, (carried > 0 ? RunCost(carried, pounds2) : 0) + RunCost(today, pounds2));
    }

    // The midnight splits are stored together; when one cannot be stored, the others are
    // still split and stored, and only that one stays as it was (still connected).
    void aSplitThatCannotBeStoredCostsOnlyItsSession() {
        SessionFixture f(at(23, 30));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc1 = f.connectPc(1);
        auto pc2 = f.connectPc(2);
        f.sessions->UnlockClient(0, f.profile(0));
        f.sessions->UnlockClient(1, f.profile(0));
        const DateTimeMs started = f.roster.client(1).SessionStart;
        // The store refuses PC2's snapshot from now on.
        for (const char* when : {"INSERT", "UPDATE"})
            QVERIFY(QSqlQuery(f.home.db()).exec(
                QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON registry "
                               "WHEN NEW.key LIKE '%\\127.0.0.22' "
                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                    .arg(QLatin1String(when))));
        f.clock.set(at(0, 0, 1, QDate(2026, 12, 11)));
        QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.sessions->tick());

        const ClientEntry& split = f.roster.client(0);
        QCOMPARE(split.SessionStart, FromQDateTime(at(0, 0, 0, QDate(2026, 12, 11))));
        QCOMPARE(split.CarriedMinutes, 30);
        ClientEntry stored = f.roster.client(0);
        stored.SessionStart = 0;
        stored.CarriedMinutes = 0;
        QVERIFY(f.sessions->snapshots().ReadSnapShot(stored, false));
        QCOMPARE(stored.SessionStart, split.SessionStart);
        QCOMPARE(stored.CarriedMinutes, 30);

        const ClientEntry& kept = f.roster.client(1);
        QCOMPARE(kept.SessionStart, started);
        QCOMPARE(kept.CarriedMinutes, 0);
        QVERIFY(!kept.DaySplit);
        QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }, pc1.get()));
        QVERIFY(f.roster.client(1).connected());
    }

    // The store refuses the end's writes: the session stays recorded and ends once (told to
    // the PC once) when the store works again. Ended by staff, it goes on for the PC too; a
    // session whose time is up is locked at once, and its end is stored with that moment.
    void endThatCannotBeStoredKeepsTheSessionRunning_data() {
        QTest::addColumn<bool>("automatic");
        QTest::newRow("ended by staff") << false;
        QTest::newRow("time used up") << true;
    }
    void endThatCannotBeStoredKeepsTheSessionRunning() {
        QFETCH(bool, automatic);
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(30));
        ClientEntry& c = f.roster.client(0);
        const DateTimeMs start = c.SessionStart;
        execSql(f, QStringLiteral("CREATE TRIGGER store_full BEFORE DELETE ON registry "
                                  "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
        f.clock.set(at(10, 30));
        if (automatic) {
            QVERIFY(tickUntil(f, [&] { return c.EndDue; }));
            QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.sessions->tick());
        } else {
            QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.sessions->EndClientSession(0, false, 0));
        }
        f.settle(pc.get());
        QCOMPARE(pc->of(cmEndSession).size(), size_t(automatic ? 1 : 0));
        QCOMPARE(c.SessionStart, start);
        QCOMPARE(c.MinutesAllowed, 30);
        QVERIFY(!f.lastOf(7));
        QVERIFY(f.sessions->snapshots().Exists(c.IPAddress));
        QCOMPARE(f.roster.image(0), int(iconInUse));

        execSql(f, QStringLiteral("DROP TRIGGER store_full"));
        if (automatic)
            QVERIFY(tickUntil(f, [&] { return c.SessionStart == 0; }));
        else
            f.sessions->EndClientSession(0, false, 0);
        QVERIFY(f.waitFor([&] { return !pc->of(cmEndSession).empty(); }, pc.get()));
        f.settle(pc.get());
        QCOMPARE(pc->of(cmEndSession).size(), size_t(1));
        QCOMPARE(f.lastOf(7)->v1, 30);
        QVERIFY(!f.sessions->snapshots().Exists(c.IPAddress));
    }

    // The 30 minutes ran out while the PC was away; when it is back, staff press a profile
    // button for the next customer: the old session ends, billed for its 30 minutes, and a
    // new session of an hour starts now, which refreshes and ends by itself when used up.
    void profileButtonAfterRunningOutWhileAway_data() {
        QTest::addColumn<QString>("profileName");
        QTest::newRow("same profile") << "Standard";
        QTest::newRow("another profile") << "Student";
    }
    void profileButtonAfterRunningOutWhileAway() {
        QFETCH(QString, profileName);
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(30));
        drop(f, *pc);
        f.clock.set(at(10, 10));
        ClientEntry stored = f.roster.client(0);
        stored.SessionStart = FromQDateTime(at(9, 0));
        stored.PausedAt = 0;
        stored.MinutesAllowed = 30;
        stored.AutoClose = true;
        stored.ProfileID = 1;
        stored.ProfileName = QStringLiteral("Standard");
        f.sessions->snapshots().SnapShot(stored);
        pc = f.connectPc(1);
        const ClientEntry& c = f.roster.client(0);
        QCOMPARE(c.RefreshCountdown, 0); // waiting for its end

        f.sessions->UnlockClient(0, f.profile(60, profileName));
        QVERIFY(f.prompter.shown.empty());
        QCOMPARE(f.lastOf(7)->v1, 30);
        QCOMPARE(f.lastOf(7)->v2, CurrencyFromDouble(1.0));
        QCOMPARE(c.SessionStart, FromQDateTime(at(10, 10)));
        QCOMPARE(c.MinutesAllowed, 60);
        QCOMPARE(c.ProfileName.str(), profileName);
        f.settle(pc.get());
        const size_t statuses = pc->of(cmStatus).size();
        for (int i = 0; i < 16; ++i) {
            f.clock.advance(1000);
            f.sessions->tick();
        }
        QVERIFY(f.waitFor([&] { return pc->of(cmStatus).size() > statuses; }, pc.get()));
        QCOMPARE(pc->of(cmStatus).back().Value2, 60);

        f.clock.set(at(11, 10));
        QVERIFY(tickUntil(f, [&] { return c.SessionStart == 0; }));
        QCOMPARE(f.lastOf(7)->v1, 60);
    }
};

QTEST_GUILESS_MAIN(TestSessionSafety)
#include "tst_sessionsafety.moc"
