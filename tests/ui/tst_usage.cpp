// The activity report window: its columns and rows, expanding, sorting and the default order,
// the keys, the width of the description column, and how a report is requested.
#include "../usage/UsageFixture.h"
#include "ClientRoster.h"
#include "OrbalinErrors.h"
#include "UsageWindow.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// The hidden sequence numbers of the rows in the order they are shown, expanded or not.
QStringList shownOrder(QTreeWidget* tree) {
    // Walks the tree depth first, parents before their children, so the list is the order a fully
    // expanded tree would show.
    QStringList out;
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        // The hidden sequence column gives each row a stable id that sorting cannot change.
        out << item->text(ucSequence);
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i));
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i));
    return out;
}

QList<QTreeWidgetItem*> allItems(QTreeWidget* tree) {
    QList<QTreeWidgetItem*> out;
    // Visits every item at every depth, expanded or not.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        out << *it;
    return out;
}

// A usage store filled by cafeMorning, with one reader and one report environment shared by the
// requests made in a test.
struct ReportFixture : UsageFixture {
    // Each time the report turns the idle timer off or on, the value is recorded here in call
    // order.
    QList<bool> idleCalls;
    UsageReader reader;
    // Built after idleCalls and reader, which are declared first, because the environment keeps
    // both; no console is set unless a test sets one.
    UsageReportEnv env{*db, logName, prompter, clock, nullptr,
                       [this](bool on) { idleCalls << on; }, reader};
    ReportFixture() { cafeMorning(); }

    // Asks for a report and waits for its rows: the window it opened, or nullptr.
    UsageWindow* report(const std::optional<QString>& clientIP) {
        UsageWindow* window = nullptr;
        ShowUsageReport(env, clientIP, [&](UsageWindow* w) { window = w; });
        // Blocks until the reader has handed over the rows, so the callback has run by the time
        // this returns; the result stays nullptr when no window opened.
        reader.Wait();
        return window;
    }
};

// The rows a window shows as lines: depth dots, then the columns joined by "|".
QStringList shownRows(QTreeWidget* tree) {
    QStringList out;
    // Each row becomes its depth in dots, then every column joined by "|", so one list compares
    // the whole tree, collapsed branches included.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        QStringList cols;
        for (int c = 0; c < UsageColumnCount; ++c)
            cols << item->text(c);
        out << QString(depth, QLatin1Char('.')) + cols.join(QLatin1Char('|'));
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        walk(tree->topLevelItem(i), 0);
    return out;
}

// One PC whose session costs and lengths sort differently as numbers and as texts.
UsageTree sortingTree() {
    std::vector<UsageLogRow> rows;
    // The minutes 100, 20 and 9 come out in the reverse order when compared as texts, so the sort
    // tests can tell numeric from text sorting.
    const QList<std::pair<Currency, int>> sessions = {{12'0000, 100}, {9'0000, 20}, {1'5000, 9}};
    int id = 0;
    for (const auto& [cost, mins] : sessions) {
        UsageLogRow r;
        r.ID = ++id;
        r.ClientIP = QStringLiteral("10.0.0.11");
        r.ClientID = QStringLiteral("PC 01");
        // Sessions start an hour apart, so the first session is the earliest and the last one the
        // latest.
        r.TimeMs = (9 + id) * 3'600'000LL;
        r.LogValue1 = mins;
        r.LogValue2 = cost;
        rows.push_back(r);
    }
    return BuildUsageTree(rows);
}

// A busy day: `pcs` PCs with `sessions` sessions of two breakdown lines each, costs falling
// so that sorting by cost turns each PC's sessions round.
UsageTree busyDay(int pcs, int sessions) {
    std::vector<UsageLogRow> rows;
    int id = 0;
    for (int p = 0; p < pcs; ++p)
        for (int k = 0; k < sessions; ++k) {
            ++id;
            for (int line = 1; line <= 2; ++line) {
                UsageLogRow r;
                r.ID = id;
                // Keeps the last part of each address between 1 and 200: PCs 1 to 200 are 10.0.0.x
                // and PCs 201 to 400 are 10.0.1.x.
                r.ClientIP = QStringLiteral("10.0.%1.%2").arg(p / 200).arg(p % 200 + 1);
                r.ClientID = QStringLiteral("PC %1").arg(p + 1);
                // Both breakdown lines of a session share its ID, so they become that session's
                // two children.
                r.TimeMs = 3'600'000LL + k * 60'000LL;
                r.LogValue1 = 10 + k;
                // Session k costs (sessions - k) × 1000, which falls as k grows, so sorting by
                // cost ascending puts the last session first.
                r.LogValue2 = (sessions - k) * 1000;
                r.Line = line;
                r.Description = QStringLiteral("09:00 Day rate %1 mins").arg(line);
                r.Amount = 500;
                rows.push_back(r);
            }
        }
    return BuildUsageTree(rows);
}
} // namespace

class TestUsageWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before every test in this class.
    void initTestCase() { PinLocale(); }

    void columnsRowsAndCaption() {
        ReportFixture f;
        QPointer<UsageWindow> w = f.report(std::nullopt);
        QVERIFY(w);
        QVERIFY(w->isVisible());
        // The caption carries the report's date.
        QCOMPARE(w->windowTitle(), QStringLiteral("Activity Report 12/03/2025"));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w->windowFlags() & Qt::WindowMaximizeButtonHint);
        const QRect screen = w->screen()->availableGeometry();
        // Centred when it was placed, before the window system added its frame.
        QVERIFY(qAbs(w->frameGeometry().center().x() - screen.center().x()) <= 4);
        QVERIFY(qAbs(w->frameGeometry().center().y() - screen.center().y()) <= 4);
        QTreeWidget* tree = w->tree();
        const QStringList headers = {"Client", "Time", "Staff", "Profile", "Used", "Cost",
                                     "Breakdown Description"};
        for (int c = 0; c < headers.size(); ++c)
            QCOMPARE(tree->headerItem()->text(c), headers[c]);
        // Only the first six columns have fixed widths; the description column's width is checked
        // separately below.
        const QList<int> widths = {80, 50, 80, 80, 50, 50};
        for (int c = 0; c < widths.size(); ++c)
            QCOMPARE(tree->columnWidth(c), widths[c]);
        QVERIFY(tree->isColumnHidden(ucSequence));
        QVERIFY(tree->header()->font().bold());

        // cafeMorning gives three PCs; only the first starts expanded, and its sessions start
        // collapsed.
        QCOMPARE(tree->topLevelItemCount(), 3);
        QTreeWidgetItem* pc01 = tree->topLevelItem(0);
        QTreeWidgetItem* pc02 = tree->topLevelItem(1);
        QVERIFY(pc01->isExpanded());
        QVERIFY(!pc02->isExpanded());
        QVERIFY(!pc01->child(0)->isExpanded());
        // PC rows keep the default colour, with no foreground brush of their own.
        QCOMPARE(pc01->foreground(0).color().isValid() && pc01->foreground(0).style() != Qt::NoBrush,
                 false);
        QCOMPARE(pc01->child(0)->foreground(5).color(), QColor(0, 0, 255));
        QCOMPARE(pc01->child(0)->child(0)->foreground(6).color(), QColor(0, 0, 128));
        // Each PC's last child is its total, in red.
        QCOMPARE(pc01->child(2)->text(0), QStringLiteral("Total"));
        QCOMPARE(pc01->child(2)->foreground(0).color(), QColor(255, 0, 0));
        QCOMPARE(pc01->child(2)->text(5), QStringLiteral("£2.60"));
        // Sixteen rows in all, counted at every depth.
        QCOMPARE(shownOrder(tree).size(), 16);
        // The idle timer is stopped while the rows are read and started again after.
        QCOMPARE(f.idleCalls, (QList<bool>{false, true}));
        w->close();
        // The window deletes itself on close, so the guarded pointer turns null once the deferred
        // delete runs.
        QTRY_VERIFY(!w); // frees itself
    }

    void openAllAndCloseAll() {
        ReportFixture f;
        QPointer<UsageWindow> w = f.report(std::nullopt);
        QVERIFY(w);
        // Open All expands every item that has children; Close All collapses every item.
        w->findChild<QPushButton*>("btnOpenAll")->click();
        for (QTreeWidgetItem* item : allItems(w->tree()))
            if (item->childCount() > 0)
                QVERIFY(item->isExpanded());
        w->findChild<QPushButton*>("btnCloseAll")->click();
        for (QTreeWidgetItem* item : allItems(w->tree()))
            QVERIFY(!item->isExpanded());
        w->findChild<QPushButton*>("btnOK")->click();
        QTRY_VERIFY(!w);
    }

    // Clicking a header sorts every level by that column; each PC's total stays its last row.
    void headerSortsAndDefaultOrderRestores_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<Qt::SortOrder>("order");
        QTest::addColumn<QStringList>("shown"); // PC row, its sessions, total
        // The ids are given out in adding order: the PC row, then its sessions with costs 12, 9
        // and 1.5, and last the total.
        const QString pc = "00001", s12 = "00002", s9 = "00003", s1 = "00004", total = "00005";
        QTest::newRow("Cost ascending") << int(ucCost) << Qt::AscendingOrder
                                        << QStringList{pc, s1, s9, s12, total};
        QTest::newRow("Cost descending") << int(ucCost) << Qt::DescendingOrder
                                         << QStringList{pc, s12, s9, s1, total};
        QTest::newRow("Used ascending") << int(ucUsed) << Qt::AscendingOrder
                                        << QStringList{pc, s1, s9, s12, total};
        // Sorting by time descending puts the latest session, s1, first.
        QTest::newRow("Time descending") << int(ucTime) << Qt::DescendingOrder
                                         << QStringList{pc, s1, s9, s12, total};
        // Clicks on the Client and Description headers leave the order as it was added.
        QTest::newRow("Client is not sortable") << int(ucClient) << Qt::DescendingOrder
                                                << QStringList{pc, s12, s9, s1, total};
        QTest::newRow("Description is not sortable") << int(ucDescription) << Qt::AscendingOrder
                                                     << QStringList{pc, s12, s9, s1, total};
    }
    void headerSortsAndDefaultOrderRestores() {
        QFETCH(int, column);
        QFETCH(Qt::SortOrder, order);
        QFETCH(QStringList, shown);
        UsageWindow w(sortingTree(), "12/03/2025");
        // The window lives on the stack here, so it must not delete itself if it is closed.
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        const QStringList added = shownOrder(w.tree());
        QCOMPARE(added, (QStringList{"00001", "00002", "00003", "00004", "00005"}));
        // Setting the sort indicator triggers the same sort a header click does.
        w.tree()->header()->setSortIndicator(column, order); // as a click on the header does
        QCOMPARE(shownOrder(w.tree()), shown);
        // Default Order puts back the order in which the rows were added, whatever the sort was.
        w.findChild<QPushButton*>("btnDefaultOrder")->click();
        QCOMPARE(shownOrder(w.tree()), added);
    }

    void costSortThenDefaultOrderOnADay() {
        ReportFixture f;
        QPointer<UsageWindow> w = f.report(std::nullopt);
        QVERIFY(w);
        const QStringList added = shownOrder(w->tree());
        w->tree()->header()->setSortIndicator(ucCost, Qt::AscendingOrder);
        QVERIFY(shownOrder(w->tree()) != added);
        // After an ascending cost sort, the first PC's first session is its cheapest.
        QCOMPARE(w->tree()->topLevelItem(0)->child(0)->text(5), QStringLiteral("£1.10"));
        w->findChild<QPushButton*>("btnDefaultOrder")->click();
        QCOMPARE(shownOrder(w->tree()), added);
        delete w;
    }

    void arrowKeysExpandAndCollapse() {
        ReportFixture f;
        QPointer<UsageWindow> w = f.report(std::nullopt);
        QVERIFY(w);
        QTreeWidget* tree = w->tree();
        QTreeWidgetItem* pc02 = tree->topLevelItem(1);
        // Right expands the current item without moving down, and Left collapses it again.
        tree->setCurrentItem(pc02);
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(pc02->isExpanded());
        QCOMPARE(tree->currentItem(), pc02); // expands, does not move down
        QTest::keyClick(tree, Qt::Key_Left);
        QVERIFY(!pc02->isExpanded());
        QCOMPARE(tree->currentItem(), pc02);
        QTreeWidgetItem* session = tree->topLevelItem(0)->child(0);
        tree->setCurrentItem(session);
        // Expanding a session leaves its breakdown lines collapsed.
        QTest::keyClick(tree, Qt::Key_Right);
        QVERIFY(session->isExpanded());
        QVERIFY(!session->child(0)->isExpanded());
        delete w;
    }

    void descriptionColumnTakesTheRest_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("narrow") << 640;
        QTest::newRow("wide") << 1000;
        // A width below the fixed columns' total makes the description column fall back to the
        // header's minimum width.
        QTest::newRow("narrower than the other columns") << 300;
    }
    void descriptionColumnTakesTheRest() {
        QFETCH(int, width);
        UsageWindow w(sortingTree(), "12/03/2025");
        w.setAttribute(Qt::WA_DeleteOnClose, false);
        w.show();
        w.resize(width, 400);
        QCoreApplication::processEvents();
        // The scroll bar's width is taken off the room left over.
        const int bar = w.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &w);
        // Never narrower than a column can be.
        QCOMPARE(w.tree()->columnWidth(ucDescription),
                 qMax(width - bar - 394, w.tree()->header()->minimumSectionSize()));
    }

    // The request returns before the rows are in; the window opens when the event loop hands
    // them over, with the rows the console's own connection reads.
    void requestReturnsAndTheWindowFollows_data() {
        QTest::addColumn<QString>("address"); // empty: every PC
        QTest::newRow("every PC") << QString();
        QTest::newRow("one PC") << "10.0.0.13";
    }
    void requestReturnsAndTheWindowFollows() {
        QFETCH(QString, address);
        ReportFixture f;
        QWidget console;
        f.env.console = &console;
        // An empty address asks for every PC.
        const std::optional<QString> ip = address.isEmpty() ? std::nullopt : std::optional(address);
        // The expected rows are read straight from the store, with no reader involved, to compare
        // with what the window shows.
        const QStringList expected = Dump(BuildUsageTree(ReadUsage(*f.db, f.logName, ip)).Clients);
        QVERIFY(!expected.isEmpty());
        bool answered = false;
        QPointer<UsageWindow> w;
        ShowUsageReport(f.env, ip, [&](UsageWindow* opened) {
            answered = true;
            w = opened;
        });
        // Right after the request the callback has not run, the read is pending, no window exists
        // yet, the idle timer is off and the wait cursor is shown.
        QVERIFY(!answered);
        QVERIFY(f.reader.Pending());
        QVERIFY(console.findChildren<UsageWindow*>().isEmpty());
        QCOMPARE(f.idleCalls, (QList<bool>{false}));
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

        // Runs the event loop until the reader hands the rows over.
        QTRY_VERIFY(answered);
        QVERIFY(w && w->isVisible());
        // The window is a child of the console set in the environment.
        QCOMPARE(w->parentWidget(), &console);
        QCOMPARE(shownRows(w->tree()), expected);
        QVERIFY(!f.reader.Pending());
        QCOMPARE(f.idleCalls, (QList<bool>{false, true}));
        // After delivery the idle timer is on again and the wait cursor is gone.
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(f.prompter.shown.empty());
        delete w;
    }

    void nothingToReport() {
        ReportFixture f;
        // An address with no rows opens no window but shows one information message, and the idle
        // timer is on again afterwards.
        QCOMPARE(f.report(QStringLiteral("10.0.0.99")), nullptr);
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Sorry"));
        QCOMPARE(f.prompter.last()->text, QStringLiteral("Nothing to report."));
        QCOMPARE(f.prompter.last()->icon, MsgIcon::Information);
        QCOMPARE(f.prompter.last()->buttons, MsgButtons::Ok);
        QCOMPARE(f.idleCalls, (QList<bool>{false, true}));
    }

    // A store error reaches the caller; the idle timer runs again all the same.
    void storeErrorRestartsTheIdleTimer() {
        ReportFixture f;
        // Dropping the breakdown table makes the read fail in the store.
        f.sql(QStringLiteral("DROP TABLE %1").arg(QuoteIdent(DataStore::BreakdownTableName(f.logName))));
        // The error is thrown out of report, that is out of the wait for the reader, rather than
        // being shown as a message.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.report(std::nullopt));
        QCOMPARE(f.idleCalls, (QList<bool>{false, true}));
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(f.prompter.shown.empty());
        // The reader goes on with the next request.
        f.db->OpenLogTables(f.logName);
        QPointer<UsageWindow> w = f.report(std::nullopt);
        QVERIFY(w);
        delete w;
    }

    void byRosterPosition_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("branches"); // empty: no window
        QTest::newRow("one PC") << 2 << QStringList{"PC 03"};
        QTest::newRow("every PC") << -1 << QStringList{"PC 01", "PC 02", "PC 03"};
        // Index -1 asks for every PC; an index past the three roster entries opens no window and
        // shows no message.
        QTest::newRow("outside the roster") << 3 << QStringList();
    }
    void byRosterPosition() {
        QFETCH(int, index);
        QFETCH(QStringList, branches);
        ReportFixture f;
        ClientRoster roster(f.home.registry());
        for (const char* ip : {"10.0.0.11", "10.0.0.12", "10.0.0.13"}) {
            ClientEntry r;
            r.IPAddress = ip;
            roster.append(r);
        }
        QPointer<UsageWindow> w;
        UsageReport(f.env, roster, index, [&](UsageWindow* opened) { w = opened; });
        f.reader.Wait();
        QCOMPARE(bool(w), !branches.isEmpty());
        QVERIFY(f.prompter.shown.empty());
        if (!w)
            return;
        QStringList got;
        for (int i = 0; i < w->tree()->topLevelItemCount(); ++i)
            got << w->tree()->topLevelItem(i)->text(0);
        QCOMPARE(got, branches);
        delete w;
    }

    // A busy day's tree comes in slices, one pass of the event loop at a time: the first
    // slice is there at once, the rest follow in order, and what staff did meanwhile (Open
    // All, a sort) holds for the whole tree. Closed, the window goes out of sight at once
    // and frees itself once its rows are gone.
    void aBusyDayFillsInSlices_data() {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << "";
        QTest::newRow("open all") << "open";
        QTest::newRow("close all") << "close";
        QTest::newRow("sort by cost") << "sort";
        QTest::newRow("closed") << "closed";
    }
    void aBusyDayFillsInSlices() {
        QFETCH(QString, meanwhile);
        // Each PC gives 1 row, 6 sessions, 12 breakdown lines and 1 total, which makes 20 rows;
        // for 400 PCs that is 8 000.
        const UsageTree tree = busyDay(400, 6); // 400 PCs, 8 000 rows
        QVERIFY(tree.RowCount > UsageWindow::kRowsAtOnce);
        // Built without a parent, so only closing it frees it.
        QPointer<UsageWindow> w = new UsageWindow(tree, QStringLiteral("12/03/2025"));
        w->show();
        QTreeWidget* view = w->tree();
        // Right after construction, only the first slice is in: some PCs but not all 400, with the
        // first row already current.
        QVERIFY(w->Filling());
        QVERIFY(view->topLevelItemCount() > 0);
        QVERIFY(view->topLevelItemCount() < 400);
        QCOMPARE(view->currentItem(), view->topLevelItem(0));
        if (meanwhile == "open")
            w->findChild<QPushButton*>("btnOpenAll")->click();
        else if (meanwhile == "close")
            w->findChild<QPushButton*>("btnCloseAll")->click();
        else if (meanwhile == "sort")
            w->SortBy(ucCost, Qt::AscendingOrder);
        // A sort asked for while rows are still coming, then a close: the window hides at once,
        // stops filling and frees itself.
        if (meanwhile == "closed") { // closed before its rows were all in: nothing more comes
            w->SortBy(ucCost, Qt::AscendingOrder);
            w->close();
            QVERIFY(!w->isVisible());
            QVERIFY(!w->Filling());
            QTRY_VERIFY(!w);
            return;
        }
        // Waits while the event loop adds the remaining slices.
        QTRY_VERIFY(!w->Filling());
        QCOMPARE(view->topLevelItemCount(), 400);
        QCOMPARE(allItems(view).size(), tree.RowCount);
        for (int p = 0; p < 400; ++p) {
            QTreeWidgetItem* pc = view->topLevelItem(p);
            QCOMPARE(pc->text(ucClient), QStringLiteral("PC %1").arg(p + 1));
            QCOMPARE(pc->isExpanded(), meanwhile != "close");
            // Each PC has six sessions, so its total is the seventh child.
            QCOMPARE(pc->child(6)->text(ucClient), QStringLiteral("Total")); // always last
            // Sorted by cost the cheapest (last) session comes first, in every branch.
            QCOMPARE(pc->child(0)->text(ucUsed), meanwhile == "sort" ? QStringLiteral("15 Mins")
                                                                     : QStringLiteral("10 Mins"));
            if (meanwhile == "open")
                QVERIFY(pc->child(0)->isExpanded());
        }
        // Unsorted, the rows appear in adding order, so their ids run from 00001 to 08000 in the
        // order shown.
        if (meanwhile.isEmpty()) {
            QStringList expected;
            for (int k = 1; k <= tree.RowCount; ++k)
                expected << QStringLiteral("%1").arg(k, 5, 10, QLatin1Char('0'));
            QCOMPARE(shownOrder(view), expected);
        }
        w->close();
        QVERIFY(!w->isVisible());
        QTRY_VERIFY(!w);
    }

    void eachRequestOpensItsOwnWindow() {
        ReportFixture f;
        QWidget console;
        f.env.console = &console;
        // The second request is made while the first one's rows are read: it waits its turn.
        QPointer<UsageWindow> first, second;
        // The second request is made before the reader is waited on, so it queues behind the first
        // one.
        ShowUsageReport(f.env, std::nullopt, [&](UsageWindow* w) { first = w; });
        ShowUsageReport(f.env, QStringLiteral("10.0.0.11"), [&](UsageWindow* w) { second = w; });
        // Returns only once both windows have opened.
        f.reader.Wait();
        QVERIFY(first && second && first != second);
        QVERIFY(first->isVisible() && second->isVisible());
        // Report windows are not modal, so both can stay open at once.
        QVERIFY(!first->isModal());
        QCOMPARE(second->tree()->topLevelItemCount(), 1);
        // Closing the first window frees only that one; the second stays open.
        first->close();
        QTRY_VERIFY(!first);
        QVERIFY(second->isVisible());
    }
};

QTEST_MAIN(TestUsageWindow)
#include "tst_usage.moc"
