// Orders from end to end: a simulated PC (tools/clientsim) turns remote ordering on, gets the
// order form, is offered the extras at its profile's own prices when its session starts and
// orders two of them; staff tick one delivered in the orders window of the console's main
// window; the session ends and only the delivered order is billed, in the summary and in the
// log, and the PC's orders are gone.
#include "CommandsFixture.h"
#include "E2eConsole.h"

#include "MainWindow.h"
#include "OutstandingOrdersWindow.h"

#include <QListWidget>

using namespace orbalin;
using namespace orbalin::test;

namespace {
int countLines(Sim& sim, const QString& needle) {
    sim.pump();
    int n = 0;
    for (const QString& l : sim.lines)
        n += l.contains(needle);
    return n;
}
} // namespace

class TestE2eOrders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void orderedDeliveredAndBilled() {
        CommandsFixture f(false, 1);
        const QString pc = f.roster().client(0).IPAddress;
        std::vector<SessionSummary> summaries;
        f.assembly->ui.showSummary = [&](const SessionSummary& s) { summaries.push_back(s); };
        const int student = f.addProfile(QStringLiteral("ST"), QStringLiteral("Student"), 6, 20000);
        f.db().RunSQL(QStringLiteral(
            "INSERT INTO extras (ID, SortOrder, ShortCode, Description, OrderRemote, DefaultPrice) "
            "VALUES (1, 1, 'COF', 'Coffee', 1, 15000), (2, 2, 'PRN', 'Printing', 0, 1000), "
            "(3, 3, 'COL', 'Cola', 1, 10000)"));
        f.db().RunSQL(QStringLiteral("INSERT INTO extraprices VALUES (1, ?, 12000)"), {student});
        f.commands->AddButtons();

        MainWindow window(f.console());
        const auto askPassword = f.commands->hooks.askPassword;
        window.AttachCommands(*f.commands);
        f.commands->hooks.askPassword = askPassword; // the fixture answers the log-in
        f.assembly->ui.showSummary = [&](const SessionSummary& s) { summaries.push_back(s); };

        ConnectionServer& server = f.assembly->connections();
        QString error;
        if (!server.isListening())
            QVERIFY2(server.Listen(0, QHostAddress::LocalHost, &error), qPrintable(error));
        Sim sim(server.port(), pc, 1);
        QVERIFY(WaitFor([&] { return countLines(sim, QStringLiteral("recv cmAccepted")) == 1; }));

        // The order form only after remote ordering was switched on.
        sim.send(QStringLiteral("1 orderform"));
        sim.send(QStringLiteral("1 remoteorder"));
        sim.send(QStringLiteral("1 orderform"));
        QVERIFY(WaitFor([&] { return countLines(sim, QStringLiteral("recv cmOrderFormAllowed")) >= 1; }));
        QTest::qWait(200);
        QCOMPARE(countLines(sim, QStringLiteral("recv cmOrderFormAllowed")), 1);

        // The session starts: remotely orderable extras at Student's prices.
        f.loginAdmin();
        f.select({0});
        f.commands->ClickProfile(0, QStringLiteral("1 Hour"));
        QVERIFY(WaitFor([&] { return countLines(sim, QStringLiteral("recv cmExtraOffer")) == 2; }));
        QCOMPARE(countLines(sim, QStringLiteral("recv cmExtraOffer sub=0 v1=1 v2=0 v3=0 amount=12000 "
                                                "text=\"Coffee\"")),
                 1);
        QCOMPARE(countLines(sim, QStringLiteral("recv cmExtraOffer sub=0 v1=3 v2=0 v3=0 amount=10000 "
                                                "text=\"Cola\"")),
                 1);

        // Two orders; the PC's amounts are not what is charged.
        sim.send(QStringLiteral("1 order 1 2 1 Coffee"));
        sim.send(QStringLiteral("1 order 3 1 1 Cola"));
        OutstandingOrdersWindow* orders = nullptr;
        QListWidget* lines = nullptr;
        QVERIFY(WaitFor([&] {
            orders = window.findChild<OutstandingOrdersWindow*>();
            lines = orders ? orders->findChild<QListWidget*>(QStringLiteral("lstExtrasForClient")) : nullptr;
            return lines && lines->count() == 2 && orders->isVisible();
        }));
        QCOMPARE(lines->item(0)->text(), QStringLiteral("10:15 2 x Coffee at £1.20 each = £2.40"));
        QCOMPARE(lines->item(1)->text(), QStringLiteral("10:15 1 x Cola at £1.00 each = £1.00"));
        lines->item(0)->setCheckState(Qt::Checked); // handed over

        f.select({0});
        f.prompter.answers = {MsgAnswer::Yes}; // "End the session on PC1 ?"
        f.commands->endSelectedSession();
        QVERIFY(WaitFor([&] { return countLines(sim, QStringLiteral("recv cmEndSession")) == 1; }));

        QCOMPARE(summaries.size(), size_t(1));
        const QStringList billed = summaries[0].Lines.filter(QStringLiteral(" Each"));
        QCOMPARE(billed, QStringList{"10:15 2 x Coffee Each = £2.40"});
        const QString log = f.db().tblLogFile.tableName();
        QSqlQuery end = f.db().Query(
            QStringLiteral("SELECT ID, LogValue2 FROM \"%1\" WHERE Type = 7").arg(log));
        QVERIFY(end.next());
        QCOMPARE(end.value(1).toLongLong(), summaries[0].Cost);
        QVERIFY(summaries[0].Cost >= 24000);
        QSqlQuery items = f.db().Query(
            QStringLiteral("SELECT Description, Extra, Amount FROM \"%1_breakdown\" WHERE ID = ? "
                           "AND Extra IS NOT NULL AND Extra <> ''")
                .arg(log),
            {end.value(0)});
        QStringList itemLines;
        while (items.next())
            itemLines << QStringLiteral("%1|%2|%3").arg(items.value(0).toString(), items.value(1).toString())
                             .arg(items.value(2).toLongLong());
        QCOMPARE(itemLines, QStringList{"10:15 2 x Coffee Each|COF|24000"});
        QSqlQuery left = f.db().Query(QStringLiteral("SELECT COUNT(*) FROM orders WHERE IPAddress = ?"), {pc});
        QVERIFY(left.next());
        QCOMPARE(left.value(0).toInt(), 0);
    }
};

QTEST_MAIN(TestE2eOrders)
#include "tst_e2e_orders.moc"
