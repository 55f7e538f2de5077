/*
 * Runs the kiosk ticket administration window: a read-only grid over the ticket table, ticket
 * counts, a box with the current row's details, boxes for generation and purging, and buttons to
 * import, export and close. The ticket work itself belongs to TicketAdmin, built from the
 * environment after a progress callback pointing back at this window has been added to it. Command
 * handlers run their work through guarded, which allows one command at a time, shows exceptions
 * through the prompter, removes any progress dialog and reloads the grid while keeping the
 * selected ticket. Each reload ends in updateTicketButtons, which fills the detail box and
 * recounts; when the copy table is active, database change notices also reload unless a command is
 * running.
 */
#include "TicketsWindow.h"

#include "Clock.h"
#include "OrbalinErrors.h"
#include "Prompter.h"
#include "DataStore.h"
#include "NewTicketDialog.h"
#include "TicketAdminModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <limits>

namespace orbalin {

namespace {

// The list's model as the grid shows it: the title of the sort column in bold and in the
// highlight colour.
class KioskGridModel : public TicketAdminModel {
public:
    using TicketAdminModel::TicketAdminModel;
    // Only horizontal header cells of the current sort column get the bold application font and
    // the active highlight colour; other sections and roles fall through to the base model, so the
    // header must be repainted when the sort column changes.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation == Qt::Horizontal && section == SortColumn()) {
            if (role == Qt::FontRole) {
                QFont f = QApplication::font();
                f.setBold(true);
                return f;
            }
            if (role == Qt::ForegroundRole)
                return QApplication::palette().color(QPalette::Active, QPalette::Highlight);
        }
        return TicketAdminModel::headerData(section, orientation, role);
    }
};

// Display-only field: read-only and never focused, so tabbing skips it.
QLineEdit* readOnlyField(QWidget* parent, const char* name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    return e;
}

QCheckBox* readOnlyCheck(QWidget* parent, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    // Clicks pass through and the box cannot take focus, so its tick changes only when
    // updateTicketButtons sets it.
    c->setAttribute(Qt::WA_TransparentForMouseEvents);
    c->setFocusPolicy(Qt::NoFocus);
    return c;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // With auto-default off, a focused button does not become the dialog's default, so Enter in a
    // text field does not press it.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TicketsWindow::TicketsWindow(TicketAdminEnv env, QWidget* parent)
    : QDialog(parent), m_env(std::move(env)) {
    setObjectName(QStringLiteral("frmKiosk"));
    setWindowTitle(QStringLiteral("Kiosk Tickets"));
    // The callback is set before TicketAdmin is constructed from m_env, so the environment the
    // admin receives already reports progress through this window.
    m_env.progress = [this](const QString& label, qint64 done, qint64 total) {
        return progress(label, done, total);
    };
    m_admin = std::make_unique<TicketAdmin>(m_env);
    DataStore& db = m_env.db;

    auto* column = new QVBoxLayout(this);
    // The grid and model must exist before SetPrefix and reloadKeeping run at the end of the
    // constructor, since both read DBGrid1 and m_model.
    buildGrid();
    column->addWidget(DBGrid1, 1);

    auto* counts = new QHBoxLayout;
    pnlTotalCards = new QLabel(this);
    pnlTotalCards->setObjectName(QStringLiteral("pnlTotalCards"));
    pnlTotalCards->setFrameShape(QFrame::Panel);
    pnlTotalCards->setFrameShadow(QFrame::Sunken);
    pnlTotalCards->setAlignment(Qt::AlignCenter);
    pnlTotalCards->setMinimumWidth(200);
    counts->addWidget(pnlTotalCards);
    btnInUse = button(this, "btnInUse", QString());
    // The checked state is the in-use filter; the caption is overwritten with the in-use count by
    // CountTickets.
    btnInUse->setCheckable(true);
    btnInUse->setMinimumWidth(200);
    counts->addWidget(btnInUse);
    counts->addStretch(1);
    column->addLayout(counts);
    connect(btnInUse, &QPushButton::clicked, this, &TicketsWindow::filterInUse);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(buildCurrentBox());
    boxes->addWidget(buildGenerationBox());
    auto* right = new QVBoxLayout;
    right->addWidget(buildPurgeBox());
    right->addStretch(1);
    btnImport = button(this, "btnImport", QStringLiteral("Import CSV"));
    right->addWidget(btnImport);
    btnExport = button(this, "btnExport", QStringLiteral("Export Tickets\u2026"));
    btnExport->setToolTip(QStringLiteral("Write the tickets the list shows to a ticket file"));
    right->addWidget(btnExport);
    btnClose = button(this, "btnClose", QStringLiteral("Close"));
    right->addWidget(btnClose);
    boxes->addLayout(right);
    column->addLayout(boxes);
    connect(btnImport, &QPushButton::clicked, this, &TicketsWindow::importTickets);
    connect(btnExport, &QPushButton::clicked, this, &TicketsWindow::exportTickets);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // Changes to the tickets made elsewhere refresh the list while the window is open.
    if (db.tblKioskNumbersCopy.active()) {
        // m_watching records that the watch was switched on, so the destructor turns it off only
        // for a window that turned it on.
        db.SetKioskWatch(true);
        m_watching = true;
        connect(&db, &DataStore::kioskTableChanged, this, &TicketsWindow::Refresh);
    }
    SetPrefix(QString());
    // With no number to keep, the first row is selected: the old current row is -1 and qBound(0,
    // -1, rows - 1) gives 0.
    reloadKeeping(QString());
    resize(900, 640);
}

TicketsWindow::~TicketsWindow() {
    if (m_watching)
        m_env.db.SetKioskWatch(false);
}

void TicketsWindow::buildGrid() {
    DBGrid1 = new QTableView(this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    // The model reads the copy table when it is active, the same table whose changes are watched
    // in the constructor; otherwise it reads the main ticket table.
    m_model = new KioskGridModel(m_env.db.database(),
                                 (m_env.db.tblKioskNumbersCopy.active() ? m_env.db.tblKioskNumbersCopy
                                                                        : m_env.db.tblKioskNumbers)
                                     .tableName(),
                                 this);
    DBGrid1->setModel(m_model);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setWordWrap(false);
    DBGrid1->verticalHeader()->hide();
    // Rows have a fixed height of the font height plus 6 pixels.
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 6);
    DBGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* h = DBGrid1->horizontalHeader();
    h->setSectionsClickable(true);
    h->setHighlightSections(false);
    // The usual widths, widened where the font needs more for a date and time.
    const int widths[] = {120, 50, 90, 110, 110, 110, 50};
    const QFontMetrics fm = DBGrid1->fontMetrics();
    // Sample text plus 12 pixels of padding; e.g. if the date-time sample measures 100 pixels, a
    // date column gets max(110, 112) = 112.
    const int dateWidth = fm.horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + 12;
    const int logicalWidth = fm.horizontalAdvance(QStringLiteral("False")) + 12;
    // widths is indexed by model column, so it needs an entry for each of the ColumnCount columns.
    for (int c = 0; c < TicketAdminModel::ColumnCount; ++c) {
        int w = widths[c];
        if (c >= TicketAdminModel::colCreated && c <= TicketAdminModel::colExpires)
            w = qMax(w, dateWidth);
        else if (c == TicketAdminModel::colInUse || c == TicketAdminModel::colEnabled)
            w = qMax(w, logicalWidth);
        DBGrid1->setColumnWidth(c, w);
    }
    h->setStretchLastSection(false);
    // Header clicks sort through the model rather than through the view's own sorting.
    connect(h, &QHeaderView::sectionClicked, this, &TicketsWindow::sortByColumn);
    // Moving the current row refreshes the detail fields, button states and counts.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { updateTicketButtons(); });
}

QWidget* TicketsWindow::buildCurrentBox() {
    auto* box = new QGroupBox(QStringLiteral("Current Ticket"), this);
    box->setObjectName(QStringLiteral("grpCurrent"));
    auto* form = new QFormLayout(box);
    edtCurNumber = readOnlyField(box, "edtCurNumber");
    edtCurCreated = readOnlyField(box, "edtCurCreated");
    edtCurUpdated = readOnlyField(box, "edtCurUpdated");
    edtCurExpires = readOnlyField(box, "edtCurExpires");
    edtCurMinutes = readOnlyField(box, "edtCurMinutes");
    form->addRow(QStringLiteral("Ticket Number :"), edtCurNumber);
    form->addRow(QStringLiteral("Created :"), edtCurCreated);
    form->addRow(QStringLiteral("Updated :"), edtCurUpdated);
    form->addRow(QStringLiteral("Expires :"), edtCurExpires);
    form->addRow(QStringLiteral("Minutes :"), edtCurMinutes);
    auto* checks = new QHBoxLayout;
    chkCurInUse = readOnlyCheck(box, "chkCurInUse", QStringLiteral("In Use"));
    chkCurEnabled = readOnlyCheck(box, "chkCurEnabled", QStringLiteral("Enabled"));
    checks->addWidget(chkCurInUse);
    checks->addWidget(chkCurEnabled);
    checks->addStretch(1);
    form->addRow(checks);
    auto* buttons = new QGridLayout;
    btnResetInUse = button(box, "btnResetInUse", QStringLiteral("Reset Ticket"));
    btnDiscontinue = button(box, "btnDiscontinue", QStringLiteral("Disable Ticket"));
    btnAddMins = button(box, "btnAddMins", QStringLiteral("Add Minutes"));
    btnDelMins = button(box, "btnDelMins", QStringLiteral("Delete Minutes"));
    buttons->addWidget(btnResetInUse, 0, 0);
    buttons->addWidget(btnDiscontinue, 0, 1);
    buttons->addWidget(btnAddMins, 1, 0);
    buttons->addWidget(btnDelMins, 1, 1);
    form->addRow(buttons);
    connect(btnResetInUse, &QPushButton::clicked, this, &TicketsWindow::resetInUse);
    connect(btnDiscontinue, &QPushButton::clicked, this, &TicketsWindow::discontinueTicket);
    connect(btnAddMins, &QPushButton::clicked, this, &TicketsWindow::addMinutes);
    connect(btnDelMins, &QPushButton::clicked, this, &TicketsWindow::removeMinutes);
    return box;
}

QWidget* TicketsWindow::buildGenerationBox() {
    auto* box = new QGroupBox(QStringLiteral("Generation"), this);
    box->setObjectName(QStringLiteral("grpGeneration"));
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel(QStringLiteral("Number of Tickets :"), box), 0, 0);
    edtNumTickets = new QLineEdit(box);
    edtNumTickets->setObjectName(QStringLiteral("edtNumTickets"));
    edtNumTickets->setMaxLength(4);
    // The validator limits typing to 0–9999, but GenerationRequest receives the raw text and
    // reports which field it rejects.
    edtNumTickets->setValidator(new QIntValidator(0, 9999, edtNumTickets));
    edtNumTickets->setFixedWidth(60);
    grid->addWidget(edtNumTickets, 0, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Minutes Each :"), box), 1, 0);
    edtMinutes = new QLineEdit(box);
    edtMinutes->setObjectName(QStringLiteral("edtMinutes"));
    edtMinutes->setMaxLength(3);
    edtMinutes->setValidator(new QIntValidator(0, 999, edtMinutes));
    edtMinutes->setFixedWidth(60);
    grid->addWidget(edtMinutes, 1, 1, Qt::AlignLeft);

    grid->addWidget(new QLabel(QStringLiteral("Expires :"), box), 2, 0);
    optNever = new QRadioButton(QStringLiteral("Never"), box);
    optNever->setObjectName(QStringLiteral("optNever"));
    optNever->setChecked(true);
    grid->addWidget(optNever, 2, 1);
    optExpires = new QRadioButton(QStringLiteral("On the following Date/Time :"), box);
    optExpires->setObjectName(QStringLiteral("optExpires"));
    grid->addWidget(optExpires, 3, 1);
    // The pickers start at the database clock's current time, cut to whole minutes.
    const QDateTime now = ToQDateTime(m_env.db.clock().now());
    auto* pickers = new QHBoxLayout;
    dtpDate = new QDateEdit(now.date(), box);
    dtpDate->setObjectName(QStringLiteral("dtpDate"));
    dtpDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    dtpDate->setCalendarPopup(true);
    dtpTime = new QTimeEdit(QTime(now.time().hour(), now.time().minute()), box);
    dtpTime->setObjectName(QStringLiteral("dtpTime"));
    dtpTime->setDisplayFormat(QStringLiteral("hh:mm"));
    pickers->addWidget(dtpDate);
    pickers->addWidget(dtpTime);
    pickers->addStretch(1);
    grid->addLayout(pickers, 4, 1);
    connect(optNever, &QRadioButton::toggled, this, &TicketsWindow::updateExpiryFields);
    connect(optExpires, &QRadioButton::toggled, this, &TicketsWindow::updateExpiryFields);

    auto* lengthRow = new QHBoxLayout;
    lblLengthPrefix = new QLabel(box);
    lblLengthPrefix->setObjectName(QStringLiteral("lblLengthPrefix"));
    edtTicketLength = new QSpinBox(box);
    edtTicketLength->setObjectName(QStringLiteral("edtTicketLength"));
    edtTicketLength->setRange(TicketAdmin::kMinLength, TicketAdmin::kMaxLength);
    edtTicketLength->setValue(TicketAdmin::kDefaultLength);
    lblLength = new QLabel(box);
    lblLength->setObjectName(QStringLiteral("lblLength"));
    lengthRow->addWidget(lblLengthPrefix);
    lengthRow->addWidget(edtTicketLength);
    lengthRow->addWidget(lblLength);
    lengthRow->addStretch(1);
    grid->addLayout(lengthRow, 5, 0, 1, 2);
    connect(edtTicketLength, &QSpinBox::valueChanged, this, &TicketsWindow::updateLengthLabel);

    auto* buttons = new QHBoxLayout;
    btnGenerate = button(box, "btnGenerate", QStringLiteral("Generate"));
    btnManualEntry = button(box, "btnManualEntry", QStringLiteral("Manual Generation"));
    buttons->addWidget(btnGenerate);
    buttons->addWidget(btnManualEntry);
    grid->addLayout(buttons, 6, 0, 1, 2);
    connect(btnGenerate, &QPushButton::clicked, this, &TicketsWindow::generateTickets);
    connect(btnManualEntry, &QPushButton::clicked, this, &TicketsWindow::openManualEntry);
    // Called once here so the date and time pickers start disabled while Never is checked.
    updateExpiryFields();
    return box;
}

QWidget* TicketsWindow::buildPurgeBox() {
    auto* box = new QGroupBox(QStringLiteral("Purge"), this);
    box->setObjectName(QStringLiteral("grpPurge"));
    auto* col = new QVBoxLayout(box);
    auto check = [box, col](const char* name, const QString& text) {
        auto* c = new QCheckBox(text, box);
        c->setObjectName(QLatin1String(name));
        col->addWidget(c);
        return c;
    };
    chkRemoveExpired = check("chkRemoveExpired", QStringLiteral("Remove Date Expired Tickets"));
    chkRemoveTimeExpired = check("chkRemoveTimeExpired", QStringLiteral("Remove Time Expired Tickets"));
    chkRemoveDisabled = check("chkRemoveDisabled", QStringLiteral("Remove Disabled Tickets"));
    btnPurge = button(box, "btnPurge", QStringLiteral("Purge"));
    // Purge starts disabled; updatePurgeButton enables it only while at least one removal option
    // is ticked.
    btnPurge->setEnabled(false);
    col->addWidget(btnPurge);
    for (QCheckBox* c : {chkRemoveExpired, chkRemoveTimeExpired, chkRemoveDisabled})
        connect(c, &QCheckBox::toggled, this, &TicketsWindow::updatePurgeButton);
    connect(btnPurge, &QPushButton::clicked, this, &TicketsWindow::purgeTickets);
    return box;
}

void TicketsWindow::SetPrefix(const QString& prefix) {
    m_admin->SetPrefix(prefix);
    // The title and labels use the prefix TicketAdmin reports after SetPrefix, not the argument
    // itself.
    setWindowTitle(QStringLiteral("Kiosk Tickets - ") + m_admin->TicketPrefix());
    lblLengthPrefix->setText(
        QStringLiteral("Ticket number length is %1 + ").arg(m_admin->TicketPrefix().size()));
    // The total shown adds the prefix size, e.g. a 3-character prefix with length 8 shows "= 11
    // characters.".
    updateLengthLabel();
}

QString TicketsWindow::CurrentTicket() const {
    const QModelIndex i = DBGrid1->currentIndex();
    // The row check rejects a current index left past the end after the model shrank; an empty
    // string means no ticket.
    if (!i.isValid() || i.row() >= m_model->rowCount())
        return {};
    return m_model->ticket(i.row()).TicketNumber;
}

void TicketsWindow::SelectTicket(const QString& number) {
    // A number not in the model leaves the selection unchanged.
    const int row = m_model->RowOf(number);
    if (row < 0)
        return;
    const QModelIndex i = m_model->index(row, 0);
    DBGrid1->selectionModel()->setCurrentIndex(
        i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    DBGrid1->scrollTo(i);
}

void TicketsWindow::reloadKeeping(const QString& number) {
    // The old row is read before Reload and becomes the fallback position when the kept ticket is
    // gone.
    const int oldRow = DBGrid1->currentIndex().row();
    {
        // Selection signals are blocked during the reload so currentRowChanged cannot fire midway;
        // updateTicketButtons runs once at the end instead.
        const QSignalBlocker block(DBGrid1->selectionModel());
        m_model->Reload();
        int row = number.isEmpty() ? -1 : m_model->RowOf(number);
        // E.g. old row 7, ticket deleted, 5 rows left: the row clamps to 4; an empty model leaves
        // row -1 and nothing selected.
        if (row < 0 && m_model->rowCount() > 0)
            row = qBound(0, oldRow, m_model->rowCount() - 1);
        if (row >= 0) {
            const QModelIndex i = m_model->index(row, 0);
            DBGrid1->selectionModel()->setCurrentIndex(
                i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            DBGrid1->scrollTo(i);
        }
    }
    // The viewport is repainted explicitly because the view did not receive the selection signals
    // blocked above.
    DBGrid1->viewport()->update();
    updateTicketButtons();
}

void TicketsWindow::Refresh() {
    if (m_busy)
        return; // the command that runs re-reads when it ends
    reloadKeeping(CurrentTicket());
}

void TicketsWindow::CountTickets() {
    const TicketAdmin::Counts c = m_admin->CountTickets();
    pnlTotalCards->setText(TicketAdmin::TotalText(c.total));
    btnInUse->setText(TicketAdmin::InUseText(c.inUse));
}

void TicketsWindow::updateTicketButtons() {
    const QModelIndex i = DBGrid1->currentIndex();
    // An index past the reloaded rows counts as no selection.
    const bool has = i.isValid() && i.row() < m_model->rowCount();
    btnDiscontinue->setEnabled(has);
    btnAddMins->setEnabled(has);
    btnDelMins->setEnabled(has);
    if (!has) {
        btnResetInUse->setEnabled(false);
        for (QLineEdit* e : {edtCurNumber, edtCurCreated, edtCurUpdated, edtCurExpires, edtCurMinutes})
            e->clear();
        chkCurInUse->setChecked(false);
        chkCurEnabled->setChecked(false);
    } else {
        const KioskTicket& t = m_model->ticket(i.row());
        // The caption follows the ticket's Enabled flag, and Reset is offered only for a ticket in
        // use.
        btnDiscontinue->setText(TicketAdmin::DiscontinueCaption(t.Enabled));
        btnResetInUse->setEnabled(t.InUse);
        edtCurNumber->setText(t.TicketNumber);
        edtCurCreated->setText(TicketAdminModel::DateTimeText(t.Created));
        edtCurUpdated->setText(TicketAdminModel::DateTimeText(t.Updated));
        // A ticket without an expiry shows an empty field.
        edtCurExpires->setText(t.Expires ? TicketAdminModel::DateTimeText(*t.Expires) : QString());
        edtCurMinutes->setText(QString::number(t.TicketValue));
        chkCurInUse->setChecked(t.InUse);
        chkCurEnabled->setChecked(t.Enabled);
    }
    // Counts are read again on every call, so each row change queries TicketAdmin.
    CountTickets();
}

void TicketsWindow::filterInUse() {
    // Run through guarded so the following reload keeps the selected ticket when it still passes
    // the filter, or else falls back to the nearest row.
    guarded([this] { m_model->SetInUseOnly(btnInUse->isChecked()); });
}

void TicketsWindow::sortByColumn(int column) {
    guarded([this, column] { m_model->SetSortColumn(column); });
    // The header is repainted so the bold highlight that headerData draws moves to the new sort
    // column.
    DBGrid1->horizontalHeader()->viewport()->update();
}

void TicketsWindow::updateExpiryFields() {
    const bool dated = optExpires->isChecked();
    dtpDate->setEnabled(dated);
    dtpTime->setEnabled(dated);
    // The minimum date is renewed from the database clock each time a dated expiry is chosen, so
    // earlier days cannot be picked.
    if (dated)
        dtpDate->setMinimumDate(ToQDateTime(m_env.db.clock().now()).date());
}

void TicketsWindow::updateLengthLabel() {
    lblLength->setText(QStringLiteral("= %1 characters.")
                           .arg(edtTicketLength->value() + m_admin->TicketPrefix().size()));
}

std::optional<DateTimeMs> TicketsWindow::GenerationExpiry() const {
    if (!optExpires->isChecked())
        return std::nullopt;
    const QTime t = dtpTime->time();
    // The two pickers are joined as a local date-time with seconds dropped before conversion.
    return FromQDateTime(QDateTime(dtpDate->date(), QTime(t.hour(), t.minute())));
}

void TicketsWindow::generateTickets() {
    guarded([this] {
        // Focus moves to whichever field GenerationRequest rejected; any other result leaves focus
        // where it is.
        const TicketAdmin::Field f = m_admin->GenerationRequest(
            edtNumTickets->text(), edtMinutes->text(), edtTicketLength->value(), GenerationExpiry());
        if (f == TicketAdmin::Field::Count)
            edtNumTickets->setFocus();
        else if (f == TicketAdmin::Field::Minutes)
            edtMinutes->setFocus();
    });
}

void TicketsWindow::openManualEntry() {
    guarded([this] {
        // The output file is chosen before the dialog opens and may be null; it is handed to each
        // manual ticket and closed after the dialog ends.
        std::unique_ptr<TicketFileWriter> file = m_admin->ChooseOutputFile();
        NewTicketDialog dlg(
            m_admin->TicketPrefix(), TicketAdmin::DefaultManualMinutes(edtMinutes->text()),
            m_env.db.clock().now(),
            [this, &file](const NewTicketDialog::Entry& e) -> TicketAdmin::ManualResult {
                try {
                    return m_admin->AddManualTicket(file.get(), e.number, e.minutes, e.expires,
                                                    e.enabled);
                } catch (const std::exception& ex) {
                    m_env.prompter.message(QStringLiteral("Error"), QString::fromUtf8(ex.what()),
                                           MsgIcon::Error);
                    return {};
                }
            },
            this);
        // When the execNewTicket hook is set, it is called with the dialog in place of exec.
        if (execNewTicket)
            execNewTicket(dlg);
        else
            dlg.exec();
        if (file)
            file->Close();
    });
}

void TicketsWindow::importTickets() {
    guarded([this] { m_admin->Import(); });
}

void TicketsWindow::exportTickets() {
    guarded([this] {
        // Only rows the model currently holds are exported, in its order, so the in-use filter and
        // the sort column both apply.
        std::vector<KioskTicket> shown;
        shown.reserve(size_t(m_model->rowCount()));
        for (int row = 0; row < m_model->rowCount(); ++row)
            shown.push_back(m_model->ticket(row));
        m_admin->ExportTickets(shown);
    });
}

void TicketsWindow::addMinutes() {
    // With no current ticket nothing happens; the number is captured first so the work acts on
    // that ticket even though guarded reloads afterwards.
    const QString t = CurrentTicket();
    if (!t.isEmpty())
        guarded([this, t] { m_admin->AskMinutes(t, false); });
}

void TicketsWindow::removeMinutes() {
    // Same pattern as addMinutes, differing only in the flag passed to AskMinutes.
    const QString t = CurrentTicket();
    if (!t.isEmpty())
        guarded([this, t] { m_admin->AskMinutes(t, true); });
}

void TicketsWindow::resetInUse() {
    const QString t = CurrentTicket();
    if (!t.isEmpty())
        guarded([this, t] { m_admin->ResetInUse(t); });
}

void TicketsWindow::discontinueTicket() {
    const QString t = CurrentTicket();
    if (!t.isEmpty())
        guarded([this, t] { m_admin->ToggleEnabled(t); });
}

void TicketsWindow::updatePurgeButton() {
    // Enabled while any of the three removal options is ticked.
    btnPurge->setEnabled(chkRemoveExpired->isChecked() || chkRemoveTimeExpired->isChecked() ||
                         chkRemoveDisabled->isChecked());
}

void TicketsWindow::purgeTickets() {
    guarded([this] {
        TicketAdmin::PurgeOptions o;
        o.dateExpired = chkRemoveExpired->isChecked();
        o.timeExpired = chkRemoveTimeExpired->isChecked();
        o.disabled = chkRemoveDisabled->isChecked();
        // The options are cleared only when Purge reports true; otherwise they stay ticked.
        if (m_admin->Purge(o)) {
            for (QCheckBox* c : {chkRemoveExpired, chkRemoveTimeExpired, chkRemoveDisabled})
                c->setChecked(false);
        }
    });
}

bool TicketsWindow::progress(const QString& label, qint64 done, qint64 total) {
    // The dialog is created on the first callback and reused until endProgress deletes it, so one
    // command shows a single dialog.
    if (!m_progress) {
        m_progress = new QProgressDialog(label, QStringLiteral("Cancel"), 0, 100, this);
        m_progress->setObjectName(QStringLiteral("dlgProgress"));
        m_progress->setWindowTitle(QStringLiteral("Orbalin"));
        m_progress->setWindowModality(Qt::WindowModal);
        // It appears only once the work lasts 300 ms; auto close and reset are off so it stays
        // until endProgress, even when done reaches total.
        m_progress->setMinimumDuration(300);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
    }
    m_progress->setLabelText(label);
    // Totals above the int range are capped, and done is capped at the maximum; e.g. a total of
    // 5,000,000,000 gives a maximum of 2,147,483,647.
    m_progress->setMaximum(int(qMin<qint64>(total, std::numeric_limits<int>::max())));
    m_progress->setValue(int(qMin<qint64>(done, m_progress->maximum())));
    // The console's tick, its PCs and the Cancel button are served between chunks.
    QCoreApplication::processEvents();
    // Returns false once Cancel has been pressed.
    return !m_progress->wasCanceled();
}

void TicketsWindow::endProgress() {
    // Deleting a null pointer does nothing, so this also works when no dialog exists or it runs
    // twice.
    delete m_progress;
    m_progress = nullptr;
}

void TicketsWindow::guarded(const std::function<void()>& work) {
    if (m_busy)
        return; // one command at a time, also while a long one lets events through
    // While m_busy is set, Refresh and reject also return early, since progress lets events
    // through during the work.
    m_busy = true;
    // The current ticket is captured before the work so the reload afterwards can reselect it.
    const QString keep = CurrentTicket();
    try {
        work();
    } catch (const std::exception& e) {
        endProgress();
        m_env.prompter.message(QStringLiteral("Error"), QString::fromUtf8(e.what()), MsgIcon::Error);
    }
    endProgress();
    m_busy = false;
    try {
        // The reload has its own handler, so an error while re-reading is reported and m_busy has
        // already been cleared.
        reloadKeeping(keep);
    } catch (const std::exception& e) {
        m_env.prompter.message(QStringLiteral("Error"), QString::fromUtf8(e.what()), MsgIcon::Error);
    }
}

// The Close button, Escape and the window's close request all reach reject, so the window stays
// open while a command runs.
void TicketsWindow::reject() {
    if (m_busy)
        return; // a command is running; it ends first
    QDialog::reject();
}

} // namespace orbalin
