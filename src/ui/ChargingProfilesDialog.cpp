/*
 * Dialog that edits charging profiles through its editor object: a profile row (name and short
 * code), per day rates, per day time zones drawn in a DayPlanner, per profile session settings,
 * and a copy tool between profiles and days. Each area keeps its own pending state: the profile
 * row has a Mode (Browse, Edit, Insert), rates and settings have editing flags, and zone changes
 * set m_zonesChanged and are only written by SaveTimeZones. Before switching profile or day,
 * copying or closing, the dialog refuses while rates or settings are unsaved and writes pending
 * zones first. m_filling marks field updates made by the dialog itself, so their signals are not
 * taken for user edits. When a profile has rates for another day but none for today, the dialog
 * offers once per profile to copy them to today.
 */
#include "ChargingProfilesDialog.h"

#include "DayPlanner.h"
#include "OrbalinErrors.h"
#include "Prompter.h"
#include "DataStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace orbalin {

namespace {

// Index 0 is Monday: the editor's day numbers run 1 to 7, so day d is shown by tab d - 1 and named
// kDayNames[d - 1]; the day tabs and both copy day lists follow this order.
const QStringList kDayNames{QStringLiteral("Monday"),   QStringLiteral("Tuesday"),
                            QStringLiteral("Wednesday"), QStringLiteral("Thursday"),
                            QStringLiteral("Friday"),   QStringLiteral("Saturday"),
                            QStringLiteral("Sunday")};
const QString kSorry = QStringLiteral("Sorry");
const QString kError = QStringLiteral("Error");

// A null widget or area gives false, so a focus that goes to no widget counts as being outside the
// area.
bool inside(const QWidget* w, const QWidget* area) {
    return w && area && (w == area || area->isAncestorOf(w));
}

// Auto default is off so that pressing Enter in a field does not click whichever button last
// became the dialog's default.
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

QCheckBox* check(QWidget* parent, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// 32767 is the line edit's usual limit, so callers that pass no length keep it.
QLineEdit* edit(QWidget* parent, const char* name, int maxLength = 32767) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(maxLength);
    return e;
}

// Keeps the decimal count in 0 to 4 for both the validator pattern and the spin box; a format with
// 6 decimals gets 4, one with -1 gets 0.
int decimalsOf(const CurrencyFormat& fmt) { return std::clamp(fmt.decimals, 0, 4); }

// A number field selects its whole text when it takes the focus, so that what is typed
// replaces the value shown (a block size of "1" does not turn into "15" or "51"). The
// selection is made once the click that gave the focus has placed the cursor.
class SelectAllOnFocus : public QObject {
public:
    using QObject::QObject;
    // Returns false so the focus event still reaches the edit. The zero delay timer runs after the
    // mouse press has placed the cursor, which would otherwise undo the selection; the focus check
    // skips fields that lost the focus again before it ran, and using the edit as the timer's
    // context drops the call if the edit is gone.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn)
            if (auto* edit = qobject_cast<QLineEdit*>(watched))
                QTimer::singleShot(0, edit, [edit] {
                    if (edit->hasFocus())
                        edit->selectAll();
                });
        return false;
    }
};

// The filter is a child of the edit and goes away with it.
void selectAllOnFocus(QLineEdit* e) { e->installEventFilter(new SelectAllOnFocus(e)); }

// A money field: digits with at most the currency's decimals; empty is no amount.
QLineEdit* moneyEdit(QWidget* parent, const char* name, const CurrencyFormat& fmt) {
    // With "." as the point and 2 decimals the pattern is \d{0,9}(\.\d{0,2})?, so "123.45" and
    // "123." pass while "1.234", signs and the currency symbol do not; with 0 decimals only up to
    // nine digits pass. The point is escaped because "." is itself a pattern character.
    QLineEdit* e = edit(parent, name, 16);
    const QString point = QRegularExpression::escape(QString(fmt.decimalPoint));
    const int d = decimalsOf(fmt);
    const QString pattern = d > 0 ? QStringLiteral("\\d{0,9}(%1\\d{0,%2})?").arg(point).arg(d)
                                  : QStringLiteral("\\d{0,9}");
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), e));
    e->setAlignment(Qt::AlignRight);
    // Room for the largest amount anybody types, never squeezed below it.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00000.00")) + 16);
    e->setMaximumWidth(110);
    selectAllOnFocus(e);
    return e;
}

// Accepts whole numbers from 0 to max; six characters are enough for the largest max used here
// (99999).
QLineEdit* wholeEdit(QWidget* parent, const char* name, int max) {
    QLineEdit* e = edit(parent, name, 6);
    e->setValidator(new QIntValidator(0, max, e));
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 16);
    e->setMaximumWidth(70);
    selectAllOnFocus(e);
    return e;
}

// The symbol is dropped so the field holds only the number, which is all the money validator
// accepts; no amount gives an empty field.
QString moneyText(const std::optional<Currency>& v, const CurrencyFormat& fmt) {
    if (!v)
        return QString();
    CurrencyFormat plain = fmt;
    plain.symbol.clear();
    return CurrencyText(*v, plain);
}

// Reads back with the same symbol free format moneyText wrote, so a shown value round trips; blank
// text is no amount, and text that does not parse also gives no amount.
std::optional<Currency> moneyOf(const QLineEdit* e, const CurrencyFormat& fmt) {
    const QString t = e->text().trimmed();
    if (t.isEmpty())
        return std::nullopt;
    CurrencyFormat plain = fmt;
    plain.symbol.clear();
    return ParseCurrencyText(t, plain);
}

// Blank or non numeric text gives no value rather than 0.
std::optional<qint32> wholeOf(const QLineEdit* e) {
    bool ok = false;
    const int v = e->text().trimmed().toInt(&ok);
    return ok ? std::optional<qint32>(v) : std::nullopt;
}

QString wholeText(const std::optional<qint32>& v) { return v ? QString::number(*v) : QString(); }

} // namespace

// The areas are built before the starting profile and day are applied, and the tab and focus
// handlers are connected only after that, so setting up the first day and profile is not taken as
// a user change.
ChargingProfilesDialog::ChargingProfilesDialog(DataStore& db, Prompter& prompter, QWidget* parent,
                                     CurrencyFormat fmt)
    : QDialog(parent), m_db(db), m_prompter(prompter), m_fmt(std::move(fmt)), m_editor(db) {
    setObjectName(QStringLiteral("frmEditCustomers"));
    setWindowTitle(QStringLiteral("Charging Profiles"));
    auto* column = new QVBoxLayout(this);
    buildProfileArea(column);
    // The day's rates and zones on the left, the profile's settings and the copy functions
    // on the right.
    auto* middle = new QHBoxLayout;
    buildDayArea(middle);
    auto* right = new QVBoxLayout;
    buildSettingsArea(right);
    buildCopyArea(right);
    right->addStretch(1);
    middle->addLayout(right);
    column->addLayout(middle, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    // Closing goes through canClose, which refuses while anything is unsaved.
    btnClose = button(this, "btnClose", QStringLiteral("Close"));
    connect(btnClose, &QPushButton::clicked, this, [this] {
        if (canClose())
            accept();
    });
    bottom->addWidget(btnClose);
    column->addLayout(bottom);

    // FormCreate: the money box follows the locale; the first profile and today's weekday
    // (the editor's own day) are shown.
    CurrencyEditing->setDecimals(decimalsOf(m_fmt));
    lblCurrencySymbol->setText(m_fmt.symbol);
    // An editor day outside 1 to 7 is clamped so it still names a tab, e.g. 0 becomes Monday; the
    // editor is moved to the clamped day so both agree.
    const int day = std::clamp(m_editor.CurrentDay(), 1, 7);
    m_editor.ChangeDay(day);
    m_filling = true;
    tabDays->setCurrentIndex(day - 1);
    m_filling = false;
    // Starts on the editor's current profile when it is in the list, otherwise on the first
    // profile, or on 0 when there are none.
    const QList<ProfileEntry> profiles = m_editor.Profiles();
    int first = profiles.isEmpty() ? 0 : profiles.first().ID;
    for (const ProfileEntry& p : profiles)
        if (p.ID == m_editor.CurrentProfile())
            first = p.ID;
    m_editor.SelectProfile(first);
    // Fills the profile list and enters browsing, which shows the chosen profile's rates, settings
    // and zones.
    reloadProfiles(first);
    connect(tabDays, &QTabBar::currentChanged, this, [this](int index) {
        if (!m_filling)
            SelectDay(index);
    });
    // Watches every focus move in the application so leaving the rates or settings with unsaved
    // changes can be reported.
    connect(qApp, &QApplication::focusChanged, this, &ChargingProfilesDialog::onFocusChanged);

    // Big enough for the seven day tabs, readable boxes and a good part of the day grid; a
    // smaller screen gets what it has.
    QSize size = DefaultSize.expandedTo(minimumSizeHint());
    if (const QScreen* s = screen())
        size = size.boundedTo(s->availableGeometry().size());
    resize(size);
}

ChargingProfilesDialog::~ChargingProfilesDialog() {
    // The dialog's own destructor hides the window, which moves the focus: by then this
    // part of the object is gone, so the focus must no longer reach onFocusChanged.
    disconnect(qApp, &QApplication::focusChanged, this, &ChargingProfilesDialog::onFocusChanged);
}

int ChargingProfilesDialog::currentProfile() const { return m_editor.CurrentProfile(); }
int ChargingProfilesDialog::currentDay() const { return m_editor.CurrentDay(); }
// A tab index outside the list, such as -1, falls back to Monday's name.
QString ChargingProfilesDialog::dayName() const {
    return kDayNames.value(tabDays->currentIndex(), kDayNames.first());
}

// --- building -------------------------------------------------------------------------

void ChargingProfilesDialog::buildProfileArea(QBoxLayout* column) {
    // The name box stacks a list of profiles (browsing) and a text field (editing or inserting) in
    // one place; setMode picks the page.
    auto* box = new QGroupBox(QStringLiteral("Profile name"), this);
    box->setObjectName(QStringLiteral("grpDescription"));
    auto* row = new QHBoxLayout(box);
    m_descStack = new QStackedWidget(box);
    dbvcboCustomerTypeDesc = new QComboBox(m_descStack);
    dbvcboCustomerTypeDesc->setObjectName(QStringLiteral("dbvcboCustomerTypeDesc"));
    edtDescription = edit(m_descStack, "edtDescription", 40);
    m_descStack->addWidget(dbvcboCustomerTypeDesc);
    m_descStack->addWidget(edtDescription);
    // Both pages get the list's height so swapping them does not make the row jump.
    m_descStack->setFixedHeight(dbvcboCustomerTypeDesc->sizeHint().height());
    m_descStack->setMinimumWidth(260);
    row->addWidget(m_descStack, 1);
    row->addWidget(new QLabel(QStringLiteral("Short Code :"), box));
    edtShortCode = edit(box, "edtShortCode", 10);
    edtShortCode->setMaximumWidth(100);
    row->addWidget(edtShortCode);
    row->addSpacing(12);
    auto* nav = new QWidget(box);
    nav->setObjectName(QStringLiteral("DBNavigator1"));
    auto* navRow = new QHBoxLayout(nav);
    navRow->setContentsMargins(0, 0, 0, 0);
    navRow->setSpacing(2);
    nbNew = button(nav, "nbNew", QStringLiteral("New"));
    nbDelete = button(nav, "nbDelete", QStringLiteral("Delete"));
    nbEdit = button(nav, "nbEdit", QStringLiteral("Edit"));
    nbPost = button(nav, "nbPost", QStringLiteral("Save"));
    nbCancel = button(nav, "nbCancel", QStringLiteral("Cancel"));
    for (QPushButton* b : {nbNew, nbDelete, nbEdit, nbPost, nbCancel})
        navRow->addWidget(b);
    row->addWidget(nav);
    column->addWidget(box);

    // Only a user's choice emits activated. When MoveToProfile refuses, the list is set back to
    // the profile still shown, under m_filling.
    connect(dbvcboCustomerTypeDesc, &QComboBox::activated, this, [this](int i) {
        const int id = dbvcboCustomerTypeDesc->itemData(i).toInt();
        if (!MoveToProfile(id)) { // stay on the current profile
            m_filling = true;
            dbvcboCustomerTypeDesc->setCurrentIndex(
                dbvcboCustomerTypeDesc->findData(m_editor.CurrentProfile()));
            m_filling = false;
        }
    });
    // textEdited fires only for typing, not for setText, so filling the field never starts an
    // edit; typing a code while browsing a saved profile switches to Edit.
    connect(edtShortCode, &QLineEdit::textEdited, this, [this] { startProfileEditing(); });
    connect(nbNew, &QPushButton::clicked, this, &ChargingProfilesDialog::startNew);
    connect(nbDelete, &QPushButton::clicked, this, &ChargingProfilesDialog::deleteProfile);
    connect(nbEdit, &QPushButton::clicked, this, &ChargingProfilesDialog::editSelected);
    connect(nbPost, &QPushButton::clicked, this, [this] { saveProfile(); });
    connect(nbCancel, &QPushButton::clicked, this, &ChargingProfilesDialog::cancelEdit);
}

// One page serves all seven day tabs; changing day refills its rates and zones rather than
// switching pages.
void ChargingProfilesDialog::buildDayArea(QBoxLayout* column) {
    TabControl1 = new QFrame(this);
    TabControl1->setObjectName(QStringLiteral("TabControl1"));
    auto* tabColumn = new QVBoxLayout(TabControl1);
    tabColumn->setContentsMargins(0, 0, 0, 0);
    tabColumn->setSpacing(0);
    tabDays = new QTabBar(TabControl1);
    tabDays->setObjectName(QStringLiteral("tabDays"));
    tabDays->setExpanding(false);
    tabDays->setDrawBase(false);
    // Every day's tab in view: the bar asks for the room of all seven.
    tabDays->setUsesScrollButtons(false);
    tabDays->setElideMode(Qt::ElideNone);
    for (const QString& d : kDayNames)
        tabDays->addTab(d);
    tabColumn->addWidget(tabDays);
    auto* page = new QFrame(TabControl1);
    page->setFrameShape(QFrame::StyledPanel);
    auto* pageRow = new QHBoxLayout(page);
    tabColumn->addWidget(page, 1);

    // rates
    auto* rates = new QWidget(page);
    auto* grid = new QGridLayout(rates);
    grid->setContentsMargins(0, 0, 0, 0);
    // Bold heading used for the "Step" rows, each spanning all four columns.
    auto step = [rates](const QString& t) {
        auto* l = new QLabel(t, rates);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        return l;
    };
    auto label = [rates](const QString& t) { return new QLabel(t, rates); };
    edtFlatRateCharge = moneyEdit(rates, "edtFlatRateCharge", m_fmt);
    edtFlatRateMins = wholeEdit(rates, "edtFlatRateMins", 99999);
    chkUseFlatRate = check(rates, "chkUseFlatRate", QStringLiteral("Enabled"));
    chkUseTimeZones = check(rates, "chkUseTimeZones", QStringLiteral("Enable Zone Rates"));
    edtCostPerHour = moneyEdit(rates, "edtCostPerHour", m_fmt);
    edtMinCharge = moneyEdit(rates, "edtMinCharge", m_fmt);
    chkUseMinCharge = check(rates, "chkUseMinCharge", QStringLiteral("Enabled"));
    // Blocks range over 0 to 1440 minutes, a whole day.
    edtBlocks = wholeEdit(rates, "edtBlocks", 1440);
    // r moves to the next row only with the last widget placed on a row, so widgets sharing r sit
    // side by side.
    int r = 0;
    grid->addWidget(step(QStringLiteral("Step 1")), r++, 0, 1, 4);
    grid->addWidget(label(QStringLiteral("Initial Charge :")), r, 0);
    grid->addWidget(edtFlatRateCharge, r, 1);
    grid->addWidget(chkUseFlatRate, r++, 2, 1, 2);
    grid->addWidget(label(QStringLiteral("For First")), r, 0, Qt::AlignRight);
    grid->addWidget(edtFlatRateMins, r, 1);
    grid->addWidget(label(QStringLiteral("Minutes.")), r++, 2);
    grid->addWidget(step(QStringLiteral("Step 2")), r++, 0, 1, 4);
    grid->addWidget(chkUseTimeZones, r++, 0, 1, 4);
    grid->addWidget(step(QStringLiteral("Step 3")), r++, 0, 1, 4);
    grid->addWidget(label(QStringLiteral("Remaining Charges :")), r, 0);
    grid->addWidget(edtCostPerHour, r, 1);
    grid->addWidget(label(QStringLiteral("Per Hour.")), r++, 2);
    grid->addWidget(step(QStringLiteral("Step 4")), r++, 0, 1, 4);
    grid->addWidget(label(QStringLiteral("Total Charge Should Be No Less Than")), r++, 0, 1, 4);
    grid->addWidget(edtMinCharge, r, 1);
    grid->addWidget(chkUseMinCharge, r++, 2, 1, 2);
    grid->addWidget(label(QStringLiteral("Charge in blocks of :")), r, 0);
    grid->addWidget(edtBlocks, r, 1);
    grid->addWidget(label(QStringLiteral("Minute (s)")), r++, 2);
    // An empty stretching row keeps the Save and Cancel buttons at the bottom of the rates.
    grid->setRowStretch(r++, 1);
    auto* rateButtons = new QHBoxLayout;
    btnRatesSave = button(rates, "btnRatesSave", QStringLiteral("Save"));
    btnRatesCancel = button(rates, "btnRatesCancel", QStringLiteral("Cancel"));
    rateButtons->addStretch(1);
    rateButtons->addWidget(btnRatesSave);
    rateButtons->addWidget(btnRatesCancel);
    grid->addLayout(rateButtons, r, 0, 1, 4);
    pageRow->addWidget(rates);

    // Any user edit of a rates field starts rates editing; the field is passed along so
    // startRatesEditing can leave the one being typed in alone.
    for (QLineEdit* e : {edtFlatRateCharge, edtFlatRateMins, edtCostPerHour, edtMinCharge, edtBlocks})
        connect(e, &QLineEdit::textEdited, this, [this, e] { startRatesEditing(e); });
    // toggled also fires for setChecked, so startRatesEditing relies on m_filling to ignore the
    // dialog's own updates.
    for (QCheckBox* c : {chkUseFlatRate, chkUseTimeZones, chkUseMinCharge})
        connect(c, &QCheckBox::toggled, this, [this, c] { startRatesEditing(c); });
    connect(btnRatesSave, &QPushButton::clicked, this, [this] { saveRates(); });
    connect(btnRatesCancel, &QPushButton::clicked, this, &ChargingProfilesDialog::cancelRates);

    // time zones
    auto* zones = new QGroupBox(QStringLiteral("Time Zones"), page);
    zones->setObjectName(QStringLiteral("grpTimeZones"));
    auto* zoneColumn = new QVBoxLayout(zones);
    m_planner = new DayPlanner(zones);
    m_planner->setObjectName(QStringLiteral("DayPlanner"));
    zoneColumn->addWidget(m_planner, 1);
    pnlMoney = new QWidget(zones);
    pnlMoney->setObjectName(QStringLiteral("pnlMoney"));
    auto* moneyRow = new QHBoxLayout(pnlMoney);
    moneyRow->setContentsMargins(0, 0, 0, 0);
    lblCurrencySymbol = new QLabel(pnlMoney);
    lblCurrencySymbol->setObjectName(QStringLiteral("lblCurrencySymbol"));
    // Holds the rate of the selected zone, or the rate a new zone will get when none is selected.
    CurrencyEditing = new QDoubleSpinBox(pnlMoney);
    CurrencyEditing->setObjectName(QStringLiteral("CurrencyEditing"));
    CurrencyEditing->setRange(0, 999999);
    CurrencyEditing->setButtonSymbols(QAbstractSpinBox::NoButtons);
    CurrencyEditing->setAlignment(Qt::AlignRight);
    moneyRow->addWidget(lblCurrencySymbol);
    moneyRow->addWidget(CurrencyEditing, 1);
    moneyRow->addWidget(new QLabel(QStringLiteral("Per Hour"), pnlMoney));
    CurrencyEditing->setMaximumWidth(110);
    moneyRow->addStretch(1);
    zoneColumn->addWidget(pnlMoney);
    lblTimeZone = new QLabel(QStringLiteral("New Time Zone"), zones);
    lblTimeZone->setObjectName(QStringLiteral("lblTimeZone"));
    zoneColumn->addWidget(lblTimeZone);
    auto* zoneButtons = new QHBoxLayout;
    btnInsert = button(zones, "btnInsert", QStringLiteral("Insert"));
    btnDelete = button(zones, "btnDelete", QStringLiteral("Delete"));
    zoneButtons->addWidget(btnInsert);
    zoneButtons->addWidget(btnDelete);
    zoneColumn->addLayout(zoneButtons);
    pageRow->addWidget(zones, 1);

    connect(btnInsert, &QPushButton::clicked, this, &ChargingProfilesDialog::insertSelectedZone);
    connect(btnDelete, &QPushButton::clicked, this, &ChargingProfilesDialog::deleteSelected);
    // Zones inserted or deleted in the planner itself take the same path as the buttons; moving or
    // resizing only marks the zones changed, to be written later by SaveTimeZones.
    connect(m_planner, &DayPlanner::ItemInsert, this, &ChargingProfilesDialog::insertZone);
    connect(m_planner, &DayPlanner::ItemDelete, this, [this](int) { deleteSelected(); });
    connect(m_planner, &DayPlanner::ItemMove, this, [this](int) { m_zonesChanged = true; });
    connect(m_planner, &DayPlanner::ItemSize, this, [this](int) { m_zonesChanged = true; });
    connect(m_planner, &DayPlanner::ItemSelect, this, &ChargingProfilesDialog::DayPlannerItemSelect);
    // Editing the rate rewrites the selected zone's text.
    connect(CurrencyEditing, &QDoubleSpinBox::valueChanged, this,
            &ChargingProfilesDialog::applyZoneRate);

    column->addWidget(TabControl1, 3);
}

// The settings are reloaded when the profile changes or after a copy, not when the day changes, so
// one set is shown across all day tabs.
void ChargingProfilesDialog::buildSettingsArea(QBoxLayout* row) {
    GroupBox3 = new QGroupBox(QStringLiteral("Settings"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* column = new QVBoxLayout(GroupBox3);
    auto* start = new QGroupBox(QStringLiteral("On Session Start"), GroupBox3);
    auto* form = new QGridLayout(start);
    edtStartURL = edit(start, "edtStartURL", 200);
    edtStartLaunch = edit(start, "edtStartLaunch", 200);
    edtDisplayTime = wholeEdit(start, "edtDisplayTime", 9999);
    chkBanner = check(start, "chkBanner", QStringLiteral("Show Banner Adverts"));
    form->addWidget(new QLabel(QStringLiteral("Launch URL :"), start), 0, 0);
    form->addWidget(edtStartURL, 0, 1, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Launch Program :"), start), 1, 0);
    form->addWidget(edtStartLaunch, 1, 1, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Inform Customer of remaining time"), start), 2, 0);
    auto* warn = new QHBoxLayout;
    warn->addWidget(edtDisplayTime);
    warn->addWidget(new QLabel(QStringLiteral("minute(s) before expiration."), start));
    warn->addStretch(1);
    form->addLayout(warn, 2, 1, 1, 2);
    form->addWidget(chkBanner, 3, 0, 1, 3);
    column->addWidget(start);
    auto* end = new QGroupBox(QStringLiteral("On Session End"), GroupBox3);
    auto* endGrid = new QGridLayout(end);
    chkAutoClose = check(end, "chkAutoClose", QStringLiteral("Lock Client"));
    chkCloseApplications = check(end, "chkCloseApplications", QStringLiteral("Close Applications"));
    chkClearURLS = check(end, "chkClearURLS", QStringLiteral("Clear URLs"));
    chkClearHistory = check(end, "chkClearHistory", QStringLiteral("Clear History"));
    chkClearCookies = check(end, "chkClearCookies", QStringLiteral("Clear Cookies"));
    endGrid->addWidget(chkAutoClose, 0, 0);
    endGrid->addWidget(chkCloseApplications, 1, 0);
    endGrid->addWidget(chkClearURLS, 0, 1);
    endGrid->addWidget(chkClearHistory, 1, 1);
    endGrid->addWidget(chkClearCookies, 2, 1);
    column->addWidget(end);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnSettingsSave = button(GroupBox3, "btnSettingsSave", QStringLiteral("Save"));
    btnSettingsCancel = button(GroupBox3, "btnSettingsCancel", QStringLiteral("Cancel"));
    buttons->addWidget(btnSettingsSave);
    buttons->addWidget(btnSettingsCancel);
    column->addLayout(buttons);
    row->addWidget(GroupBox3);

    // Any user change of a setting starts settings editing; m_filling keeps the dialog's own
    // updates from doing so.
    for (QLineEdit* e : {edtStartURL, edtStartLaunch, edtDisplayTime})
        connect(e, &QLineEdit::textEdited, this, [this] { startSettingsEditing(); });
    for (QCheckBox* c : {chkBanner, chkAutoClose, chkCloseApplications, chkClearURLS,
                         chkClearHistory, chkClearCookies})
        connect(c, &QCheckBox::toggled, this, [this] { startSettingsEditing(); });
    connect(btnSettingsSave, &QPushButton::clicked, this, [this] { saveSettings(); });
    connect(btnSettingsCancel, &QPushButton::clicked, this,
            &ChargingProfilesDialog::cancelSettings);
}

void ChargingProfilesDialog::buildCopyArea(QBoxLayout* row) {
    auto* box = new QGroupBox(QStringLiteral("Copy Functions"), this);
    box->setObjectName(QStringLiteral("grpCopy"));
    auto* grid = new QGridLayout(box);
    auto combo = [box](const char* name) {
        auto* c = new QComboBox(box);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    // copyRequest turns the chosen row number into ProfileCopyKind, so the order of these three
    // entries has to match that enumeration.
    cboCopyType = combo("cboCopyType");
    cboCopyType->addItems({QStringLiteral("Just Charging Rates"), QStringLiteral("Just Time Zones"),
                           QStringLiteral("Both Charging Rates and Time Zones")});
    cboFromCust = combo("cboFromCust");
    cboToCust = combo("cboToCust");
    cboFromDay = combo("cboFromDay");
    cboToDay = combo("cboToDay");
    // Everyday is the eighth entry, so copyRequest gives it day number 8, after Sunday's 7.
    for (QComboBox* c : {cboFromDay, cboToDay}) {
        c->addItems(kDayNames);
        c->addItem(QStringLiteral("Everyday"));
    }
    // All lists start with nothing chosen; copyRequest then gives kind -1, profile 0 and day 0
    // until the user picks them.
    for (QComboBox* c : {cboCopyType, cboFromCust, cboToCust, cboFromDay, cboToDay})
        c->setCurrentIndex(-1);
    grid->addWidget(new QLabel(QStringLiteral("Copy"), box), 0, 0);
    grid->addWidget(cboCopyType, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("From"), box), 1, 0);
    grid->addWidget(cboFromCust, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("On"), box), 1, 2);
    grid->addWidget(cboFromDay, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("To"), box), 2, 0);
    grid->addWidget(cboToCust, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("On"), box), 2, 2);
    grid->addWidget(cboToDay, 2, 3);
    chkIncludeSettings =
        check(box, "chkIncludeSettings", QStringLiteral("Include Session Start and End Settings."));
    grid->addWidget(chkIncludeSettings, 3, 0, 1, 4);
    btnCopy = button(box, "btnCopy", QStringLiteral("Copy"));
    grid->addWidget(btnCopy, 4, 3);
    grid->setColumnStretch(1, 1);
    row->addWidget(box);

    // The source day list goes through updateCopyDays instead, which may also change the target
    // day.
    for (QComboBox* c : {cboCopyType, cboFromCust, cboToCust, cboToDay})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { EnableCopyButton(); });
    connect(cboFromDay, &QComboBox::currentIndexChanged, this, &ChargingProfilesDialog::updateCopyDays);
    connect(btnCopy, &QPushButton::clicked, this, &ChargingProfilesDialog::copyDayRates);
}

// --- the profile row ------------------------------------------------------------------

void ChargingProfilesDialog::reloadProfiles(int select) {
    // Refills the profile list under m_filling, since clearing and adding items moves its current
    // entry.
    m_filling = true;
    const QList<ProfileEntry> profiles = m_editor.Profiles();
    dbvcboCustomerTypeDesc->clear();
    for (const ProfileEntry& p : profiles)
        dbvcboCustomerTypeDesc->addItem(p.Description, p.ID);
    m_filling = false;
    // A profile that is not in the list, such as one just deleted or 0, gives way to the first
    // profile, or to 0 when the list is empty; setMode then shows it.
    if (dbvcboCustomerTypeDesc->findData(select) < 0)
        select = profiles.isEmpty() ? 0 : profiles.first().ID;
    m_editor.SelectProfile(select);
    setMode(Mode::Browse);
}

// New is enabled only while browsing, Delete and Edit only while browsing a saved profile (number
// above 0), Save and Cancel only while editing or inserting. Browsing reloads the whole profile,
// which also drops unsaved rates and settings in the fields.
void ChargingProfilesDialog::setMode(Mode mode) {
    m_mode = mode;
    const bool browsing = mode == Mode::Browse;
    m_descStack->setCurrentWidget(browsing ? static_cast<QWidget*>(dbvcboCustomerTypeDesc)
                                           : edtDescription);
    const bool hasRow = m_editor.CurrentProfile() > 0;
    nbNew->setEnabled(browsing);
    nbDelete->setEnabled(browsing && hasRow);
    nbEdit->setEnabled(browsing && hasRow);
    nbPost->setEnabled(!browsing);
    nbCancel->setEnabled(!browsing);
    followEditState();
    if (browsing)
        showProfile();
    else
        updateProfileFields();
}

// In Edit or Insert the focus goes to the name; otherwise the copy tool's profile lists are
// refilled, each keeping the profile chosen before by number. A kept profile that no longer exists
// finds no entry and leaves that list blank.
void ChargingProfilesDialog::followEditState() {
    if (m_mode != Mode::Browse) {
        edtDescription->setFocus();
        return;
    }
    // Back to browsing: the copy area's profile lists follow the table again.
    const QList<ProfileEntry> profiles = m_editor.Profiles();
    m_filling = true;
    for (QComboBox* c : {cboFromCust, cboToCust}) {
        const int keep = c->currentData().isValid() ? c->currentData().toInt() : 0;
        c->clear();
        for (const ProfileEntry& p : profiles)
            c->addItem(p.Description, p.ID);
        c->setCurrentIndex(c->findData(keep));
    }
    m_filling = false;
    EnableCopyButton();
}

// During Insert, or with no profile (number 0), the rates, zones and settings are disabled because
// there is no saved profile to hold them.
void ChargingProfilesDialog::updateProfileFields() {
    // Rates, zones and settings belong to a saved profile only.
    const bool saved = m_mode != Mode::Insert && m_editor.CurrentProfile() > 0;
    GroupBox3->setEnabled(saved);
    TabControl1->setEnabled(saved);
    tabDays->setEnabled(saved);
    btnInsert->setEnabled(saved);
    btnDelete->setEnabled(saved);
    pnlMoney->setEnabled(saved);
    m_planner->setEnabled(saved);
}

// Looks up the code and name of the current profile; when it is not in the list, e.g. 0, both
// fields are cleared.
void ChargingProfilesDialog::showProfile() {
    m_filling = true;
    const int id = m_editor.CurrentProfile();
    dbvcboCustomerTypeDesc->setCurrentIndex(dbvcboCustomerTypeDesc->findData(id));
    QString code, description;
    for (const ProfileEntry& p : m_editor.Profiles())
        if (p.ID == id) {
            code = p.ShortCode;
            description = p.Description;
        }
    edtShortCode->setText(code);
    edtDescription->setText(description);
    m_filling = false;
    showRates();
    showSettings();
    LoadTimeZones();
    updateProfileFields();
}

// setMode gives the focus to the name, so it is put back on the short code the user is typing in.
void ChargingProfilesDialog::startProfileEditing() {
    if (m_filling || m_mode != Mode::Browse || m_editor.CurrentProfile() <= 0)
        return;
    m_mode = Mode::Edit;
    setMode(Mode::Edit);
    edtShortCode->setFocus();
}

// Refuses, after a notice, while rates or settings are unsaved; pending zones are not checked
// here, and callers write them afterwards with SaveTimeZones.
bool ChargingProfilesDialog::mayLeaveProfile() {
    if (m_ratesEditing) {
        guard(QStringLiteral("Please Save or Cancel the changes made to ") + dayName(), btnRatesSave);
        return false;
    }
    if (m_settingsEditing) {
        leaveSettingsBox();
        return false;
    }
    return true;
}

// Refuses while the profile row is being edited or inserted; choosing the profile already shown
// succeeds without doing anything.
bool ChargingProfilesDialog::MoveToProfile(int id) {
    if (m_mode != Mode::Browse)
        return false;
    if (id == m_editor.CurrentProfile())
        return true;
    if (!mayLeaveProfile() || !SaveTimeZones())
        return false;
    m_editor.SelectProfile(id);
    showProfile();
    setMode(Mode::Browse);
    return true;
}

// The profile shown before is remembered so Cancel can return to it; with profile 0 selected, the
// rates, settings and zones show the state for no profile.
void ChargingProfilesDialog::startNew() {
    if (m_mode != Mode::Browse || !mayLeaveProfile() || !SaveTimeZones())
        return;
    m_previousProfile = m_editor.CurrentProfile();
    m_editor.SelectProfile(0); // the new row has no number until it is saved
    m_filling = true;
    edtDescription->setText(NewProfileName(m_editor.Profiles()));
    edtShortCode->clear();
    m_filling = false;
    showRates();
    showSettings();
    LoadTimeZones();
    setMode(Mode::Insert);
    edtDescription->selectAll(); // typing replaces the suggested name
}

// Returns the first "New profile n" whose name no profile uses, ignoring case: with "New profile
// 1" and "NEW PROFILE 2" taken it returns "New profile 3". The list is finite, so the loop ends.
QString ChargingProfilesDialog::NewProfileName(const QList<ProfileEntry>& profiles) {
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("New profile %1").arg(n);
        const bool taken = std::any_of(profiles.begin(), profiles.end(), [&](const ProfileEntry& p) {
            return p.Description.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!taken)
            return name;
    }
}

void ChargingProfilesDialog::editSelected() {
    if (m_mode == Mode::Browse && m_editor.CurrentProfile() > 0)
        setMode(Mode::Edit);
}

// Returns true when there is nothing to save, so callers can chain it. Blank name or code is
// refused with the focus on that field; the check trims, but the text is stored as typed. After a
// successful add or update, reloadProfiles selects the saved row and returns to browsing; a
// database error is shown and the row stays in edit.
bool ChargingProfilesDialog::saveProfile() {
    if (m_mode == Mode::Browse)
        return true;
    const QString description = edtDescription->text();
    const QString code = edtShortCode->text();
    const auto required = [this](const QString& field, QWidget* focus) {
        m_prompter.message(kError, QStringLiteral("Field '%1' must have a value.").arg(field),
                           MsgIcon::Error);
        focus->setFocus();
        return false;
    };
    if (description.trimmed().isEmpty())
        return required(QStringLiteral("Description"), edtDescription);
    if (code.trimmed().isEmpty())
        return required(QStringLiteral("ShortCode"), edtShortCode);
    try {
        if (m_mode == Mode::Insert) {
            const std::optional<int> id = m_editor.AddProfile(code, description);
            if (!id)
                return false; // a table rule refused it and said why; the row stays in edit
            reloadProfiles(*id);
        } else {
            const int id = m_editor.CurrentProfile();
            if (!m_editor.UpdateProfile(id, code, description))
                return false;
            reloadProfiles(id);
        }
    } catch (const EDatabaseError& e) {
        m_prompter.message(kError, e.message(), MsgIcon::Error);
        return false;
    }
    return true;
}

// Inserting returns to the profile shown before New; editing reloads the stored name and code
// through browsing, dropping what was typed.
void ChargingProfilesDialog::cancelEdit() {
    if (m_mode == Mode::Browse)
        return;
    if (m_mode == Mode::Insert)
        m_editor.SelectProfile(m_previousProfile);
    setMode(Mode::Browse);
}

// Only a saved profile can be deleted, and only from browsing with no unsaved rates or settings.
void ChargingProfilesDialog::deleteProfile() {
    const int id = m_editor.CurrentProfile();
    if (m_mode != Mode::Browse || id <= 0 || !mayLeaveProfile())
        return;
    // Pending zone changes are written first, so that the delete takes them with it.
    if (!SaveTimeZones())
        return;
    // The next profile is the one after the deleted one, else the one before, else 0: with
    // profiles 3, 5 and 9, deleting 5 shows 9, deleting 9 shows 5, and deleting a sole profile
    // shows none.
    const QList<ProfileEntry> before = m_editor.Profiles();
    int next = 0;
    for (int i = 0; i < before.size(); ++i)
        if (before[i].ID == id)
            next = i + 1 < before.size() ? before[i + 1].ID : i > 0 ? before[i - 1].ID : 0;
    try {
        if (!m_editor.DeleteProfile(id)) // the table asks first
            return;
    } catch (const EDatabaseError& e) {
        m_prompter.message(kError, e.message(), MsgIcon::Error);
        return;
    }
    reloadProfiles(next);
}

// --- day and rates --------------------------------------------------------------------

bool ChargingProfilesDialog::SelectDay(int index) {
    // Tab indexes run 0 to 6 against the editor's days 1 to 7. stay puts the tab back on the shown
    // day under m_filling, so the reset does not call SelectDay again.
    const int current = m_editor.CurrentDay() - 1;
    auto stay = [this, current] {
        m_filling = true;
        tabDays->setCurrentIndex(current);
        m_filling = false;
    };
    // An index outside 0 to 6 or the day already shown keeps the tab; only the latter counts as
    // success.
    if (index < 0 || index > 6 || index == current) {
        stay();
        return index == current;
    }
    if (m_ratesEditing) {
        stay();
        guard(QStringLiteral("Please Save or Cancel the changes made to ") +
                  kDayNames.value(current) + QStringLiteral(" before changing days."),
              btnRatesSave);
        return false;
    }
    if (!SaveTimeZones()) {
        stay();
        return false;
    }
    // Unsaved settings do not block a day change since the settings are not reloaded with the day.
    m_editor.ChangeDay(index + 1);
    m_filling = true;
    tabDays->setCurrentIndex(index);
    m_filling = false;
    showRates();
    LoadTimeZones();
    return true;
}

// A day without a rate row leaves m_ratesExist false and shows the defaults of an empty
// ProfileRates. Clearing the editing flag makes this the cancel as well.
void ChargingProfilesDialog::showRates() {
    const std::optional<ProfileRates> r = m_editor.LoadRates();
    m_ratesExist = r.has_value();
    const ProfileRates v = r.value_or(ProfileRates{});
    m_filling = true;
    edtFlatRateCharge->setText(moneyText(v.FlatRateCharge, m_fmt));
    edtFlatRateMins->setText(wholeText(v.FlatRateMins));
    chkUseFlatRate->setChecked(v.UseFlatRate);
    chkUseTimeZones->setChecked(v.UseTimeZones);
    edtCostPerHour->setText(moneyText(v.CostPerHour, m_fmt));
    edtMinCharge->setText(moneyText(v.MinCharge, m_fmt));
    chkUseMinCharge->setChecked(v.UseMinCharge);
    edtBlocks->setText(wholeText(v.Blocks));
    m_filling = false;
    m_ratesEditing = false;
    updateRatesButtons();
}

// Only the first user change of a saved profile's rates counts; later ones find editing already
// on.
void ChargingProfilesDialog::startRatesEditing(QObject* source) {
    if (m_filling || m_ratesEditing || m_editor.CurrentProfile() <= 0)
        return;
    m_ratesEditing = true;
    // For a day without a rate row, Blocks is filled from the editor's new rate defaults, unless
    // the user is typing in Blocks itself or it already has text.
    if (!m_ratesExist) {
        // A day without a rate row starts one with the table's defaults.
        const ProfileRates fresh = m_editor.NewRates();
        m_filling = true;
        if (source != edtBlocks && edtBlocks->text().isEmpty())
            edtBlocks->setText(wholeText(fresh.Blocks));
        m_filling = false;
    }
    updateRatesButtons();
}

// The copy button depends on m_ratesEditing, so it is re-evaluated with the rate buttons.
void ChargingProfilesDialog::updateRatesButtons() {
    btnRatesSave->setEnabled(m_ratesEditing);
    btnRatesCancel->setEnabled(m_ratesEditing);
    EnableCopyButton();
}

// Blank or unreadable fields become no value rather than zero.
ProfileRates ChargingProfilesDialog::ratesFromFields() const {
    ProfileRates r;
    r.FlatRateCharge = moneyOf(edtFlatRateCharge, m_fmt);
    r.FlatRateMins = wholeOf(edtFlatRateMins);
    r.UseFlatRate = chkUseFlatRate->isChecked();
    r.UseTimeZones = chkUseTimeZones->isChecked();
    r.CostPerHour = moneyOf(edtCostPerHour, m_fmt);
    r.MinCharge = moneyOf(edtMinCharge, m_fmt);
    r.UseMinCharge = chkUseMinCharge->isChecked();
    r.Blocks = wholeOf(edtBlocks);
    return r;
}

// A successful save reloads the rates, which ends editing and marks the row as existing, then
// offers to copy the day's rates to today.
bool ChargingProfilesDialog::saveRates() {
    if (!m_ratesEditing)
        return true;
    try {
        m_editor.SaveRates(ratesFromFields());
    } catch (const EDatabaseError& e) {
        m_prompter.message(kError, e.message(), MsgIcon::Error);
        return false; // the row stays in edit
    }
    showRates();
    OfferTodaysRates(m_editor.CurrentProfile(), m_editor.CurrentDay());
    return true;
}

void ChargingProfilesDialog::cancelRates() { showRates(); }

// Asks only for a saved profile whose source day is not today, when today has no rates and the
// source day has some, and only once per profile while the dialog is open. The profile is recorded
// before asking, so a No is not asked again.
bool ChargingProfilesDialog::OfferTodaysRates(int profile, int fromDay) {
    const int today = m_editor.Today();
    if (profile <= 0 || fromDay == today || m_editor.HasRates(profile, today) ||
        !m_editor.HasRates(profile, fromDay) || m_offered.contains(profile))
        return false;
    m_offered.insert(profile);
    const QString text = QStringLiteral("This profile has no rates for %1, so it is not offered "
                                        "today. Copy them from %2?")
                             .arg(kDayNames.value(today - 1), kDayNames.value(fromDay - 1));
    if (m_prompter.message(QStringLiteral("Charging Profiles"), text, MsgIcon::Question,
                           MsgButtons::YesNo) != MsgAnswer::Yes)
        return false;
    // The shown day's unsaved zones go along with its rates.
    if (!SaveTimeZones())
        return false;
    // Copies both rates and zones within the same profile, from the source day to today.
    ProfileCopyRequest r;
    r.Kind = ProfileCopyKind::Both;
    r.FromProfile = r.ToProfile = profile;
    r.FromDay = fromDay;
    r.ToDay = today;
    try {
        m_editor.Copy(r);
    } catch (const EDatabaseError& e) {
        m_prompter.message(kError, e.message(), MsgIcon::Error);
        return false;
    }
    // The shown fields are refreshed only when the copy landed on the profile and day on screen.
    if (profile == m_editor.CurrentProfile() && m_editor.CurrentDay() == today) {
        showRates();
        LoadTimeZones();
    }
    return true;
}

// --- settings -------------------------------------------------------------------------

void ChargingProfilesDialog::showSettings() {
    // A profile without a settings row shows the defaults of an empty ProfileSettings; editing
    // ends and both buttons are disabled.
    const ProfileSettings s = m_editor.LoadSettings().value_or(ProfileSettings{});
    m_filling = true;
    edtStartURL->setText(s.StartURL);
    edtStartLaunch->setText(s.StartLaunch);
    edtDisplayTime->setText(wholeText(s.DisplayTime));
    chkBanner->setChecked(s.Banner);
    chkAutoClose->setChecked(s.AutoClose);
    chkCloseApplications->setChecked(s.CloseApplications);
    chkClearURLS->setChecked(s.ClearURLS);
    chkClearHistory->setChecked(s.ClearHistory);
    chkClearCookies->setChecked(s.ClearCookies);
    m_filling = false;
    m_settingsEditing = false;
    btnSettingsSave->setEnabled(false);
    btnSettingsCancel->setEnabled(false);
}

// Only the first user change of a saved profile's settings counts.
void ChargingProfilesDialog::startSettingsEditing() {
    if (m_filling || m_settingsEditing || m_editor.CurrentProfile() <= 0)
        return;
    m_settingsEditing = true;
    btnSettingsSave->setEnabled(true);
    btnSettingsCancel->setEnabled(true);
}

ProfileSettings ChargingProfilesDialog::settingsFromFields() const {
    ProfileSettings s;
    s.StartURL = edtStartURL->text();
    s.StartLaunch = edtStartLaunch->text();
    s.DisplayTime = wholeOf(edtDisplayTime);
    s.Banner = chkBanner->isChecked();
    s.AutoClose = chkAutoClose->isChecked();
    s.CloseApplications = chkCloseApplications->isChecked();
    s.ClearURLS = chkClearURLS->isChecked();
    s.ClearHistory = chkClearHistory->isChecked();
    s.ClearCookies = chkClearCookies->isChecked();
    return s;
}

bool ChargingProfilesDialog::saveSettings() {
    if (!m_settingsEditing)
        return true;
    try {
        m_editor.SaveSettings(settingsFromFields());
    } catch (const EDatabaseError& e) {
        m_prompter.message(kError, e.message(), MsgIcon::Error);
        return false;
    }
    showSettings();
    return true;
}

void ChargingProfilesDialog::cancelSettings() { showSettings(); }

// --- leaving areas with unsaved changes -----------------------------------------------

void ChargingProfilesDialog::guard(const QString& text, QWidget* focus) {
    // m_guardShowing stays set while the message is open, so the focus moves the message causes
    // are ignored by onFocusChanged instead of raising another notice. The focus then goes to the
    // area's Save button.
    m_guardShowing = true;
    m_prompter.message(kSorry, text, MsgIcon::Information);
    m_guardShowing = false;
    if (focus)
        focus->setFocus();
}

void ChargingProfilesDialog::leaveDayTabs() {
    if (m_ratesEditing)
        guard(QStringLiteral("Please Save or Cancel the changes made to ") + dayName(), btnRatesSave);
}

// Names the current profile in the notice; an unknown profile gives an empty name.
void ChargingProfilesDialog::leaveSettingsBox() {
    if (!m_settingsEditing)
        return;
    QString description;
    for (const ProfileEntry& p : m_editor.Profiles())
        if (p.ID == m_editor.CurrentProfile())
            description = p.Description;
    guard(QStringLiteral("Please Save or Cancel the changes made to the settings for the customer "
                         "profile \"") +
              description + QLatin1Char('"'),
          btnSettingsSave);
}

// Ignores moves from or to no widget, moves to another window (including a message box) and moves
// during a notice. Only leaving the day area with unsaved rates, or the settings with unsaved
// settings, goes further.
void ChargingProfilesDialog::onFocusChanged(QWidget* old, QWidget* now) {
    if (!old || !now || now->window() != this || m_guardShowing)
        return;
    const bool leftTabs = inside(old, TabControl1) && !inside(now, TabControl1);
    const bool leftSettings = inside(old, GroupBox3) && !inside(now, GroupBox3);
    if (!(leftTabs && m_ratesEditing) && !(leftSettings && m_settingsEditing))
        return;
    // Told once the focus change is over, never from inside it.
    QTimer::singleShot(0, this, [this, leftTabs, leftSettings] {
        if (m_guardShowing)
            return;
        QWidget* f = QApplication::focusWidget();
        if (leftTabs && m_ratesEditing && !inside(f, TabControl1))
            leaveDayTabs();
        else if (leftSettings && m_settingsEditing && !inside(f, GroupBox3))
            leaveSettingsBox();
    });
}

// --- zones ----------------------------------------------------------------------------

void ChargingProfilesDialog::LoadTimeZones() {
    // Each zone's rate is shown in the full currency format, symbol included, which SaveTimeZones
    // parses back with the same format. Loading discards unsaved zone changes and clears the
    // selection label.
    m_planner->Clear();
    const std::vector<ZoneBlock> zones = m_editor.LoadZones();
    for (const ZoneBlock& b : zones)
        m_planner->AddItem(b.StartCell, b.EndCell, CurrencyText(b.HourlyRate, m_fmt));
    // The grid opens on the day's first zone, or on the morning when it has none.
    m_planner->ScrollToCell(zones.empty() ? FirstShownCell : zones.front().StartCell);
    m_zonesChanged = false;
    lblTimeZone->setText(QStringLiteral("New Time Zone"));
}

// Writes only when a zone changed. A zone text that does not parse is saved with rate 0. On a
// database error the flag stays set so a later call tries again, and callers abandon their switch,
// copy or close.
bool ChargingProfilesDialog::SaveTimeZones() {
    if (!m_zonesChanged)
        return true;
    std::vector<ZoneBlock> blocks;
    for (int i = 0; i < m_planner->ItemCount(); ++i) {
        const DayPlanner::Item& it = m_planner->ItemAt(i);
        blocks.push_back({it.Start, it.End, ParseCurrencyText(it.Text, m_fmt).value_or(0)});
    }
    try {
        m_editor.SaveZones(blocks, m_fmt);
    } catch (const EDatabaseError& e) {
        m_prompter.message(kError, e.message(), MsgIcon::Error);
        return false;
    }
    m_zonesChanged = false;
    return true;
}

void ChargingProfilesDialog::insertSelectedZone() { insertZone(m_planner->SelStart(), m_planner->SelEnd()); }

// Zones need a saved profile and are refused while a new profile is being inserted; an overlap
// with an existing zone is reported and nothing is added.
void ChargingProfilesDialog::insertZone(int start, int end) {
    if (m_editor.CurrentProfile() <= 0 || m_mode == Mode::Insert)
        return;
    if (m_planner->Overlaps(start, end)) {
        m_prompter.message(
            kError,
            QStringLiteral("Cannot create Time Zone, it would overlap with an existing Time Zone."),
            MsgIcon::Information);
        return;
    }
    // The old selection is cleared before adding so the new zone takes the rate now in the rate
    // box; then it is selected and the rate box is focused with its text selected for typing the
    // zone's own rate.
    m_planner->SelectItem(-1);
    const Currency rate = CurrencyFromDouble(CurrencyEditing->value());
    const int index = m_planner->AddItem(start, end, CurrencyText(rate, m_fmt));
    m_planner->SelectItem(index);
    m_zonesChanged = true;
    CurrencyEditing->setFocus();
    CurrencyEditing->selectAll();
}

// Does nothing when no zone is selected.
void ChargingProfilesDialog::deleteSelected() {
    const int i = m_planner->SelectedItem();
    if (i < 0)
        return;
    m_planner->RemoveItem(i);
    m_zonesChanged = true;
}

// No selection turns the label back to "New Time Zone" and leaves the rate box as it is.
void ChargingProfilesDialog::DayPlannerItemSelect(int index) {
    if (index < 0) {
        lblTimeZone->setText(QStringLiteral("New Time Zone"));
        return;
    }
    const DayPlanner::Item& it = m_planner->ItemAt(index);
    // Times of day: the end of the day reads 00:00.
    lblTimeZone->setText(ZoneCellText(it.Start % DayPlanner::CellCount) + QStringLiteral(" - ") +
                         ZoneCellText(it.End % DayPlanner::CellCount));
    // The rate is shown under m_filling so applyZoneRate does not write it back into the zone.
    m_filling = true;
    CurrencyEditing->setValue(CurrencyToDouble(ParseCurrencyText(it.Text, m_fmt).value_or(0)));
    m_filling = false;
}

// Only user changes apply, and only to a selected zone. The formatted text is compared first, so a
// value that formats the same does not mark the zones changed; with 2 decimals, 2.5 and 2.50 both
// give "2.50".
void ChargingProfilesDialog::applyZoneRate() {
    const int i = m_planner->SelectedItem();
    if (m_filling || i < 0)
        return;
    const QString text = CurrencyText(CurrencyFromDouble(CurrencyEditing->value()), m_fmt);
    if (text != m_planner->ItemAt(i).Text) {
        m_planner->SetItemText(i, text);
        m_zonesChanged = true;
    }
}

// --- copy -----------------------------------------------------------------------------

ProfileCopyRequest ChargingProfilesDialog::copyRequest() const {
    // With nothing chosen, kind is -1, profiles 0 and days 0; days are list rows plus 1, so Monday
    // is 1 and Everyday 8.
    ProfileCopyRequest r;
    r.Kind = ProfileCopyKind(cboCopyType->currentIndex());
    r.FromProfile = cboFromCust->currentIndex() >= 0 ? cboFromCust->currentData().toInt() : 0;
    r.ToProfile = cboToCust->currentIndex() >= 0 ? cboToCust->currentData().toInt() : 0;
    r.FromDay = cboFromDay->currentIndex() + 1;
    r.ToDay = cboToDay->currentIndex() + 1;
    r.IncludeSettings = chkIncludeSettings->isChecked();
    return r;
}

// Returns early while the copy button does not exist yet. The copy is also refused while rates are
// being edited, which the rule is told through m_ratesEditing.
void ChargingProfilesDialog::EnableCopyButton() {
    if (!btnCopy)
        return;
    const ProfileCopyRequest r = copyRequest();
    btnCopy->setEnabled(ProfileCopyAllowed(r, m_ratesEditing));
    chkIncludeSettings->setEnabled(ProfileCopySettingsAllowed(r));
}

// Choosing Everyday as the source also sets Everyday as the target.
void ChargingProfilesDialog::updateCopyDays() {
    if (cboFromDay->currentIndex() + 1 == CopyEveryday)
        cboToDay->setCurrentIndex(CopyEveryday - 1);
    EnableCopyButton();
}

// The rule is checked again right before copying. Only Yes goes on; No and Cancel both stop.
void ChargingProfilesDialog::copyDayRates() {
    EnableCopyButton();
    if (!btnCopy->isEnabled())
        return;
    if (m_prompter.message(QStringLiteral("Please Confirm"),
                           QStringLiteral("Are You Sure You Want To Continue ?"), MsgIcon::Question,
                           MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return;
    // Pending zones are written first so the copy reads the shown day's latest zones.
    if (!SaveTimeZones())
        return;
    // The wait cursor is restored on the error path as well as after the fields are refreshed.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        m_editor.Copy(copyRequest());
    } catch (const EDatabaseError& e) {
        QApplication::restoreOverrideCursor();
        m_prompter.message(kError, e.message(), MsgIcon::Error);
        return;
    }
    // The copy may have changed the shown profile and day, so rates, settings and zones are
    // reloaded.
    showRates();
    showSettings();
    LoadTimeZones();
    QApplication::restoreOverrideCursor();
    m_prompter.message(QStringLiteral("Complete"), QStringLiteral("Copy Complete."),
                       MsgIcon::Information);
}

// --- closing --------------------------------------------------------------------------

bool ChargingProfilesDialog::canClose() {
    // Checks in order: the profile row, the rates, the settings, then writes pending zones; only
    // then are the today offers made.
    if (m_mode != Mode::Browse) {
        guard(QStringLiteral("Please Save or Cancel the changes made to the customer profile "
                             "description."),
              nbPost);
        return false;
    }
    if (m_ratesEditing) {
        guard(QStringLiteral("Please Save or Cancel the changes made to ") + dayName() +
                  QStringLiteral(" before changing days."),
              btnRatesSave);
        return false;
    }
    if (m_settingsEditing) {
        leaveSettingsBox();
        return false;
    }
    if (!SaveTimeZones())
        return false;
    // A profile with rates on other days but none today is not offered today: say so once
    // per profile, copying from the shown day (or the first day it has rates).
    for (const ProfileEntry& p : m_editor.Profiles()) {
        // Starts from the shown day; if it has no rates, tries Monday to Sunday in turn. With the
        // shown day empty and rates on Tuesday, day 1 fails and day 2 stops the loop with from =
        // 2. With no rates anywhere it ends on 7, which OfferTodaysRates then declines.
        int from = m_editor.CurrentDay();
        for (int d = 1; d <= 7 && !m_editor.HasRates(p.ID, from); ++d)
            from = d;
        OfferTodaysRates(p.ID, from);
    }
    return true;
}

// Escape and the window's close button reach reject, so they pass the same checks as the Close
// button.
void ChargingProfilesDialog::reject() {
    if (canClose())
        QDialog::reject();
}

} // namespace orbalin
