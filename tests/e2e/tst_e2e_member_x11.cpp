// A member at a branch of a central server, end to end: the real central server, the real
// branch console and the real orbalin-client on Xvfb (full screen and grabbed, in a dry
// run). The customer chooses "Member" on the lock with a click and types name and password
// with xdotool; the branch asks the central server, which holds the member's account; the
// session runs on the branch's member profile; "End Session" clicked and confirmed bills it,
// and the balance on the central server is lower by exactly the charge the branch logged.
#include "E2eConsole.h"
#include "XDisplay.h"

#include "MemberAccounts.h"
#include "SecretHash.h"

using namespace orbalin;
using namespace orbalin::test;

namespace {
const RegRoot LM = RegRoot::LocalMachine;
const QString kKey = QStringLiteral("\\Software\\Orbalin");
const QColor Red(0xc0, 0x39, 0x2b);   // "End Session", "Yes, end it"
const QColor Gold(0xf2, 0xc9, 0x4c);  // the lock's chosen way in
const QColor Slate(0x3d, 0x5a, 0x80); // the way in not chosen
constexpr int kProfile = 77;

void Keep(const XDisplay& x, const char* name) {
    QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    x.screenshot().save(QStringLiteral(ORBALIN_GALLERY_DIR "/x11_%1.png").arg(QLatin1String(name)));
}

qint64 Number(E2eConsole& c, const QString& sql) {
    return c.query(sql).value(0).toLongLong();
}
} // namespace

class TestE2eMemberX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void memberAtABranch() {
        const QString missing = XDisplay::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        const QString pc = QStringLiteral("127.0.0.11");

        // The central server holds Anna's account with £10.
        E2eConsole central;
        central.listenAddress = QStringLiteral("127.0.0.2");
        central.seed = [&](SqlRegistry& reg) { reg.writeInteger(LM, kKey, QStringLiteral("Central Server"), 1); };
        QVERIFY(central.start({QStringLiteral("127.0.0.1")}));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        central.query(QStringLiteral("INSERT INTO members (NameKey, Name, Password, Balance, ProfileID, Active, "
                                     "Locked, Created) VALUES ('%1', 'Anna', '%2', 100000, 0, 1, 0, %3)")
                          .arg(MemberAccounts::NameKey(QStringLiteral("Anna")),
                               HashSecret(QStringLiteral("secret 1")))
                          .arg(now));
        central.query(QStringLiteral("INSERT INTO memberledger (Member, Time, Kind, Amount, BalanceAfter, Staff) "
                                     "VALUES ('Anna', %1, 1, 100000, 100000, 'Ann')").arg(now));

        // The branch prices members by its own profile: £1 to start, then £6 an hour.
        E2eConsole branch;
        branch.port = central.port;
        branch.seed = [&](SqlRegistry& reg) {
            reg.writeString(LM, kKey, QStringLiteral("Central Server IP"), QStringLiteral("127.0.0.2"));
            reg.writeInteger(LM, kKey, QStringLiteral("Member Profile"), kProfile);
            // A session shorter than a minute is charged too (the test's session is short).
            reg.writeInteger(LM, kKey, QStringLiteral("Charge Less 1 Minute"), 1);
        };
        QVERIFY(branch.start({pc}));
        branch.query(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (%1, 'MEM', 'Members')")
                         .arg(kProfile));
        for (int day = 0; day <= 7; ++day)
            branch.query(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, UseFlatRate, FlatRateCharge, "
                                        "FlatRateMins) VALUES (%1, %2, 60000, 1, 10000, 0)").arg(kProfile).arg(day));
        branch.kill(); // started again with the profile in its store
        QVERIFY(branch.launch());
        QVERIFY(WaitFor([&] {
            const QStringList rows = central.logRows().filter(QStringLiteral("|127.0.0.1|"));
            return !rows.isEmpty() && rows.last().startsWith(QStringLiteral("10|"));
        }, 20000));

        // The PC: the real client on its own X server.
        XDisplay x;
        QString error;
        QVERIFY2(x.start(&error), qPrintable(error));
        QTemporaryDir clientHome;
        QProcess client;
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("HOME"), clientHome.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), clientHome.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), clientHome.path());
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        client.start(E2eConsole::bin("orbalin-client"),
                     {QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                      QString::number(branch.port), QStringLiteral("--bind"), pc, QStringLiteral("--dry-run")});
        QVERIFY(client.waitForStarted(5000));
        QVERIFY(WaitFor([&] { return x.windowAt(QPoint(10, 758)).name == QLatin1String("Orbalin Client"); }));
        QVERIFY(WaitFor([&] { return x.keyboardGrabbed(); }, 3000));

        // "Member" chosen with a click; name, Return, password, Return.
        QList<QRect> chosen, other;
        QVERIFY(WaitFor([&] {
            chosen = x.areas(Gold);
            other = x.areas(Slate);
            return chosen.size() == 1 && other.size() == 1;
        }));
        const QPoint memberTab = other[0].center();
        QVERIFY(x.click(memberTab));
        QVERIFY(WaitFor([&] { return x.areas(Gold).size() == 1 && x.areas(Gold)[0].contains(memberTab); }));
        QTest::qWait(200);
        QVERIFY(x.type(QStringLiteral("anna")) && x.key(QStringLiteral("Return")));
        QVERIFY(x.type(QStringLiteral("secret 1")));
        Keep(x, "member_login");
        QVERIFY(x.key(QStringLiteral("Return")));

        // The central server holds the session for the branch's PC; the PC is open.
        QVERIFY(WaitFor([&] { return !x.keyboardGrabbed(); }, 15000));
        QVERIFY(WaitFor([&] { return x.window(QStringLiteral("Orbalin session")).mapped; }));
        QCOMPARE(central.query(QStringLiteral("SELECT Member, Branch, Pc FROM memberholds")),
                 QStringList{QStringLiteral("Anna|127.0.0.1|") + pc});
        Keep(x, "member_session");

        // "End Session", confirmed.
        QTest::qWait(1500);
        const QRect bar = x.window(QStringLiteral("Orbalin session")).geometry;
        QList<QRect> red;
        QVERIFY(WaitFor([&] { return (red = x.areas(Red, bar)).size() == 1; }));
        QVERIFY(x.click(red[0].center()));
        QVERIFY(WaitFor([&] { return (red = x.areas(Red, x.window(QStringLiteral("Orbalin session")).geometry)).size() == 1; }));
        QVERIFY(x.click(red[0].center()));
        QVERIFY(WaitFor([&] { return x.keyboardGrabbed(); }, 10000));

        // The branch billed the session to the member (entry 22: what the balance paid); the
        // central server took exactly that, in one ledger row, and let go of the session.
        const QString log = branch.query(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name GLOB '[0-9]*' "
            "AND name NOT LIKE '%_breakdown'")).value(0);
        QStringList paid;
        QVERIFY(WaitFor([&] {
            paid = branch.query(QStringLiteral("SELECT LogValue2 FROM \"%1\" WHERE Type = 22").arg(log));
            return !paid.isEmpty();
        }));
        const qint64 charge = paid.value(0).toLongLong();
        QVERIFY2(charge >= 10000, qPrintable(paid.value(0))); // at least the start charge
        QVERIFY(WaitFor([&] { return central.query(QStringLiteral("SELECT * FROM memberholds")).isEmpty(); }));
        QCOMPARE(Number(central, QStringLiteral("SELECT Balance FROM members")), 100000 - charge);
        QCOMPARE(Number(central, QStringLiteral("SELECT SUM(Amount) FROM memberledger")), 100000 - charge);
        QCOMPARE(Number(central, QStringLiteral("SELECT Amount FROM memberledger WHERE Kind = 2")), -charge);
        QVERIFY(WaitFor([&] { return branch.query(QStringLiteral("SELECT * FROM membersync")).isEmpty(); }));
        // The branch keeps no account of its own.
        QVERIFY(branch.query(QStringLiteral("SELECT * FROM members")).isEmpty());
        Keep(x, "member_lock_after");
        client.kill();
        client.waitForFinished(5000);
    }
};

QTEST_MAIN(TestE2eMemberX11)
#include "tst_e2e_member_x11.moc"
