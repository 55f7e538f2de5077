/*
 * Lists the offered extras in a three-column table with a spin box per row, keeps a running total
 * under it, and turns the chosen quantities into OrderLines. setOffers fills m_offers and the rows
 * in the same order, so row r stands for m_offers[r]; lines reads the spin boxes back by that
 * index and updateTotal prices them by offer id. Send Order emits sendOrder with the current
 * lines; Cancel and closing the window both emit cancelled.
 */
#include "OrderForm.h"

#include "OrbalinGlobals.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace orbalin::client {

OrderForm::OrderForm(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("OrderForm"));
    setWindowTitle(QStringLiteral("Order"));
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(QStringLiteral("Order from the counter"), this);
    QFont f = heading->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    heading->setFont(f);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(QStringLiteral("Choose how many of each item you would like; staff bring it to you "
                                                "and it is added to your bill."),
                                 this));
    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("tblOffers"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Price"), QStringLiteral("Quantity")});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_table->verticalHeader()->hide();
    // The table takes no selection, editing or focus: only the spin boxes receive keys.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setTabKeyNavigation(false); // Tab goes from a quantity on to "Send Order"
    layout->addWidget(m_table);
    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("lblTotal"));
    m_total->setAlignment(Qt::AlignRight);
    QFont tf = m_total->font();
    tf.setBold(true);
    m_total->setFont(tf);
    layout->addWidget(m_total);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_send = new QPushButton(QStringLiteral("Send Order"), this);
    m_send->setObjectName(QStringLiteral("btnSendOrder"));
    // keyPressEvent below clicks it on Return, since this is a plain QWidget.
    m_send->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancelOrder"));
    buttons->addWidget(m_send);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_send, &QPushButton::clicked, this, [this] { Q_EMIT sendOrder(lines()); });
    connect(cancel, &QPushButton::clicked, this, &OrderForm::cancelled);
    resize(520, 420);
}

// Rebuilds every row from offers; the boxes start at 0, so the total starts at zero and Send Order
// starts disabled.
void OrderForm::setOffers(const std::vector<ExtraOffer>& offers) {
    m_offers = offers;
    m_table->setRowCount(int(offers.size()));
    for (int r = 0; r < int(offers.size()); ++r) {
        m_table->setItem(r, 0, new QTableWidgetItem(offers[size_t(r)].description));
        auto* price = new QTableWidgetItem(CurrencyText(offers[size_t(r)].priceEach));
        price->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(r, 1, price);
        auto* qty = new QSpinBox(m_table);
        // Each change of a quantity recomputes the total.
        qty->setRange(0, ClientCore::MaxQuantity);
        connect(qty, &QSpinBox::valueChanged, this, &OrderForm::updateTotal);
        m_table->setCellWidget(r, 2, qty);
    }
    m_table->resizeRowsToContents();
    updateTotal();
}

void OrderForm::keyPressEvent(QKeyEvent* e) {
    // Return after typing a quantity sends the order, as the form's default button.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_send->isEnabled()) {
        m_send->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void OrderForm::focusFirstQuantity() {
    // With no rows there is no cell widget and nothing happens; selectAll lets a typed digit
    // replace the 0.
    if (auto* s = qobject_cast<QSpinBox*>(m_table->cellWidget(0, 2))) {
        s->setFocus();
        s->selectAll();
    }
}

// A row outside the table gives no spin box and is ignored; a changed value fires valueChanged and
// so updates the total.
void OrderForm::setQuantity(int row, int quantity) {
    if (auto* s = qobject_cast<QSpinBox*>(m_table->cellWidget(row, 2)))
        s->setValue(quantity);
}

// Only rows with a quantity above 0 become lines, in table order; the loop stops where either the
// rows or the offers end.
std::vector<OrderLine> OrderForm::lines() const {
    std::vector<OrderLine> out;
    for (int r = 0; r < m_table->rowCount() && r < int(m_offers.size()); ++r) {
        const auto* s = qobject_cast<QSpinBox*>(m_table->cellWidget(r, 2));
        if (s && s->value() > 0)
            out.push_back({m_offers[size_t(r)].id, s->value()});
    }
    return out;
}

void OrderForm::updateTotal() {
    qint64 total = 0;
    // Each line is priced with the first offer of its id. Example: two of an offer at 250 and one
    // at 100 give 2 × 250 + 1 × 100 = 600, shown through CurrencyText.
    for (const OrderLine& l : lines())
        for (const ExtraOffer& o : m_offers)
            if (o.id == l.id) {
                total += o.priceEach * l.quantity;
                break;
            }
    m_total->setText(QStringLiteral("Total: %1").arg(CurrencyText(total)));
    // Enabled whenever at least one quantity is above 0, even when those offers cost nothing.
    m_send->setEnabled(total > 0 || !lines().empty());
}

void OrderForm::closeEvent(QCloseEvent* e) {
    // The close is refused; cancelled leaves it to the owner what becomes of the window.
    e->ignore();
    Q_EMIT cancelled();
}

} // namespace orbalin::client
