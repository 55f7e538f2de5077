// Member accounts on a central server: the central server's side (holds, one session per
// member across branches, closes applied once and acknowledged) against branches played by
// the test, and a branch's side (log-ins asked of the central server, the session priced
// here, its close kept until acknowledged) against a central server played by the test.
#include "TicketsFixture.h"

#include "LogTypes.h"
#include "MemberAccounts.h"
#include "MemberLogins.h"

#include <QTcpServer>

using namespace orbalin;
using test::FakePc;
using test::TicketsFixture;

namespace {
constexpr Currency kPound = CurrencyScale;
const QString kAnna = QStringLiteral("Anna");
const QString kPassword = QStringLiteral("secret 1");

WireRecord record(quint8 cmd, qint32 v1, qint32 v2, Currency amount, const QString& text) {
    WireRecord m;
    m.Command = cmd;
    m.Value1 = v1;
    m.Value2 = v2;
    m.Amount = amount;
    m.setText(text);
    return m;
}

// The console with a member profile (£1.20 an hour) and, on a central server, the member
// Anna with £10.
struct Fixture : TicketsFixture {
    int profile = 0;
    explicit Fixture(bool central) : TicketsFixture(central) {
        profile = addProfile(QStringLiteral("MEM"), QStringLiteral("Members"), 6, 12000);
        console().settings().MemberProfile = profile;
        QString error;
        QVERIFY2(assembly->members().Add(kAnna, kPassword, 0, error), qPrintable(error));
        QVERIFY2(assembly->members().TopUp(kAnna, 10 * kPound, QStringLiteral("Ann"), error), qPrintable(error));
    }
    Currency balance() { return assembly->members().Find(kAnna)->Balance; }
    QStringList membersync() {
        QStringList out;
        QSqlQuery q = db().Query(QStringLiteral("SELECT HoldID, Member, Charge, Minutes FROM membersync ORDER BY HoldID"));
        while (q.next())
            out << QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toInt()).arg(q.value(1).toString())
                       .arg(q.value(2).toLongLong()).arg(q.value(3).toInt());
        return out;
    }
};

// The central server's end of a branch's link: accepts one server and records what it sends.
struct FakeCentral {
    QTcpServer server;
    QPointer<QTcpSocket> peer;
    WireRecordReader reader;
    std::vector<WireRecord> received;
    FakeCentral() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection())
                peer = s;
        });
    }
    void send(const WireRecord& m) {
        peer->write(m.pack());
        peer->flush();
    }
    std::vector<WireRecord> of(quint8 cmd) {
        if (peer && peer->bytesAvailable())
            for (auto& m : reader.feed(peer->readAll()))
                received.push_back(m);
        std::vector<WireRecord> out;
        for (const auto& m : received)
            if (m.Command == cmd)
                out.push_back(m);
        return out;
    }
};
} // namespace

class tst_CentralMembers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneSessionAcrossBranchesAndClosesAppliedOnce();
    void refusalsAtTheCentralServer_data();
    void refusalsAtTheCentralServer();
    void branchAsksTheCentralServer();
};

// Branch A (127.0.0.31) opens Anna's session for its PC "7"; branch B (127.0.0.32) is
// refused while A holds it and cannot close it; A's close comes twice and is applied once.
void tst_CentralMembers::oneSessionAcrossBranchesAndClosesAppliedOnce() {
    Fixture f(true);
    auto a = f.connectPc(0, false);
    auto b = f.connectPc(1, false);
    a->sendRecord(record(cmOpenMember, 3, 0, 0, QStringLiteral("10.0.0.5|7|anna|") + kPassword));
    QVERIFY(f.waitFor([&] { return a->got(cmMemberOpened); }, a.get()));
    const WireRecord opened = a->of(cmMemberOpened).front();
    QCOMPARE(opened.Value2, 3);
    QCOMPARE(opened.Amount, 10 * kPound);
    QCOMPARE(opened.text(), QStringLiteral("10.0.0.5|Anna"));
    const qint32 hold = opened.Value1;
    QVERIFY(hold > 0);
    QCOMPARE(f.assembly->centralMembers().HolderOf(QStringLiteral("ANNA")), QStringLiteral("127.0.0.31|7"));

    b->sendRecord(record(cmOpenMember, 9, 0, 0, QStringLiteral("10.0.1.5|2|Anna|") + kPassword));
    QVERIFY(f.waitFor([&] { return b->got(cmMemberRefused); }, b.get()));
    QCOMPARE(b->of(cmMemberRefused).front().text(),
             QStringLiteral("10.0.1.5|You are already logged in at PC 7"));
    QCOMPARE(b->of(cmMemberRefused).front().Value2, 9);

    // B closes A's session: nothing changes and B hears nothing.
    b->sendRecord(record(cmCloseMember, 15, hold, 2 * kPound, kAnna));
    f.settle(b.get(), 300);
    QVERIFY(!b->got(cmMemberClosed));
    QCOMPARE(f.balance(), 10 * kPound);

    // A's close, sent twice: charged once, answered twice.
    a->sendRecord(record(cmCloseMember, 15, hold, 2 * kPound, kAnna));
    a->sendRecord(record(cmCloseMember, 15, hold, 2 * kPound, kAnna));
    QVERIFY(f.waitFor([&] { return a->of(cmMemberClosed).size() == 2; }, a.get()));
    QCOMPARE(a->of(cmMemberClosed).front().Amount, 2 * kPound);
    QCOMPARE(a->of(cmMemberClosed).back().Amount, Currency(0)); // the copy took nothing
    QCOMPARE(f.balance(), 8 * kPound);
    QCOMPARE(f.assembly->members().LedgerSum(kAnna), 8 * kPound);
    QVERIFY(f.assembly->centralMembers().HolderOf(kAnna).isEmpty());

    // Free again: B may open it now, and a charge above the balance takes what is there.
    b->sendRecord(record(cmOpenMember, 10, 0, 0, QStringLiteral("10.0.1.5|2|Anna|") + kPassword));
    QVERIFY(f.waitFor([&] { return b->got(cmMemberOpened); }, b.get()));
    const qint32 second = b->of(cmMemberOpened).front().Value1;
    QVERIFY(second != hold);
    b->sendRecord(record(cmCloseMember, 600, second, 50 * kPound, kAnna));
    QVERIFY(f.waitFor([&] { return b->got(cmMemberClosed); }, b.get()));
    QCOMPARE(f.balance(), Currency(0));
    QCOMPARE(f.assembly->members().LedgerSum(kAnna), Currency(0));
}

void tst_CentralMembers::refusalsAtTheCentralServer_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("answer");
    QTest::newRow("wrong password") << "10.0.0.5|7|Anna|nope" << MemberRefusals::Unknown;
    QTest::newRow("unknown member") << "10.0.0.5|7|Bob|secret 1" << MemberRefusals::Unknown;
    QTest::newRow("no password part") << "10.0.0.5|7|Anna" << MemberRefusals::Unknown;
    QTest::newRow("inactive") << "10.0.0.5|7|Anna|INACTIVE" << MemberRefusals::Inactive;
}

void tst_CentralMembers::refusalsAtTheCentralServer() {
    QFETCH(QString, text);
    QFETCH(QString, answer);
    Fixture f(true);
    QString error;
    if (text.endsWith(QStringLiteral("INACTIVE"))) {
        QVERIFY(f.assembly->members().SetActive(kAnna, false, error));
        text = text.replace(QStringLiteral("INACTIVE"), kPassword);
    }
    auto a = f.connectPc(0, false);
    a->sendRecord(record(cmOpenMember, 4, 0, 0, text));
    QVERIFY(f.waitFor([&] { return a->got(cmMemberRefused); }, a.get()));
    QCOMPARE(a->of(cmMemberRefused).front().text(), QStringLiteral("10.0.0.5|") + answer);
    QVERIFY(!a->got(cmMemberOpened));
    QVERIFY(f.assembly->centralMembers().HolderOf(kAnna).isEmpty());
}

// A branch: the member's log-in goes to the central server, the session is priced here by
// the reported balance, and its close stays queued until the central server answers it.
void tst_CentralMembers::branchAsksTheCentralServer() {
    Fixture f(false);
    FakeCentral central;
    CentralLink& link = f.assembly->centralLink();
    link.Prepare(QStringLiteral("127.0.0.1"), central.server.serverPort(), true, QHostAddress::LocalHost);
    f.clock.advance(1000);
    link.Poll();
    QVERIFY(f.waitFor([&] { return link.Connected() && central.peer; }));
    WireRecord accepted;
    accepted.Command = cmAccepted;
    central.send(accepted);
    QVERIFY(f.waitFor([&] { return link.Accepted(); }));

    auto pc = f.connectPc(0, false);
    const QString ip = f.roster().client(0).IPAddress;
    pc->send(cmMemberLogin, 0, QStringLiteral("anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return !central.of(cmOpenMember).empty(); }, pc.get()));
    const WireRecord ask = central.of(cmOpenMember).front();
    QCOMPARE(ask.text(), ip + QLatin1Char('|') + f.roster().client(0).Name.str() + QStringLiteral("|anna|") + kPassword);
    // A second try while the first waits is not sent.
    pc->send(cmMemberLogin, 0, QStringLiteral("anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmLoginRefused); }, pc.get()));
    QCOMPARE(central.of(cmOpenMember).size(), size_t(1));

    // An opening that names no hold opens nothing (its session could never be closed there,
    // nor be charged to this server's own Anna): the PC is refused and may try again.
    const size_t refusals = pc->of(cmLoginRefused).size();
    central.send(record(cmMemberOpened, 0, ask.Value1, 6000, ip + QStringLiteral("|Anna")));
    QVERIFY(f.waitFor([&] { return pc->of(cmLoginRefused).size() > refusals; }, pc.get()));
    QCOMPARE(pc->of(cmLoginRefused).back().text(), BranchMembers::UnavailableText);
    QVERIFY(!pc->got(cmUnlock));
    pc->send(cmMemberLogin, 0, QStringLiteral("anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return central.of(cmOpenMember).size() == 2; }, pc.get()));
    const WireRecord again = central.of(cmOpenMember).back();

    // £0.60 buys 30 minutes at £1.20 an hour.
    central.send(record(cmMemberOpened, 41, again.Value1, 6000, ip + QStringLiteral("|Anna")));
    QVERIFY(f.waitFor([&] { return pc->got(cmUnlock); }, pc.get()));
    QCOMPARE(pc->of(cmUnlock).front().Value2, 3);
    const ClientEntry& c = f.roster().client(0);
    QCOMPARE(c.Member.str(), kAnna);
    QCOMPARE(c.MinutesAllowed, 30);
    QCOMPARE(c.MemberHold, 41);

    // Ten minutes in steps the link's watchdog allows, with a ping after each, so the link
    // stays up however slowly the test runs.
    WireRecord ping;
    ping.Command = cmPing;
    for (int step = 1; step <= 20; ++step) {
        f.clock.advance(30'000);
        central.send(ping);
        QVERIFY(f.waitFor([&] { return int(central.of(cmPingReply).size()) == step; }, pc.get()));
    }
    f.assembly->sessions().EndClientSession(0, false, 0);
    QVERIFY(f.waitFor([&] { return !central.of(cmCloseMember).empty(); }, pc.get()));
    const WireRecord close = central.of(cmCloseMember).front();
    QCOMPARE(close.Value2, 41);
    QCOMPARE(close.Value1, 10);
    QCOMPARE(close.Amount, Currency(2000)); // 10 minutes at 2p
    QCOMPARE(close.text(), kAnna);
    QCOMPARE(f.membersync(), QStringList{QStringLiteral("41 Anna 2000 10")});
    // Only its answer clears the queue; an answer for another hold is ignored.
    central.send(record(cmMemberClosed, 10, 40, 2000, kAnna));
    f.settle(pc.get());
    QCOMPARE(f.membersync().size(), 1);
    central.send(record(cmMemberClosed, 10, 41, 2000, kAnna));
    QVERIFY(f.waitFor([&] { return f.membersync().isEmpty(); }, pc.get()));
    // This server's own account of the same name was not touched.
    QCOMPARE(f.balance(), 10 * kPound);
}

QTEST_GUILESS_MAIN(tst_CentralMembers)
#include "tst_centralmembers.moc"
