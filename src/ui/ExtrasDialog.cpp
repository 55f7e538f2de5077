/*
 * Shows the extras catalogue in an editable grid: fixed columns from Description through
 * DefaultPrice, then one price column per profile, with one grid row per catalogue row plus a
 * blank, read-only last row. fill() loads the grid and keeps the row IDs in lstIDS, index for
 * index with the data rows, so dataRows() is lstIDS' size and the blank row sits at index
 * dataRows(). The button handlers change rows and lstIDS together, collect the IDs of deleted
 * stored rows in lstDeletes and set m_changed. catalogue() reads the grid back for Run() to write
 * once the dialog is accepted. m_filling is raised around each write the code makes to the grid,
 * so that itemChanged only reacts to edits by the user.
 */
#include "ExtrasDialog.h"

#include "Prompter.h"
#include "DataStore.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orbalin {

namespace {
using C = ExtrasCatalogue;
constexpr int kColumnWidth = 120;

// Cell editors with the input limit of their column.
class LimitedEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only ShortCode and DefaultPrice editors get the 10-character limit; the profile price
    // columns keep the editor's default length.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            switch (index.column()) {
            case C::colShortCode:
            case C::colDefaultPrice:
                edit->setMaxLength(10);
                break;
            default:
                break;
            }
        }
        return w;
    }
};
} // namespace

ExtrasDialog::ExtrasDialog(const ExtrasCatalogue& catalogue, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter) {
    setObjectName(QStringLiteral("frmExtras"));
    setWindowTitle(QStringLiteral("Extras"));
    resize(860, 420);

    auto* layout = new QVBoxLayout(this);
    grdExtras = new QTableWidget(this);
    grdExtras->setObjectName(QStringLiteral("grdExtras"));
    grdExtras->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing start an edit straight away, but only on cells that setRowCells
    // marked editable.
    grdExtras->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
    grdExtras->setItemDelegate(new LimitedEditDelegate(grdExtras));
    grdExtras->verticalHeader()->hide();
    grdExtras->horizontalHeader()->setDefaultSectionSize(kColumnWidth);
    grdExtras->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grdExtras->horizontalHeader()->setHighlightSections(false);
    layout->addWidget(grdExtras, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [this, buttons](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button(QStringLiteral("&Add"), "btnAdd");
    btnDelete = button(QStringLiteral("&Delete"), "btnDelete");
    btnEdit = button(QStringLiteral("&Edit"), "btnEdit");
    btnMoveUp = button(QStringLiteral("&Up"), "btnMoveUp");
    btnMoveDown = button(QStringLiteral("D&own"), "btnMoveDown");
    buttons->addStretch(1);
    btnSave = button(QStringLiteral("Save"), "btnSave");
    btnCancel = button(QStringLiteral("Cancel"), "btnCancel");
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, &ExtrasDialog::addExtra);
    connect(btnDelete, &QPushButton::clicked, this, &ExtrasDialog::deleteSelected);
    connect(btnEdit, &QPushButton::clicked, this, &ExtrasDialog::editSelected);
    connect(btnMoveUp, &QPushButton::clicked, this, &ExtrasDialog::moveUp);
    connect(btnMoveDown, &QPushButton::clicked, this, &ExtrasDialog::moveDown);
    connect(btnSave, &QPushButton::clicked, this, &ExtrasDialog::saveChanges);
    connect(btnCancel, &QPushButton::clicked, this, &ExtrasDialog::cancelEdit);
    connect(grdExtras, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { grdExtrasSelectCell(row, column); });
    // Check-box toggles in the RemoteOrder column also arrive here, so ticking a box counts as a
    // change.
    connect(grdExtras, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!m_filling)
            grdExtrasSetEditText(item->row(), item->column());
    });

    fill(catalogue);
}

bool ExtrasDialog::Run(DataStore& db, Prompter& prompter, QWidget* parent) {
    ExtrasDialog window(ExtrasCatalogue::Load(db), prompter, parent);
    if (window.exec() != QDialog::Accepted)
        return false;
    window.catalogue().WriteBack(db);
    return true;
}

void ExtrasDialog::fill(const ExtrasCatalogue& catalogue) {
    m_filling = true;
    m_profiles = catalogue.Profiles;
    // Column count is the fixed columns plus one per profile; the extra row is the blank last row.
    grdExtras->setColumnCount(int(m_profiles.size()) + C::FirstProfileColumn);
    grdExtras->setRowCount(int(catalogue.Rows.size()) + 1);
    for (int c = 0; c < C::FirstProfileColumn; ++c)
        grdExtras->setHorizontalHeaderItem(c, new QTableWidgetItem(C::FixedTitles[c]));
    for (int k = 0; k < m_profiles.size(); ++k) {
        auto* title = new QTableWidgetItem(m_profiles[k].Description);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The profile ID rides on the header item, so a column can be traced back to its profile.
        title->setData(Qt::UserRole, m_profiles[k].ID);
        grdExtras->setHorizontalHeaderItem(C::FirstProfileColumn + k, title);
    }
    lstIDS.clear();
    lstDeletes.clear();
    for (int r = 0; r < catalogue.Rows.size(); ++r) {
        const ExtrasGridRow& g = catalogue.Rows[r];
        // lstIDS is filled in the same order as the rows, which keeps lstIDS[r] the ID of grid row
        // r.
        lstIDS << QString::number(g.ID);
        QStringList cells{g.Description, g.ShortCode, g.RemoteOrder, g.DefaultPrice};
        for (int k = 0; k < m_profiles.size(); ++k)
            cells << g.Prices.value(k);
        setRowCells(r, cells, true);
    }
    setRowCells(dataRows(), {}, false); // the blank last row
    m_filling = false;
}

void ExtrasDialog::setRowCells(int row, const QStringList& cells, bool editable) {
    // Saves and restores the flag instead of clearing it, because fill() calls this while already
    // filling.
    const bool was = m_filling;
    m_filling = true;
    for (int c = 0; c < grdExtras->columnCount(); ++c) {
        // Replaces every item in the row; columns past the end of `cells` start empty.
        auto* item = new QTableWidgetItem(cells.value(c));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (c == C::colDescription) {
            // The fixed column: changed only through "Add" and "Edit".
            item->setBackground(palette().button());
        } else if (c == C::colRemoteOrder) {
            // A tick rather than a typed "Yes"; the blank last row has none.
            item->setText(QString());
            if (editable) {
                flags |= Qt::ItemIsUserCheckable;
                // Only an exact "Yes" is ticked; any other stored text loads unticked and cell()
                // later reads it back as "No".
                item->setCheckState(cells.value(c) == QLatin1String("Yes") ? Qt::Checked
                                                                           : Qt::Unchecked);
            }
        } else if (editable) {
            flags |= Qt::ItemIsEditable;
        }
        // Right-aligns DefaultPrice and every column after it, which are the profile prices.
        if (c >= C::colDefaultPrice)
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        item->setFlags(flags);
        grdExtras->setItem(row, c, item);
    }
    m_filling = was;
}

int ExtrasDialog::dataRows() const { return int(lstIDS.size()); }

QString ExtrasDialog::cell(int row, int column) const {
    const QTableWidgetItem* item = grdExtras->item(row, column);
    // Turns the tick back into the "Yes"/"No" text the catalogue holds; a missing item reads as an
    // empty string.
    if (item && column == C::colRemoteOrder)
        return item->checkState() == Qt::Checked ? QStringLiteral("Yes") : QStringLiteral("No");
    return item ? item->text() : QString();
}

void ExtrasDialog::setCell(int row, int column, const QString& text) {
    const bool was = m_filling;
    m_filling = true;
    // Only rewrites an existing item; a cell with no item is left as it is.
    if (QTableWidgetItem* item = grdExtras->item(row, column))
        item->setText(text);
    m_filling = was;
}

ExtrasCatalogue ExtrasDialog::catalogue() const {
    ExtrasCatalogue c;
    c.Profiles = m_profiles;
    c.Deletes = lstDeletes;
    for (int r = 0; r < dataRows(); ++r) {
        ExtrasGridRow g;
        // New rows carry ID 0, which the catalogue receives unchanged.
        g.ID = lstIDS[r].toInt();
        g.Description = cell(r, C::colDescription);
        g.ShortCode = cell(r, C::colShortCode);
        g.RemoteOrder = cell(r, C::colRemoteOrder);
        g.DefaultPrice = cell(r, C::colDefaultPrice);
        for (int k = 0; k < m_profiles.size(); ++k)
            g.Prices << cell(r, C::FirstProfileColumn + k);
        c.Rows.push_back(g);
    }
    return c;
}

void ExtrasDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // FormShow: the blank last row, ShortCode column; nothing changed yet.
    grdExtras->setCurrentCell(dataRows(), C::colShortCode);
    grdExtrasSelectCell(dataRows(), C::colShortCode);
    // Cleared last, after the set-up calls, so a freshly opened dialog never asks before closing.
    m_changed = false;
}

void ExtrasDialog::grdExtrasSelectCell(int, int) { refreshButtons(); }

void ExtrasDialog::refreshButtons() {
    const int row = grdExtras->currentRow();
    // The blank row and "no current row" (-1) both count as blank, disabling Edit and Delete.
    const bool blank = row < 0 || row >= dataRows();
    // With 3 data rows, Down is enabled on rows 0 and 1 only: row 2 is the last data row and row 3
    // is the blank one.
    btnMoveDown->setEnabled(row >= 0 && row < dataRows() - 1);
    btnMoveUp->setEnabled(row >= 1 && !blank);
    btnEdit->setEnabled(!blank);
    btnDelete->setEnabled(!blank);
}

void ExtrasDialog::grdExtrasSetEditText(int row, int column) {
    // Ignores the blank row and anything outside the data rows.
    if (row < 0 || row >= dataRows())
        return;
    m_changed = true;
    const QString text = cell(row, column);
    if (column >= C::colDefaultPrice) {
        // Rewrites a price cell in the form ExtrasCatalogue::PriceCell gives; setCell raises
        // m_filling so this write does not come back through itemChanged.
        setCell(row, column, ExtrasCatalogue::PriceCell(text));
    }
    refreshButtons();
}

void ExtrasDialog::addExtra() {
    const std::optional<QString> text = m_prompter.input(
        QStringLiteral("Extra Description"), QStringLiteral("Enter Extra Description"), QString());
    // Cancelling the prompt or leaving it empty adds nothing.
    if (!text || text->isEmpty())
        return;
    m_changed = true;
    const int row = dataRows();
    // ID 0 marks a row that is not stored yet, and deleteSelected will not list it in lstDeletes.
    lstIDS << QStringLiteral("0");
    // Inserting at dataRows() puts the new row just above the blank row, so the blank row stays
    // last.
    grdExtras->insertRow(row);
    setRowCells(row, {*text}, true);
    grdExtras->setCurrentCell(row, C::colShortCode);
    refreshButtons();
    // Only opens the editor when the dialog is on screen.
    if (isVisible())
        grdExtras->editItem(grdExtras->item(row, C::colShortCode));
}

void ExtrasDialog::editSelected() {
    const int row = grdExtras->currentRow();
    if (row < 0 || row >= dataRows())
        return;
    const QString current = cell(row, C::colDescription);
    const std::optional<QString> text = m_prompter.input(
        QStringLiteral("Extra Description"), QStringLiteral("Enter Extra Description"), current);
    // Nothing counts as changed when the prompt is cancelled, left empty or returns the same text.
    if (!text || text->isEmpty() || *text == current)
        return;
    setCell(row, C::colDescription, *text);
    m_changed = true;
}

void ExtrasDialog::deleteSelected() {
    const int row = grdExtras->currentRow();
    if (row < 0 || row >= dataRows())
        return;
    // Only "Yes" deletes; "No" and "Cancel" both leave the row.
    if (m_prompter.message(QStringLiteral("Please Confirm"),
                           QStringLiteral("Delete Extra %1\r\nAre you sure ?")
                               .arg(cell(row, C::colDescription)),
                           MsgIcon::Question, MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return;
    m_changed = true;
    const int id = lstIDS[row].toInt();
    // Rows that were never stored (ID 0) are only dropped from the grid.
    if (id > 0)
        lstDeletes << id;
    // Removes the ID and the grid row together so that lstIDS stays index for index with the grid.
    lstIDS.removeAt(row);
    grdExtras->removeRow(row);
    refreshButtons();
}

void ExtrasDialog::moveUp() {
    const int row = grdExtras->currentRow();
    if (row >= 1 && row < dataRows())
        SwapRows(row, row - 1);
}

void ExtrasDialog::moveDown() {
    const int row = grdExtras->currentRow();
    if (row >= 0 && row < dataRows() - 1)
        SwapRows(row, row + 1);
}

void ExtrasDialog::SwapRows(int rowA, int rowB) {
    // Keeps the current column; -1 (no current column) falls back to column 0.
    const int column = qMax(0, grdExtras->currentColumn());
    for (int c = 0; c < grdExtras->columnCount(); ++c) {
        // takeItem detaches the items without deleting them, so the same objects are put back into
        // the other row.
        QTableWidgetItem* a = grdExtras->takeItem(rowA, c);
        QTableWidgetItem* b = grdExtras->takeItem(rowB, c);
        m_filling = true;
        grdExtras->setItem(rowA, c, b);
        grdExtras->setItem(rowB, c, a);
        m_filling = false;
    }
    // Swaps the IDs as well, so each ID stays with its row.
    lstIDS.swapItemsAt(rowA, rowB);
    m_changed = true;
    // The cursor follows the moved row to its new place.
    grdExtras->setCurrentCell(rowB, column);
    refreshButtons();
}

void ExtrasDialog::saveChanges() {
    // Checks the grid as it will be saved; on the first missing value it reports it and puts the
    // cursor on that cell, leaving the dialog open.
    if (const auto missing = catalogue().FirstMissing()) {
        m_prompter.message(QStringLiteral("Value Missing"), missing->text, MsgIcon::Information);
        grdExtras->setCurrentCell(missing->row, missing->column);
        return;
    }
    QDialog::accept();
}

void ExtrasDialog::cancelEdit() {
    // Asks only when something changed; only "Yes" closes.
    if (m_changed &&
        m_prompter.message(QStringLiteral("Please Confirm"),
                           QStringLiteral("If you close you will lose all your changes.\r\n"
                                          "Are you sure you want to close ?"),
                           MsgIcon::Question, MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return;
    // Calls the base reject() directly, because this class's reject() would lead back here.
    QDialog::reject();
}

void ExtrasDialog::reject() { cancelEdit(); }

} // namespace orbalin
