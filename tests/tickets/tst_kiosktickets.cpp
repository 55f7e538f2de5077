// Booking and closing kiosk tickets in the store, the route of a ticket's close, and how a
// two-ticket session's minutes are shared.
#include "TicketsFixture.h"

#include "SessionSnapshot.h"
#include "SessionManager.h"

using namespace orbalin;
using test::TicketsFixture;

namespace {
constexpr qint64 kMinute = MsPerMinute;
}

// Qt Test runs each slot that has a matching _data slot once per row that the _data slot adds.
// QFETCH in the slot then reads that row's columns by name.
class tst_KioskTickets : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void booking_data();
    void booking();
    void closing_data();
    void closing();
    void closeRoutes();
    void shares_data();
    void shares();
    void ticketSnapshotGoesOnlyWithItsClose_data();
    void ticketSnapshotGoesOnlyWithItsClose();
};

// Expires: "none", or minutes from now ("-1", "0", "1").
void tst_KioskTickets::booking_data() {
    // typed is the exact text handed to BookKioskTicket. The stored ticket's number is worked out
    // from it in booking(), so only over-long texts change which ticket the table holds.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("expires");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<bool>("queued");
    QTest::addColumn<QString>("message"); // "" = booked
    // Rows that fail for any reason other than expiry, use, credit or type all expect this one
    // general text.
    const QString notValid = KioskTickets::NotValidText;
    QTest::newRow("available, never expires") << "T1" << 1 << 60 << "none" << true << false << false << "";
    QTest::newRow("expires this very moment") << "T1" << 1 << 60 << "0" << true << false << false << "";
    QTest::newRow("expires in a minute") << "T1" << 1 << 60 << "1" << true << false << false << "";
    // Only T1 is stored for this row, so T9 finds no ticket.
    QTest::newRow("unknown number") << "T9" << 1 << 60 << "none" << true << false << false << notValid;
    // A pending close for the number in centralsync blocks booking, even though the ticket is
    // enabled, free and has credit.
    QTest::newRow("close still queued") << "T1" << 1 << 60 << "none" << true << false << true << notValid;
    // Both expired and disabled expect the expired text, so expiry is reported ahead of the
    // disabled state.
    QTest::newRow("expired a minute ago, also disabled")
        << "T1" << 1 << 60 << "-1" << false << false << false << KioskTickets::ExpiredText;
    QTest::newRow("disabled") << "T1" << 1 << 60 << "none" << false << false << false << notValid;
    // A ticket that is both disabled and in use gets the not-valid text, not the in-use text, so
    // the disabled check comes first.
    QTest::newRow("disabled and in use") << "T1" << 1 << 60 << "none" << false << true << false << notValid;
    QTest::newRow("in use") << "T1" << 1 << 60 << "none" << true << true << false << KioskTickets::InUseText;
    // Zero minutes left gives the no-credit text instead of booking a session of no length.
    QTest::newRow("no credit") << "T1" << 1 << 0 << "none" << true << false << false << KioskTickets::NoCreditText;
    // Type 2 is recognised but refused with its own text, unlike type 7 below, which is simply not
    // valid.
    QTest::newRow("type 2 with credit")
        << "T1" << 2 << 60 << "none" << true << false << false << KioskTickets::TypeNotSupportedText;
    QTest::newRow("unknown type") << "T1" << 7 << 60 << "none" << true << false << false << notValid;
    // Lookup is case sensitive: "t1" does not find the stored "T1".
    QTest::newRow("lower case is another number") << "t1" << 1 << 60 << "none" << true << false << false << notValid;
    // A longer text must not match the ticket its first 20 characters name.
    QTest::newRow("longer than a ticket number")
        << "T1234567890123456789X" << 1 << 60 << "none" << true << false << false << notValid;
    // An empty text matches nothing.
    QTest::newRow("empty text") << "" << 1 << 60 << "none" << true << false << false << notValid;
}

void tst_KioskTickets::booking() {
    QFETCH(QString, typed);
    QFETCH(int, type);
    QFETCH(int, value);
    QFETCH(QString, expires);
    QFETCH(bool, enabled);
    QFETCH(bool, inUse);
    QFETCH(bool, queued);
    QFETCH(QString, message);
    TicketsFixture f;
    // For texts over 20 characters, the stored ticket takes the first 20 of them. For example,
    // "T1234567890123456789X" stores "T1234567890123456789", and the row then shows that booking
    // does not cut the typed text down to match it. Every other row stores T1.
    const QString number = typed.size() > 20 ? typed.left(20) : QStringLiteral("T1");
    std::optional<DateTimeMs> exp;
    // "none" leaves exp empty, so the ticket never expires. Otherwise the minutes are offset from
    // now: "-1" is now minus 60000 ms and "0" is exactly now. The "0" row still books, so a ticket
    // expiring at this instant counts as valid.
    if (expires != QLatin1String("none"))
        exp = f.clock.now() + expires.toInt() * kMinute;
    f.addTicket(number, value, type, enabled, inUse, exp);
    // Queues a 5-minute close for the ticket, so booking sees it as having a close still waiting.
    if (queued)
        f.db().RunSQL(QStringLiteral("INSERT INTO centralsync (TicketNumber, Minutes) VALUES (?, 5)"), {number});
    // State and Updated are read before the call, so a refused booking can be shown to leave both
    // as they were.
    const QString before = f.ticketState(number);
    const DateTimeMs updated = f.updatedOf(number);

    // A value of -1 can never be a ticket's minutes, so a successful booking must overwrite it.
    qint32 minutes = -1;
    QString text;
    const bool booked = f.tickets().BookKioskTicket(typed, minutes, text);

    // An empty message column means the booking must succeed and leave the text empty.
    QCOMPARE(booked, message.isEmpty());
    QCOMPARE(text, message);
    if (booked) {
        QCOMPARE(minutes, value);
        // A successful booking only marks the ticket in use; its minutes stay the same. For
        // example, value 60 gives "60 in use".
        QCOMPARE(f.ticketState(number), QStringLiteral("%1 in use").arg(value));
    } else {
        QCOMPARE(f.ticketState(number), before); // nothing changed
    }
    // Updated is checked after success as well as after failure.
    QCOMPARE(f.updatedOf(number), updated); // booking never touches Updated
}

void tst_KioskTickets::closing_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("inUse");
    QTest::addColumn<int>("used");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("updated");
    // 60 minutes with 20 used leaves 40, and the ticket is released as free.
    QTest::newRow("part used") << 60 << true << 20 << "40 free" << true;
    // Use beyond the minutes left stops at 0: 30 - 45 gives 0, not -15.
    QTest::newRow("more used than left") << 30 << true << 45 << "0 free" << true;
    QTest::newRow("nothing used") << 30 << true << 0 << "30 free" << true;
    // A negative use is not credited back; the ticket keeps its 30 minutes.
    QTest::newRow("a negative use adds nothing") << 30 << true << -15 << "30 free" << true;
    // A ticket not in use is left alone, and its Updated time does not move either.
    QTest::newRow("not in use: untouched") << 30 << false << 10 << "30 free" << false;
}

void tst_KioskTickets::closing() {
    QFETCH(int, value);
    QFETCH(bool, inUse);
    QFETCH(int, used);
    QFETCH(QString, after);
    QFETCH(bool, updated);
    TicketsFixture f;
    f.addTicket(QStringLiteral("T1"), value, 1, true, inUse);
    const DateTimeMs before = f.updatedOf(QStringLiteral("T1"));
    f.tickets().CloseTicket(QStringLiteral("T1"), used);
    QCOMPARE(f.ticketState(QStringLiteral("T1")), after);
    // Updated moves to the fixture clock's now only when the close acted on a ticket in use.
    QCOMPARE(f.updatedOf(QStringLiteral("T1")), updated ? f.clock.now() : before);
    // Closing a number with no row must complete without changing anything; nothing more is
    // checked.
    f.tickets().CloseTicket(QStringLiteral("NOPE"), 5); // an unknown ticket: nothing
}

void tst_KioskTickets::closeRoutes() {
    TicketsFixture f;
    f.addTicket(QStringLiteral("L1"), 60, 1, true, true);
    f.addTicket(QStringLiteral("C1"), 60, 1, true, true); // a local ticket of the same number
    // The local route closes the ticket straight in the store: 60 - 25 leaves "35 free".
    QVERIFY(f.assembly->EndKioskTicket(QStringLiteral("L1"), ProfileTicketLocal, 25));
    QCOMPARE(f.ticketState(QStringLiteral("L1")), QStringLiteral("35 free"));
    // No central server link: central closes wait in the queue, in ticket-number order,
    // and two closes of one ticket add up.
    QVERIFY(f.assembly->EndKioskTicket(QStringLiteral("C2"), ProfileTicketCentral, 10));
    QVERIFY(f.assembly->EndKioskTicket(QStringLiteral("C1"), ProfileTicketCentral, 7));
    QVERIFY(f.assembly->EndKioskTicket(QStringLiteral("C2"), ProfileTicketCentral, 5));
    // C2's two closes, 10 and 5, sum to 15, and C1 lists before C2 even though C2 was queued
    // first.
    QCOMPARE(f.queued(), (QStringList{"C1 7", "C2 15"}));
    QCOMPARE(f.ticketState(QStringLiteral("C1")), QStringLiteral("60 in use")); // not closed here
    // Code sessions close no ticket.
    QVERIFY(!f.assembly->EndKioskTicket(QStringLiteral("L1"), ProfileAdminCode, 5));
    // Profile id 3 is handled like the code session above: false, and nothing is queued.
    QVERIFY(!f.assembly->EndKioskTicket(QStringLiteral("L1"), 3, 5));
    // The two refused closes added nothing, so only the two queued central tickets remain.
    QCOMPARE(f.queued().size(), 2);
}

void tst_KioskTickets::shares_data() {
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("used");
    QTest::addColumn<int>("first_share");
    QTest::addColumn<int>("second_share");
    // The first ticket's part is total - second = 60. With 75 used, the first takes its full 60
    // and the second takes the other 15.
    QTest::newRow("60+30, 75 used") << 90 << 30 << 75 << 60 << 15;
    // Use within the first ticket's 60 minutes is charged to the first alone.
    QTest::newRow("60+30, 50 used") << 90 << 30 << 50 << 50 << 0;
    QTest::newRow("60+30, exactly the first") << 90 << 30 << 60 << 60 << 0;
    // With 100 used, the second takes 40, more than its own 30, so any use past the first ticket's
    // part falls on the second.
    QTest::newRow("60+30, more than both") << 90 << 30 << 100 << 60 << 40;
    // With a second of 0, all use is on the first ticket, even the 75 that exceeds its 60.
    QTest::newRow("one ticket") << 60 << 0 << 75 << 75 << 0;
    QTest::newRow("nothing used") << 90 << 30 << 0 << 0 << 0;
}

void tst_KioskTickets::shares() {
    QFETCH(int, total);
    QFETCH(int, second);
    QFETCH(int, used);
    QFETCH(int, first_share);
    QFETCH(int, second_share);
    // Shares splits the minutes used in one session between its two tickets, from the session's
    // total and the second ticket's minutes.
    const TicketShares s = KioskTickets::Shares(total, second, used);
    QCOMPARE(s.first, first_share);
    QCOMPARE(s.second, second_share);
}

// A ticket session's snapshot is the record of its tickets in use: the session end removes
// it only when the ticket close was done.
void tst_KioskTickets::ticketSnapshotGoesOnlyWithItsClose_data() {
    QTest::addColumn<int>("closeHook"); // 0 none, 1 closes, 2 fails
    QTest::addColumn<int>("profileId");
    QTest::addColumn<bool>("snapshotKept");
    // A ticket session with no close hook keeps its snapshot, because no ticket close was done.
    QTest::newRow("ticket, no close path") << 0 << int(ProfileTicketLocal) << true;
    // The hook refuses the close, so the snapshot is kept for the central ticket as well.
    QTest::newRow("ticket, close refused") << 2 << int(ProfileTicketCentral) << true;
    QTest::newRow("ticket, closed") << 1 << int(ProfileTicketLocal) << false;
    // A code session has no ticket to close, so its snapshot goes even without a hook.
    QTest::newRow("code session, no close path") << 0 << int(ProfileAdminCode) << false;
}

void tst_KioskTickets::ticketSnapshotGoesOnlyWithItsClose() {
    QFETCH(int, closeHook);
    QFETCH(int, profileId);
    QFETCH(bool, snapshotKept);
    test::TempHome home;
    // A manual clock makes the 10-minute advance below exact.
    test::ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0))));
    test::ScriptedPrompter prompter;
    test::RecordingSoundPlayer sound;
    // The roster holds a single client at index 0. Both UnlockClient(0, …) and EndClientSession(0,
    // …) act on it.
    ClientRoster roster(home.registry());
    ClientEntry r = NewClient();
    r.IPAddress = QStringLiteral("127.0.0.31");
    r.ConnectedAt = clock.now();
    r.KioskMode = true;
    roster.append(r);
    ServerSettings settings;
    SessionHooks h;
    // The hook reports success only for closeHook 1, and 2 makes it refuse. With 0, endKioskTicket
    // is left unset.
    if (closeHook)
        h.endKioskTicket = [closeHook](const QString&, qint32, qint32) { return closeHook == 1; };
    SessionManager sessions(roster, clock, sound, prompter, home.registry(), settings, h);
    UnlockRequest q;
    q.ProfileID = profileId;
    q.ProfileName = QStringLiteral("Kiosk");
    q.ShortCode = QStringLiteral("T1");
    q.Minutes = 30;
    q.AutoClose = true;
    sessions.UnlockClient(0, q);
    // Unlocking creates a snapshot kept under the client's IP address.
    QVERIFY(sessions.snapshots().Exists(r.IPAddress));
    clock.advance(10 * kMinute);
    sessions.EndClientSession(0, false, 0);
    // The session ends whatever the hook returns, since SessionStart goes back to 0. Only whether
    // the snapshot survives depends on the close.
    QCOMPARE(roster.client(0).SessionStart, DateTimeMs(0));
    QCOMPARE(sessions.snapshots().Exists(r.IPAddress), snapshotKept);
}

// The GUI-less main is enough because this test creates no widgets.
QTEST_GUILESS_MAIN(tst_KioskTickets)
#include "tst_kiosktickets.moc"
