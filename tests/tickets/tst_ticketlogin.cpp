// Ticket log-ins typed at PCs, booked in this server's own kiosk table: the session they
// start or extend, the refusals, the closes at the session's end and the limit on wrong
// tickets.
#include "CodeLogin.h"
#include "TicketsFixture.h"

#include "SessionSnapshot.h"

using namespace orbalin;
using test::FakePc;
using test::TicketsFixture;

namespace {
// Milliseconds per minute, so clock advances below read in minutes.
constexpr qint64 kMinute = MsPerMinute;

// Returns the latest refusal text, or an empty string before any arrives, which the waits use to
// tell that a refusal came.
QString refusalOf(const FakePc& pc) {
    auto r = pc.of(cmLoginRefused);
    return r.empty() ? QString() : r.back().text();
}

// Type 5/6/7/8/18 entries of today's log as "type v1 v3".
QStringList ticketLog(TicketsFixture& f) {
    QStringList out;
    // Rows come back in ID order, that is, in the order they were logged.
    QSqlQuery q = f.db().Query(
        QStringLiteral("SELECT Type, LogValue1, LogValue3 FROM \"%1\" WHERE Type IN (5, 6, 7, 8, 18) "
                       "ORDER BY ID")
            .arg(f.db().tblLogFile.tableName()));
    // trimmed() drops the trailing blank when LogValue3 is empty, which gives entries such as "18
    // 5".
    while (q.next())
        out << QStringLiteral("%1 %2 %3")
                   .arg(q.value(0).toInt())
                   .arg(q.value(1).toInt())
                   .arg(q.value(2).toString())
                   .trimmed();
    return out;
}
} // namespace

class tst_TicketLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstTicketStartsAKioskSession();
    void secondTicketAddsMinutesThirdIsRefused();
    void refusedLogins_data();
    void refusedLogins();
    void sessionEndClosesBothTickets_data();
    void sessionEndClosesBothTickets();
    void wrongTicketsAreLimitedPerPc();
    void resetAfterLossClosesTheSessionsTickets();
};

void tst_TicketLogin::firstTicketStartsAKioskSession() {
    TicketsFixture f;
    Registry& reg = f.home.registry();
    // ^TICKET^ and ^Minutes^ in the URL are replaced with the ticket's number and minutes.
    reg.writeString(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Kiosk URL"),
                    QStringLiteral("start?t=^TICKET^&m=^Minutes^"));
    reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Kiosk Clear History"), 0);
    // The settings are loaded again from the registry, so the two values written above take effect
    // for this console.
    f.console().settings() = ServerSettings::Load(reg, f.home.path(), QString());
    f.addTicket(QStringLiteral("AB12"), 45);
    auto pc = f.connectPc(0);
    // The lower-case text still finds AB12, so typed text is matched against stored numbers in
    // upper case.
    pc->send(cmLogin, 0, QStringLiteral("ab12")); // typed in lower case
    QVERIFY(f.waitFor([&] { return !pc->of(cmCommand, scStartURL).empty(); }, pc.get()));

    const ClientEntry& c = f.roster().client(0);
    QCOMPARE(c.ProfileID, int(ProfileTicketLocal));
    QCOMPARE(c.ProfileName.str(), QStringLiteral("Kiosk"));
    QCOMPARE(c.UnlockedBy.str(), QStringLiteral("Kiosk User"));
    QCOMPARE(c.ShortCode.str(), QStringLiteral("AB12"));
    QCOMPARE(c.MinutesAllowed, 45);
    // Half of 45 is 22.5, which is cut down to 22.
    QCOMPARE(c.DisplayTime, 22); // half the ticket's minutes
    QVERIFY(c.AutoClose);
    QVERIFY(c.Banner);
    QCOMPARE(c.CleanupFlags, 1 + 2 + 8);
    QCOMPARE(c.CostPerHour, Currency(0));
    QCOMPARE(f.roster().image(0), int(iconInUseTicket));
    QCOMPARE(f.ticketState(QStringLiteral("AB12")), QStringLiteral("45 in use"));
    QCOMPARE(pc->of(cmUnlock).back().Value1, 45);
    // "start?t=AB12&m=45": 17 characters, sent twice whole.
    const auto url = pc->of(cmCommand, scStartURL);
    QCOMPARE(url.size(), size_t(2));
    QCOMPARE(url[0].text(), QStringLiteral("start?t=AB12&m=45"));
    QCOMPARE(url[1].Value1, 2);
    QCOMPARE(url[1].Value2, 2);
    // One entry: type 5 with the ticket's 45 minutes and its number.
    QCOMPARE(ticketLog(f), QStringList{QStringLiteral("5 45 AB12")});
    // The session's snapshot is stored under the PC's address and reads back into a fresh entry
    // with the kiosk profile.
    ClientEntry stored = NewClient();
    stored.IPAddress = c.IPAddress;
    QVERIFY(f.assembly->sessions().snapshots().ReadSnapShot(stored, false));
    QCOMPARE(stored.ProfileID, int(ProfileTicketLocal));

    // Used up: the ticket is closed with its minutes and the snapshot goes with the close.
    f.clock.advance(45 * kMinute);
    // After all 45 minutes the session ends: the ticket is closed with no minutes left, and its
    // snapshot is removed.
    f.assembly->sessions().EndClientSession(0, false, 0);
    QCOMPARE(c.SessionStart, DateTimeMs(0));
    QCOMPARE(f.ticketState(QStringLiteral("AB12")), QStringLiteral("0 free"));
    QVERIFY(!f.assembly->sessions().snapshots().Exists(c.IPAddress));
}

void tst_TicketLogin::secondTicketAddsMinutesThirdIsRefused() {
    TicketsFixture f;
    f.console().settings().KioskURL = QStringLiteral("http://x/^ticket^");
    f.addTicket(QStringLiteral("T1"), 60);
    f.addTicket(QStringLiteral("T2"), 30);
    f.addTicket(QStringLiteral("T3"), 15);
    auto pc = f.connectPc(0);
    pc->send(cmLogin, 0, QStringLiteral("T1"));
    QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    // Settling first ensures every message from the first log-in is counted before the URL count
    // is taken.
    f.settle(pc.get());
    const size_t urls = pc->of(cmCommand, scStartURL).size();
    f.clock.advance(5 * kMinute);
    pc->send(cmLogin, 0, QStringLiteral("t2"));
    // The second ticket's 30 minutes are added to the first ticket's 60, giving 90.
    QVERIFY(f.waitFor([&] { return f.roster().client(0).MinutesAllowed == 90; }, pc.get()));
    f.settle(pc.get());
    const ClientEntry& c = f.roster().client(0);
    QCOMPARE(c.SecondTicket.str(), QStringLiteral("T2"));
    QCOMPARE(c.SecondTicketMinutes, 30);
    // The session still belongs to the first ticket; the second is kept only in SecondTicket and
    // SecondTicketMinutes.
    QCOMPARE(c.ShortCode.str(), QStringLiteral("T1"));
    QCOMPARE(pc->of(cmUnlock).back().Value1, 90);
    QCOMPARE(pc->of(cmCommand, scStartURL).size(), urls); // no URL for a second ticket

    pc->send(cmLogin, 0, QStringLiteral("T3"));
    QVERIFY(f.waitFor([&] { return !refusalOf(*pc).isEmpty(); }, pc.get()));
    // A session holds at most two tickets, so T3 is refused, stays free and adds no minutes.
    QCOMPARE(refusalOf(*pc), KioskTickets::TwoTicketsText);
    QCOMPARE(f.ticketState(QStringLiteral("T3")), QStringLiteral("15 free"));
    QCOMPARE(c.MinutesAllowed, 90);
    // A type 5 entry is logged for the first ticket and a type 6 entry for the second.
    QCOMPARE(ticketLog(f), (QStringList{"5 60 T1", "6 30 T2"}));
}

void tst_TicketLogin::refusedLogins_data() {
    QTest::addColumn<bool>("kiosk");
    QTest::addColumn<bool>("codeSession"); // an administration code's session runs
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    // Outside kiosk mode a text can only be a code; none is set on a new installation.
    QTest::newRow("outside kiosk mode") << false << false << "T1" << CodeLogin::NotSetText;
    // Typed text is looked up in upper case, as "ab12" found AB12, so a ticket stored as "low1" is
    // never found.
    QTest::newRow("stored in lower case") << true << false << "low1" << KioskTickets::NotValidText;
    QTest::newRow("in use") << true << false << "USED" << KioskTickets::InUseText;
    QTest::newRow("no credit") << true << false << "EMPTY" << KioskTickets::NoCreditText;
    QTest::newRow("a bar") << true << false << "T1|127.0.0.32" << KioskTickets::NotValidText;
    // While an administration code's session runs, no ticket is accepted.
    QTest::newRow("during a code's session") << true << true << "T1"
                                             << KioskTickets::IncorrectEntryText;
}

void tst_TicketLogin::refusedLogins() {
    QFETCH(bool, kiosk);
    QFETCH(bool, codeSession);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    TicketsFixture f;
    f.addTicket(QStringLiteral("T1"), 60);
    f.addTicket(QStringLiteral("low1"), 60);
    f.addTicket(QStringLiteral("USED"), 60, 1, true, true);
    f.addTicket(QStringLiteral("EMPTY"), 0);
    auto pc = f.connectPc(0, kiosk);
    // An administration-code session is unlocked before the log-in, so the refusal is checked
    // against a running session.
    if (codeSession) {
        UnlockRequest q;
        q.ProfileID = ProfileAdminCode;
        q.ProfileName = QStringLiteral("Admin 1");
        q.UnlockedBy = QStringLiteral("Remote User");
        f.assembly->sessions().UnlockClient(0, q);
    }
    // The start time is recorded before the log-in so that the test can show a refusal neither
    // starts nor restarts a session.
    const DateTimeMs started = f.roster().client(0).SessionStart;
    pc->send(cmLogin, 0, typed);
    QVERIFY(f.waitFor([&] { return !refusalOf(*pc).isEmpty(); }, pc.get()));
    QCOMPARE(refusalOf(*pc), refusal);
    QCOMPARE(f.roster().client(0).SessionStart, started);
    QCOMPARE(f.roster().client(0).SecondTicketMinutes, 0);
    // An unlock reaches the PC only from the code session set up above, never from the refused
    // ticket.
    QCOMPARE(pc->got(cmUnlock), codeSession);
    // Refusals go only to the PC; the server shows no message box.
    QVERIFY(f.prompter.shown.empty());
    QCOMPARE(f.ticketState(QStringLiteral("T1")), QStringLiteral("60 free"));
    QCOMPARE(f.ticketState(QStringLiteral("low1")), QStringLiteral("60 free"));
}

// Each row gives the minutes used, both tickets' states after the end, and the log entries that
// follow the two opening ones.
void tst_TicketLogin::sessionEndClosesBothTickets_data() {
    QTest::addColumn<int>("used");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QStringList>("ends");
    // 75 minutes use all 60 of T1 and 15 of T2, leaving 15, so a type 7 entry is logged for each
    // ticket.
    QTest::newRow("75 of 60+30") << 75 << "0 free" << "15 free" << QStringList{"7 60 T1", "7 15 T2"};
    // 50 minutes stay within T1, leaving 10; T2 keeps its 30 and gets no end entry.
    QTest::newRow("50 of 60+30") << 50 << "10 free" << "30 free" << QStringList{"7 50 T1"};
}

void tst_TicketLogin::sessionEndClosesBothTickets() {
    QFETCH(int, used);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QStringList, ends);
    TicketsFixture f;
    f.addTicket(QStringLiteral("T1"), 60);
    f.addTicket(QStringLiteral("T2"), 30);
    auto pc = f.connectPc(0);
    pc->send(cmLogin, 0, QStringLiteral("T1"));
    QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    pc->send(cmLogin, 0, QStringLiteral("T2"));
    QVERIFY(f.waitFor([&] { return f.roster().client(0).MinutesAllowed == 90; }, pc.get()));
    // The extra 20 seconds do not count as another minute: 75 minutes 20 seconds closes as 75.
    f.clock.advance(used * kMinute + 20'000);
    f.assembly->sessions().EndClientSession(0, false, 0);
    QCOMPARE(f.ticketState(QStringLiteral("T1")), first);
    QCOMPARE(f.ticketState(QStringLiteral("T2")), second);
    QCOMPARE(f.updatedOf(QStringLiteral("T2")), f.clock.now()); // closed even with 0 minutes
    // mid(2) skips the type 5 and type 6 entries from the two log-ins.
    QCOMPARE(ticketLog(f).mid(2), ends);
    const ClientEntry& c = f.roster().client(0);
    QCOMPARE(c.SecondTicketMinutes, 0);
    QVERIFY(c.SecondTicket.isEmpty());
    QVERIFY(!f.assembly->sessions().snapshots().Exists(c.IPAddress));
}

void tst_TicketLogin::wrongTicketsAreLimitedPerPc() {
    TicketsFixture f;
    f.addTicket(QStringLiteral("GOOD"), 60);
    auto pc = f.connectPc(0);
    auto other = f.connectPc(1);
    // MaxFailuresPerMinute wrong numbers are sent 5 seconds apart, all within one minute, and each
    // gets the ordinary refusal.
    for (int i = 0; i < KioskTickets::MaxFailuresPerMinute; ++i) {
        pc->send(cmLogin, 0, QStringLiteral("GUESS%1").arg(i));
        QVERIFY(f.waitFor([&] { return pc->of(cmLoginRefused).size() == size_t(i + 1); }, pc.get()));
        QCOMPARE(refusalOf(*pc), KioskTickets::NotValidText);
        f.clock.advance(5'000);
    }
    // The sixth within the minute is refused at once, even the right number.
    pc->send(cmLogin, 0, QStringLiteral("GOOD"));
    // Six refusals in all: the five wrong numbers plus the right one.
    QVERIFY(f.waitFor([&] { return pc->of(cmLoginRefused).size() == 6; }, pc.get()));
    QCOMPARE(refusalOf(*pc), KioskTickets::TooManyTriesText);
    QCOMPARE(f.ticketState(QStringLiteral("GOOD")), QStringLiteral("60 free"));
    // The lock-out is logged once, as type 18 with value 5.
    QCOMPARE(ticketLog(f), QStringList{QStringLiteral("18 5")}); // logged once
    // Another PC is not held back.
    other->send(cmLogin, 0, QStringLiteral("NOPE"));
    QVERIFY(f.waitFor([&] { return !refusalOf(*other).isEmpty(); }, other.get()));
    QCOMPARE(refusalOf(*other), KioskTickets::NotValidText);
    // A minute after the first wrong ticket, tickets are looked up again.
    f.clock.advance(40'000);
    pc->send(cmLogin, 0, QStringLiteral("GOOD"));
    QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
    QCOMPARE(f.ticketState(QStringLiteral("GOOD")), QStringLiteral("60 in use"));
}

// "Reset Error Status" on a PC whose ticket session was cut off: both tickets are closed
// with the minutes used up to the loss; a PC that was idle when it dropped closes nothing.
void tst_TicketLogin::resetAfterLossClosesTheSessionsTickets() {
    TicketsFixture f;
    // The reset below goes through the console's commands, so an administrator is logged in first.
    f.loginAdmin();
    f.addTicket(QStringLiteral("T1"), 60);
    f.addTicket(QStringLiteral("T2"), 30);
    {
        auto pc = f.connectPc(0);
        pc->send(cmLogin, 0, QStringLiteral("T1"));
        QVERIFY(f.waitFor([&] { return f.roster().client(0).SessionStart != 0; }, pc.get()));
        pc->send(cmLogin, 0, QStringLiteral("T2"));
        QVERIFY(f.waitFor([&] { return f.roster().client(0).MinutesAllowed == 90; }, pc.get()));
        // 70 minutes are used before the drop: all 60 of T1 and 10 of T2.
        f.clock.advance(70 * kMinute);
        // Aborting the socket drops the PC without a clean log-off.
        pc->socket.abort();
        QVERIFY(f.waitFor([&] { return !f.roster().client(0).connected(); }));
    }
    QVERIFY(f.roster().client(0).ContactLost);
    f.clock.advance(30 * kMinute); // time away is not used
    f.select({0});
    // The reset closes T1 at 0 and T2 at 20 left, using only the 70 minutes before the loss.
    f.commands->resetError();
    QCOMPARE(f.ticketState(QStringLiteral("T1")), QStringLiteral("0 free"));
    QCOMPARE(f.ticketState(QStringLiteral("T2")), QStringLiteral("20 free"));
    QVERIFY(!f.assembly->sessions().snapshots().Exists(f.roster().client(0).IPAddress));

    // Later the PC is used by nobody, drops again, and is reset: no ticket is touched.
    f.addTicket(QStringLiteral("T3"), 60, 1, true, true); // in use on another PC by now
    {
        auto pc = f.connectPc(0);
        pc->socket.abort();
        QVERIFY(f.waitFor([&] { return !f.roster().client(0).connected(); }));
    }
    // The PC is marked lost before the second reset, so that reset runs on a lost PC that had no
    // session.
    f.roster().client(0).ContactLost = true;
    f.select({0});
    f.commands->resetError();
    QCOMPARE(f.ticketState(QStringLiteral("T1")), QStringLiteral("0 free"));
    // T3 is still in use, so the reset closed no ticket for the idle PC.
    QCOMPARE(f.ticketState(QStringLiteral("T3")), QStringLiteral("60 in use"));
}

QTEST_GUILESS_MAIN(tst_TicketLogin)
#include "tst_ticketlogin.moc"
