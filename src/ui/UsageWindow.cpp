#include "UsageWindow.h"

#include "ClientRoster.h"
#include "Clock.h"
#include "OrbalinErrors.h"
#include "Prompter.h"
#include "DataStore.h"
#include "UsageChartView.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orbalin {

namespace {
const QString kShortDateFormat = QStringLiteral("dd/MM/yyyy");
// Columns 0 to 5 as created, plus the grid's lines: what column 6 leaves to the others.
constexpr int kOtherColumnsWidth = 394;
constexpr int kDataRole = Qt::UserRole;

// A row of the report. Sorting keeps each PC's total as its last row, and sorts "Used" and
// "Cost" by their amounts rather than their texts.
class UsageItem : public QTreeWidgetItem {
public:
    UsageItem(const UsageNode& node) : QTreeWidgetItem(int(node.Kind)), m_kind(node.Kind) {
        for (int c = 0; c < UsageColumnCount; ++c)
            setText(c, node.Text[size_t(c)]);
        setData(ucUsed, kDataRole, node.Used);
        setData(ucCost, kDataRole, node.Cost);
        if (ColourOf(m_kind) != UsageColour::Default)
            for (int c = 0; c < UsageColumnCount; ++c)
                setForeground(c, UsageWindow::RowColour(m_kind));
    }

    bool operator<(const QTreeWidgetItem& o) const override {
        const auto& other = static_cast<const UsageItem&>(o);
        QTreeWidget* view = treeWidget();
        const int column = view ? view->sortColumn() : 0;
        const Qt::SortOrder order =
            view ? view->header()->sortIndicatorOrder() : Qt::AscendingOrder;
        if (m_kind == UsageRowKind::Total || other.m_kind == UsageRowKind::Total) {
            if (m_kind == other.m_kind)
                return false;
            return order == Qt::AscendingOrder ? other.m_kind == UsageRowKind::Total
                                               : m_kind == UsageRowKind::Total;
        }
        if (column == ucUsed || column == ucCost)
            return data(column, kDataRole).toLongLong() < other.data(column, kDataRole).toLongLong();
        return text(column) < other.text(column);
    }

private:
    UsageRowKind m_kind;
};

// Adds the rows of `nodes` under `parent`; returns how many rows that was.
int addChildren(QTreeWidgetItem* parent, const std::vector<UsageNode>& nodes) {
    int rows = 0;
    for (const UsageNode& n : nodes) {
        auto* item = new UsageItem(n);
        parent->addChild(item);
        rows += 1 + addChildren(item, n.Children);
    }
    return rows;
}
} // namespace

QColor UsageWindow::RowColour(UsageRowKind kind) {
    switch (ColourOf(kind)) {
    case UsageColour::Blue:
        return QColor(0, 0, 255);
    case UsageColour::Navy:
        return QColor(0, 0, 128);
    case UsageColour::Red:
        return QColor(255, 0, 0);
    case UsageColour::Default:
        break;
    }
    return {};
}

UsageWindow::UsageWindow(UsageTree tree, const QString& date, QWidget* console,
                     const UsageDay* day)
    : QWidget(console, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                           Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmUsage"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(kCaption + QLatin1Char(' ') + date);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(4);

    tvUsage = new QTreeWidget(this);
    tvUsage->setObjectName(QStringLiteral("tvUsage"));
    tvUsage->setColumnCount(UsageColumnCount);
    // The columns have fixed pixel widths, so the grid's text has a fixed pixel size too.
    QFont gf = tvUsage->font();
    gf.setPixelSize(11);
    tvUsage->setFont(gf);
    tvUsage->header()->setFont(gf);
    // A text wider than its column is cut at the edge, so numbers keep their digits.
    tvUsage->setTextElideMode(Qt::ElideNone);
    QStringList headers;
    for (int c = 0; c < UsageColumnCount; ++c)
        headers << UsageColumnTitle(c);
    tvUsage->setHeaderLabels(headers);
    QFont hf = tvUsage->header()->font();
    hf.setBold(true);
    tvUsage->header()->setFont(hf);
    tvUsage->header()->setStretchLastSection(false);
    tvUsage->header()->setSectionsClickable(true);
    tvUsage->header()->setSortIndicatorShown(true);
    tvUsage->header()->setSortIndicator(ucSequence, Qt::AscendingOrder);
    for (int c = 0; c < UsageColumnCount; ++c)
        tvUsage->setColumnWidth(c, UsageColumnWidth(c));
    tvUsage->setColumnHidden(ucSequence, true);
    tvUsage->setSortingEnabled(false);
    tvUsage->setUniformRowHeights(true);
    tvUsage->setAlternatingRowColors(false);
    tvUsage->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvUsage->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvUsage->installEventFilter(this);
    connect(tvUsage->header(), &QHeaderView::sortIndicatorChanged, this,
            &UsageWindow::headerClicked);
    QSplitter* split = nullptr;
    if (day) {
        // The charts beside the tree; the description column then fits the tree's own width.
        split = new QSplitter(Qt::Horizontal, this);
        split->setObjectName(QStringLiteral("splUsage"));
        split->setChildrenCollapsible(false);
        split->addWidget(tvUsage);
        m_charts = new UsageChartView(*day, CurrencyFormat::fromLocale(), split);
        split->addWidget(m_charts);
        split->setStretchFactor(0, 3);
        split->setStretchFactor(1, 2);
        layout->addWidget(split, 1);
    } else {
        layout->addWidget(tvUsage, 1);
    }

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 0, 6, 0);
    auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnOK = button(QStringLiteral("OK"), "btnOK");
    buttons->addStretch(1);
    btnOpenAll = button(QStringLiteral("Open All"), "btnOpenAll");
    btnCloseAll = button(QStringLiteral("Close All"), "btnCloseAll");
    btnDefaultOrder = button(QStringLiteral("Default Order"), "btnDefaultOrder");
    connect(btnOK, &QPushButton::clicked, this, &UsageWindow::closeWindow);
    connect(btnOpenAll, &QPushButton::clicked, this, &UsageWindow::expandAllDays);
    connect(btnCloseAll, &QPushButton::clicked, this, &UsageWindow::collapseAllDays);
    connect(btnDefaultOrder, &QPushButton::clicked, this, &UsageWindow::restoreDefaultOrder);
    layout->addLayout(buttons);

    m_tree = std::move(tree);
    fillSlice(m_tree.RowCount <= kRowsAtOnce);

    resize(day ? 1120 : 660, day ? 520 : 440);
    if (split)
        split->setSizes({660, 460});
    QScreen* screen = console ? console->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect r(QPoint(), size());
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    fitDescriptionColumn();
}

UsageWindow::~UsageWindow() = default;

void UsageWindow::fillSlice(bool all) {
    if (m_emptying)
        return; // closed while its rows still came
    QElapsedTimer spent;
    spent.start();
    const bool first = m_rowsShown == 0;
    // Each branch is built apart from the tree and the slice goes in at once: one insertion
    // for the view instead of one per row.
    QList<QTreeWidgetItem*> items;
    std::vector<bool> expanded;
    while (m_next < m_tree.Clients.size() && (all || spent.elapsed() < kSliceMs)) {
        UsageNode& pc = m_tree.Clients[m_next++];
        auto* item = new UsageItem(pc);
        m_rowsShown += 1 + addChildren(item, pc.Children);
        items << item;
        expanded.push_back(m_expandAll.value_or(pc.Expanded));
        pc = UsageNode(); // its texts now live in the items
    }
    tvUsage->setUpdatesEnabled(false);
    tvUsage->addTopLevelItems(items);
    for (qsizetype k = 0; k < items.size(); ++k) {
        items[k]->setExpanded(expanded[size_t(k)]);
        // Open All was clicked before this branch came: all of it opens.
        if (m_expandAll == true)
            for (int c = 0; c < items[k]->childCount(); ++c)
                if (items[k]->child(c)->childCount() > 0)
                    items[k]->child(c)->setExpanded(true);
    }
    if (first && tvUsage->topLevelItemCount() > 0)
        tvUsage->setCurrentItem(tvUsage->topLevelItem(0));
    if (!Filling()) {
        m_tree = UsageTree();
        m_next = 0;
        // A sort chosen while the branches came in takes in the last ones too.
        if (m_sortColumn != ucSequence) {
            const QSignalBlocker block(tvUsage->header());
            tvUsage->sortItems(m_sortColumn, m_sortOrder);
        }
    }
    tvUsage->setUpdatesEnabled(true);
    if (Filling())
        QTimer::singleShot(0, this, [this] { fillSlice(false); });
}

void UsageWindow::closeEvent(QCloseEvent* event) {
    // Rows still to come are not added any more.
    m_tree = UsageTree();
    m_next = 0;
    if (m_emptying || m_rowsShown <= kRowsAtOnce || !testAttribute(Qt::WA_DeleteOnClose)) {
        QWidget::closeEvent(event);
        return;
    }
    // Deleting tens of thousands of rows at once would hold up the console: the window goes
    // out of sight now and its rows go a slice at a time.
    event->ignore();
    hide();
    m_emptying = true;
    emptySlice();
}

void UsageWindow::emptySlice() {
    QElapsedTimer spent;
    spent.start();
    // The last branch first: the view then has no rows to move up.
    while (tvUsage->topLevelItemCount() > 0 && spent.elapsed() < kSliceMs)
        delete tvUsage->takeTopLevelItem(tvUsage->topLevelItemCount() - 1);
    if (tvUsage->topLevelItemCount() > 0)
        QTimer::singleShot(0, this, &UsageWindow::emptySlice);
    else
        deleteLater();
}

void UsageWindow::closeWindow() { close(); }

void UsageWindow::expandAllDays() {
    if (Filling())
        m_expandAll = true;
    tvUsage->expandAll();
}

void UsageWindow::collapseAllDays() {
    if (Filling())
        m_expandAll = false;
    tvUsage->collapseAll();
}

void UsageWindow::restoreDefaultOrder() {
    m_sortColumn = ucSequence;
    m_sortOrder = Qt::AscendingOrder;
    const QSignalBlocker block(tvUsage->header());
    tvUsage->sortItems(ucSequence, Qt::AscendingOrder);
}

void UsageWindow::SortBy(int column, Qt::SortOrder order) {
    if (!UsageColumnSortable(column))
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    const QSignalBlocker block(tvUsage->header());
    tvUsage->sortItems(column, order);
}

void UsageWindow::headerClicked(int column, Qt::SortOrder order) {
    if (!UsageColumnSortable(column)) {
        // Not a sorting column: the indicator goes back to the order in force.
        const QSignalBlocker block(tvUsage->header());
        tvUsage->header()->setSortIndicator(m_sortColumn, m_sortOrder);
        return;
    }
    SortBy(column, order);
}

void UsageWindow::fitDescriptionColumn() {
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    const int client = m_charts ? tvUsage->width() : this->width();
    const int width = client - scrollBar - kOtherColumnsWidth;
    tvUsage->setColumnWidth(ucDescription, qMax(width, tvUsage->header()->minimumSectionSize()));
}

void UsageWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitDescriptionColumn();
}

bool UsageWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tvUsage && event->type() == QEvent::Resize && m_charts)
        fitDescriptionColumn();
    if (watched == tvUsage && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Right || key == Qt::Key_Left) {
            if (QTreeWidgetItem* item = tvUsage->currentItem())
                item->setExpanded(key == Qt::Key_Right);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ShowUsageReport(const UsageReportEnv& env, const std::optional<QString>& clientIP,
                     UsageReportOpened opened) {
    // The staff idle timer waits, and the staff see a wait cursor, until the rows are in and
    // the report is built, whatever happens then.
    if (env.idle)
        env.idle(false);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    struct Resume {
        const std::function<void(bool)>& idle;
        ~Resume() {
            QGuiApplication::restoreOverrideCursor();
            if (idle)
                idle(true);
        }
    };
    env.reader.Read(
        env.db.DatabaseFile(), env.logName, clientIP,
        [env, console = QPointer<QWidget>(env.console),
         opened = std::move(opened)](UsageReadOutcome outcome) {
            const Resume resume{env.idle};
            if (outcome.error)
                throw EDatabaseError(*outcome.error);
            const std::vector<UsageLogRow>& rows = outcome.rows;
            if (rows.empty()) {
                env.prompter.message(QStringLiteral("Sorry"), QStringLiteral("Nothing to report."),
                                     MsgIcon::Information, MsgButtons::Ok);
                if (opened)
                    opened(nullptr);
                return;
            }
            // The tree and the day's numbers were built with the rows, off this thread.
            auto* window =
                new UsageWindow(std::move(outcome.tree),
                              DateOf(env.clock.now()).toString(kShortDateFormat), console,
                              &outcome.day);
            window->show();
            if (opened)
                opened(window);
        });
}

void UsageReport(const UsageReportEnv& env, const ClientRoster& roster, int index,
                 UsageReportOpened opened) {
    if (index < 0)
        return ShowUsageReport(env, std::nullopt, std::move(opened));
    if (index >= roster.count())
        return;
    ShowUsageReport(env, roster.client(index).IPAddress.str(), std::move(opened));
}

} // namespace orbalin
