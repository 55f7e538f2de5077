/*
 * Paints the roster's PCs as icons at the positions ClientRoster holds, each with its name and an
 * optional second line of text, and turns mouse and keyboard input into selection changes and
 * requests. Clicks, Ctrl-clicks and a rubber band change the roster's selection. In edit mode, a
 * context menu, Insert, Delete and double-click emit the add, delete and edit signals, and
 * dragging the one selected icon moves it and saves its position. Roster signals trigger repaints:
 * itemChanged repaints one widened item area, and itemsChanged first places unplaced items, but
 * only once the widget is visible and at least one cell wide.
 */
#include "ClientListView.h"

#include "ClientIcons.h"
#include "ClientRoster.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QRubberBand>
#include <QToolTip>

namespace orbalin {

// How far a centred text under an icon may reach beyond the icon's own area.
constexpr int kTextOverhang = 60;


namespace {
const QColor kSelected(255, 0, 0);     // pure red under a selected icon
const QColor kHatch(0xC0, 0xC0, 0xC0); // silver cross-hatch in edit mode
} // namespace

// The paint event fills the whole widget itself, so Qt is told not to erase the background first.
ClientListView::ClientListView(ClientRoster& roster, QWidget* parent)
    : QWidget(parent), m_roster(roster) {
    setObjectName(QStringLiteral("lstvDisplay"));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContextMenuPolicy(Qt::DefaultContextMenu);

    m_mnuEditMode = new QMenu(this);
    m_mnuEditMode->setObjectName(QStringLiteral("mnuEditMode"));
    // Each action gets an object name so it can be looked up by name.
    auto add = [&](const char* name, const QString& text) {
        QAction* a = m_mnuEditMode->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    m_mnuEditClient = add("mnuEditClient", QStringLiteral("Edit Client"));
    m_mnuDeleteClient = add("mnuDeleteClient", QStringLiteral("Delete Client"));
    m_mnuAddClient = add("mnuAddClient", QStringLiteral("Add Client"));
    m_mnuEditMode->addSeparator();
    m_mnuAutoArrangeClients = add("mnuAutoArrangeClients", QStringLiteral("Auto Arrange"));
    // The menu actions only forward to signals; the view itself does nothing with them.
    connect(m_mnuEditClient, &QAction::triggered, this, &ClientListView::editClientRequested);
    connect(m_mnuDeleteClient, &QAction::triggered, this, &ClientListView::deleteClientRequested);
    connect(m_mnuAddClient, &QAction::triggered, this, &ClientListView::addClientRequested);
    connect(m_mnuAutoArrangeClients, &QAction::triggered, this,
            &ClientListView::autoArrangeRequested);

    // The index is checked against count before the roster is asked for its position, and the area
    // is widened by kTextOverhang pixels on both sides.
    connect(&m_roster, &ClientRoster::itemChanged, this, [this](int i) {
        // The texts under an icon may be wider than its own area; repaint them whole.
        if (i >= 0 && i < m_roster.count())
            update(itemArea(m_roster.position(i)).adjusted(-kTextOverhang, 0, kTextOverhang, 0));
    });
    // A whole new set of items may lack positions, so they are placed first, then everything is
    // repainted.
    connect(&m_roster, &ClientRoster::itemsChanged, this, [this] {
        layoutUnplaced();
        update();
    });
}

void ClientListView::setEditMode(bool on) {
    m_editMode = on;
    update();
}

void ClientListView::setCentralServerMode(bool on) {
    m_centralServerMode = on;
    update();
}

// Checked in this order: no session outside central-server mode gives nothing; central-server mode
// always gives UnlockedBy, even without a session; then time used if ShowTimeUsed is set; then
// kiosk PCs show "Prepaid" only while RefreshCountdown is non-zero; otherwise the current charge
// as currency text.
std::optional<QString> ClientListView::secondLine(const ClientEntry& r, bool centralServerMode) {
    if (r.SessionStart == 0 && !centralServerMode)
        return std::nullopt;
    if (centralServerMode)
        return r.UnlockedBy.str();
    if (r.ShowTimeUsed)
        return r.TimeUsedText.str();
    if (r.KioskMode) {
        if (r.RefreshCountdown != 0)
            return QStringLiteral("Prepaid");
        return std::nullopt;
    }
    return CurrencyText(r.CurrentCharge);
}

QRect ClientListView::itemArea(QPoint p) {
    // QRect with two corners includes both, hence the −1s: the area is 68×82, from 10 pixels above
    // and left of the icon's top-left corner.
    return QRect(QPoint(p.x() - 10, p.y() - 10), QPoint(p.x() + 58 - 1, p.y() + 72 - 1));
}

QString ClientListView::ItemToolTip(int index) const {
    // Out-of-range indices give an empty tip, including the −1 that itemAt returns over empty
    // space.
    if (index < 0 || index >= m_roster.count())
        return QString();
    const ClientEntry& r = m_roster.client(index);
    return QStringLiteral("%1\nIP address: %2").arg(r.Name.str(), r.IPAddress.str());
}

bool ClientListView::event(QEvent* e) {
    // Hovering a PC shows which address it is known by.
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = ItemToolTip(itemAt(help->pos()));
        // An empty tip hides any tip already shown. The event is returned as handled either way,
        // so QWidget does not process it again.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            e->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(e);
}

int ClientListView::itemAt(QPoint pos) const {
    const int lineHeight = fontMetrics().height();
    // Topmost first: later items are drawn over earlier ones.
    for (int i = m_roster.count() - 1; i >= 0; --i) {
        const QPoint p = m_roster.position(i);
        // The hit box is 8 pixels wider than the icon on each side and covers 47 pixels plus two
        // text lines; with 16-pixel lines it is 79 pixels tall.
        const QRect hit(p.x() - 8, p.y(), ClientRoster::IconSize + 16, 47 + 2 * lineHeight);
        if (hit.contains(pos))
            return i;
    }
    return -1;
}

void ClientListView::layoutUnplaced() {
    // Before the list has its real size the grid would be one column wide.
    if (!isVisible() || width() < ClientRoster::CellWidth)
        return;
    // LayoutUnplaced is called at most once, and only if at least one item has no position; it is
    // given the widget's width.
    for (int i = 0; i < m_roster.count(); ++i) {
        if (!m_roster.hasPosition(i)) {
            m_roster.LayoutUnplaced(width());
            return;
        }
    }
}

int ClientListView::singleSelected() const {
    const QList<int> sel = m_roster.selectedIndexes();
    // −1 when nothing or more than one item is selected.
    return sel.size() == 1 ? sel.first() : -1;
}

// --- drawing ----------------------------------------------------------------------------

void ClientListView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Items are erased with the Base colour in both modes, so in edit mode each item sits in a
    // plain box over the hatch.
    const QColor background = palette().color(QPalette::Base);
    if (m_editMode) {
        p.fillRect(rect(), palette().color(QPalette::Window));
        // The hatch is drawn over the window colour, so the pattern's gaps show that colour.
        p.fillRect(rect(), QBrush(kHatch, Qt::CrossPattern));
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QPoint(1, 1 + fontMetrics().ascent()), QStringLiteral("Edit Mode Enabled."));
    } else {
        p.fillRect(rect(), background);
    }
    for (int i = 0; i < m_roster.count(); ++i)
        drawItem(p, i, background);
    if (m_roster.count() == 0) {
        // A new installation: say what to do instead of showing an empty white area.
        QFont f = font();
        f.setPointSizeF(f.pointSizeF() * 1.15);
        p.setFont(f);
        p.setPen(palette().color(QPalette::Active, QPalette::WindowText));
        const QRect box = rect().adjusted(40, 40, -40, -40);
        p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, EmptyRosterHint(m_editMode, m_port));
    }
}

// Edit mode gets the steps for adding clients; otherwise the hint for an empty roster with the
// port substituted.
QString ClientListView::EmptyRosterHint(bool editMode, int port) {
    if (editMode)
        return QStringLiteral("Right-click here and choose \"Add Client\" (or press Insert) for each "
                              "PC, double-click it to enter its name and IP address, then click "
                              "\"Exit Edit Mode\".");
    return QStringLiteral("There are no PCs in the roster yet.\n\n"
                          "Log in as Administrator under \"==\u00a0Staff\u00a0==\" on the left, "
                          "then click \"Client\u00a0Connections\" under "
                          "\"==\u00a0Administration\u00a0==\" to add the "
                          "café's PCs.\n\n"
                          "The PCs connect to TCP/IP port %1. To use another port, change "
                          "\"TCP/IP\u00a0Port\" in \"Server\u00a0Settings\" (it takes effect "
                          "at the next start).\n\n"
                          "Help \u2192 \"Orbalin Help\" explains every step, and how to seed the "
                          "roster of many PCs at once.")
        .arg(port);
}

void ClientListView::setPortHint(int port) {
    // Skips the repaint when the port is unchanged.
    if (port == m_port)
        return;
    m_port = port;
    update();
}

void ClientListView::drawItem(QPainter& p, int i, const QColor& background) {
    const QPoint P = m_roster.position(i);
    const ClientEntry& r = m_roster.client(i);
    const QFontMetrics fm = fontMetrics();
    // Erase what an earlier drawing of the item left, then the selection under the icon.
    p.fillRect(itemArea(P), background);
    // The 48×47 box under the icon is red when the item is selected, otherwise the background
    // colour.
    p.fillRect(QRect(QPoint(P.x(), P.y()), QPoint(P.x() + 48 - 1, P.y() + 47 - 1)),
               m_roster.isSelected(i) ? kSelected : background);
    p.drawPixmap(P, ClientIcons::icon(m_roster.image(i)));

    p.setPen(palette().color(QPalette::Text));
    // Centres the text on the icon's middle, x + 24; the top argument is the text line's top,
    // converted to a baseline with the ascent.
    auto centred = [&](const QString& text, int top) {
        const int w = fm.horizontalAdvance(text);
        p.drawText(QPoint(P.x() + 24 - w / 2, top + fm.ascent()), text);
    };
    centred(r.Name.str(), P.y() + 47);
    if (auto line = secondLine(r, m_centralServerMode))
        centred(*line, P.y() + 46 + fm.height());
}

void ClientListView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // layoutUnplaced gives up while the widget is hidden or too narrow, so it is tried again on
    // every resize and show.
    layoutUnplaced();
}

void ClientListView::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    layoutUnplaced();
}

// --- mouse and keys ---------------------------------------------------------------------

void ClientListView::mousePressEvent(QMouseEvent* e) {
    // Taking focus lets the Shift+arrow, Insert and Delete keys reach this widget after a click.
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = e->position().toPoint();
    const int i = itemAt(pos);
    if (e->button() == Qt::RightButton) {
        // Right-clicking an icon that is not selected makes it the selection.
        if (i >= 0 && !m_roster.isSelected(i)) {
            m_roster.clearSelection();
            m_roster.setSelected(i, true);
        }
        return;
    }
    // The global press point is what the drag distance and the drag offset are measured from.
    m_pressPoint = e->globalPosition().toPoint();
    m_pressItem = i;
    if (e->button() != Qt::LeftButton)
        return;
    if (e->modifiers() & Qt::ControlModifier) {
        if (i >= 0)
            m_roster.setSelected(i, !m_roster.isSelected(i));
        return;
    }
    if (i >= 0) {
        // Pressing an item that is already selected leaves the selection as it is, so a drag can
        // begin from it.
        if (!m_roster.isSelected(i)) {
            m_roster.clearSelection();
            m_roster.setSelected(i, true);
        }
        return;
    }
    // A press on empty space clears the selection and starts a zero-sized rubber band at the press
    // point.
    m_roster.clearSelection();
    m_rubberOrigin = pos;
    if (!m_rubberBand)
        m_rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    m_rubberBand->setGeometry(QRect(pos, QSize()));
    m_rubberBand->show();
}

void ClientListView::mouseMoveEvent(QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton))
        return;
    if (m_rubberBand && m_rubberBand->isVisible()) {
        const QRect band = QRect(m_rubberOrigin, e->position().toPoint()).normalized();
        m_rubberBand->setGeometry(band);
        // Every item is set to selected or not from whether its 48-pixel icon square meets the
        // band, so the band replaces the selection rather than adding to it.
        for (int i = 0; i < m_roster.count(); ++i) {
            const QRect icon(m_roster.position(i),
                             QSize(ClientRoster::IconSize, ClientRoster::IconSize));
            m_roster.setSelected(i, band.intersects(icon));
        }
        return;
    }
    // Dragging moves one icon, in edit mode only.
    const int one = singleSelected();
    // A drag starts only in edit mode, with exactly one item selected, when the press was on that
    // item and the mouse has moved at least the platform's drag distance (Manhattan length).
    if (!m_editMode || one < 0 || m_pressItem != one)
        return;
    if ((e->globalPosition().toPoint() - m_pressPoint).manhattanLength() <
        QApplication::startDragDistance())
        return;
    lstvDisplayStartDrag();
    runDrag();
}

void ClientListView::mouseReleaseEvent(QMouseEvent*) {
    if (m_rubberBand)
        m_rubberBand->hide();
    // Clearing the pressed item stops a later move without a new press from starting a drag.
    m_pressItem = -1;
}

void ClientListView::mouseDoubleClickEvent(QMouseEvent* e) {
    // The second press of a double-click selects like any press.
    mousePressEvent(e);
    if (e->button() == Qt::LeftButton && m_editMode)
        Q_EMIT editClientRequested();
}

void ClientListView::contextMenuEvent(QContextMenuEvent* e) {
    if (m_editMode) {
        updateEditMenu();
        m_mnuEditMode->popup(e->globalPos());
        return;
    }
    const QList<int> sel = m_roster.selectedIndexes();
    // Outside edit mode, the status menu needs a selection and is not offered in central-server
    // mode.
    if (sel.isEmpty() || m_centralServerMode)
        return;
    const QString caption = sel.size() == 1 ? m_roster.client(sel.first()).Name.str()
                                            : QStringLiteral("%1 Clients").arg(sel.size());
    Q_EMIT statusMenuRequested(e->globalPos(), caption);
}

void ClientListView::updateEditMenu() {
    const qsizetype n = m_roster.selectedIndexes().size();
    // Edit needs exactly one selected client and Delete needs at least one; Add and Auto Arrange
    // stay as they are.
    m_mnuEditClient->setEnabled(n == 1);
    m_mnuDeleteClient->setEnabled(n >= 1);
}

void ClientListView::keyPressEvent(QKeyEvent* e) {
    if (e->modifiers() & Qt::ShiftModifier) {
        int dx = 0, dy = 0;
        switch (e->key()) {
        case Qt::Key_Left:
            dx = -1;
            break;
        case Qt::Key_Right:
            dx = 1;
            break;
        case Qt::Key_Up:
            dy = -1;
            break;
        case Qt::Key_Down:
            dy = 1;
            break;
        default:
            break;
        }
        // Shift with an arrow key nudges the selection by one step in that direction, within the
        // widget's size. If Nudge returns false, the key falls through to the checks below.
        if ((dx || dy) && m_roster.Nudge(dx, dy, size())) {
            update(); // the old place too
            e->accept();
            return;
        }
    }
    // Insert and Delete count only in edit mode, and only with no modifier held.
    if (m_editMode && e->modifiers() == Qt::NoModifier) {
        if (e->key() == Qt::Key_Insert) {
            Q_EMIT addClientRequested();
            return;
        }
        if (e->key() == Qt::Key_Delete) {
            Q_EMIT deleteClientRequested();
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

// --- drag and drop ----------------------------------------------------------------------

void ClientListView::lstvDisplayStartDrag() {
    const int i = singleSelected();
    if (i < 0)
        return;
    // The cursor is put back at the press point, so the offset is measured from where the icon was
    // grabbed. For example, a press 10 pixels right of and 5 below the icon's top-left corner
    // gives an offset of (−10, −5).
    QCursor::setPos(m_pressPoint);
    m_dragOffset = mapToGlobal(m_roster.position(i)) - m_pressPoint;
}

void ClientListView::runDrag() {
    const int i = singleSelected();
    if (i < 0)
        return;
    auto* mime = new QMimeData;
    // The mime data carries the item's index as decimal text.
    mime->setData(DragMimeType, QByteArray::number(i));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(ClientIcons::icon(m_roster.image(i)));
    // The negated offset makes the hot spot the grabbed point on the pixmap, so the picture stays
    // under the cursor as it was grabbed.
    drag->setHotSpot(-m_dragOffset);
    drag->exec(Qt::MoveAction);
    // exec returns only when the drag ends; clearing the pressed item keeps the next move from
    // starting another drag.
    m_pressItem = -1;
}

bool ClientListView::lstvDisplayDragOver(const QObject* source) const {
    // Only drags started from this widget are accepted, and only while it is in edit mode.
    return source == this && m_editMode;
}

void ClientListView::lstvDisplayDragDrop(QPoint pos) {
    // The item moved is the one selected item; the index in the mime data is not read.
    const int i = singleSelected();
    if (i < 0)
        return;
    // The new top-left corner is the drop point plus the grab offset, 2 pixels higher. A drop at
    // (110, 205) with offset (−10, −5) places the icon at (100, 198).
    const QPoint to(pos.x() + m_dragOffset.x(), pos.y() + m_dragOffset.y() - 2);
    m_roster.setPosition(i, to);
    // The new position is written to the client's saved coordinates and then saved through the
    // roster.
    m_roster.client(i).SavedX = to.x();
    m_roster.client(i).SavedY = to.y();
    m_roster.SavePosition(i);
    update();
}

void ClientListView::dragEnterEvent(QDragEnterEvent* e) {
    // Entering also requires this widget's mime format; move and drop check only the source and
    // the mode.
    if (lstvDisplayDragOver(e->source()) && e->mimeData()->hasFormat(DragMimeType))
        e->acceptProposedAction();
    else
        e->ignore();
}

void ClientListView::dragMoveEvent(QDragMoveEvent* e) {
    if (lstvDisplayDragOver(e->source()))
        e->acceptProposedAction();
    else
        e->ignore();
}

void ClientListView::dropEvent(QDropEvent* e) {
    if (!lstvDisplayDragOver(e->source())) {
        e->ignore();
        return;
    }
    lstvDisplayDragDrop(e->position().toPoint());
    e->acceptProposedAction();
}

} // namespace orbalin
