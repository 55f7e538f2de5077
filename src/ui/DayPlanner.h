#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QString>
#include <vector>

namespace orbalin {

// A day in one column of 96 cells of 15 minutes (00:00 to 24:00) holding blocks (items), each
// from a start cell to an end cell (exclusive) with a text. Blocks are selected, moved and
// resized with the mouse or the keyboard and never pushed onto another block; cells between
// blocks are selected as a range for a new block.
//
// Mouse: click a block to select it, drag its middle to move it, drag its top or bottom edge
// to resize it; click or drag over free cells to select them (Shift extends), double-click a
// free range to ask for a new block.
// Keyboard: Up/Down, Page Up/Down (an hour), Home/End move through the cells (landing on a
// block selects it); Shift extends the cell range; Ctrl+Up/Down moves the selected block,
// Ctrl+Shift+Up/Down moves its end; Insert or Enter asks for a new block over the range;
// Delete asks to remove the selected block.
class DayPlanner : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int CellCount = 96;
    static constexpr int CellMinutes = 15;

    struct Item {
        int Start = 0;
        int End = 0; // exclusive
        QString Text;
    };

    explicit DayPlanner(QWidget* parent = nullptr);

    // --- blocks --------------------------------------------------------------------------
    // Adds a block (range clamped to the day, at least one cell); its index.
    int AddItem(int start, int end, const QString& text);
    void RemoveItem(int index);
    void Clear();
    int ItemCount() const { return int(m_items.size()); }
    const Item& ItemAt(int index) const { return m_items.at(size_t(index)); }
    void SetItemText(int index, const QString& text);
    // The block covering a cell (-1: none); the first one when blocks overlap.
    int ItemAtCell(int cell) const;
    // Whether [start, end) meets a block other than `ignore`.
    bool Overlaps(int start, int end, int ignore = -1) const;
    // Moves / resizes a block; false (and nothing changes) when the place is taken or
    // outside the day.
    bool MoveItem(int index, int start);
    bool ResizeItem(int index, int start, int end);

    // --- selection -----------------------------------------------------------------------
    int SelectedItem() const { return m_selected; }
    // Selects a block (-1: none) and its cells; tells ItemSelect when it changed.
    void SelectItem(int index);
    int SelStart() const { return m_selStart; }
    int SelEnd() const { return m_selEnd; }
    // Selects free cells [start, end); a selected block is let go.
    void SetSelection(int start, int end);

    // "hh:mm" of a cell boundary, 96 being "24:00".
    static QString CellText(int cell);

    // --- geometry (viewport coordinates) ------------------------------------------------
    int CellHeight() const;
    QRect CellRect(int cell) const;
    int CellAtY(int y) const;
    void EnsureCellVisible(int cell);
    // Shows `cell` at the top of the grid (as far as the grid scrolls), also once the grid
    // gets its size; a scroll by the person takes over.
    void ScrollToCell(int cell);
    // The cell at the top of the grid now.
    int TopCell() const;

    QColor TrackColor{0, 0, 255};       // left edge of a block
    QColor SelectionColor{0, 255, 255}; // a selected block

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void ItemInsert(int start, int end); // the insert gesture over the selected free cells
    void ItemDelete(int index);          // the delete gesture on the selected block
    void ItemMove(int index);            // a drag or key moved the block to another place
    void ItemSize(int index);            // a drag or key changed the block's length
    void ItemSelect(int index);          // the selected block changed (-1: none)
    void selectionChanged(int start, int end);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    enum class Drag { None, Select, Move, SizeTop, SizeBottom };
    void updateScrollBar();
    void setSel(int start, int end);
    void moveCursorTo(int cell, bool extend);
    // Steps a block one cell at a time toward `start` until it would meet another block.
    bool slideTo(int index, int start);
    bool stretchTo(int index, int start, int end);
    Drag dragAt(const QPoint& pos, int* item) const;
    std::vector<int> lanes(int* laneCount) const;
    int gutterWidth() const;

    std::vector<Item> m_items;
    int m_selected = -1;
    int m_selStart = 0;
    int m_selEnd = 1;
    int m_anchor = 0;
    int m_cursor = 0;

    Drag m_drag = Drag::None;
    int m_dragItem = -1;
    int m_grab = 0; // cell of the block under the mouse when a move started
    Item m_before;  // the block as it was when the drag started
    int m_topCell = -1; // the cell ScrollToCell asked for (-1: none)
    bool m_resizing = false; // the grid scrolls itself (resize, ScrollToCell)
};

} // namespace orbalin
