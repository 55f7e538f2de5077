// A central server and two branch consoles, each with its own installation and loopback
// address, the branches' PCs simulated in kiosk mode; once with the encrypted branch link
// off and once on. Branch A books a ticket for its PC. A program at branch B's address
// connects in plain and sends a close of that ticket: with the link off it is accepted as
// the branch but its close changes nothing; with it on it is not even accepted. Branch B
// itself sends a close of A's ticket: refused. Branch B's PCs guess tickets: after five
// wrong lock requests the central server refuses B's requests for a minute and logs it,
// while A's close of its own ticket still goes through.
#include "E2eConsole.h"

#include "ServerSettings.h"
#include "SessionSnapshot.h"

using namespace orbalin;
using namespace orbalin::test;

namespace {
const RegRoot LM = RegRoot::LocalMachine;
const QString kKey = QStringLiteral("\\Software\\Orbalin");
const QString kBranchKeys = QStringLiteral("\\Software\\Orbalin\\Branch Link Keys");
const QString kCentral = QStringLiteral("127.0.0.2");
const QString kBranchA = QStringLiteral("127.0.0.1");
const QString kBranchB = QStringLiteral("127.0.0.4");
const QString kSecretA = QStringLiteral("AAAAA-BBBBB-CCCCC-DDDDD-EEEE2");
const QString kSecretB = QStringLiteral("ZZZZZ-YYYYY-XXXXX-WWWWW-VVVV3");

QString ticket(E2eConsole& c, const QString& number) {
    return c.query(QStringLiteral("SELECT TicketValue, InUse FROM kiosk WHERE TicketNumber = '%1'")
                       .arg(number))
        .value(0);
}

void addTicket(E2eConsole& c, const QString& number) {
    c.query(QStringLiteral("INSERT INTO kiosk (TicketNumber, TicketType, TicketValue, Created, Updated, "
                           "InUse, Enabled) VALUES ('%1', 1, 60, 0, 0, 0, 1)")
                .arg(number));
}

QString todaysLog(E2eConsole& c) {
    return c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB "
                                  "'[0-9]*' AND name NOT LIKE '%_breakdown'"))
        .value(0);
}

// The central server's log entries of one address as "type".
QStringList entriesOf(E2eConsole& c, const QString& address) {
    QStringList out;
    for (const QString& row : c.logRows())
        if (row.section(QLatin1Char('|'), 1, 1) == address)
            out << row.section(QLatin1Char('|'), 0, 0);
    return out;
}

// The branch at `address` is connected and accepted (its last entry is a connection).
bool accepted(E2eConsole& central, const QString& address) {
    return WaitFor([&] { return entriesOf(central, address).value(entriesOf(central, address).size() - 1) ==
                                QStringLiteral("10"); },
                   20000);
}

bool hasLine(Sim& sim, const QString& a, const QString& b) {
    sim.pump();
    for (const QString& l : sim.lines)
        if (l.contains(a) && l.contains(b))
            return true;
    return false;
}

// A program at `from` that connects to the central server in plain and sends a close of
// `number` with 0 minutes. True when the central server accepted it (sent cmAccepted).
bool plainClose(const QString& from, quint16 port, const QString& number) {
    QTcpSocket s;
    s.bind(QHostAddress(from), 0);
    s.connectToHost(QHostAddress(kCentral), port);
    if (!s.waitForConnected(5000))
        return false;
    QByteArray record(278, '\0');
    record[0] = char(22); // cmCloseTicket, Value1 0
    const QByteArray text = number.toLatin1();
    record.replace(22, text.size(), text);
    s.write(record);
    s.flush();
    QByteArray got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000 && s.state() == QAbstractSocket::ConnectedState) {
        s.waitForReadyRead(100);
        got += s.readAll();
        if (got.size() >= 278 && got[0] == char(11))
            break;
    }
    return got.size() >= 278 && got[0] == char(11);
}
} // namespace

class TestE2eBranchTrust : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void branchesProveThemselves_data() {
        QTest::addColumn<bool>("secure");
        QTest::newRow("encrypted link off") << false;
        QTest::newRow("encrypted link on") << true;
    }
    void branchesProveThemselves() {
        QFETCH(bool, secure);
        const QString pcA = QStringLiteral("127.0.0.11");
        const QString pcB1 = QStringLiteral("127.0.0.21"), pcB2 = QStringLiteral("127.0.0.22");

        E2eConsole central;
        central.listenAddress = kCentral;
        central.seed = [&](SqlRegistry& reg) {
            reg.writeInteger(LM, kKey, QStringLiteral("Central Server"), 1);
            if (!secure)
                return;
            reg.writeInteger(LM, kKey, QStringLiteral("Secure Branch Link"), 1);
            reg.writeString(LM, kBranchKeys, kBranchA, ServerSettings::BranchLinkKeyOf(kSecretA));
            reg.writeString(LM, kBranchKeys, kBranchB, ServerSettings::BranchLinkKeyOf(kSecretB));
        };
        QVERIFY(central.start({kBranchA, kBranchB}));
        for (const char* number : {"SHARED1", "OTHER2"})
            addTicket(central, QString::fromLatin1(number));

        auto branchSeed = [&](const QString& secret, const QStringList& pcs) {
            return [&, secret, pcs](SqlRegistry& reg) {
                reg.writeString(LM, kKey, QStringLiteral("Central Server IP"), kCentral);
                if (secure)
                    reg.writeString(LM, kKey, QStringLiteral("Central Server Key"),
                                    ServerSettings::BranchLinkKeyOf(secret));
                for (const QString& pc : pcs)
                    reg.writeInteger(LM, SessionSnapshot::KioskKey(pc), QStringLiteral("Data"), 1);
            };
        };
        E2eConsole branchA;
        branchA.port = central.port;
        branchA.listenAddress = kBranchA;
        branchA.seed = branchSeed(kSecretA, {pcA});
        QVERIFY(branchA.start({pcA}));
        E2eConsole branchB;
        branchB.port = central.port;
        branchB.listenAddress = kBranchB;
        branchB.seed = branchSeed(kSecretB, {pcB1, pcB2});
        QVERIFY(branchB.start({pcB1, pcB2}));
        QVERIFY(accepted(central, kBranchA));
        QVERIFY(accepted(central, kBranchB));

        // Branch A's PC takes the shared ticket.
        Sim simA(branchA.port, pcA, 1);
        QVERIFY(simA.waitLine(QStringLiteral("all 1 accepted")));
        simA.send(QStringLiteral("1 login shared1"));
        QVERIFY(simA.waitLine(QStringLiteral("[127.0.0.11] recv cmUnlock")));
        QCOMPARE(ticket(central, QStringLiteral("SHARED1")), QStringLiteral("60|1"));

        // A program at branch B's address, in plain, closes it: accepted as the branch only
        // while the encrypted link is off, and the close changes nothing either way.
        QCOMPARE(plainClose(kBranchB, central.port, QStringLiteral("SHARED1")), !secure);
        QTest::qWait(500);
        QCOMPARE(ticket(central, QStringLiteral("SHARED1")), QStringLiteral("60|1"));
        if (secure) // refused and logged; branch B's own link is untouched
            QVERIFY(WaitFor([&] { return entriesOf(central, kBranchB).contains(QStringLiteral("9")); }));
        else // the program took the branch's place; the branch comes back on its own
            QVERIFY(accepted(central, kBranchB));

        // Branch B itself sends a close of A's ticket (a queued close, sent at its next
        // acceptance): refused.
        branchB.kill();
        branchB.query(QStringLiteral("INSERT INTO centralsync (TicketNumber, Minutes) VALUES ('SHARED1', 0)"));
        QVERIFY(branchB.launch());
        QVERIFY(WaitFor([&] { return branchB.query(QStringLiteral("SELECT * FROM centralsync")).isEmpty(); },
                        20000));
        QTest::qWait(500);
        QCOMPARE(ticket(central, QStringLiteral("SHARED1")), QStringLiteral("60|1"));

        // Branch B's PCs guess: five wrong lock requests pass, the sixth is refused by the
        // central server for the branch as a whole, and that is logged once (type 18).
        Sim simB(branchB.port, pcB1, 2, {QStringLiteral("--server"), kBranchB});
        QVERIFY(simB.waitLine(QStringLiteral("all 2 accepted")));
        for (int i = 0; i < 5; ++i) {
            simB.send(QStringLiteral("1 login GUESS%1").arg(i));
            QVERIFY(WaitFor([&] {
                simB.pump();
                return simB.lines.filter(QStringLiteral("[127.0.0.21] recv cmLoginRefused")).size() == i + 1;
            }));
        }
        simB.send(QStringLiteral("2 login OTHER2"));
        QVERIFY(WaitFor([&] { return hasLine(simB, QStringLiteral("[127.0.0.22] recv cmLoginRefused"),
                                             QStringLiteral("Sorry, too many incorrect tickets")); }));
        QCOMPARE(ticket(central, QStringLiteral("OTHER2")), QStringLiteral("60|0"));
        QCOMPARE(entriesOf(central, kBranchB).count(QStringLiteral("18")), 1);

        // Branch A's own close still counts: the ticket is charged and free again.
        simA.send(QStringLiteral("1 endmin 5"));
        QVERIFY(WaitFor([&] { return ticket(central, QStringLiteral("SHARED1")).endsWith(QStringLiteral("|0")); }));
        const QStringList ended = branchA.query(
            QStringLiteral("SELECT LogValue1 FROM \"%1\" WHERE Type = 8").arg(todaysLog(branchA)));
        QCOMPARE(ticket(central, QStringLiteral("SHARED1")),
                 QStringLiteral("%1|0").arg(60 - ended.value(0).toInt()));
    }
};

QTEST_GUILESS_MAIN(TestE2eBranchTrust)
#include "tst_e2e_branchtrust.moc"
