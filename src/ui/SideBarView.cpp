/*
 * Builds the side bar from its SideBar model. Each group gets a header button. Headers up to the
 * open one sit above a scroll area, and the rest sit below it. The scroll area holds only the open
 * group's item buttons. The model's groupsChanged signal rebuilds everything, and enabledChanged
 * only restyles the items. Clicking a header opens that group through the model and rebuilds.
 * Resizes of the scroll area reach fitItems through the event filter, which shrinks the pictures
 * when the items would not fit. An item click is re-emitted as itemClicked whether or not the item
 * is enabled.
 */
#include "SideBarView.h"

#include "SideBarIcons.h"
#include "SideBar.h"

#include <QEvent>
#include <QFontMetrics>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orbalin {

namespace {
constexpr int kTitlePixelSize = 10;

// The font size comes from kTitlePixelSize, the same value TitleWidth measures with, so the
// measured width matches what is drawn.
QString headerStyle() {
    return QStringLiteral(
        "QToolButton { border: 1px solid #7a8ca3; border-radius: 0; padding: 3px 0px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f6f9, stop:1 #c9d3df);"
        " font-weight: bold; font-size: %1px; color: #1d3557; }"
        "QToolButton:hover { background: #dde6f0; }").arg(kTitlePixelSize);
}
} // namespace

SideBarView::SideBarView(SideBar& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("MenuBar"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("MenuBarItems"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A scroll bar wide enough to grab, drawn in the bar's own colours.
    m_scroll->setStyleSheet(QStringLiteral(
        "#MenuBarItems, #MenuBarItems > QWidget > QWidget { background: #5b7393; }"
        "#MenuBarItems QScrollBar:vertical { width: 14px; background: #4a5f7a; margin: 0; }"
        "#MenuBarItems QScrollBar::handle:vertical { background: #c9d3df; min-height: 28px;"
        " border-radius: 4px; margin: 2px; }"
        "#MenuBarItems QScrollBar::add-line:vertical, #MenuBarItems QScrollBar::sub-line:vertical"
        " { height: 0; }"
        "#MenuBarItems QScrollBar::add-page:vertical, #MenuBarItems QScrollBar::sub-page:vertical"
        " { background: none; }"));
    m_scroll->installEventFilter(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(&m_model, &SideBar::groupsChanged, this, &SideBarView::rebuild);
    connect(&m_model, &SideBar::enabledChanged, this, &SideBarView::refreshItems);
    rebuild();
}

QToolButton* SideBarView::itemButton(int group, int item) const {
    // Only the open group has item buttons, so any other group, or an index out of range, gives
    // null.
    if (group != m_model.current() || item < 0 || item >= int(m_buttons.size()))
        return nullptr;
    return m_buttons[size_t(item)];
}

QToolButton* SideBarView::groupButton(int group) const {
    return group >= 0 && group < int(m_headers.size()) ? m_headers[size_t(group)] : nullptr;
}

int SideBarView::TitleWidth() const {
    // The titles' font as the header style sets it, their border and a little air.
    QFont f = font();
    f.setBold(true);
    f.setPixelSize(kTitlePixelSize);
    const QFontMetrics fm(f);
    int widest = 0;
    for (int g = 0; g < m_model.count(); ++g)
        widest = std::max(widest, fm.horizontalAdvance(m_model.group(g).Caption));
    // Adds 2 for the header's 1-pixel border on each side and 10 for air. A caption 80 pixels wide
    // gives 92.
    return widest + 2 + 10;
}

void SideBarView::rebuild() {
    // takeAt only detaches layout items; the headers and the scroll area survive and are added
    // again below.
    while (m_layout->count() > 0)
        delete m_layout->takeAt(0); // the layout item only; its widget goes below
    for (QToolButton* h : m_headers) {
        // A header may be the sender of the click that rebuilds the bar.
        h->hide();
        h->deleteLater();
    }
    m_headers.clear();
    for (int g = 0; g < m_model.count(); ++g) {
        auto* h = new QToolButton(this);
        h->setObjectName(QStringLiteral("MenuBarGroup%1").arg(g));
        h->setText(m_model.group(g).Caption);
        h->setToolTip(m_model.group(g).hint());
        h->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        h->setStyleSheet(headerStyle());
        // `g` is captured by value, so each header opens its own group. A rebuild gives the new
        // headers fresh indexes.
        connect(h, &QToolButton::clicked, this, [this, g] { open(g); });
        m_headers.push_back(h);
    }
    const int cur = m_model.current();
    // With four groups and group 1 open, the order is: headers 0 and 1, the scroll area with
    // stretch 1 taking the spare height, then headers 2 and 3.
    for (int g = 0; g <= cur && g < int(m_headers.size()); ++g)
        m_layout->addWidget(m_headers[size_t(g)]);
    m_layout->addWidget(m_scroll, 1);
    for (int g = cur + 1; g < int(m_headers.size()); ++g)
        m_layout->addWidget(m_headers[size_t(g)]);

    // The open group's items.
    m_buttons.clear();
    m_items = new QWidget;
    auto* column = new QVBoxLayout(m_items);
    column->setContentsMargins(2, 6, 2, 6);
    column->setSpacing(4);
    // When the open index is not below the group count, for example with no groups at all, the
    // column gets no buttons.
    if (cur < m_model.count()) {
        const SideBarGroup& group = m_model.group(cur);
        for (int i = 0; i < int(group.Items.size()); ++i) {
            auto* b = new QToolButton(m_items);
            b->setObjectName(QStringLiteral("MenuBarItem%1").arg(i));
            b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            b->setIconSize(QSize(32, 32));
            b->setAutoRaise(true);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            b->setText(group.Items[size_t(i)].Caption);
            // The group index is fixed when the button is built. The click is emitted even for a
            // disabled item, because refreshItems only greys it.
            connect(b, &QToolButton::clicked, this, [this, cur, i] { Q_EMIT itemClicked(cur, i); });
            column->addWidget(b);
            m_buttons.push_back(b);
        }
    }
    // The stretch keeps the buttons packed at the top of the scroll area.
    column->addStretch(1);
    // The previous items may hold the button whose click rebuilt the bar (the staff editor
    // closing renews the staff buttons): they go once that click has returned.
    if (QWidget* previous = m_scroll->takeWidget()) {
        previous->hide();
        previous->deleteLater();
    }
    // The scroll area takes ownership of the new item widget and parents it.
    m_scroll->setWidget(m_items);
    // Icons are set before fitItems measures, so the size hints include them.
    refreshItems();
    fitItems();
}

bool SideBarView::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the scroll area matter; the event still goes on to the base class.
    if (watched == m_scroll && event->type() == QEvent::Resize)
        fitItems();
    return QWidget::eventFilter(watched, event);
}

int SideBarView::ItemIconSize() const {
    // All buttons share one picture size, so the first button speaks for all of them. With no
    // buttons, the full size is reported.
    return m_buttons.empty() ? LargeIcon : m_buttons.front()->iconSize().width();
}

void SideBarView::fitItems() {
    if (m_buttons.empty() || !m_items)
        return;
    auto* column = static_cast<QVBoxLayout*>(m_items->layout());
    // The items' height with pictures of `icon` pixels and `spacing` between them.
    auto needed = [this, column](int icon, int spacing) {
        const QMargins m = column->contentsMargins();
        int h = m.top() + m.bottom() + spacing * (int(m_buttons.size()) - 1);
        for (QToolButton* b : m_buttons) {
            b->setIconSize(QSize(icon, icon));
            h += b->sizeHint().height();
        }
        return h;
    };
    // Full-size pictures when they fit, smaller ones when space is short; when even those do
    // not fit, the scroll bar reaches the rest.
    const int available = m_scroll->height();
    if (needed(LargeIcon, 4) <= available) {
        column->setSpacing(4);
        return;
    }
    // The height is not checked here; the call sets the small picture size. If it still overflows,
    // the scroll bar covers the rest.
    needed(SmallIcon, 1);
    column->setSpacing(1);
}

void SideBarView::refreshItems() {
    const int cur = m_model.current();
    // Does nothing while no group is open.
    if (cur >= m_model.count())
        return;
    const SideBarGroup& group = m_model.group(cur);
    // Stops at the shorter of the two lists, in case the model's items changed without a rebuild.
    for (size_t i = 0; i < m_buttons.size() && i < group.Items.size(); ++i) {
        const SideBarItem& it = group.Items[i];
        QToolButton* b = m_buttons[i];
        const QIcon icon = SideBarIcon(it.Image);
        // A disabled item gets a new icon built from the Disabled-mode pixmap, so it looks grey
        // while the button itself stays enabled and clickable.
        b->setIcon(it.Enabled ? icon : QIcon(icon.pixmap(32, 32, QIcon::Disabled)));
        b->setProperty("itemEnabled", it.Enabled);
        // Hovered and pressed items get a darker panel, so the white caption stays readable.
        b->setStyleSheet(
            (it.Enabled ? QStringLiteral("QToolButton { color: white; font-size: 10px; }")
                        : QStringLiteral("QToolButton { color: #aab6c6; font-size: 10px; }")) +
            QStringLiteral("QToolButton:hover { background: #47607f; border: 1px solid #93a7c0;"
                           " border-radius: 3px; }"
                           "QToolButton:pressed { background: #3a4f6a; }"));
    }
}

void SideBarView::open(int group) {
    // Clicking the open group's header does nothing.
    if (group == m_model.current())
        return;
    m_model.SetCurrent(group);
    rebuild();
}

} // namespace orbalin
