// A day at the counter, end to end: the console and its main window in this process, a PC
// simulated by tools/clientsim over loopback. Staff log in through the log-in dialog, start
// "1 Hour" from the side bar, extend it by "15 Minutes" and end it from the client menu.
#include "../console/CommandsFixture.h"
#include "../e2e/E2eConsole.h"

#include "ClientListView.h"
#include "SideBarView.h"
#include "ReceiptPrinter.h"
#include "MainWindow.h"
#include "SessionSummaryWindow.h"
#include "StaffLoginDialog.h"
#include "UsageWindow.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

using namespace orbalin;

namespace {
// Waits for clientsim to print a line containing `needle`, running this process's event loop
// meanwhile (the console answering it lives here).
bool received(test::Sim& pc, const QString& needle) {
    return test::WaitFor([&] {
        pc.pump();
        for (const QString& l : pc.lines)
            if (l.contains(needle))
                return true;
        return false;
    });
}
} // namespace

class tst_CounterDay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loginStartExtendEnd() {
        test::CommandsFixture f(false, 2);
        f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 20000);
        f.commands->AddButtons();
        MainWindow window(f.console());
        window.AttachCommands(*f.commands); // the real log-in dialog asks for the password
        ReceiptPrinter receipts(f.prompter);
        ShowSessionSummaries(*f.assembly, PopupServices{f.prompter, f.clock, receipts}, &window);
        window.show();

        test::Sim pc(f.assembly->connections().port(), QStringLiteral("127.0.0.31"), 1);
        QVERIFY(received(pc, QStringLiteral("[127.0.0.31] recv cmAccepted")));
        QVERIFY(test::WaitFor([&] { return f.roster().client(0).connected(); }));

        // Log in as Administrator through the dialog.
        QTimer::singleShot(0, [] {
            auto* dlg = qobject_cast<StaffLoginDialog*>(QApplication::activeModalWidget());
            QVERIFY(dlg);
            QTest::keyClicks(dlg->edtPassword(), QStringLiteral("qinmara"));
            dlg->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        SideBarView* bar = window.sideBarView();
        bar->itemButton(0, 0)->click();
        QCOMPARE(f.console().StaffName(), QStringLiteral("Administrator"));
        QVERIFY(window.lstvDisplay()->isEnabled());

        // Select the PC and press "1 Hour", then "15 Minutes", in the Standard group.
        f.select({0});
        bar->groupButton(3)->click();
        bar->itemButton(3, 2)->click();
        QVERIFY(received(pc, QStringLiteral("[127.0.0.31] recv cmUnlock sub=0 v1=60")));
        bar->itemButton(3, 0)->click();
        QVERIFY(received(pc, QStringLiteral("[127.0.0.31] recv cmUnlock sub=0 v1=75")));
        const ClientEntry& c = f.roster().client(0);
        QCOMPARE(c.MinutesAllowed, 75);
        QCOMPARE(c.ProfileName.str(), QStringLiteral("Standard"));
        QCOMPARE(c.UnlockedBy.str(), QStringLiteral("Administrator"));
        QCOMPARE(f.roster().image(0), int(iconInUse));

        // Twenty minutes later, "End Session" from the client status menu.
        f.clock.advance(20 * 60'000);
        QVERIFY(window.mnuClientPopupPopup());
        QAction* end =
            window.mnuClientPopup()->findChild<QAction*>(QStringLiteral("mnuEndSession"));
        QVERIFY(end->isEnabled());
        f.prompter.answers = {MsgAnswer::Yes};
        end->trigger();
        QVERIFY(received(pc, QStringLiteral("[127.0.0.31] recv cmEndSession")));
        QCOMPARE(c.SessionStart, 0);
        QCOMPARE(f.roster().image(0), int(iconAvailable));
        QCOMPARE(f.prompter.texts(), QStringList{QStringLiteral("End the session on PC1 ?")});

        // The charged session's summary opened over the console, unrolled to be read.
        const QList<SessionSummaryWindow*> summaries = window.findChildren<SessionSummaryWindow*>();
        QCOMPARE(summaries.size(), 1);
        SessionSummaryWindow* summary = summaries.first();
        QVERIFY(summary->isVisible());
        QVERIFY(!summary->RolledUp());
        QCOMPARE(summary->windowTitle(), QStringLiteral("PC1 End Session"));
        QCOMPARE(summary->findChild<QLabel*>(QStringLiteral("lblProfile"))->text(),
                 QStringLiteral("Standard"));
        QCOMPARE(summary->findChild<QLabel*>(QStringLiteral("lblStaff"))->text(),
                 QStringLiteral("Administrator"));
        QCOMPARE(summary->findChild<QLabel*>(QStringLiteral("lblCost"))->text(),
                 QStringLiteral("£0.67"));

        // The Reports menu opens the day's activity report: all PCs, then the selected one.
        window.findChild<QAction*>(QStringLiteral("mnuSystemActivity"))->trigger();
        f.select({0});
        window.findChild<QAction*>(QStringLiteral("mnuClientActivity"))->trigger();
        // Their rows are read off the event loop: wait for both.
        UsageReader* reader = window.findChild<UsageReader*>();
        QVERIFY(reader);
        reader->Wait();
        const QList<UsageWindow*> reports = window.findChildren<UsageWindow*>();
        QCOMPARE(reports.size(), 2);
        for (UsageWindow* report : reports) {
            QVERIFY(report->isVisible());
            QCOMPARE(report->windowTitle(), QStringLiteral("Activity Report 12/12/2026"));
            QTreeWidget* tree = report->tree();
            QCOMPARE(tree->topLevelItemCount(), 1);
            QTreeWidgetItem* pc = tree->topLevelItem(0);
            QCOMPARE(pc->text(0), QStringLiteral("PC1"));
            QCOMPARE(pc->childCount(), 2); // the session and the PC's total
            QCOMPARE(pc->child(0)->text(4), QStringLiteral("20 Mins"));
            QCOMPARE(pc->child(0)->text(5), QStringLiteral("£0.67"));
            QCOMPARE(pc->child(1)->text(0), QStringLiteral("Total"));
        }

        QCOMPARE(f.logEntries({3, 5, 6, 7}), (QStringList{"3 Administrator", "5 Administrator",
                                                          "6 Administrator", "7 Administrator"}));
        QSqlQuery q =
            f.db().Query(QStringLiteral("SELECT LogValue1, LogValue2 FROM \"%1\" WHERE Type = 7")
                             .arg(f.db().tblLogFile.tableName()));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), 20);
        QCOMPARE(q.value(1).toLongLong(), 6700); // 20 minutes at £2.00 an hour: £0.67
        const std::optional<TableRow> last =
            f.db().tblLastStatus.findKey({QStringLiteral("127.0.0.31")});
        QVERIFY(last);
        QCOMPARE(last->value(QStringLiteral("LastMins")).toInt(), 20);
        QCOMPARE(last->value(QStringLiteral("LastProfile")).toString(), QStringLiteral("Standard"));

        // The idle PC's menu now shows that session.
        QVERIFY(window.mnuClientPopupPopup());
        QCOMPARE(window.mnuClientPopup()->findChild<QAction*>(QStringLiteral("mnuProfile"))->text(),
                 QStringLiteral("Last Used For : 20 mins"));
    }

    // Close, reboot and the task manager go to every selected PC; the PC in use refuses
    // closing and rebooting with its own message and the others still get theirs.
    void remoteCommandsReachEverySelectedPc() {
        test::CommandsFixture f(false, 3);
        f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 20000);
        f.commands->AddButtons();
        f.commands->ChangeLevel(StaffPermissions::all(), QStringLiteral("Ann"));
        MainWindow window(f.console());
        window.AttachCommands(*f.commands);
        test::Sim pcs(f.assembly->connections().port(), QStringLiteral("127.0.0.31"), 3);
        QVERIFY(test::WaitFor([&] {
            return f.roster().client(0).connected() && f.roster().client(1).connected() &&
                   f.roster().client(2).connected();
        }));
        f.select({1});
        f.commands->ClickProfile(0, QStringLiteral("Unlimited"));
        QVERIFY(received(pcs, QStringLiteral("[127.0.0.32] recv cmUnlock")));

        f.select({0, 1, 2});
        QVERIFY(window.mnuClientPopupPopup());
        QMenu* m = window.mnuClientPopup();
        auto act = [m](const char* name) { return m->findChild<QAction*>(QLatin1String(name)); };
        QVERIFY(act("mnuCloseClient")->isEnabled());
        QVERIFY(!act("mnuShowTaskman")->isEnabled()); // several PCs
        f.prompter.answers = {MsgAnswer::Yes}; // "Close the 3 selected clients ?"
        act("mnuCloseClient")->trigger();
        QVERIFY(received(pcs, QStringLiteral("[127.0.0.31] recv cmCommand scClose")));
        QVERIFY(received(pcs, QStringLiteral("[127.0.0.33] recv cmCommand scClose")));
        QCOMPARE(f.prompter.texts(), (QStringList{"Close the 3 selected clients ?",
                                                  "You cannot close a client whilst it is in use."}));

        // The process monitor lets whoever sits at the PC end programs: it is asked first,
        // and No (the default) sends nothing.
        f.prompter.answers = {MsgAnswer::No};
        f.commands->showTaskManager();
        QCOMPARE(f.prompter.last()->text, ConsoleCommands::TaskManagerQuestion.arg(QStringLiteral("PC1, PC2, PC3")));
        QVERIFY(f.prompter.last()->defaultNo);
        f.prompter.answers = {MsgAnswer::Yes};
        f.commands->showTaskManager();
        for (const char* pc : {"31", "32", "33"})
            QVERIFY(received(pcs, QStringLiteral("[127.0.0.%1] recv cmCommand scTaskManager")
                                      .arg(QLatin1String(pc))));
        pcs.pump();
        QCOMPARE(pcs.lines.filter(QStringLiteral("scTaskManager")).size(), 3); // once each, after Yes

        f.select({0, 1});
        f.prompter.answers = {MsgAnswer::Yes}; // "Reboot the 2 selected clients ?"
        f.commands->Click(SideGroupKind::General, QStringLiteral("Reboot Client"));
        QVERIFY(received(pcs, QStringLiteral("[127.0.0.31] recv cmCommand scReboot")));
        QVERIFY(received(pcs, QStringLiteral("[127.0.0.31] disconnected")));
        QCOMPARE(f.prompter.texts().last(),
                 QStringLiteral("You cannot reboot a client whilst it is in use."));
        QVERIFY(f.roster().client(1).connected());
        pcs.pump();
        QVERIFY(!pcs.lines.join(QLatin1Char('\n'))
                     .contains(QStringLiteral("[127.0.0.32] recv cmCommand scClose")));
        QVERIFY(!pcs.lines.join(QLatin1Char('\n'))
                     .contains(QStringLiteral("[127.0.0.32] recv cmCommand scReboot")));
    }
};

QTEST_MAIN(tst_CounterDay)
#include "tst_counterday.moc"
