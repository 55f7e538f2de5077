// The day grid: blocks that never overlap, moved and resized with the mouse and the keyboard,
// free cells selected for new blocks.
#include "DayPlanner.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace orbalin;

namespace {
// A planner tall enough for 30 cells, shown so that viewport coordinates map to cells. Cells are
// quarter hours, and a block's End is exclusive, so 8-12 covers cells 8 to 11.
struct Grid {
    DayPlanner planner;
    QWidget* vp;
    Grid() : vp(planner.viewport()) {
        planner.resize(300, planner.CellHeight() * 30);
        planner.show();
        planner.AddItem(8, 12, QStringLiteral("£1.00")); // 02:00 - 03:00
        planner.AddItem(16, 20, QStringLiteral("£2.00")); // 04:00 - 05:00
    }
    // Points 60 pixels in from the left and one pixel inside a cell's top or bottom edge, used to
    // grab a block's edge rather than its body.
    QPoint mid(int cell) const { return planner.CellRect(cell).center(); }
    QPoint top(int cell) const { return planner.CellRect(cell).topLeft() + QPoint(60, 1); }
    QPoint bottom(int cell) const { return planner.CellRect(cell).bottomLeft() + QPoint(60, -1); }
    QString span(int i) const {
        return QStringLiteral("%1-%2").arg(planner.ItemAt(i).Start).arg(planner.ItemAt(i).End);
    }
};
} // namespace

class tst_DayPlanner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Blocks are half-open, so 12-16 only touches the first block, while 11-13 shares its cell 11.
    // 96 is the end of the day, so 20-96 just meets the second block's end.
    void overlaps_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<bool>("overlaps");
        QTest::newRow("before") << 0 << 8 << false;
        QTest::newRow("touching end") << 12 << 16 << false;
        QTest::newRow("last cell of a block") << 11 << 13 << true;
        QTest::newRow("around a block") << 6 << 14 << true;
        QTest::newRow("inside") << 17 << 18 << true;
        QTest::newRow("to the end of the day") << 20 << 96 << false;
    }
    void overlaps() {
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(bool, overlaps);
        Grid g;
        QCOMPARE(g.planner.Overlaps(start, end), overlaps);
    }

    // The third argument excludes that block from the check. Moving block 0 to start 14 gives
    // 14-18, which hits 16-20; moving it to 6 gives 6-10, which is free. An end of 97 passes the
    // last cell.
    void aBlockDoesNotMeetItself() {
        Grid g;
        QVERIFY(g.planner.Overlaps(6, 10));
        QVERIFY(!g.planner.Overlaps(6, 10, 0));
        QVERIFY(!g.planner.MoveItem(0, 14)); // onto the other block
        QVERIFY(g.planner.MoveItem(0, 6));
        QVERIFY(!g.planner.ResizeItem(0, 6, 97));
    }

    // Pressing at cell 10 grabs block 0 at an offset of two cells, so the mouse at 11 gives 9-13.
    // The mouse at 24 would give 22-26, which is clamped to 12-16, flush against the second block.
    // ItemMove fires only on release.
    void dragMovesUpToTheNeighbour() {
        Grid g;
        QSignalSpy moved(&g.planner, &DayPlanner::ItemMove);
        QSignalSpy selected(&g.planner, &DayPlanner::ItemSelect);
        QTest::mousePress(g.vp, Qt::LeftButton, {}, g.mid(10));
        QCOMPARE(g.planner.SelectedItem(), 0);
        QCOMPARE(selected.count(), 1);
        QTest::mouseMove(g.vp, g.mid(11));
        QCOMPARE(g.span(0), QStringLiteral("9-13"));
        QTest::mouseMove(g.vp, g.mid(24)); // far into the other block: stops against it
        QCOMPARE(g.span(0), QStringLiteral("12-16"));
        QVERIFY(moved.isEmpty());
        QTest::mouseRelease(g.vp, Qt::LeftButton, {}, g.mid(24));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(g.planner.SelStart(), 12);
        QCOMPARE(g.planner.SelEnd(), 16);
        // a drag that ends where it began is no move
        QTest::mousePress(g.vp, Qt::LeftButton, {}, g.mid(13));
        QTest::mouseMove(g.vp, g.mid(5));
        QTest::mouseMove(g.vp, g.mid(13));
        QTest::mouseRelease(g.vp, Qt::LeftButton, {}, g.mid(13));
        QCOMPARE(moved.count(), 1);
    }

    // Cell 19 is the last cell of block 1, so its bottom edge dragged to cell 25 makes the end 26.
    void dragEdgesResize() {
        Grid g;
        QSignalSpy sized(&g.planner, &DayPlanner::ItemSize);
        QTest::mousePress(g.vp, Qt::LeftButton, {}, g.bottom(19));
        QTest::mouseMove(g.vp, g.mid(25));
        QTest::mouseRelease(g.vp, Qt::LeftButton, {}, g.mid(25));
        QCOMPARE(g.span(1), QStringLiteral("16-26"));
        // The top edge dragged to cell 2 stops at 12, the first block's exclusive end.
        QTest::mousePress(g.vp, Qt::LeftButton, {}, g.top(16));
        QTest::mouseMove(g.vp, g.mid(2)); // up over the first block: stops at its end
        QTest::mouseRelease(g.vp, Qt::LeftButton, {}, g.mid(2));
        QCOMPARE(g.span(1), QStringLiteral("12-26"));
        QCOMPARE(sized.count(), 2);
        // the bottom edge cannot pass the top
        QTest::mousePress(g.vp, Qt::LeftButton, {}, g.bottom(25));
        QTest::mouseMove(g.vp, g.mid(0));
        QTest::mouseRelease(g.vp, Qt::LeftButton, {}, g.mid(0));
        QCOMPARE(g.span(1), QStringLiteral("12-13"));
    }

    // A drag over free cells 2 to 5 selects 2-6, with the end exclusive, and drops the selected
    // block.
    void freeCellsAndInsertGestures() {
        Grid g;
        QSignalSpy selected(&g.planner, &DayPlanner::ItemSelect);
        QSignalSpy insert(&g.planner, &DayPlanner::ItemInsert);
        g.planner.SelectItem(0);
        QTest::mousePress(g.vp, Qt::LeftButton, {}, g.mid(2));
        QTest::mouseMove(g.vp, g.mid(5));
        QTest::mouseRelease(g.vp, Qt::LeftButton, {}, g.mid(5));
        QCOMPARE(g.planner.SelectedItem(), -1); // cells outside the blocks let the block go
        QCOMPARE(selected.last().at(0).toInt(), -1);
        QCOMPARE(g.planner.SelStart(), 2);
        QCOMPARE(g.planner.SelEnd(), 6);
        // Insert reports the free selection as start and end.
        QTest::keyClick(&g.planner, Qt::Key_Insert);
        QCOMPARE(insert.count(), 1);
        QCOMPARE(insert.last(), (QList<QVariant>{2, 6}));
        // A double-click on a free cell asks for a one-cell block there.
        QTest::mouseDClick(g.vp, Qt::LeftButton, {}, g.mid(22));
        QCOMPARE(insert.last(), (QList<QVariant>{22, 23}));
        // the insert gesture on a block asks nothing
        g.planner.SelectItem(1);
        QTest::keyClick(&g.planner, Qt::Key_Return);
        QCOMPARE(insert.count(), 2);
    }

    // Down from cell 6 reaches cell 7 and then cell 8, where block 0 starts, which selects the
    // block.
    void keyboard() {
        Grid g;
        QSignalSpy moved(&g.planner, &DayPlanner::ItemMove);
        QSignalSpy sized(&g.planner, &DayPlanner::ItemSize);
        QSignalSpy del(&g.planner, &DayPlanner::ItemDelete);
        g.planner.SetSelection(6, 7);
        QTest::keyClick(&g.planner, Qt::Key_Down);
        QTest::keyClick(&g.planner, Qt::Key_Down); // onto the first block: selects it
        QCOMPARE(g.planner.SelectedItem(), 0);
        // Ctrl+Down moves the block by one cell, and Ctrl+Shift+Down grows its end. Of the four
        // presses, three take the end from 13 to 16, and the fourth is refused by block 1 and
        // emits nothing, so ItemSize counts 3.
        QTest::keyClick(&g.planner, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(g.span(0), QStringLiteral("9-13"));
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(&g.planner, Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(g.span(0), QStringLiteral("9-16")); // the end stops at the next block
        QCOMPARE(moved.count(), 1);
        QCOMPARE(sized.count(), 3);
        // Delete only reports the selected index through ItemDelete.
        QTest::keyClick(&g.planner, Qt::Key_Delete);
        QCOMPARE(del.count(), 1);
        QCOMPARE(del.last().at(0).toInt(), 0);
        // leaving the block downwards lands on the next one; Shift extends over free cells
        QTest::keyClick(&g.planner, Qt::Key_Down);
        QCOMPARE(g.planner.SelectedItem(), 1);
        // End goes to the last cell, 95, and Shift+Up extends the selection to 94-96.
        QTest::keyClick(&g.planner, Qt::Key_End);
        QTest::keyClick(&g.planner, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(g.planner.SelectedItem(), -1);
        QCOMPARE(g.planner.SelStart(), 94);
        QCOMPARE(g.planner.SelEnd(), 96);
        QVERIFY(g.planner.verticalScrollBar()->value() > 0); // the end of the day came into view
    }

    // Removing a block before the selected one shifts the selection's index down by one; removing
    // the selected block clears it and signals -1.
    void removeAndClearLetTheSelectionGo() {
        Grid g;
        QSignalSpy selected(&g.planner, &DayPlanner::ItemSelect);
        g.planner.SelectItem(1);
        g.planner.RemoveItem(0);
        QCOMPARE(g.planner.SelectedItem(), 0); // the same block, one place up
        g.planner.RemoveItem(0);
        QCOMPARE(g.planner.SelectedItem(), -1);
        QCOMPARE(selected.last().at(0).toInt(), -1);
        // Cell 96 is the end of the day.
        QCOMPARE(DayPlanner::CellText(96), QStringLiteral("24:00"));
    }
};

QTEST_MAIN(tst_DayPlanner)
#include "tst_dayplanner.moc"
