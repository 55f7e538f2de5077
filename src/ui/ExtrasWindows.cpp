/*
 * Connects the console's extras commands to the catalogue dialog and the outstanding-orders
 * window. The constructor installs callbacks on the ConsoleCommands hooks and the assembly's
 * orderReceived, and the destructor clears them, so nothing calls this object once it is gone.
 * Orders are collected by PC address in m_pending, and one zero-delay timer per batch shows them
 * from the event loop. The orders window is built lazily by ordersWindow() and tracked through a
 * QPointer.
 */
#include "ExtrasWindows.h"

#include "ConsoleCore.h"
#include "ConsoleAssembly.h"
#include "ConsoleCommands.h"
#include "ExtrasDialog.h"
#include "OutstandingOrdersWindow.h"

#include <QTimer>
#include <QWidget>
#include <utility>

namespace orbalin {

ExtrasWindows::ExtrasWindows(ConsoleCommands& commands, QWidget* owner)
    : QObject(owner), m_commands(commands), m_owner(owner) {
    ConsoleAssembly& a = commands.assembly();
    commands.hooks.openExtras = [this, &a] {
        ExtrasDialog::Run(a.databases(), a.console().prompter(), m_owner);
    };
    commands.hooks.viewOutstandingOrders = [this](int index) { ViewOutstandingOrders(index); };
    a.ui.orderReceived = [this](int index, const WireRecord&) { orderReceived(index); };
}

ExtrasWindows::~ExtrasWindows() {
    m_commands.assembly().ui.orderReceived = nullptr;
    m_commands.hooks.openExtras = nullptr;
    m_commands.hooks.viewOutstandingOrders = nullptr;
    // QPointer::data() is null when the window is already gone, and deleting null does nothing.
    delete m_orders.data();
}

OutstandingOrdersWindow* ExtrasWindows::ordersWindow() {
    if (!m_orders) {
        ConsoleAssembly& a = m_commands.assembly();
        m_orders = new OutstandingOrdersWindow(a.orders(), a.console().prompter(), m_owner);
        ClientRoster* roster = &a.console().roster();
        // Looks the address up each time it is asked, so a PC that has left the roster yields no
        // profile.
        m_orders->CurrentProfile = [roster](const QString& address) -> std::optional<qint32> {
            const int i = roster->FindClient(address);
            if (i < 0)
                return std::nullopt;
            return roster->client(i).ProfileID;
        };
    }
    return m_orders;
}

void ExtrasWindows::ViewOutstandingOrders(int index) {
    ClientRoster& roster = m_commands.assembly().console().roster();
    if (index >= 0 && index < roster.count())
        ordersWindow()->ViewOutstandingOrders(roster.client(index));
}

void ExtrasWindows::orderReceived(int index) {
    ClientRoster& roster = m_commands.assembly().console().roster();
    if (index < 0 || index >= roster.count())
        return;
    const QString address = roster.client(index).IPAddress;
    // The latest orderer is shown last, so the window ends up on it.
    m_pending.removeAll(address);
    m_pending << address;
    // Only the first order of a batch arms the timer; later ones just update the list.
    if (!m_queued) {
        m_queued = true;
        QTimer::singleShot(0, this, &ExtrasWindows::showPending);
    }
}

void ExtrasWindows::showPending() {
    m_queued = false;
    // Empties the list before showing anything, so orders that arrive meanwhile start a new batch.
    const QStringList pending = std::exchange(m_pending, {});
    ClientRoster& roster = m_commands.assembly().console().roster();
    for (const QString& address : pending) {
        // Looks each PC up again by address, since roster indexes may have changed since the order
        // arrived.
        const int index = roster.FindClient(address);
        if (index >= 0)
            ViewOutstandingOrders(index);
    }
}

} // namespace orbalin
