// Two consoles side by side: a central server and a branch server, each with its own
// installation and loopback address, and two simulated PCs in kiosk mode at the branch.
// Tickets are booked and closed at the central server; while it is away the branch books
// its own tickets and queues the closes of central ones, which follow when it is back.
#include "E2eConsole.h"

#include "ServerSettings.h"
#include "SessionSnapshot.h"

#include <csignal>

using namespace orbalin;
using namespace orbalin::test;

namespace {
const RegRoot LM = RegRoot::LocalMachine;
const QString kKey = QStringLiteral("\\Software\\Orbalin");

// "value inUse" of a ticket in a console's store.
QString ticket(E2eConsole& c, const QString& number) {
    const QStringList rows = c.query(
        QStringLiteral("SELECT TicketValue, InUse FROM kiosk WHERE TicketNumber = '%1'").arg(number));
    return rows.value(0);
}

int profileOfSession(E2eConsole& c, const QString& address) {
    int id = 0;
    {
        QSqlDatabase db = OpenOrbalinDatabase(c.dbPath(), QStringLiteral("e2e-kiosk-snap"));
        {
            SqlRegistry reg(db);
            ClientEntry r = NewClient();
            r.IPAddress = address;
            if (SessionSnapshot(reg).ReadSnapShot(r, false))
                id = r.ProfileID;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-kiosk-snap"));
    return id;
}

// A 60-minute ticket, enabled, never expiring, in a console's store. (The built-in tickets
// of a new store are numbered at random for each store, so the test brings its own.)
void addTicket(E2eConsole& c, const QString& number) {
    c.query(QStringLiteral("INSERT INTO kiosk (TicketNumber, TicketType, TicketValue, Created, Updated, "
                           "InUse, Enabled) VALUES ('%1', 1, 60, 0, 0, 0, 1)")
                .arg(number));
}

bool hasLine(Sim& sim, const QString& a, const QString& b) {
    sim.pump();
    for (const QString& l : sim.lines)
        if (l.contains(a) && l.contains(b))
            return true;
    return false;
}
} // namespace

class TestE2eKiosk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Once as before, once over the encrypted branch link.
    void ticketsSharedThroughTheCentralServer_data() {
        QTest::addColumn<bool>("secure");
        QTest::newRow("plain link") << false;
        QTest::newRow("encrypted link") << true;
    }
    void ticketsSharedThroughTheCentralServer() {
        QFETCH(bool, secure);
        const QString linkKey = ServerSettings::BranchLinkKeyOf(QStringLiteral("K7QRM-2XW9P-ABCDE-FGHJK-LMNPQ"));
        const QString pc1 = QStringLiteral("127.0.0.11"), pc2 = QStringLiteral("127.0.0.12");
        // The central server on 127.0.0.2, the branch on 127.0.0.1, one port for both.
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
        E2eConsole branch;
        branch.port = central.port;
        branch.seed = [&](SqlRegistry& reg) {
            reg.writeString(LM, kKey, QStringLiteral("Central Server IP"), QStringLiteral("127.0.0.2"));
            for (const QString& pc : {pc1, pc2})
                reg.writeInteger(LM, SessionSnapshot::KioskKey(pc), QStringLiteral("Data"), 1);
            if (secure)
                reg.writeString(LM, kKey, QStringLiteral("Central Server Key"), linkKey);
        };
        QVERIFY(branch.start({pc1, pc2}));
        // The branch connects by itself and is accepted.
        // (The start-up probe came from the same address; the branch's link is the
        // connection that stays.)
        QVERIFY(WaitFor([&] {
            const QStringList rows = central.logRows().filter(QStringLiteral("|127.0.0.1|"));
            return rows.size() >= 2 && rows.last().startsWith(QStringLiteral("10|"));
        }, 15000));
        QTest::qWait(300);
        for (const char* number : {"TKT3817402", "TKT5092746", "TKT6240195"})
            for (E2eConsole* c : {&central, &branch})
                addTicket(*c, QString::fromLatin1(number));
        QCOMPARE(ticket(central, QStringLiteral("TKT3817402")), QStringLiteral("60|0"));

        Sim pcs(branch.port, pc1, 2);
        QVERIFY(pcs.waitLine(QStringLiteral("all 2 accepted")));

        // A central ticket at PC 1: the central server marks it in use, the branch's own
        // store is not asked, and the session is of a central ticket.
        pcs.send(QStringLiteral("1 login tkt3817402"));
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.11] recv cmUnlock")));
        QCOMPARE(ticket(central, QStringLiteral("TKT3817402")), QStringLiteral("60|1"));
        QCOMPARE(ticket(branch, QStringLiteral("TKT3817402")), QStringLiteral("60|0"));
        QCOMPARE(profileOfSession(branch, pc1), int(ProfileTicketCentral));

        // The same ticket at PC 2 is refused while in use.
        pcs.send(QStringLiteral("2 login TKT3817402"));
        QVERIFY(WaitFor([&] { return hasLine(pcs, QStringLiteral("[127.0.0.12] recv cmLoginRefused"),
                                             QStringLiteral("Sorry, that ticket is currently in use.")); }));

        // PC 1 ends its session: the ticket is closed at the central server with the
        // session's minutes.
        pcs.send(QStringLiteral("1 endmin 5"));
        QVERIFY(WaitFor([&] { return ticket(central, QStringLiteral("TKT3817402")).endsWith(QStringLiteral("|0")); }));
        const QString log = branch.query(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB '[0-9]*' "
            "AND name NOT LIKE '%_breakdown'")).value(0);
        const QStringList ended =
            branch.query(QStringLiteral("SELECT LogValue1 FROM \"%1\" WHERE Type = 8").arg(log));
        QCOMPARE(ended.size(), 1);
        QCOMPARE(ticket(central, QStringLiteral("TKT3817402")),
                 QStringLiteral("%1|0").arg(60 - ended.value(0).toInt()));

        // PC 2 starts a session on another central ticket; then the central server stops.
        pcs.send(QStringLiteral("2 login tkt5092746"));
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.12] recv cmUnlock")));
        QCOMPARE(ticket(central, QStringLiteral("TKT5092746")), QStringLiteral("60|1"));
        central.kill();
        QTest::qWait(500);

        // Without it, the branch books its own ticket ...
        pcs.send(QStringLiteral("1 login tkt6240195"));
        QVERIFY(WaitFor([&] { return ticket(branch, QStringLiteral("TKT6240195")) == QStringLiteral("60|1"); }));
        // The booking and the session's start are two commits: the session may come a moment
        // after the ticket is marked in use.
        QVERIFY(WaitFor([&] { return profileOfSession(branch, pc1) == int(ProfileTicketLocal); }));
        // ... and the close of PC 2's central ticket waits in the queue.
        pcs.send(QStringLiteral("2 end"));
        QVERIFY(WaitFor([&] { return branch.query(QStringLiteral("SELECT TicketNumber FROM centralsync")) ==
                                     QStringList{QStringLiteral("TKT5092746")}; }));
        QCOMPARE(ticket(central, QStringLiteral("TKT5092746")), QStringLiteral("60|1"));

        // The central server comes back: the branch reconnects within 5 s and sends the
        // queued close; the queue is empty.
        QVERIFY(central.launch());
        QVERIFY(WaitFor([&] { return ticket(central, QStringLiteral("TKT5092746")).endsWith(QStringLiteral("|0")); },
                        20000));
        QVERIFY(WaitFor([&] { return branch.query(QStringLiteral("SELECT TicketNumber FROM centralsync")).isEmpty(); }));
    }

    // The central server freezes with a close in its socket and is then killed: the close
    // was never stored there. The branch keeps it until the central server acknowledges it,
    // sends it again once the central server is back, and the ticket is closed once.
    void closeToAFrozenCentralServer() {
        const QString pc1 = QStringLiteral("127.0.0.11");
        E2eConsole central;
        central.listenAddress = QStringLiteral("127.0.0.2");
        central.seed = [&](SqlRegistry& reg) { reg.writeInteger(LM, kKey, QStringLiteral("Central Server"), 1); };
        QVERIFY(central.start({QStringLiteral("127.0.0.1")}));
        E2eConsole branch;
        branch.port = central.port;
        branch.seed = [&](SqlRegistry& reg) {
            reg.writeString(LM, kKey, QStringLiteral("Central Server IP"), QStringLiteral("127.0.0.2"));
            reg.writeInteger(LM, SessionSnapshot::KioskKey(pc1), QStringLiteral("Data"), 1);
        };
        QVERIFY(branch.start({pc1}));
        QVERIFY(WaitFor([&] {
            const QStringList rows = central.logRows().filter(QStringLiteral("|127.0.0.1|"));
            return rows.size() >= 2 && rows.last().startsWith(QStringLiteral("10|"));
        }, 15000));
        addTicket(central, QStringLiteral("TKT4400117"));

        Sim pcs(branch.port, pc1, 1);
        QVERIFY(pcs.waitLine(QStringLiteral("all 1 accepted")));
        pcs.send(QStringLiteral("1 login tkt4400117"));
        QVERIFY(pcs.waitLine(QStringLiteral("[127.0.0.11] recv cmUnlock")));
        QCOMPARE(ticket(central, QStringLiteral("TKT4400117")), QStringLiteral("60|1"));

        ::kill(pid_t(central.console.processId()), SIGSTOP);
        pcs.send(QStringLiteral("1 endmin 7"));
        // The end is stored at the branch and its close goes into the frozen server's socket.
        QVERIFY(WaitFor([&] { return !branch.query(QStringLiteral("SELECT * FROM centralsync")).isEmpty(); }));
        QTest::qWait(1500);
        central.kill();
        QCOMPARE(ticket(central, QStringLiteral("TKT4400117")), QStringLiteral("60|1")); // never got it
        QCOMPARE(branch.query(QStringLiteral("SELECT TicketNumber FROM centralsync")),
                 QStringList{QStringLiteral("TKT4400117")}); // kept: no acknowledgement came

        QVERIFY(central.launch());
        QVERIFY(WaitFor([&] { return ticket(central, QStringLiteral("TKT4400117")).endsWith(QStringLiteral("|0")); },
                        20000));
        QVERIFY(WaitFor([&] { return branch.query(QStringLiteral("SELECT TicketNumber FROM centralsync")).isEmpty(); }));
        const int used = 60 - ticket(central, QStringLiteral("TKT4400117")).section(QLatin1Char('|'), 0, 0).toInt();
        QVERIFY2(used >= 0 && used <= 1, qPrintable(QString::number(used))); // charged once, for the minute used
    }
};

QTEST_GUILESS_MAIN(TestE2eKiosk)
#include "tst_e2e_kiosk.moc"
