// The central server's side: lock, close and staff records from a connected server, and
// the same records from a PC at a branch console, which change nothing.
#include "TicketsFixture.h"

using namespace orbalin;
using test::TicketsFixture;

class tst_CentralRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requests_data();
    void requests();
};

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
    QTest::newRow("close") << true << int(cmCloseTicket) << "ZUSED" << 15 << "" << "60 free"
                           << "45 free" << "Unknown";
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

QTEST_GUILESS_MAIN(tst_CentralRequests)
#include "tst_centralrequests.moc"
