/*
 * Drives the session manager end to end through a test fixture that owns a settable clock, a
 * roster of client entries, tariffs, a log of typed entries, snapshots and fake PCs joined over
 * sockets. Each test connects one or more fake PCs, starts, extends or ends sessions with
 * UnlockClient, tick and EndClientSession, then checks what each PC received, what was logged, the
 * roster icons and the summaries. Time passes only when the test moves the clock, so every minute
 * count and charge below is fixed by the clock steps shown. Socket traffic is asynchronous, so
 * results sent to or from a PC are read only after settle or waitFor has let it through.
 */
#include "SessionFixture.h"
#include "StartUrl.h"

#include <algorithm>

using namespace orbalin;
using test::FakePc;
using test::SessionFixture;

namespace {
// Builds a local time on the fixed test day unless another day is given, so midnight tests can
// pass the following days.
QDateTime at(int h, int m, int s = 0, QDate d = QDate(2026, 12, 10)) {
    return QDateTime(d, QTime(h, m, s));
}
// The two-pounds-an-hour rate that flat(2.0) tariffs charge, used to work out the expected cost
// with RunCost.
const Currency pounds2 = CurrencyFromDouble(2.0);
} // namespace

// Each private slot is one test with its own fixture; a slot ending in _data supplies the rows for
// the slot of the same name.
class TestSessions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A first unlock starts the session, a second with the same profile adds its minutes, and an
    // unlock with another profile is refused.
    void newSessionAndExtension() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        // Fake PC 1 fills roster entry 0; throughout the file PC n is entry n minus 1.
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(30));
        f.settle(pc.get());
        const ClientEntry& c = f.roster.client(0);
        QCOMPARE(c.SessionStart, f.clock.now());
        QCOMPARE(c.FirstStart, c.SessionStart);
        // A new session starts its refresh countdown at 16 ticks, one more than the 15 it is reset
        // to after each refresh.
        QCOMPARE(c.RefreshCountdown, 16);
        QCOMPARE(f.roster.image(0), int(iconInUse));
        QVERIFY(f.sound.played.contains(QStringLiteral("Session Started")));
        QVERIFY(f.sessions->snapshots().Exists(c.IPAddress));
        // Exactly one unlock is sent, with the 30 minutes in Value1.
        auto unlocks = pc->of(cmUnlock);
        QCOMPARE(unlocks.size(), size_t(1));
        QCOMPARE(unlocks[0].Sub, quint8(1));
        QCOMPARE(unlocks[0].Value1, 30);
        auto status = pc->of(cmStatus);
        QCOMPARE(status.size(), size_t(1));
        // The first status shows no charge, since no time has passed yet.
        QCOMPARE(status[0].text(), QStringLiteral("Current Charge : £0.00"));
        // Type 5 records a new session, with the minutes in v1 and a profile code in v3.
        QCOMPARE(f.logs.back().type, 5);
        QCOMPARE(f.logs.back().v1, 30);
        QCOMPARE(f.logs.back().v3, QStringLiteral("STD"));

        f.clock.advance(5 * MsPerMinute);
        f.sessions->UnlockClient(0, f.profile(30));
        f.settle(pc.get());
        // 30 minutes plus 30 more gives 60; the start stays where it was five minutes ago, so the
        // extension does not restart the session.
        QCOMPARE(c.MinutesAllowed, 60);
        QCOMPARE(c.SessionStart, f.clock.now() - 5 * MsPerMinute);
        QCOMPARE(pc->of(cmUnlock).back().Value1, 60);
        // Type 6 records an extension, with only the added 30 minutes in v1.
        QCOMPARE(f.logs.back().type, 6);
        QCOMPARE(f.logs.back().v1, 30);

        // A different profile name makes this a mode change, which is refused with a warning and
        // leaves the allowance at 60.
        f.sessions->UnlockClient(0, f.profile(30, QStringLiteral("Students")));
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Sorry"));
        QCOMPARE(f.prompter.last()->text,
                 QStringLiteral("Client is already in Standard mode. You cannot extend with Students"));
        QCOMPARE(f.prompter.last()->icon, MsgIcon::Warning);
        QCOMPARE(c.MinutesAllowed, 60);
        QCOMPARE(f.logs.back().type, 6); // nothing written for the refusal
    }

    // An unlimited session extended with a time limit takes the limit as its allowance, counting
    // the time already used against it.
    void unlimitedExtendedBecomesLimited() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.advance(20 * MsPerMinute);
        // After 20 minutes of use the new 15-minute limit is already passed, so EndDue is set
        // during the unlock itself.
        f.sessions->UnlockClient(0, f.profile(15));
        QCOMPARE(f.roster.client(0).MinutesAllowed, 15);
        // the time is found used up at once, and the next tick ends the session
        QVERIFY(f.roster.client(0).EndDue);
        // The due end is carried out on the tick: SessionStart goes back to 0 and a type 7 entry
        // logs the 20 minutes used.
        f.sessions->tick();
        QCOMPARE(f.roster.client(0).SessionStart, DateTimeMs(0));
        QCOMPARE(f.logs.back().type, 7);
        QCOMPARE(f.logs.back().v1, 20);
    }

    // Status refreshes reach the PC only when the countdown set at the unlock runs out.
    void refreshEveryFifteenSeconds() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(60));
        f.settle(pc.get());
        const size_t before = pc->of(cmStatus).size();
        // The first 15 ticks, one a second, bring the countdown of 16 down to 1 and send nothing.
        for (int i = 0; i < 15; ++i) {
            f.clock.advance(1000);
            f.sessions->tick();
        }
        f.settle(pc.get());
        QCOMPARE(pc->of(cmStatus).size(), before);
        // The 16th tick sends one status, sets the shown time-used text and resets the countdown
        // to 15.
        f.clock.advance(1000);
        f.sessions->tick();
        f.settle(pc.get());
        QCOMPARE(pc->of(cmStatus).size(), before + 1);
        QVERIFY(f.roster.client(0).ShowTimeUsed);
        // Sixteen seconds into a 60-minute session the remaining time still reads a full hour.
        QCOMPARE(f.roster.client(0).TimeUsedText.str(), QStringLiteral("1h 0m left."));
        QCOMPARE(f.roster.client(0).RefreshCountdown, 15);
    }

    // When the PC ends the session itself, the minutes it reports are billed, not the server's
    // count.
    void endedByThePcWithItsOwnMinutes() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.advance(32 * MsPerMinute);
        // The server clock shows 32 minutes, but the PC reports 30, and all later checks use 30.
        pc->send(cmClientEndMinutes, 30);
        QVERIFY(f.waitFor([&] { return f.roster.client(0).SessionStart == 0; }, pc.get()));
        // Type 8 marks a session ended by the PC.
        const auto* end = f.lastOf(8);
        QVERIFY(end);
        QCOMPARE(end->v1, 30);
        // 30 minutes at two pounds an hour, as written out in the single breakdown line below.
        QCOMPARE(end->v2, RunCost(30, pounds2));
        QCOMPARE(end->staff, QStringLiteral("Ann"));
        QCOMPARE(end->breakdown.size(), 1);
        QVERIFY(end->breakdown[0].startsWith(QStringLiteral("1|10:00 Default Rate for 30 Minutes @ £2.00 per hour |")));
        QCOMPARE(f.summaries.size(), size_t(1));
        // The end text is the start plus the 30 reported minutes, not the server clock.
        QCOMPARE(f.summaries[0].EndText, QStringLiteral("10:30:00"));
        QCOMPARE(f.summaries[0].LengthText, QStringLiteral("30 mins used.\r\n"));
        // The end removes the PC's session snapshot, so a reconnect would not resume it.
        QVERIFY(!f.sessions->snapshots().Exists(QStringLiteral("127.0.0.21")));
        QCOMPARE(f.lastStatus.back().LastMins, 30);
        QCOMPARE(f.roster.image(0), int(iconAvailable));
        f.waitFor([&] { return !pc->of(cmEndSession).empty(); }, pc.get());
        QCOMPARE(pc->of(cmEndSession).back().Value1, 15);
    }

    // Orders placed during a session are added to the bill; an order flagged undelivered is left
    // out and all orders of the PC are cleared.
    void ordersAreBilledAndUndeliveredDropped() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        const DateTimeMs t = f.clock.now() + 5 * MsPerMinute;
        // Each order holds a time, a quantity, a name, a unit price, a code and a delivered flag;
        // the cake is not delivered.
        f.orders[QStringLiteral("127.0.0.21")] = {
            {t, 2, QStringLiteral("Coffee"), CurrencyFromDouble(1.5), QStringLiteral("COF"), true},
            {t, 1, QStringLiteral("Cake"), CurrencyFromDouble(2.0), QStringLiteral("CAK"), false},
            {t, 1, QStringLiteral("Print"), CurrencyFromDouble(0.1), QStringLiteral("PRT"), true}};
        f.clock.advance(30 * MsPerMinute);
        f.sessions->EndClientSession(0, false, 0);
        const auto* end = f.lastOf(7);
        // 30 minutes at two pounds an hour gives 1.00, two coffees at 1.50 give 3.00 and one print
        // 0.10, total 4.10; the cake at 2.00 is not counted.
        QCOMPARE(end->v2, CurrencyFromDouble(1.0 + 3.0 + 0.1)); // replaced with the items
        QCOMPARE(end->breakdown.size(), 3);
        // The last field is the line's amount in ten-thousandths of a pound: two coffees at 1.50
        // give 30000.
        QCOMPARE(end->breakdown[1], QStringLiteral("2|10:05 2 x Coffee Each|COF|30000"));
        QCOMPARE(end->breakdown[2], QStringLiteral("3|10:05 1 x Print Each|PRT|1000"));
        QCOMPARE(f.summaries.back().Lines.size(), 3);
        QCOMPARE(f.summaries.back().Lines[1], QStringLiteral("10:05 2 x Coffee Each = £3.00"));
        QCOMPARE(f.summaries.back().Cost, CurrencyFromDouble(4.1));
        QCOMPARE(f.lastStatus.back().LastCost, CurrencyFromDouble(4.1));
        // The PC's order list is removed once billed, delivered or not.
        QVERIFY(f.orders.find(QStringLiteral("127.0.0.21")) == f.orders.end());
    }

    // A session opened by a code typed at the PC runs under an admin name with no profile, and
    // ends with no summary, charge or breakdown.
    void adminCodeSessionHasNoSummaryNorLines() {
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(1);
        // Sent with no session running, this code opens the session by itself.
        pc->send(cmLogin, 0, QStringLiteral("vosta"));
        QVERIFY(f.waitFor([&] { return f.roster.client(0).SessionStart != 0; }, pc.get()));
        // ProfileID -1 marks a code session rather than a profile session.
        QCOMPARE(f.roster.client(0).ProfileID, -1);
        QCOMPARE(f.roster.client(0).ProfileName.str(), QStringLiteral("Admin 1"));
        QCOMPARE(f.roster.client(0).UnlockedBy.str(), QStringLiteral("Remote User"));
        QCOMPARE(f.roster.image(0), int(iconInUseByCode));
        QVERIFY(f.sound.played.contains(QStringLiteral("Remote Admin Configuration")));
        f.waitFor([&] { return !pc->of(cmUnlock).empty(); }, pc.get());
        // Value2 of 2 in the unlock sets this session apart from the profile unlocks, which send 1
        // in Sub.
        QCOMPARE(pc->of(cmUnlock).back().Value2, 2);
        // a code typed while a session runs is refused
        pc->send(cmLogin, 0, QStringLiteral("Kalder"));
        // Any login during a running session is refused with the same general message, whatever
        // code is typed.
        QVERIFY(f.waitFor([&] { return !pc->of(cmLoginRefused).empty(); }, pc.get()));
        QCOMPARE(pc->of(cmLoginRefused).back().text(),
                 QStringLiteral("Sorry, Login Failure - Incorrect Entry."));
        f.clock.advance(10 * MsPerMinute);
        // Ten minutes pass before the end, yet the end entry carries no charge.
        f.sessions->EndClientSession(0, false, 0);
        QVERIFY(f.summaries.empty());
        QVERIFY(f.lastOf(7)->breakdown.isEmpty());
        QCOMPARE(f.lastOf(7)->v2, Currency(0));
        // code sessions close no ticket of their own beyond the empty short code
        QCOMPARE(std::get<1>(f.ticketCloses.back()), -1);
    }

    // In kiosk mode a login is handed to the ticket handler, and a login is refused once the
    // running session and a second ticket are both in use.
    void kioskLoginsGoToTickets() {
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(1);
        f.roster.client(0).KioskMode = true;
        pc->send(cmLogin, 0, QStringLiteral("ZZZ0000001"));
        QVERIFY(f.waitFor([&] { return f.ticketLogins.size() == 1; }, pc.get()));
        // Marking the session running and giving the second ticket minutes sets up the state in
        // which a third ticket is refused.
        f.roster.client(0).SessionStart = f.clock.now();
        f.roster.client(0).SecondTicketMinutes = 30;
        pc->send(cmLogin, 0, QStringLiteral("ZZZ0000002"));
        QVERIFY(f.waitFor([&] { return !pc->of(cmLoginRefused).empty(); }, pc.get()));
        QCOMPARE(pc->of(cmLoginRefused).back().text(), QStringLiteral("You have 2 tickets in use already."));
        // Clears the hand-set session start so the entry is left idle.
        f.roster.client(0).SessionStart = 0;
    }

    // A local ticket with a 10-minute display time gets a warning at 10 minutes left and another
    // at 1, then ends by itself.
    void kioskTicketGetsTwoWarnings() {
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(1);
        f.roster.client(0).KioskMode = true;
        UnlockRequest q;
        q.ProfileID = ProfileTicketLocal;
        q.Minutes = 20;
        q.UnlockedBy = QStringLiteral("Kiosk User");
        q.ProfileName = QStringLiteral("Kiosk");
        q.ShortCode = QStringLiteral("ZZZ0000001");
        // AutoClose lets the session end on its own when the 20 minutes run out.
        q.AutoClose = true;
        q.DisplayTime = 10;
        f.sessions->UnlockClient(0, q);
        QCOMPARE(f.roster.image(0), int(iconInUseTicket));
        // 1205 ticks of one second each run five seconds past the 20 minutes, so the automatic end
        // is reached.
        for (int s = 0; s < 20 * 60 + 5; ++s) {
            f.clock.advance(1000);
            f.sessions->tick();
        }
        f.settle(pc.get());
        auto warnings = pc->of(cmCommand, scTimeWarning);
        QCOMPARE(warnings.size(), size_t(2));
        QCOMPARE(warnings[0].Value1, 10);
        QCOMPARE(warnings[1].Value1, 1);
        // Value2 of each warning carries the 20 minutes allowed.
        QCOMPARE(warnings[0].Value2, 20);
        // Ticket sessions show Prepaid in the status instead of a charge.
        QCOMPARE(pc->of(cmStatus).back().text(), QStringLiteral("Prepaid"));
        QCOMPARE(f.roster.client(0).SessionStart, DateTimeMs(0)); // ended by itself
        // The ticket is closed under its short code with its 20 minutes.
        QCOMPARE(std::get<0>(f.ticketCloses.back()), QStringLiteral("ZZZ0000001"));
        QCOMPARE(std::get<2>(f.ticketCloses.back()), 20);
    }

    // A profile session with the same display time gets only one warning, against the two of a
    // ticket session.
    void profileSessionGetsOneWarning() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        UnlockRequest q = f.profile(20);
        q.DisplayTime = 10;
        f.sessions->UnlockClient(0, q);
        // Exactly 20 minutes of ticks, as far as the allowance and no further.
        for (int s = 0; s < 20 * 60; ++s) {
            f.clock.advance(1000);
            f.sessions->tick();
        }
        f.settle(pc.get());
        QCOMPARE(pc->of(cmCommand, scTimeWarning).size(), size_t(1));
    }

    // At the first tick after midnight a running session is split: the old day's minutes are
    // logged and carried, and the PC is cut off and resumed.
    void midnightSplitAcrossOneDay() {
        SessionFixture f(at(22, 30));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.set(at(0, 0, 1, QDate(2026, 12, 11)));
        f.sessions->tick();
        // Type 13 records the minutes and cost that belong to the day just ended.
        const auto* split = f.lastOf(13);
        QVERIFY(split);
        QCOMPARE(split->v1, 90); // 22:30 to midnight
        // 90 minutes at two pounds an hour comes to 3.00, the amount in the summary line checked
        // below.
        QCOMPARE(split->v2, RunCost(90, pounds2));
        QCOMPARE(split->breakdown.size(), 1);
        // The day change itself is reported once.
        QCOMPARE(f.dayChanges.size(), size_t(1));
        // the connection is closed after the day change, and logged as type 14
        QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
        QCOMPARE(f.logs.back().type, 14);
        // A disconnect caused by the day change is not treated as lost contact.
        QVERIFY(!f.roster.client(0).ContactLost);
        // the PC comes back and the session resumes from its snapshot
        pc = f.connectPc(1);
        const ClientEntry& c = f.roster.client(0);
        // On resume the 90 old-day minutes are carried and the session start moves to midnight, so
        // they are not counted twice.
        QCOMPARE(c.CarriedMinutes, 90);
        QCOMPARE(c.SessionStart, FromQDateTime(at(0, 0, 0, QDate(2026, 12, 11))));
        QCOMPARE(f.roster.image(0), int(iconInUse));
        f.clock.set(at(1, 15, 0, QDate(2026, 12, 11)));
        f.sessions->EndClientSession(0, false, 0);
        const auto* end = f.lastOf(7);
        // 90 carried minutes plus 75 from midnight to 01:15 gives 165, each part charged at the
        // rate.
        QCOMPARE(end->v1, 165);
        QCOMPARE(end->v2, RunCost(90, pounds2) + RunCost(75, pounds2));
        // The summary keeps the session's first start, before the split.
        QCOMPARE(f.summaries.back().StartText, QStringLiteral("10/12/2026 22:30:00"));
        QCOMPARE(f.summaries.back().Lines[0], QStringLiteral("00:00 Previous Day for 90 Minutes = £3.00"));
        // a later real loss in the same session would be a loss again, not a day change
        QVERIFY(!f.roster.client(0).DaySplit);
    }

    // A session running through two midnights carries 90 minutes from the first day and a whole
    // 1440-minute day from the second.
    void midnightSplitAcrossTwoDays() {
        SessionFixture f(at(22, 30));
        f.tariffs[1] = SessionFixture::flat(1.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.set(at(0, 0, 1, QDate(2026, 12, 11)));
        f.sessions->tick();
        QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
        pc = f.connectPc(1);
        // The second tick comes exactly one day later, so the second split adds 1440 minutes to
        // the 90 already carried.
        f.clock.set(at(0, 0, 1, QDate(2026, 12, 12)));
        f.sessions->tick();
        const auto* split = f.lastOf(13);
        QCOMPARE(split->v1, 90 + 1440);
        QCOMPARE(split->v2, RunCost(90, CurrencyFromDouble(1.0)) + RunCost(1440, CurrencyFromDouble(1.0)));
        // CarriedMinutes adds each split's minutes, here 1530.
        QCOMPARE(f.roster.client(0).CarriedMinutes, 90 + 1440);
    }

    // The clock corrected by time sync or a machine resumed from suspend. A day change runs
    // only when the date moves past the open day: a step back is traced once and changes no
    // session's minutes (the test clock's step back passes no time, its moves forward do);
    // time passed over days (a resume from suspend) splits a running session at each
    // midnight. Each tick is at the clock time given; a PC cut off by a split reconnects.
    void clockStepsAcrossMidnight_data() {
        // Each row gives the session's start time, the clock times of the ticks, the end time and
        // the expected results.
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QList<QDateTime>>("ticks");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QList<QDate>>("dayChanges");
        QTest::addColumn<int>("splits");       // type 13 entries
        QTest::addColumn<int>("splitMinutes"); // the last type 13 entry's minutes, -1: none
        QTest::addColumn<int>("endMinutes");
        QTest::addColumn<int>("stepBackTraces");
        const QDate d = QDate(2026, 12, 10), next = d.addDays(1);
        // 23:50 to midnight is 10 minutes; back 11 s a second after midnight, then on to
        // 00:15: 25 min 11 s used in all.
        QTest::newRow("back 11 s across midnight")
            << at(23, 50) << QList<QDateTime>{at(0, 0, 1, next), at(23, 59, 50), at(23, 59, 55),
                                              at(23, 59, 59), at(0, 0, 2, next)}
            << at(0, 15, 0, next) << QList<QDate>{next} << 1 << 10 << 25 << 1;
        // Seen five minutes after midnight, set back by half an hour and ended before the
        // clock reaches midnight again: 10 minutes to midnight, 5 after it, 5 more.
        QTest::newRow("back 30 min, ended before midnight again")
            << at(23, 50) << QList<QDateTime>{at(0, 5, 0, next), at(23, 35, 0), at(23, 36, 0)}
            << at(23, 40, 0) << QList<QDate>{next} << 1 << 10 << 20 << 1;
        // Back within the day, before the session's start: the 5 minutes used still count.
        QTest::newRow("back before the start, same day")
            << at(10, 0) << QList<QDateTime>{at(9, 50, 0), at(9, 51, 0)} << at(9, 55, 0)
            << QList<QDate>{} << 0 << -1 << 5 << 0;
        // Resumed from suspend three days later: a split at each midnight (22:30 to
        // midnight is 90 minutes, then two whole days), one day change to the resume's day.
        QTest::newRow("forward three days")
            << at(22, 30) << QList<QDateTime>{at(10, 0, 0, d.addDays(3))}
            << at(10, 0, 0, d.addDays(3)) << QList<QDate>{d.addDays(3)} << 3 << 90 + 2 * 1440
            << 90 + 2 * 1440 + 600 << 0;
    }
    // Runs one row: starts a 2.00-an-hour session, moves the clock to each tick time, then ends it
    // and checks the minutes, charge and traces.
    void clockStepsAcrossMidnight() {
        QFETCH(QDateTime, start);
        QFETCH(QList<QDateTime>, ticks);
        QFETCH(QDateTime, end);
        QFETCH(QList<QDate>, dayChanges);
        QFETCH(int, splits);
        QFETCH(int, splitMinutes);
        QFETCH(int, endMinutes);
        QFETCH(int, stepBackTraces);
        SessionFixture f(start);
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        // Counts type 13 split entries in the log, so each tick can tell whether it caused a
        // split.
        auto splitCount = [&f] {
            return int(std::count_if(f.logs.begin(), f.logs.end(), [](const auto& l) { return l.type == 13; }));
        };
        for (const QDateTime& t : ticks) {
            const auto splitsBefore = splitCount();
            f.clock.set(t);
            f.sessions->tick();
            const ClientEntry& c = f.roster.client(0);
            // Neither the charge nor the minutes used may go below zero, even after the clock
            // steps back.
            QVERIFY(c.CurrentCharge >= 0);
            QVERIFY(SessionManager::SpanMinutesUsed(c, f.clock.now()) >= 0);
            // A split cuts the PC off; it must reconnect before the next tick so the session
            // resumes from its snapshot.
            if (splitCount() > splitsBefore) {
                // the split closes the connection: the PC comes back and resumes
                QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
                pc = f.connectPc(1);
            }
        }
        QCOMPARE(QList<QDate>(f.dayChanges.begin(), f.dayChanges.end()), dayChanges);
        QCOMPARE(splitCount(), splits);
        if (splitMinutes >= 0)
            QCOMPARE(f.lastOf(13)->v1, splitMinutes);
        f.clock.set(end);
        f.sessions->EndClientSession(0, false, 0);
        const auto* e = f.lastOf(7);
        QVERIFY(e);
        QCOMPARE(e->v1, endMinutes);
        // A row with -1 has no split, so nothing is carried; for the first row 10 minutes are
        // carried and 15 of the 25 are charged after midnight.
        const int carried = qMax(0, splitMinutes);
        QCOMPARE(e->v2, RunCost(carried, pounds2) + RunCost(endMinutes - carried, pounds2));
        QVERIFY(e->v2 >= 0);
        // Counts the step-back traces, which must match the row however many ticks saw the earlier
        // time.
        qsizetype traced = 0;
        for (const QString& t : f.traces)
            traced += t.startsWith(QStringLiteral("The clock was set back"));
        QCOMPARE(int(traced), stepBackTraces);
    }

    // A pause before midnight is taken out of the ended day's minutes once; the new day
    // counts from 00:00 without taking it out again.
    void pauseBeforeMidnightCountsOnce() {
        SessionFixture f(at(22, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.set(at(22, 30));
        // Aborting the socket cuts the PC off without an end, so the session is paused, not ended.
        pc->socket.abort();
        QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
        f.clock.set(at(22, 40));
        pc = f.connectPc(1);
        // 22:30 to 22:40 away gives 10 paused minutes.
        QCOMPARE(f.roster.client(0).PausedTotal, 10 * MsPerMinute);
        f.clock.set(at(0, 0, 1, QDate(2026, 12, 11)));
        f.sessions->tick();
        // 22:00 to midnight is 120 minutes; less 10 away leaves 110.
        QCOMPARE(f.lastOf(13)->v1, 110); // 22:00 to midnight less the 10 minutes away
        QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
        pc = f.connectPc(1);
        f.clock.set(at(1, 0, 0, QDate(2026, 12, 11)));
        f.sessions->EndClientSession(0, false, 0);
        const auto* end = f.lastOf(7);
        // 110 carried plus 60 from midnight to 01:00, with no second deduction of the pause.
        QCOMPARE(end->v1, 110 + 60);
        QCOMPARE(end->v2, RunCost(110, pounds2) + RunCost(60, pounds2));
    }

    // Charged for exactly the minutes the PC was connected: 10:00 to 10:20 and 10:30:07 to
    // 10:50:07.
    void lostTenMinutesAreNotCharged() {
        // 20 minutes before the loss plus 20 after the return gives 40 minutes, charged at the
        // rate.
        SessionFixture f(at(10, 0, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(0));
        f.clock.set(at(10, 20, 0));
        pc->socket.abort();
        QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
        f.clock.set(at(10, 30, 7));
        pc = f.connectPc(1);
        f.clock.set(at(10, 50, 7));
        f.sessions->EndClientSession(0, false, 0);
        const auto* end = f.lastOf(7);
        QCOMPARE(end->v1, 40);
        QCOMPARE(end->v2, RunCost(40, pounds2));
        // The end text adds the 10 minutes 7 seconds spent away.
        QCOMPARE(f.summaries.back().EndText, QStringLiteral("10:50:07 (00:10:07 Disconnection.)"));
        QCOMPARE(f.lastStatus.back().LastMins, 40);
    }

    // A PC returning after lost contact resumes its session with the time away paused and no new
    // session entry written.
    void resumeAfterLostContact() {
        SessionFixture f(at(10, 0, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(60));
        f.clock.set(at(10, 20, 0));
        pc->socket.abort();
        QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
        // Type 11 records the lost contact, and ContactLost is set until the PC returns.
        QCOMPARE(f.logs.back().type, 11);
        QVERIFY(f.roster.client(0).ContactLost);
        f.clock.set(at(10, 30, 7));
        pc = f.connectPc(1);
        const ClientEntry& c = f.roster.client(0);
        // 10:20:00 to 10:30:07 gives 10 minutes 7 seconds paused, and PausedAt is cleared once
        // added in.
        QCOMPARE(c.PausedTotal, 10 * MsPerMinute + 7000);
        QCOMPARE(c.PausedAt, DateTimeMs(0));
        // The countdown after a resume is only bounded here, from 2 to 16 ticks.
        QVERIFY(c.RefreshCountdown >= 2 && c.RefreshCountdown <= 16);
        QVERIFY(!c.ContactLost);
        QCOMPARE(c.MinutesAllowed, 60);
        f.settle(pc.get());
        // One unlock only: the resume re-sends the session and no second unlock from earlier is
        // left.
        QCOMPARE(pc->of(cmUnlock).size(), size_t(1));
        // 20 minutes counted: the 30 minutes 7 seconds of clock time less the time away.
        QCOMPARE(pc->of(cmStatus).back().Value1, 20); // the 10 minutes away are not counted
        QCOMPARE(pc->received.back().Command, quint8(cmAccepted));
        QVERIFY(f.lastOf(5)); // the resumption itself writes no entry
        QCOMPARE(f.logs.back().type, 10);
    }

    // A resumed snapshot whose allowance has run out sends no unlock; the session stays recorded
    // until the PC reports its end.
    void timeRanOutWhileAway() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(30));
        pc->socket.abort();
        QVERIFY(f.waitFor([&] { return !f.roster.client(0).connected(); }));
        f.clock.set(at(10, 10));
        // away only 10 minutes, but the PC comes back after the 30 minutes have run
        f.sessions->snapshots().SnapShot([&] {
            ClientEntry c = f.roster.client(0);
            c.SessionStart = FromQDateTime(at(9, 0));
            c.PausedAt = 0;
            c.MinutesAllowed = 30;
            c.AutoClose = true;
            c.ProfileID = 1;
            c.ProfileName = QStringLiteral("Standard");
            return c;
        }());
        pc = f.connectPc(1);
        f.settle(pc.get());
        // Only the accept reaches the PC: no unlock and no status for a session whose time is
        // gone.
        QCOMPARE(pc->received.size(), size_t(1)); // nothing but cmAccepted
        QCOMPARE(f.roster.image(0), int(iconAvailable));
        QVERIFY(f.roster.client(0).SessionStart != 0); // still recorded until its end is reported
        pc->send(cmClientEnd);
        QVERIFY(f.waitFor([&] { return f.roster.client(0).SessionStart == 0; }, pc.get()));
        // With no pause recorded, 09:00 to 10:10 gives 70 minutes, all logged under the PC's end.
        QCOMPARE(f.lastOf(8)->v1, 70);
    }

    // Each row picks close, reboot or shutdown and gives the refusal text expected for it.
    void remoteCommandsRefusedInUse_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("close") << 0 << QStringLiteral("You cannot close a client whilst it is in use.");
        QTest::newRow("reboot") << 1 << QStringLiteral("You cannot reboot a client whilst it is in use.");
        QTest::newRow("shutdown") << 2 << QStringLiteral("You cannot shutdown a client whilst it is in use.");
    }
    // Close, reboot and shutdown are all refused while a session runs: each returns false, shows a
    // warning and sends nothing to the PC.
    void remoteCommandsRefusedInUse() {
        QFETCH(int, which);
        QFETCH(QString, message);
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        f.sessions->UnlockClient(0, f.profile(30));
        bool ok = which == 0 ? f.sessions->CloseClientSession(0)
                  : which == 1 ? f.sessions->RebootClientSession(0)
                               : f.sessions->ShutdownClientSession(0);
        QVERIFY(!ok);
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Sorry"));
        QCOMPARE(f.prompter.last()->text, message);
        f.settle(pc.get());
        QVERIFY(pc->of(cmCommand).empty());
        // A refused command does not mark the PC as expected to disconnect.
        QVERIFY(!f.roster.client(0).ExpectDisconnect);
    }

    // Rebooting an idle PC is allowed: one reboot command goes out, and the disconnect that
    // follows is logged as expected, type 12, not as lost contact.
    void rebootIdlePcIsAnExpectedDisconnect() {
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(2);
        QVERIFY(f.sessions->RebootClientSession(1));
        QVERIFY(f.waitFor([&] { return !f.roster.client(1).connected(); }, pc.get()));
        f.settle(pc.get());
        QCOMPARE(pc->of(cmCommand, scReboot).size(), size_t(1));
        QCOMPARE(f.logs.back().type, 12);
        QCOMPARE(f.roster.image(1), int(iconNotConnected));
    }

    // Each row gives a profile id, a start-URL template with names between carets and the expected
    // URL.
    void startUrl_data() {
        QTest::addColumn<int>("profileId");
        QTest::addColumn<QString>("tpl");
        QTest::addColumn<QString>("url");
        // -3 is a ticket profile; names match in any case and the ticket code is trimmed of
        // spaces.
        QTest::newRow("ticket") << -3 << QStringLiteral("start?t=^TICKET^&m=^Minutes^")
                                << QStringLiteral("start?t=ZZZ1&m=60");
        // With a profile session the ticket name is replaced by nothing.
        QTest::newRow("profile: no ticket") << 1 << QStringLiteral("start?t=^ticket^&m=^minutes^")
                                            << QStringLiteral("start?t=&m=60");
        // Date and time names come from SessionStart; the seconds are not used.
        QTest::newRow("date and time") << 1 << QStringLiteral("^ddmmyyyy^-^hhmm^")
                                       << QStringLiteral("05032004-0907");
        // A caret with no closing caret is dropped and the text either side is kept.
        QTest::newRow("lone caret") << 1 << QStringLiteral("abc^def") << QStringLiteral("abcdef");
        // A name that is not known expands to nothing.
        QTest::newRow("unknown name") << 1 << QStringLiteral("^nope^x") << QStringLiteral("x");
        // The machine name is trimmed of spaces, and the trailing pair of carets adds nothing.
        QTest::newRow("machine") << 1 << QStringLiteral("^MachineName^@^machineip^^^")
                                 << QStringLiteral("Bar@10.0.0.7");
    }
    // Fills one entry by hand and expands the row's template, then checks how many parts
    // StartUrlParts gives for 25, 10 and 0 characters.
    void startUrl() {
        QFETCH(int, profileId);
        QFETCH(QString, tpl);
        QFETCH(QString, url);
        ClientEntry c = NewClient();
        c.ProfileID = profileId;
        c.ShortCode = QStringLiteral(" ZZZ1 ");
        c.MinutesAllowed = 60;
        c.Name = QStringLiteral(" Bar ");
        c.IPAddress = QStringLiteral("10.0.0.7");
        c.SessionStart = FromQDateTime(QDateTime(QDate(2004, 3, 5), QTime(9, 7, 30)));
        QCOMPARE(ParseURL(c, tpl), url);
        QCOMPARE(StartUrlParts(QString(25, QLatin1Char('x'))), 3);
        QCOMPARE(StartUrlParts(QString(10, QLatin1Char('x'))), 1);
        QCOMPARE(StartUrlParts(QString()), 0);
    }

    // A start URL follows the unlock as three numbered parts, then the launch command.
    void startUrlRecordsFollowUnlock() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        auto pc = f.connectPc(1);
        UnlockRequest q = f.profile(30);
        q.StartURL = QStringLiteral("http://cafe.example/^machinename^"); // 25 characters
        q.LaunchText = QStringLiteral("notepad");
        f.sessions->UnlockClient(0, q);
        f.settle(pc.get());
        auto parts = pc->of(cmCommand, scStartURL);
        QCOMPARE(parts.size(), size_t(3));
        // The third record is part 3 of 3, numbered in Value1 and totalled in Value2.
        QCOMPARE(parts[2].Value1, 3);
        QCOMPARE(parts[2].Value2, 3);
        // The machine name expands to the PC's name in the text sent.
        QCOMPARE(parts[0].text(), QStringLiteral("http://cafe.example/PC1"));
        QCOMPARE(pc->of(cmCommand, scLaunch).size(), size_t(1));
    }

    // A PC with remote ordering on gets the orderable extras right after the unlock and
    // before the start URL and the program launch; an extension sends none.
    void extrasOfferAtTheStartOnly() {
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        // Each offer is an item number, a price and a name.
        f.offers = {{7, CurrencyFromDouble(1.2), QStringLiteral("Coffee")},
                    {9, CurrencyFromDouble(0.1), QStringLiteral("Print")}};
        auto pc = f.connectPc(1);
        // Remote ordering is turned on by the PC, and the test waits until the roster shows it.
        pc->send(cmRemoteOrderOn);
        QVERIFY(f.waitFor([&] { return f.roster.client(0).RemoteOrder; }, pc.get()));
        UnlockRequest q = f.profile(30);
        q.StartURL = QStringLiteral("http://cafe.example/");
        q.LaunchText = QStringLiteral("notepad");
        f.sessions->UnlockClient(0, q);
        // The 15-minute extension follows before any message is read, so both unlocks are in
        // flight together.
        f.sessions->UnlockClient(0, f.profile(15));
        // Two statuses mean both the start and the extension have been sent.
        QVERIFY(f.waitFor([&] { return pc->of(cmStatus).size() == 2; }, pc.get()));
        QStringList got;
        for (const WireRecord& m : pc->received)
            if (m.Command != cmAccepted)
                got << QStringLiteral("%1/%2/%3/%4/%5")
                           .arg(m.Command)
                           .arg(m.Sub)
                           .arg(m.Value1)
                           .arg(m.Amount)
                           .arg(m.Command == cmExtraOffer ? m.text() : QString());
        // Each message is written as command, sub, Value1, amount and, for offers only, the text;
        // the amount is in ten-thousandths, so 1.20 is 12000.
        const QString unlock = QStringLiteral("%1/1/%2/0/").arg(cmUnlock);
        const QString status = QStringLiteral("%1/0/0/0/").arg(cmStatus);
        // Unlock 30, both offers, start-URL parts 1 and 2, the launch, a status; then unlock 45
        // and a status with no offers.
        QCOMPARE(got, (QStringList{unlock.arg(30), QStringLiteral("%1/0/7/12000/Coffee").arg(cmExtraOffer),
                                   QStringLiteral("%1/0/9/1000/Print").arg(cmExtraOffer),
                                   QStringLiteral("%1/%2/1/0/").arg(cmCommand).arg(scStartURL),
                                   QStringLiteral("%1/%2/2/0/").arg(cmCommand).arg(scStartURL),
                                   QStringLiteral("%1/%2/0/0/").arg(cmCommand).arg(scLaunch), status,
                                   unlock.arg(45), status}));
        // Offers are asked for once, at the start only, with the value 1.
        QCOMPARE(f.offersAskedFor, std::vector<qint32>{1});
    }

    // An older snapshot without the values "21" to "23" resumes when its PC connects.
    void olderSnapshotResumesAtConnect() {
        // Writes a snapshot for PC 3 started at 09:45 with an hour allowed and a banner, then
        // deletes the later values from its key.
        SessionFixture f(at(10, 0));
        f.tariffs[1] = SessionFixture::flat(2.0);
        ClientEntry c = f.roster.client(2);
        c.SessionStart = FromQDateTime(at(9, 45));
        c.FirstStart = c.SessionStart;
        c.ProfileID = 1;
        c.ProfileName = QStringLiteral("Standard");
        c.MinutesAllowed = 60;
        c.Banner = true;
        f.sessions->snapshots().SnapShot(c);
        for (const char* n : {"21", "22", "23"})
            f.home.registry().deleteValue(RegRoot::LocalMachine,
                                          SessionSnapshot::SessionKey(c.IPAddress),
                                          QString::fromLatin1(n));
        // The session is resumed when the PC connects, and the unlock carries the 60 minutes.
        auto pc = f.connectPc(3);
        QVERIFY(f.waitFor([&] { return !pc->of(cmUnlock).empty(); }, pc.get()));
        const ClientEntry& back = f.roster.client(2);
        QCOMPARE(back.SessionStart, c.SessionStart);
        QCOMPARE(f.roster.image(2), int(iconInUse));
        QCOMPARE(pc->of(cmUnlock).back().Value1, 60);
        QCOMPARE(pc->of(cmUnlock).back().Value3, 0); // the banner value was missing
        f.sessions->EndClientSession(2, false, 0);
        // 09:45 to 10:00 is 15 minutes.
        QCOMPARE(f.lastOf(7)->v1, 15);
    }

    // Reading a snapshot whose later values were deleted still restores the start, with the banner
    // and second-ticket minutes left at their defaults.
    void snapshotWithoutLaterValuesStillResumes() {
        SessionFixture f(at(10, 0));
        ClientEntry c = f.roster.client(2);
        c.SessionStart = FromQDateTime(at(9, 45));
        c.ProfileID = 1;
        c.ProfileName = QStringLiteral("Standard");
        c.Banner = true;
        c.SecondTicketMinutes = 9;
        f.sessions->snapshots().SnapShot(c);
        const QString key = SessionSnapshot::SessionKey(c.IPAddress);
        for (const char* n : {"21", "22", "23"})
            f.home.registry().deleteValue(RegRoot::LocalMachine, key, QString::fromLatin1(n));
        ClientEntry back = NewClient();
        back.IPAddress = c.IPAddress;
        QVERIFY(f.sessions->snapshots().ReadSnapShot(back, false));
        QCOMPARE(back.SessionStart, c.SessionStart);
        QVERIFY(!back.Banner);
        QCOMPARE(back.SecondTicketMinutes, 0);
        // The same snapshot is not read when the true flag is passed.
        QVERIFY(!f.sessions->snapshots().ReadSnapShot(back, true)); // central server reads none
        back.KioskMode = true;
        // The kiosk value is written before the session snapshot is removed, so the next read
        // finds it.
        f.sessions->snapshots().SnapShotKiosk(back);
        f.sessions->snapshots().RemoveSnapShot(back);
        // Removing the snapshot deletes its whole key.
        QVERIFY(!f.home.registry().keyExists(RegRoot::LocalMachine, key));
        ClientEntry k = NewClient();
        k.IPAddress = c.IPAddress;
        f.sessions->snapshots().ReadSnapShotKiosk(k, false);
        QVERIFY(k.KioskMode); // the kiosk-mode value outlives the session snapshot
    }
};

// Runs the tests with no GUI application.
QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
