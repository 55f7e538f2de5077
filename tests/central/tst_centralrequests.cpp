// The central server's side: lock, close and staff records from a connected server, and
// the same records from a PC at a branch console, which change nothing; closes taken only
// from the branch that booked the ticket, and a branch's wrong lock requests limited.
#include "TicketsFixture.h"

using namespace orbalin;
using test::TicketsFixture;

class tst_CentralRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
    void closeOnlyFromTheBookingBranch_data();
    void closeOnlyFromTheBookingBranch();
    void wrongLocksLimitedPerBranch();
};

namespace {
// The ticket answers (24/25) a branch received, as "code text".
QStringList answers(const test::FakePc& branch) {
    QStringList out;
    for (const WireRecord& m : branch.received)
        if (m.Command == cmTicketOpened || m.Command == cmTicketRefused)
            out << QStringLiteral("%1 %2").arg(m.Command).arg(m.text());
    return out;
}

// "type address value1" of the type 18 entries in today's log.
QStringList limitEntries(TicketsFixture& f) {
    QStringList out;
    QSqlQuery q = f.db().Query(QStringLiteral("SELECT Type, ClientIP, LogValue1 FROM \"%1\" "
                                              "WHERE Type = 18 ORDER BY ID")
                                   .arg(f.db().tblLogFile.tableName()));
    while (q.next())
        out << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toString()).arg(q.value(2).toInt());
    return out;
}
} // namespace

void tst_CentralRequests::requests_data() {
    QTest::addColumn<bool>("central");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value1");
    QTest::addColumn<QString>("reply");   // "code value1 value2 text", "" = none
    QTest::addColumn<QString>("zc1");     // state of the free ticket ZC1 afterwards
    QTest::addColumn<QString>("zused");   // state of ZUSED (in use elsewhere) afterwards
    QTest::addColumn<QString>("secondLine"); // the entry's UnlockedBy ("Unknown" at first)
    const QString inUse = KioskTickets::InUseText;
    QTest::newRow("lock a free ticket") << true << int(cmLockTicket) << "zc1|10.0.0.5" << 7
                                        << "24 60 7 10.0.0.5|ZC1" << "60 in use" << "60 in use" << "Unknown";
    QTest::newRow("lock a ticket in use") << true << int(cmLockTicket) << "zused|10.0.0.5" << 0
                                          << "25 0 0 10.0.0.5|" + inUse << "60 free" << "60 in use" << "Unknown";
    QTest::newRow("lock without a bar") << true << int(cmLockTicket) << "ZC1" << 0
                                        << "25 0 0 ZC1|" + KioskTickets::NotValidText << "60 free"
                                        << "60 in use" << "Unknown";
    // ZUSED was booked by nobody through this server: no branch may close it.
    QTest::newRow("close of a ticket no branch booked") << true << int(cmCloseTicket) << "ZUSED" << 15
                                                        << "" << "60 free" << "60 in use" << "Unknown";
    QTest::newRow("staff log-in") << true << int(cmStaffLogin) << "Ann" << 0 << "" << "60 free"
                                  << "60 in use" << "Ann";
    QTest::newRow("branch: lock from a PC") << false << int(cmLockTicket) << "zc1|10.0.0.5" << 0
                                            << "" << "60 free" << "60 in use" << "Unknown";
    QTest::newRow("branch: close from a PC") << false << int(cmCloseTicket) << "ZUSED" << 15 << ""
                                             << "60 free" << "60 in use" << "Unknown";
    QTest::newRow("branch: staff from a PC") << false << int(cmStaffLogin) << "Ann" << 0 << ""
                                             << "60 free" << "60 in use" << "Unknown";
}

void tst_CentralRequests::requests() {
    QFETCH(bool, central);
    QFETCH(int, command);
    QFETCH(QString, text);
    QFETCH(int, value1);
    QFETCH(QString, reply);
    QFETCH(QString, zc1);
    QFETCH(QString, zused);
    QFETCH(QString, secondLine);
    TicketsFixture f(central);
    f.addTicket(QStringLiteral("ZC1"), 60);
    f.addTicket(QStringLiteral("ZUSED"), 60, 1, true, true);
    auto peer = f.connectPc(0, false);
    QVERIFY(f.roster().client(0).connected());
    peer->send(quint8(command), value1, text);
    f.settle(peer.get(), 300);
    QStringList replies;
    for (const WireRecord& m : peer->received)
        if (m.Command == cmTicketOpened || m.Command == cmTicketRefused)
            replies << QStringLiteral("%1 %2 %3 %4").arg(m.Command).arg(m.Value1).arg(m.Value2).arg(m.text());
    QCOMPARE(replies, reply.isEmpty() ? QStringList{} : QStringList{reply});
    QCOMPARE(f.ticketState(QStringLiteral("ZC1")), zc1);
    QCOMPARE(f.ticketState(QStringLiteral("ZUSED")), zused);
    QCOMPARE(f.roster().client(0).UnlockedBy.str(), secondLine);
}

// Branch A (127.0.0.31) books ZC1 through the link; then the close comes from A or from
// branch B (127.0.0.32), maybe after staff released the ticket and a PC of the central
// server booked it. Only A's close of the ticket it still holds charges and frees it.
void tst_CentralRequests::closeOnlyFromTheBookingBranch_data() {
    QTest::addColumn<bool>("rebookedHere");
    QTest::addColumn<int>("closer");  // roster entry of the closing branch
    QTest::addColumn<QString>("zc1"); // afterwards
    QTest::addColumn<QString>("holder");
    QTest::newRow("the booking branch") << false << 0 << "45 free" << "";
    QTest::newRow("another branch") << false << 1 << "60 in use" << "127.0.0.31";
    QTest::newRow("the booking branch, ticket since booked here") << true << 0 << "60 in use" << "";
}

void tst_CentralRequests::closeOnlyFromTheBookingBranch() {
    QFETCH(bool, rebookedHere);
    QFETCH(int, closer);
    TicketsFixture f(true);
    f.addTicket(QStringLiteral("ZC1"), 60);
    auto a = f.connectPc(0, false);
    auto b = f.connectPc(1, false);
    a->send(cmLockTicket, 0, QStringLiteral("zc1|10.0.0.5"));
    QVERIFY(f.waitFor([&] { return !answers(*a).isEmpty(); }, a.get()));
    QCOMPARE(answers(*a), QStringList{"24 10.0.0.5|ZC1"});
    QCOMPARE(f.assembly->centralRequests().HolderOf(QStringLiteral("ZC1")), QStringLiteral("127.0.0.31"));
    if (rebookedHere) {
        f.db().RunSQL(QStringLiteral("UPDATE kiosk SET InUse = 0 WHERE TicketNumber = 'ZC1'"));
        qint32 minutes = 0;
        QString message;
        QVERIFY(f.tickets().BookKioskTicket(QStringLiteral("ZC1"), minutes, message));
    }
    // The close arrives twice (the branch sends again what it got no answer for): it is
    // applied once, and each copy is answered once it is settled, so the branch forgets it.
    auto& closing = closer == 0 ? a : b;
    closing->send(cmCloseTicket, 15, QStringLiteral("ZC1"));
    closing->send(cmCloseTicket, 15, QStringLiteral("ZC1"));
    QVERIFY(f.waitFor([&] { return closing->of(cmTicketClosed).size() == 2; }, closing.get()));
    for (const WireRecord& m : closing->of(cmTicketClosed))
        QCOMPARE(QStringLiteral("%1 %2").arg(m.text()).arg(m.Value1), QStringLiteral("ZC1 15"));
    QTEST(f.ticketState(QStringLiteral("ZC1")), "zc1");
    QTEST(f.assembly->centralRequests().HolderOf(QStringLiteral("ZC1")), "holder");
}

// Five refused lock requests within a minute use up a branch's tries: its next request,
// even for a good ticket, is refused at once and the limit is logged once (type 18); the
// other branch is not affected; a minute later the branch may try again.
void tst_CentralRequests::wrongLocksLimitedPerBranch() {
    TicketsFixture f(true);
    f.addTicket(QStringLiteral("ZC1"), 60);
    f.addTicket(QStringLiteral("ZC2"), 60);
    auto a = f.connectPc(0, false);
    auto b = f.connectPc(1, false);
    const QString notValid = QStringLiteral("25 10.0.0.5|") + KioskTickets::NotValidText;
    const QString tooMany = QStringLiteral("25 10.0.0.5|") + KioskTickets::TooManyTriesText;
    QStringList expected;
    for (int i = 0; i < CentralRequests::MaxFailuresPerMinute; ++i) {
        a->send(cmLockTicket, 0, QStringLiteral("GUESS%1|10.0.0.5").arg(i));
        expected << notValid;
    }
    a->send(cmLockTicket, 0, QStringLiteral("ZC1|10.0.0.5"));
    a->send(cmLockTicket, 0, QStringLiteral("GUESS9|10.0.0.5"));
    expected << tooMany << tooMany;
    QVERIFY(f.waitFor([&] { return answers(*a).size() >= expected.size(); }, a.get()));
    QCOMPARE(answers(*a), expected);
    QCOMPARE(f.ticketState(QStringLiteral("ZC1")), QStringLiteral("60 free"));
    QCOMPARE(limitEntries(f), QStringList{"18 127.0.0.31 5"});

    b->send(cmLockTicket, 0, QStringLiteral("ZC2|10.0.0.6"));
    QVERIFY(f.waitFor([&] { return !answers(*b).isEmpty(); }, b.get()));
    QCOMPARE(answers(*b), QStringList{"24 10.0.0.6|ZC2"});

    f.clock.advance(60'000);
    a->send(cmLockTicket, 0, QStringLiteral("ZC1|10.0.0.5"));
    QVERIFY(f.waitFor([&] { return answers(*a).size() > expected.size(); }, a.get()));
    QCOMPARE(answers(*a).last(), QStringLiteral("24 10.0.0.5|ZC1"));
    QCOMPARE(limitEntries(f), QStringList{"18 127.0.0.31 5"});
}

QTEST_GUILESS_MAIN(tst_CentralRequests)
#include "tst_centralrequests.moc"
