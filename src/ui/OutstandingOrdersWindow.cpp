/*
 * Keeps a floating, always-on-top window of the extras ordered by client PCs. Each PC that has
 * been viewed appears once as an icon, remembered by row in parallel lists of IP address and
 * profile. Selecting a PC lists its order lines from the OrderBook, each with a check box for
 * delivered. The combo offers the extras of the PC's profile, and Add and Remove change the
 * OrderBook and then rebuild the lines while keeping the combo's choice. m_filling is raised while
 * the code itself changes the lists, so that selection and check signals are not acted on as
 * clicks.
 */
#include "OutstandingOrdersWindow.h"

#include "ClientIcons.h"
#include "Prompter.h"
#include "ClientEntry.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace orbalin {

OutstandingOrdersWindow::OutstandingOrdersWindow(OrderBook& orders, Prompter& prompter, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_orders(orders), m_prompter(prompter) {
    setObjectName(QStringLiteral("frmOutstandingOrders"));
    setWindowTitle(QStringLiteral("Outstanding Extras Ordered"));
    resize(600, 400); // beside a console of 760 pixels on a 1366-pixel screen

    auto* outer = new QHBoxLayout(this);
    lstvClients = new QListWidget(this);
    lstvClients->setObjectName(QStringLiteral("lstvClients"));
    lstvClients->setViewMode(QListView::IconMode);
    lstvClients->setIconSize(QSize(ClientIcons::Size, ClientIcons::Size));
    lstvClients->setGridSize(QSize(96, 80));
    lstvClients->setMovement(QListView::Static);
    lstvClients->setResizeMode(QListView::Adjust);
    lstvClients->setSelectionMode(QAbstractItemView::SingleSelection);
    lstvClients->setFixedWidth(220);
    outer->addWidget(lstvClients);

    grpClient = new QGroupBox(QStringLiteral("No Client Selected"), this);
    grpClient->setObjectName(QStringLiteral("grpClient"));
    auto* g = new QGridLayout(grpClient);
    auto* legend = new QLabel(LegendText, grpClient);
    legend->setObjectName(QStringLiteral("lblLegend"));
    legend->setWordWrap(true);
    g->addWidget(legend, 0, 0, 1, 4);
    lstExtrasForClient = new QListWidget(grpClient);
    lstExtrasForClient->setObjectName(QStringLiteral("lstExtrasForClient"));
    g->addWidget(lstExtrasForClient, 1, 0, 1, 4);
    g->addWidget(new QLabel(QStringLiteral("Choose Extra :"), grpClient), 2, 0);
    cboExtrasList = new QComboBox(grpClient);
    cboExtrasList->setObjectName(QStringLiteral("cboExtrasList"));
    cboExtrasList->setEditable(false);
    g->addWidget(cboExtrasList, 2, 1, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Quantity :"), grpClient), 3, 0);
    edtQuantity = new QSpinBox(grpClient);
    edtQuantity->setObjectName(QStringLiteral("edtQuantity"));
    edtQuantity->setRange(OrderBook::MinQuantity, OrderBook::MaxQuantity);
    edtQuantity->setValue(1);
    if (auto* text = edtQuantity->findChild<QLineEdit*>())
        text->setReadOnly(true); // changed by the arrows only
    g->addWidget(edtQuantity, 3, 1);
    btnAddToOrder = new QPushButton(QStringLiteral("Add"), grpClient);
    btnAddToOrder->setObjectName(QStringLiteral("btnAddToOrder"));
    g->addWidget(btnAddToOrder, 3, 2);
    btnRemove = new QPushButton(QStringLiteral("Remove"), grpClient);
    btnRemove->setObjectName(QStringLiteral("btnRemove"));
    btnRemove->setEnabled(false);
    g->addWidget(btnRemove, 3, 3);
    g->setColumnStretch(1, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(grpClient, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnOrderTaken = new QPushButton(QStringLiteral("Order Taken"), this);
    btnOrderTaken->setObjectName(QStringLiteral("btnOrderTaken"));
    bottom->addWidget(btnOrderTaken);
    right->addLayout(bottom);
    outer->addLayout(right, 1);

    // Selection changes made by ViewOutstandingOrders under m_filling are ignored here, because
    // that method calls showClientOrders itself afterwards.
    connect(lstvClients, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_filling)
            showClientOrders();
    });
    // This handler is not guarded by m_filling. Any row change, including the reset to -1 while
    // refilling, only sets Remove's state from the row.
    connect(lstExtrasForClient, &QListWidget::currentRowChanged, this,
            [this] { selectOrderLine(); });
    // The guard stops check changes made while lines are being filled from being written back.
    // Only ticks changed outside a fill reach SetDelivered.
    connect(lstExtrasForClient, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!m_filling)
            lstExtrasForClientClickCheck(item);
    });
    connect(btnAddToOrder, &QPushButton::clicked, this, &OutstandingOrdersWindow::addToOrder);
    connect(btnRemove, &QPushButton::clicked, this, &OutstandingOrdersWindow::removeFromOrder);
    connect(btnOrderTaken, &QPushButton::clicked, this, &OutstandingOrdersWindow::markOrderTaken);
    // Escape puts it away, as "Order Taken" does.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &OutstandingOrdersWindow::markOrderTaken);
}

QPoint OutstandingOrdersWindow::PlaceBeside(const QRect& owner, const QSize& size,
                                          const QRect& area) {
    // Tries to the right of the owner, then to its left, then flush with the area's right edge,
    // and finally clamps x to the area's left. For an owner spanning x 0..759, an area spanning
    // 0..1365 and a width of 600: x = 760, and 760+599 = 1359 ≤ 1365, so the window goes to the
    // right.
    int x = owner.right() + 1; // right of the console when it has room there
    if (x + size.width() - 1 > area.right())
        x = owner.left() - size.width(); // else left of it
    if (x < area.left())
        x = area.right() - size.width() + 1; // else at the screen's right edge, over it
    x = std::max(x, area.left());
    // lowest is the largest top that still shows the whole height. For a window taller than the
    // area it falls back to area.top(), which keeps clamp's lower bound no greater than its upper
    // bound.
    const int lowest = std::max(area.top(), area.bottom() - size.height() + 1);
    return QPoint(x, std::clamp(owner.top(), area.top(), lowest));
}

void OutstandingOrdersWindow::PlaceBeside(const QWidget* owner) {
    if (!owner)
        return;
    const QRect main = owner->frameGeometry();
    const QScreen* screen = owner->screen();
    // Without a screen, the owner's own frame serves as the area.
    move(PlaceBeside(main, frameGeometry().size(), screen ? screen->availableGeometry() : main));
}

void OutstandingOrdersWindow::ViewOutstandingOrders(const ClientEntry& pc) {
    // PCs are matched by IP address. A known PC keeps its icon and row and only has its profile
    // updated. A new PC is appended to lstIPAddresses, lstCustProfile and the icon list, so one
    // index names it in all three.
    int entry = int(lstIPAddresses.indexOf(pc.IPAddress.str()));
    if (entry < 0) {
        lstIPAddresses << pc.IPAddress.str();
        lstCustProfile << pc.ProfileID;
        auto* item = new QListWidgetItem(QIcon(ClientIcons::icon(iconHasOrders)), pc.Name.str());
        lstvClients->addItem(item);
        entry = int(lstIPAddresses.size()) - 1;
    } else {
        lstCustProfile[entry] = pc.ProfileID; // the session running now
    }
    // The row is set under m_filling so the selection signal does not fill the lines. Clearing
    // KeepExtrasList makes the following showClientOrders also rebuild the combo for this PC's
    // profile.
    m_filling = true;
    lstvClients->setCurrentRow(entry);
    m_filling = false;
    KeepExtrasList = false;
    showClientOrders();
    if (!m_placed) {
        // The first time beside the console, so that both can be seen; later where the
        // person left it.
        PlaceBeside(parentWidget() ? parentWidget()->window() : nullptr);
        m_placed = true;
    }
    // show and raise run on every call, so a hidden window comes back on top showing the PC just
    // viewed.
    show();
    raise();
}

int OutstandingOrdersWindow::selectedEntry() const {
    const QList<QListWidgetItem*> sel = lstvClients->selectedItems();
    return sel.isEmpty() ? -1 : lstvClients->row(sel.first());
}

void OutstandingOrdersWindow::refreshKeepingExtras() {
    // Rebuilds the order lines without touching the combo, so the chosen extra remains after Add
    // or Remove. The flag is reset so that later calls rebuild the combo again.
    KeepExtrasList = true;
    showClientOrders();
    KeepExtrasList = false;
}

void OutstandingOrdersWindow::showClientOrders() {
    // m_filling stays raised for the whole rebuild and is lowered on both exits. The items,
    // lstExtraIDS and lstWhens are filled together, so a row index names the same order in each.
    m_filling = true;
    lstExtrasForClient->clear();
    lstExtraIDS.clear();
    lstWhens.clear();
    btnRemove->setEnabled(false);
    const int entry = selectedEntry();
    // With nothing selected, the combo and m_extras are emptied as well, so no extras of an
    // earlier PC stay on offer.
    if (entry < 0) {
        grpClient->setTitle(QStringLiteral("None Selected"));
        cboExtrasList->clear();
        m_extras.clear();
        m_filling = false;
        return;
    }
    grpClient->setTitle(lstvClients->item(entry)->text());
    for (const OrderLine& o : m_orders.Orders(lstIPAddresses[entry])) {
        auto* item = new QListWidgetItem(LineText(o));
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(o.Delivered ? Qt::Checked : Qt::Unchecked);
        lstExtrasForClient->addItem(item);
        lstExtraIDS << o.ExtraID;
        lstWhens << o.When;
    }
    // No line starts out current, so Remove stays disabled until a line is picked.
    lstExtrasForClient->setCurrentRow(-1);
    btnRemove->setEnabled(false);
    if (!KeepExtrasList)
        fillExtras(profileOf(entry), false);
    m_filling = false;
}

// First drops a trailing " - " plus the price-each text from the description, so the price is not
// shown twice; if that text is "1.50", "Cola - 1.50" becomes "Cola". Then it joins the order's
// time, quantity, name, price each and CurrencyText of price each times quantity.
QString OutstandingOrdersWindow::LineText(const OrderLine& o, const CurrencyFormat& fmt) {
    const QString each = CurrencyText(o.PriceEach, fmt);
    QString name = o.Description;
    if (const QString ownPrice = QStringLiteral(" - ") + each; name.endsWith(ownPrice))
        name.chop(ownPrice.size());
    return QStringLiteral("%1 %2 x %3 at %4 each = %5")
        .arg(ToQDateTime(o.When).toString(QStringLiteral("HH:mm")))
        .arg(o.Quantity)
        .arg(name, each, CurrencyText(o.PriceEach * o.Quantity, fmt));
}

qint32 OutstandingOrdersWindow::profileOf(int entry) const {
    // The CurrentProfile hook, when set and when it returns a profile for this IP, takes
    // precedence over the profile stored when the PC was last viewed.
    if (CurrentProfile)
        if (const std::optional<qint32> p = CurrentProfile(lstIPAddresses[entry]))
            return *p;
    return lstCustProfile[entry];
}

bool OutstandingOrdersWindow::fillExtras(qint32 profile, bool keepChoice) {
    // The chosen extra is remembered by ID before the combo is cleared, because clearing loses the
    // index and the new list may order its extras differently.
    const int choice = cboExtrasList->currentIndex();
    const qint32 chosenId =
        choice >= 0 && choice < int(m_extras.size()) ? m_extras[size_t(choice)].ID : -1;
    cboExtrasList->clear();
    m_extras = m_orders.ExtrasList(profile);
    m_extrasProfile = profile;
    for (const ExtraChoice& e : m_extras)
        cboExtrasList->addItem(e.Text());
    // Returns true when no choice is to be kept, or when the remembered ID is in the new list.
    // Returns false with the combo left without a selection.
    if (!keepChoice)
        return true;
    for (size_t i = 0; i < m_extras.size(); ++i)
        if (m_extras[i].ID == chosenId) {
            cboExtrasList->setCurrentIndex(int(i));
            return true;
        }
    cboExtrasList->setCurrentIndex(-1);
    return false;
}

void OutstandingOrdersWindow::selectOrderLine() {
    btnRemove->setEnabled(lstExtrasForClient->currentRow() >= 0);
}

void OutstandingOrdersWindow::lstExtrasForClientClickCheck(QListWidgetItem* item) {
    const int entry = selectedEntry();
    const int line = lstExtrasForClient->row(item);
    // An item without a matching entry in the parallel lists, or with no PC selected, changes
    // nothing.
    if (entry < 0 || line < 0 || line >= lstExtraIDS.size())
        return;
    // An order billed or removed meanwhile is not found and nothing changes.
    m_orders.SetDelivered(lstIPAddresses[entry], lstExtraIDS[line], lstWhens[line],
                          item->checkState() == Qt::Checked);
}

void OutstandingOrdersWindow::addToOrder() {
    const int entry = selectedEntry();
    const int choice = cboExtrasList->currentIndex();
    // Nothing is added unless a PC is selected and the combo has a valid choice.
    if (entry < 0 || choice < 0 || choice >= int(m_extras.size()))
        return;
    // The PC's session may have changed since the list was made: the order is priced for
    // the session running now.
    if (const qint32 profile = profileOf(entry); profile != m_extrasProfile) {
        // Runs under m_filling and with keepChoice, so the same extra, found by ID, is chosen from
        // the new profile's list and priced from it.
        m_filling = true;
        const bool stillThere = fillExtras(profile, true);
        m_filling = false;
        if (!stillThere)
            return; // the chosen extra left the catalogue meanwhile
    }
    // The index is read again because fillExtras may have moved the chosen extra to another
    // position.
    const int chosen = cboExtrasList->currentIndex();
    if (chosen < 0 || chosen >= int(m_extras.size()))
        return;
    // A false result from AddOrder is reported as reaching OrderBook::MaxOrdersPerPc. The lines
    // are refreshed whether or not the add succeeded.
    if (!m_orders.AddOrder(lstIPAddresses[entry], m_extras[size_t(chosen)], edtQuantity->value()))
        m_prompter.message(QStringLiteral("Sorry"),
                           QStringLiteral("Sorry, this client already has %1 extras ordered.")
                               .arg(OrderBook::MaxOrdersPerPc),
                           MsgIcon::Information);
    refreshKeepingExtras(); // the chosen extra stays selected
}

void OutstandingOrdersWindow::removeFromOrder() {
    const int entry = selectedEntry();
    const int line = lstExtrasForClient->currentRow();
    if (entry < 0 || line < 0 || line >= lstExtraIDS.size())
        return;
    // The order is identified by PC, extra ID and order time, the same key that SetDelivered uses.
    m_orders.RemoveOrder(lstIPAddresses[entry], lstExtraIDS[line], lstWhens[line]);
    refreshKeepingExtras();
}

// Hiding keeps the PC icons and the window's position, and m_placed stays set. The next
// ViewOutstandingOrders therefore shows the window where it was left.
void OutstandingOrdersWindow::markOrderTaken() { hide(); }

} // namespace orbalin
