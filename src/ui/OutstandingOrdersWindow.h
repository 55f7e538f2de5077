#pragma once

#include "OrderBook.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QGroupBox;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QSpinBox;

namespace orbalin {

class Prompter;
struct ClientEntry;

// "Outstanding Extras Ordered": the PCs that ordered (a list that only grows), the selected
// PC's orders with their delivered marks, and the counter's "Add" and "Remove". Not modal,
// above the other windows; created once and kept, "Order Taken" only hides it.
class OutstandingOrdersWindow : public QWidget {
    Q_OBJECT
public:
    // Above the PC's orders: what a tick means.
    static inline const QString LegendText =
        QStringLiteral("A tick means the order was delivered. Orders left unticked are not "
                       "billed when the session ends.");

    OutstandingOrdersWindow(OrderBook& orders, Prompter& prompter, QWidget* parent = nullptr);

    // Where a window of `size` goes beside the window `owner` on the screen `area`: right of
    // it, else left of it, else at the screen's right edge; always inside the screen.
    static QPoint PlaceBeside(const QRect& owner, const QSize& size, const QRect& area);
    // An order's line: time, quantity, the extra, its price each and the line's total
    // ("10:15 2 x Coffee at £1.20 each = £2.40"). A description that ends in its own price
    // (as an extra added at the counter is stored) does not say it twice.
    static QString LineText(const OrderLine& order,
                            const CurrencyFormat& fmt = CurrencyFormat::fromLocale());
    // Moves the window beside `owner` on its screen.
    void PlaceBeside(const QWidget* owner);

    // Shows the window with the PC selected, adding it to the PC list on its first visit.
    void ViewOutstandingOrders(const ClientEntry& pc);

    // Handlers (public so that tests drive them as staff would).
    void showClientOrders();
    void selectOrderLine();
    void lstExtrasForClientClickCheck(QListWidgetItem* item);
    void addToOrder();
    void removeFromOrder();
    void markOrderTaken();

    // While set, a refresh of the selected PC keeps the extras list as it is.
    bool KeepExtrasList = false;
    // The charging profile of the PC's current session (nothing: the PC is not in the
    // roster); the extras list and counter orders are priced for it.
    std::function<std::optional<qint32>(const QString& address)> CurrentProfile;

private:
    int selectedEntry() const;
    // The profile an entry's extras are priced for now.
    qint32 profileOf(int entry) const;
    // Rebuilds the extras list priced for the profile; with `keepChoice` the chosen extra
    // stays chosen (false when it is no longer in the catalogue).
    bool fillExtras(qint32 profile, bool keepChoice);
    // Refreshes the selected PC without rebuilding the extras list.
    void refreshKeepingExtras();

    OrderBook& m_orders;
    Prompter& m_prompter;
    bool m_filling = false;
    bool m_placed = false; // placed beside the console once

    QStringList lstIPAddresses;
    QList<qint32> lstCustProfile;
    QList<qint32> lstExtraIDS;
    QList<DateTimeMs> lstWhens;
    std::vector<ExtraChoice> m_extras; // lstIDS, lstPrices, lstShortCodes
    qint32 m_extrasProfile = 0;         // the profile m_extras is priced for

    QListWidget* lstvClients = nullptr;
    QGroupBox* grpClient = nullptr;
    QListWidget* lstExtrasForClient = nullptr;
    QComboBox* cboExtrasList = nullptr;
    QSpinBox* edtQuantity = nullptr;
    QPushButton* btnAddToOrder = nullptr;
    QPushButton* btnRemove = nullptr;
    QPushButton* btnOrderTaken = nullptr;
};

} // namespace orbalin
