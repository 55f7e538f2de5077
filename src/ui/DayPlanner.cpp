/*
 * Draws a scrollable day grid of CellCount cells, each CellMinutes long, with a time gutter
 * labelled on every fourth cell, and lets the user edit blocks (Items with a half-open Start..End
 * cell span and text) on it. Two selections coexist: m_selected, the index of a selected block,
 * and the free range m_selStart..m_selEnd with its anchor and cursor; selecting a block copies its
 * span into the free range. Mouse drags and Ctrl+arrow keys change blocks only through ResizeItem,
 * which refuses spans that leave the day or overlap another block, and drags step one cell at a
 * time so a block halts against its neighbour. The owner hears of changes through ItemMove,
 * ItemSize, ItemInsert, ItemDelete, ItemSelect and selectionChanged, and m_topCell keeps a
 * requested top cell across resizes until the user scrolls.
 */
#include "DayPlanner.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace orbalin {

namespace {
constexpr int kEdgeGrip = 5; // pixels at a block's top and bottom that resize it
}

DayPlanner::DayPlanner(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    viewport()->setBackgroundRole(QPalette::Base);
    verticalScrollBar()->setSingleStep(CellHeight());
    updateScrollBar();
}

QString DayPlanner::CellText(int cell) {
    // The clamp goes up to CellCount, not CellCount - 1, so a block's End can be labelled too; 570
    // minutes gives "09:30".
    const int minutes = std::clamp(cell, 0, CellCount) * CellMinutes;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// --- blocks ---------------------------------------------------------------------------

int DayPlanner::AddItem(int start, int end, const QString& text) {
    // Every block keeps at least one cell; unlike ResizeItem there is no overlap check here, so
    // overlapping blocks can be added and lanes() lays them side by side.
    start = std::clamp(start, 0, CellCount - 1);
    end = std::clamp(end, start + 1, CellCount);
    m_items.push_back(Item{start, end, text});
    viewport()->update();
    return ItemCount() - 1;
}

void DayPlanner::RemoveItem(int index) {
    if (index < 0 || index >= ItemCount())
        return;
    // Taken before the erase, because m_selected is moved below and a removed selected block must
    // end as -1 with ItemSelect(-1) sent.
    const bool wasSelected = index == m_selected;
    m_items.erase(m_items.begin() + index);
    if (m_dragItem == index)
        m_drag = Drag::None;
    // Blocks after the removed one shift down by one index, so the selected index follows them.
    if (m_selected > index)
        --m_selected;
    if (wasSelected) {
        m_selected = -1;
        emit ItemSelect(-1);
    }
    viewport()->update();
}

void DayPlanner::Clear() {
    // ItemSelect(-1) is sent only if a block was selected, so clearing an unselected planner stays
    // silent.
    const bool hadSelection = m_selected >= 0;
    m_items.clear();
    m_selected = -1;
    m_drag = Drag::None;
    if (hadSelection)
        emit ItemSelect(-1);
    viewport()->update();
}

void DayPlanner::SetItemText(int index, const QString& text) {
    if (index < 0 || index >= ItemCount())
        return;
    m_items[size_t(index)].Text = text;
    viewport()->update();
}

int DayPlanner::ItemAtCell(int cell) const {
    // Returns the first block in index order covering the cell, so with overlapping blocks the
    // lower index wins.
    for (int i = 0; i < ItemCount(); ++i)
        if (cell >= m_items[size_t(i)].Start && cell < m_items[size_t(i)].End)
            return i;
    return -1;
}

bool DayPlanner::Overlaps(int start, int end, int ignore) const {
    // Spans are half-open: [4,8) and [8,10) only touch, since 8 < 8 fails, so neighbouring blocks
    // are allowed.
    for (int i = 0; i < ItemCount(); ++i)
        if (i != ignore && start < m_items[size_t(i)].End && m_items[size_t(i)].Start < end)
            return true;
    return false;
}

bool DayPlanner::ResizeItem(int index, int start, int end) {
    // Rejects a span outside 0..CellCount, an empty or reversed span, or one hitting any block
    // other than `index`; the block is then left unchanged.
    if (index < 0 || index >= ItemCount() || start < 0 || end > CellCount || start >= end ||
        Overlaps(start, end, index))
        return false;
    Item& it = m_items[size_t(index)];
    it.Start = start;
    it.End = end;
    // A selected block's span is mirrored into the free range, which also emits selectionChanged.
    if (index == m_selected)
        setSel(start, end);
    viewport()->update();
    return true;
}

bool DayPlanner::MoveItem(int index, int start) {
    if (index < 0 || index >= ItemCount())
        return false;
    const Item& it = m_items[size_t(index)];
    // The length is kept, so a move is a resize with both edges shifted equally.
    return ResizeItem(index, start, start + (it.End - it.Start));
}

bool DayPlanner::slideTo(int index, int start) {
    const Item& it = m_items[size_t(index)];
    const int len = it.End - it.Start;
    // The target is clamped so the whole block still fits in the day.
    start = std::clamp(start, 0, CellCount - len);
    bool moved = false;
    // Steps one cell at a time and stops at the first refused step, so a dragged block comes to
    // rest touching a neighbour instead of jumping over it. `it` stays valid because ResizeItem
    // never adds or removes items.
    while (it.Start != start) {
        const int next = it.Start + (start > it.Start ? 1 : -1);
        if (!MoveItem(index, next))
            break;
        moved = true;
    }
    return moved;
}

bool DayPlanner::stretchTo(int index, int start, int end) {
    const Item& it = m_items[size_t(index)];
    bool changed = false;
    while (it.Start != start || it.End != end) {
        // Each edge moves at most one cell per step toward its target; the loop stops when the
        // step is refused, such as when the span would empty or overlap a block.
        const int s = it.Start + (start > it.Start ? 1 : start < it.Start ? -1 : 0);
        const int e = it.End + (end > it.End ? 1 : end < it.End ? -1 : 0);
        if (!ResizeItem(index, s, e))
            break;
        changed = true;
    }
    return changed;
}

// --- selection ------------------------------------------------------------------------

void DayPlanner::setSel(int start, int end) {
    // Same clamping as AddItem: the range is at least one cell and ends by CellCount;
    // selectionChanged is sent only when the range really changes.
    start = std::clamp(start, 0, CellCount - 1);
    end = std::clamp(end, start + 1, CellCount);
    if (start == m_selStart && end == m_selEnd)
        return;
    m_selStart = start;
    m_selEnd = end;
    viewport()->update();
    emit selectionChanged(start, end);
}

void DayPlanner::SelectItem(int index) {
    // Any out-of-range index is treated as "no block selected".
    if (index < -1 || index >= ItemCount())
        index = -1;
    // Done even when the block is already selected, so the cursor and free range are pulled back
    // onto its span.
    if (index >= 0) {
        const Item& it = m_items[size_t(index)];
        m_anchor = m_cursor = it.Start;
        setSel(it.Start, it.End);
    }
    if (index == m_selected)
        return;
    m_selected = index;
    viewport()->update();
    emit ItemSelect(index);
}

void DayPlanner::SetSelection(int start, int end) {
    // The block is deselected first, since paintEvent draws the free range only when no block is
    // selected.
    SelectItem(-1);
    m_anchor = m_cursor = std::clamp(start, 0, CellCount - 1);
    setSel(start, end);
}

void DayPlanner::moveCursorTo(int cell, bool extend) {
    cell = std::clamp(cell, 0, CellCount - 1);
    m_cursor = cell;
    if (extend) {
        SelectItem(-1);
        // The range runs from anchor to cursor inclusive: anchor 5, cell 2 gives setSel(2, 6).
        setSel(std::min(m_anchor, cell), std::max(m_anchor, cell) + 1);
    } else {
        m_anchor = cell;
        const int hit = ItemAtCell(cell);
        if (hit >= 0) {
            SelectItem(hit);
            // SelectItem moved anchor and cursor to the block's start; they are put back on the
            // cell the cursor actually reached.
            m_cursor = m_anchor = cell;
        } else {
            SelectItem(-1);
            setSel(cell, cell + 1);
        }
    }
    EnsureCellVisible(cell);
}

// --- geometry -------------------------------------------------------------------------

int DayPlanner::CellHeight() const { return fontMetrics().height() + 5; }

int DayPlanner::gutterWidth() const {
    return fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 12;
}

QRect DayPlanner::CellRect(int cell) const {
    // Cell rectangles are in viewport pixels: top is cell * height minus the scroll position, so
    // cells above the view have negative tops.
    const int h = CellHeight();
    return QRect(gutterWidth(), cell * h - verticalScrollBar()->value(),
                 viewport()->width() - gutterWidth(), h);
}

int DayPlanner::CellAtY(int y) const {
    // The inverse of CellRect, clamped to a real cell: height 20, scroll 100, y 45 gives (45 +
    // 100) / 20 = cell 7.
    const int cell = (y + verticalScrollBar()->value()) / CellHeight();
    return std::clamp(cell, 0, CellCount - 1);
}

void DayPlanner::EnsureCellVisible(int cell) {
    const QRect r = CellRect(cell);
    QScrollBar* sb = verticalScrollBar();
    // Scrolls only by the amount needed to bring the cell's top or bottom edge inside the
    // viewport.
    if (r.top() < 0)
        sb->setValue(sb->value() + r.top());
    else if (r.bottom() >= viewport()->height())
        sb->setValue(sb->value() + r.bottom() - viewport()->height() + 1);
}

void DayPlanner::updateScrollBar() {
    QScrollBar* sb = verticalScrollBar();
    // The range is the full day's height minus the visible height, and never below zero when the
    // whole day fits.
    sb->setRange(0, std::max(0, CellCount * CellHeight() - viewport()->height()));
    sb->setPageStep(viewport()->height());
    sb->setSingleStep(CellHeight());
    // A wished-for top cell is re-applied after every resize or font change, since the pixel
    // position of a cell changes with them.
    if (m_topCell >= 0)
        sb->setValue(m_topCell * CellHeight());
}

void DayPlanner::ScrollToCell(int cell) {
    m_topCell = std::clamp(cell, 0, CellCount - 1);
    // m_resizing keeps scrollContentsBy from treating this programmatic scroll as the user's and
    // dropping m_topCell.
    m_resizing = true;
    updateScrollBar();
    m_resizing = false;
}

int DayPlanner::TopCell() const { return verticalScrollBar()->value() / CellHeight(); }

QSize DayPlanner::sizeHint() const {
    return QSize(gutterWidth() + 200, CellHeight() * 28 + 2 * frameWidth());
}

QSize DayPlanner::minimumSizeHint() const {
    return QSize(gutterWidth() + 90, CellHeight() * 6 + 2 * frameWidth());
}

void DayPlanner::scrollContentsBy(int dx, int dy) {
    // A scroll by the person (not by a resize) ends the wish to show a given cell on top.
    if (!m_resizing && dy != 0)
        m_topCell = -1;
    QAbstractScrollArea::scrollContentsBy(dx, dy);
}

void DayPlanner::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    m_resizing = true;
    updateScrollBar();
    m_resizing = false;
}

void DayPlanner::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void DayPlanner::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

// Blocks that overlap (only possible for zones stored that way) are laid side by side.
std::vector<int> DayPlanner::lanes(int* laneCount) const {
    // Each block takes the lowest lane that no earlier overlapping block uses: A [0,4) gets lane
    // 0, B [2,6) lane 1, and C [4,8) lane 0 again since it only touches A.
    std::vector<int> lane(m_items.size(), 0);
    *laneCount = 1;
    for (size_t i = 0; i < m_items.size(); ++i) {
        int l = 0;
        bool clash = true;
        while (clash) {
            clash = false;
            for (size_t j = 0; j < i; ++j)
                if (lane[j] == l && m_items[i].Start < m_items[j].End && m_items[j].Start < m_items[i].End) {
                    clash = true;
                    ++l;
                    break;
                }
        }
        lane[i] = l;
        *laneCount = std::max(*laneCount, l + 1);
    }
    return lane;
}

// --- painting -------------------------------------------------------------------------

void DayPlanner::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    const int h = CellHeight();
    const int gw = gutterWidth();
    const int w = viewport()->width();
    // Only the cells from the top to the bottom of the viewport get grid lines.
    const int first = CellAtY(0);
    const int last = CellAtY(viewport()->height());

    p.fillRect(QRect(0, 0, gw, viewport()->height()), pal.color(QPalette::Window));
    // free-cell selection
    if (m_selected < 0) {
        const QRect top = CellRect(m_selStart);
        const QRect sel(top.left(), top.top(), top.width(), (m_selEnd - m_selStart) * h);
        QColor c = pal.color(QPalette::Highlight);
        c.setAlpha(hasFocus() ? 90 : 50);
        p.fillRect(sel, c);
    }
    for (int cell = first; cell <= last; ++cell) {
        const QRect r = CellRect(cell);
        const bool hour = cell % 4 == 0;
        p.setPen(hour ? pal.color(QPalette::Mid) : pal.color(QPalette::Midlight));
        p.drawLine(hour ? 0 : gw, r.top(), w, r.top());
        if (hour) {
            p.setPen(pal.color(QPalette::WindowText));
            p.drawText(QRect(2, r.top(), gw - 6, h), Qt::AlignRight | Qt::AlignVCenter, CellText(cell));
        }
    }
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(gw - 1, 0, gw - 1, viewport()->height());

    int laneCount = 1;
    const std::vector<int> lane = lanes(&laneCount);
    const int areaW = w - gw - 6;
    for (int i = 0; i < ItemCount(); ++i) {
        const Item& it = m_items[size_t(i)];
        // Every block is drawn at the width of one lane, so with overlaps all blocks narrow, not
        // just those that overlap.
        const int laneW = areaW / laneCount;
        const QRect r(gw + 3 + lane[size_t(i)] * laneW, CellRect(it.Start).top() + 1, laneW - 2,
                      (it.End - it.Start) * h - 2);
        // Blocks entirely above or below the viewport are skipped.
        if (r.bottom() < 0 || r.top() > viewport()->height())
            continue;
        const bool sel = i == m_selected;
        QColor fill = sel ? SelectionColor : QColor(0xd6, 0xe4, 0xf7);
        p.setPen(QPen(sel ? TrackColor.darker(130) : pal.color(QPalette::Mid), sel ? 2 : 1));
        p.setBrush(fill);
        p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 3, 3);
        p.fillRect(QRect(r.left() + 1, r.top() + 1, 6, r.height() - 2), TrackColor);
        p.setPen(QColor(Qt::black));
        const QString times = CellText(it.Start) + QStringLiteral(" - ") + CellText(it.End);
        const QRect text = r.adjusted(12, 1, -4, -1);
        // A block at least two text lines tall shows its text and times on separate lines; shorter
        // ones get a single line elided at the right.
        if (text.height() >= 2 * fontMetrics().height())
            p.drawText(text, Qt::AlignLeft | Qt::AlignTop, it.Text + QLatin1Char('\n') + times);
        else
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                       fontMetrics().elidedText(it.Text + QStringLiteral("  ") + times,
                                                Qt::ElideRight, text.width()));
    }
    if (hasFocus()) {
        QPen pen(pal.color(QPalette::Highlight));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The dotted rectangle marks the keyboard cursor cell, and only while the planner has
        // focus.
        p.drawRect(CellRect(m_cursor).adjusted(1, 0, -2, -1));
    }
}

// --- mouse ----------------------------------------------------------------------------

DayPlanner::Drag DayPlanner::dragAt(const QPoint& pos, int* item) const {
    *item = -1;
    // Presses in the time gutter always select cells, even beside a block.
    if (pos.x() < gutterWidth())
        return Drag::Select;
    const int cell = CellAtY(pos.y());
    const int hit = ItemAtCell(cell);
    if (hit < 0)
        return Drag::Select;
    *item = hit;
    const Item& it = m_items[size_t(hit)];
    const int top = CellRect(it.Start).top();
    const int bottom = CellRect(it.End - 1).bottom();
    // The top grip is tested first, so on a block too short for both grips a press near both edges
    // resizes the top.
    if (pos.y() - top < kEdgeGrip)
        return Drag::SizeTop;
    if (bottom - pos.y() < kEdgeGrip)
        return Drag::SizeBottom;
    return Drag::Move;
}

void DayPlanner::mousePressEvent(QMouseEvent* e) {
    // Only the left button selects or drags; other buttons go to the base class.
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    const int cell = CellAtY(pos.y());
    int item = -1;
    m_drag = dragAt(pos, &item);
    if (item >= 0) {
        SelectItem(item);
        m_cursor = cell;
        m_dragItem = item;
        // The span before the drag is kept, so the release can tell whether anything changed.
        m_before = m_items[size_t(item)];
        // The pressed cell's offset into the block: a block starting at 10 pressed at 12 has
        // m_grab 2, so the pointer at cell 15 asks for start 13.
        m_grab = cell - m_before.Start;
        return;
    }
    m_dragItem = -1;
    if (e->modifiers() & Qt::ShiftModifier) {
        moveCursorTo(cell, true);
    } else {
        SelectItem(-1);
        m_anchor = m_cursor = cell;
        setSel(cell, cell + 1);
    }
    viewport()->update();
}

void DayPlanner::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    const int cell = CellAtY(pos.y());
    // Without a left-button drag the move only sets the pointer shape; mouse tracking on the
    // viewport delivers these moves.
    if (m_drag == Drag::None || !(e->buttons() & Qt::LeftButton)) {
        int item = -1;
        const Drag d = dragAt(pos, &item);
        viewport()->setCursor(d == Drag::SizeTop || d == Drag::SizeBottom ? Qt::SizeVerCursor
                              : d == Drag::Move                          ? Qt::SizeAllCursor
                                                                         : Qt::ArrowCursor);
        return;
    }
    if (m_dragItem >= 0 && m_dragItem < ItemCount()) {
        const Item& it = m_items[size_t(m_dragItem)];
        if (m_drag == Drag::Move)
            slideTo(m_dragItem, cell - m_grab);
        else if (m_drag == Drag::SizeTop)
            stretchTo(m_dragItem, std::min(cell, it.End - 1), it.End);
        else if (m_drag == Drag::SizeBottom)
            stretchTo(m_dragItem, it.Start, std::max(cell + 1, it.Start + 1));
    } else if (m_drag == Drag::Select) {
        m_cursor = cell;
        setSel(std::min(m_anchor, cell), std::max(m_anchor, cell) + 1);
    }
    EnsureCellVisible(cell);
}

void DayPlanner::mouseReleaseEvent(QMouseEvent* e) {
    const Drag d = m_drag;
    const int index = m_dragItem;
    // Drag state is cleared before the button check, so any release ends the drag.
    m_drag = Drag::None;
    m_dragItem = -1;
    if (e->button() != Qt::LeftButton || index < 0 || index >= ItemCount())
        return;
    const Item& it = m_items[size_t(index)];
    // No signal when the block ended where it began, and none for plain cell selection, whose drag
    // item is -1.
    if (it.Start == m_before.Start && it.End == m_before.End)
        return;
    if (d == Drag::Move)
        emit ItemMove(index);
    else
        emit ItemSize(index);
}

void DayPlanner::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    int item = -1;
    const QPoint pos = e->position().toPoint();
    dragAt(pos, &item);
    if (item >= 0)
        return;
    const int cell = CellAtY(pos.y());
    // A double-click inside the current free range keeps it, so ItemInsert covers the whole range;
    // elsewhere, or with a block selected, the range shrinks to the clicked cell.
    if (m_selected >= 0 || cell < m_selStart || cell >= m_selEnd)
        SetSelection(cell, cell + 1);
    emit ItemInsert(m_selStart, m_selEnd);
}

// --- keyboard -------------------------------------------------------------------------

void DayPlanner::keyPressEvent(QKeyEvent* e) {
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    int step = 0;
    switch (e->key()) {
    case Qt::Key_Up: step = -1; break;
    case Qt::Key_Down: step = 1; break;
    // Page keys move four cells, one gutter label's spacing.
    case Qt::Key_PageUp: step = -4; break;
    case Qt::Key_PageDown: step = 4; break;
    case Qt::Key_Home: moveCursorTo(0, shift); return;
    case Qt::Key_End: moveCursorTo(CellCount - 1, shift); return;
    case Qt::Key_Insert:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_selected < 0)
            emit ItemInsert(m_selStart, m_selEnd);
        return;
    case Qt::Key_Delete:
        if (m_selected >= 0)
            emit ItemDelete(m_selected);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    // Ctrl moves the selected block by `step`, and Ctrl+Shift moves only its bottom edge; the
    // signal is sent only when ResizeItem accepted the change.
    if (ctrl && m_selected >= 0) {
        const int i = m_selected;
        const Item before = m_items[size_t(i)];
        if (shift) {
            if (ResizeItem(i, before.Start, std::clamp(before.End + step, before.Start + 1, CellCount)))
                emit ItemSize(i);
            EnsureCellVisible(m_items[size_t(i)].End - 1);
        } else {
            if (MoveItem(i, std::clamp(before.Start + step, 0, CellCount - (before.End - before.Start))))
                emit ItemMove(i);
            EnsureCellVisible(step < 0 ? m_items[size_t(i)].Start : m_items[size_t(i)].End - 1);
        }
        return;
    }
    int from = m_cursor;
    if (!shift && m_selected >= 0) // leave a block from its edge
        from = step < 0 ? m_items[size_t(m_selected)].Start : m_items[size_t(m_selected)].End - 1;
    moveCursorTo(from + step, shift);
}

} // namespace orbalin
