#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

class QWidget;

namespace orbalin {

class ConsoleCommands;
class OutstandingOrdersWindow;

// Puts the extras windows behind the console: "Extras" opens the catalogue, "Order Extras"
// and every order a PC sends bring up the orders window (created on first use and kept).
// A PC's order arrives inside its connection's read handler; the window is shown later, from
// the event loop, once for each ordering PC however many orders it sent meanwhile.
class ExtrasWindows : public QObject {
    Q_OBJECT
public:
    ExtrasWindows(ConsoleCommands& commands, QWidget* owner);
    ~ExtrasWindows() override;

    // The orders window, created on first use.
    OutstandingOrdersWindow* ordersWindow();
    // Shows the orders window with roster entry `index` selected.
    void ViewOutstandingOrders(int index);
    // Addresses of PCs whose orders wait to be shown.
    const QStringList& pending() const { return m_pending; }

private:
    void orderReceived(int index);
    void showPending();

    ConsoleCommands& m_commands;
    QPointer<QWidget> m_owner;
    QPointer<OutstandingOrdersWindow> m_orders;
    QStringList m_pending; // at most one entry per roster entry
    bool m_queued = false;
};

} // namespace orbalin
