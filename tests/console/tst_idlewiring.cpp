// The staff idle log-out around the side bar's dialogs: stopped while each dialog is open,
// running again when it closes, except after a failed log-in and a log-out.
#include "CommandsFixture.h"

using namespace orbalin;
using test::CommandsFixture;

class tst_IdleWiring : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dialogsStopTheIdleTimer_data() {
        QTest::addColumn<QString>("item");     // "group|caption"
        QTest::addColumn<QString>("password"); // answer of the log-in dialog ("-": cancelled)
        QTest::addColumn<bool>("runningAfter");
        QTest::addColumn<QString>("staffAfter");
        // The right password logs in the Administrator in place of Ann, and the idle timer runs
        // again.
        QTest::newRow("log-in") << "staff|Administrator" << "qinmara" << true << "Administrator";
        // Cancelling the log-in dialog keeps Ann and starts the timer again.
        QTest::newRow("log-in cancelled") << "staff|Administrator" << "-" << true << "Ann";
        // A wrong password logs Ann out, so nobody is logged in and the timer stays stopped.
        QTest::newRow("wrong password") << "staff|Administrator" << "QINMARA" << false << "";
        QTest::newRow("Kiosk Tickets") << "admin|Kiosk Tickets" << "" << true << "Ann";
        QTest::newRow("Charging Profiles") << "admin|Charging Profiles" << "" << true << "Ann";
        QTest::newRow("Staff Profiles") << "admin|Staff Profiles" << "" << true << "Ann";
        // Logout opens no dialog, so no hook fires and nothing is recorded.
        QTest::newRow("Logout") << "staff|Logout" << "" << false << "";
    }
    void dialogsStopTheIdleTimer() {
        QFETCH(QString, item);
        QFETCH(QString, password);
        QFETCH(bool, runningAfter);
        QFETCH(QString, staffAfter);
        CommandsFixture f;
        // Ann gets every permission, so the administration items can be clicked.
        f.commands->ChangeLevel(StaffPermissions::all(), QStringLiteral("Ann"));
        // Idle(true) starts the idle timer; the test first checks that it runs before any click.
        f.console().Idle(true);
        QVERIFY(f.console().tmrIdle().isActive());

        QList<bool> runningWhileOpen;
        // Each hook calls this while its dialog counts as open, recording whether the timer was
        // running at that moment.
        auto watch = [&f, &runningWhileOpen] {
            runningWhileOpen << f.console().tmrIdle().isActive();
        };
        CommandHooks& h = f.commands->hooks;
        h.askPassword = [&]() -> std::optional<QString> {
            watch();
            if (password == QLatin1String("-"))
                return std::nullopt;
            return password;
        };
        h.openTickets = watch;
        h.openChargingProfiles = watch;
        h.openStaffEditor = watch;

        // For example "admin|Kiosk Tickets" gives the group "admin", which maps to Administration,
        // and the caption "Kiosk Tickets".
        const QStringList parts = item.split(QLatin1Char('|'));
        f.commands->Click(parts[0] == QLatin1String("staff") ? SideGroupKind::Staff
                                                             : SideGroupKind::Administration,
                          parts[1]);
        // Every item except Logout opens exactly one dialog, and the timer must be stopped while
        // it is open.
        QCOMPARE(runningWhileOpen,
                 parts[1] == QLatin1String("Logout") ? QList<bool>{} : QList<bool>{false});
        QCOMPARE(f.console().tmrIdle().isActive(), runningAfter);
        QCOMPARE(f.console().StaffName(), staffAfter);
    }
};

QTEST_GUILESS_MAIN(tst_IdleWiring)
#include "tst_idlewiring.moc"
