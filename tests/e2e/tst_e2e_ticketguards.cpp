// Two consoles side by side, a central server and a branch server, with two simulated PCs
// in kiosk mode at the branch. A customer at one PC types a ticket followed by another
// PC's address, then ten wrong tickets: no other PC is unlocked, the ticket is not left in
// use at the central server, and the branch sends at most five lock requests in that
// minute. The branch reaches the central server through a relay in this test that counts
// the lock requests passing through it.
#include "E2eConsole.h"

#include "ServerSettings.h"
#include "SessionSnapshot.h"

using namespace orbalin;
using namespace orbalin::test;

namespace {
const RegRoot LM = RegRoot::LocalMachine;
const QString kKey = QStringLiteral("\\Software\\Orbalin");
constexpr int kRecordSize = 278;
constexpr quint8 kLockTicket = 21;

// Passes the branch's link on to the central server, from the address the central server
// knows the branch by, and counts the lock requests on the way.
class Relay : public QObject {
public:
    QTcpServer server;
    int lockRequests = 0;

    bool listen(const QString& address, quint16 port, const QString& to, const QString& from) {
        m_to = to;
        m_from = from;
        m_port = port;
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* in = server.nextPendingConnection()) {
                m_offset = 0; // a new link starts on a record's first byte
                auto* out = new QTcpSocket(in);
                out->bind(QHostAddress(m_from), 0);
                connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
                    const QByteArray bytes = in->readAll();
                    count(bytes);
                    out->write(bytes);
                });
                connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
                connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
                connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
                out->connectToHost(QHostAddress(m_to), m_port);
            }
        });
        return server.listen(QHostAddress(address), port);
    }

private:
    // The link carries whole 278-byte records; their first byte is the command.
    void count(const QByteArray& bytes) {
        for (char b : bytes) {
            if (m_offset == 0 && quint8(b) == kLockTicket)
                ++lockRequests;
            m_offset = (m_offset + 1) % kRecordSize;
        }
    }
    QString m_to, m_from;
    quint16 m_port = 0;
    int m_offset = 0;
};

// "value|inUse" of a ticket in a console's store.
QString ticket(E2eConsole& c, const QString& number) {
    return c.query(QStringLiteral("SELECT TicketValue, InUse FROM kiosk WHERE TicketNumber = '%1'")
                       .arg(number))
        .value(0);
}

// Puts a ticket into a running console's store, as the ticket window would.
bool addTicket(E2eConsole& c, const QString& number, int minutes) {
    bool ok = false;
    {
        QSqlDatabase db = OpenOrbalinDatabase(c.dbPath(), QStringLiteral("e2e-guards-add"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT INTO kiosk (TicketNumber, TicketType, TicketValue, Created, "
                                 "Updated, InUse, Enabled) VALUES (?, 1, ?, 0, 0, 0, 1)"));
        q.addBindValue(number);
        q.addBindValue(minutes);
        ok = q.exec();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-guards-add"));
    return ok;
}

int refusals(Sim& sim, const QString& pc) {
    sim.pump();
    return int(sim.lines.filter(QStringLiteral("[%1] recv cmLoginRefused").arg(pc)).size());
}
} // namespace

class TestE2eTicketGuards : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Once as before, once over the encrypted branch link.
    void aCustomerCannotTakeAnotherPcOrGuess_data() {
        QTest::addColumn<bool>("secure");
        QTest::newRow("plain link") << false;
        QTest::newRow("encrypted link") << true;
    }
    void aCustomerCannotTakeAnotherPcOrGuess() {
        QFETCH(bool, secure);
        const QString linkKey = ServerSettings::BranchLinkKeyOf(QStringLiteral("K7QRM-2XW9P-ABCDE-FGHJK-LMNPQ"));
        const QString pc1 = QStringLiteral("127.0.0.11"), pc2 = QStringLiteral("127.0.0.12");
        // The central server on 127.0.0.2 knows the branch as 127.0.0.1; the branch speaks
        // to the relay on 127.0.0.3, which passes the link on from 127.0.0.1.
        E2eConsole central;
        central.listenAddress = QStringLiteral("127.0.0.2");
        central.seed = [&](SqlRegistry& reg) {
            reg.writeInteger(LM, kKey, QStringLiteral("Central Server"), 1);
            if (secure) {
                reg.writeInteger(LM, kKey, QStringLiteral("Secure Branch Link"), 1);
                reg.writeString(LM, kKey + QStringLiteral("\\Branch Link Keys"), QStringLiteral("127.0.0.1"), linkKey);
            }
        };
        QVERIFY(central.start({QStringLiteral("127.0.0.1")}));
        // The console may still hold the store's write lock just after its start.
        QVERIFY(WaitFor([&] { return addTicket(central, QStringLiteral("GUARD7418830"), 60); }));
        Relay relay;
        QVERIFY(relay.listen(QStringLiteral("127.0.0.3"), central.port, central.listenAddress,
                             QStringLiteral("127.0.0.1")));
        E2eConsole branch;
        branch.port = central.port;
        branch.seed = [&](SqlRegistry& reg) {
            reg.writeString(LM, kKey, QStringLiteral("Central Server IP"), QStringLiteral("127.0.0.3"));
            for (const QString& pc : {pc1, pc2})
                reg.writeInteger(LM, SessionSnapshot::KioskKey(pc), QStringLiteral("Data"), 1);
            if (secure)
                reg.writeString(LM, kKey, QStringLiteral("Central Server Key"), linkKey);
        };
        QVERIFY(branch.start({pc1, pc2}));
        // The branch's link is accepted (after the start-up probe from the same address).
        QVERIFY(WaitFor([&] {
            const QStringList rows = central.logRows().filter(QStringLiteral("|127.0.0.1|"));
            return rows.size() >= 2 && rows.last().startsWith(QStringLiteral("10|"));
        }, 15000));
        QTest::qWait(300);

        Sim pcs(branch.port, pc1, 2);
        QVERIFY(pcs.waitLine(QStringLiteral("all 2 accepted")));

        // The ticket with the other PC's address behind a bar.
        pcs.send(QStringLiteral("1 login guard7418830|") + pc2);
        QVERIFY(WaitFor([&] { return refusals(pcs, pc1) == 1; }));
        // Ten wrong tickets, each typed once the answer to the last one is shown.
        for (int i = 0; i < 10; ++i) {
            pcs.send(QStringLiteral("1 login WRONG%1").arg(i, 4, 10, QLatin1Char('0')));
            QVERIFY2(WaitFor([&] { return refusals(pcs, pc1) == i + 2; }),
                     qPrintable(QStringLiteral("no answer to wrong ticket %1").arg(i)));
        }
        QTest::qWait(500);
        pcs.pump();

        QVERIFY(pcs.lines.filter(QStringLiteral("recv cmUnlock")).isEmpty()); // no PC unlocked
        QCOMPARE(ticket(central, QStringLiteral("GUARD7418830")), QStringLiteral("60|0"));
        // The relay can count records only on a plain link.
        if (!secure) {
            QVERIFY(relay.lockRequests >= 1);
            QVERIFY2(relay.lockRequests <= 5, qPrintable(QString::number(relay.lockRequests)));
        }
        QVERIFY(!pcs.lines.filter(QStringLiteral("Sorry, too many incorrect tickets")).isEmpty());

        // The other PC heard nothing of it.
        QCOMPARE(refusals(pcs, pc2), 0);
    }
};

QTEST_GUILESS_MAIN(TestE2eTicketGuards)
#include "tst_e2e_ticketguards.moc"
