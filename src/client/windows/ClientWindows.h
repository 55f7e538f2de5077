#pragma once

#include "ClientCore.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QScreen;

namespace orbalin::client {

class LockScreen;
class NoticeWindow;
class OrderForm;
class SessionBar;

// Shows the client's state: a lock screen on every monitor while no session runs (full
// screen, frameless, above other windows, keyboard and mouse grabbed), the session bar and
// the order form during a session, and notices over both. Windows only show the core and
// hand the customer's actions back to it.
//
// The grab is an X grab of one window, never Qt's grab of one widget (that one would route
// every key to the window itself and none to its code box or buttons): while locked, the
// topmost notice holds it, or the main lock screen when no notice is open; while a session
// runs nothing does. A guard checks twice a second that the lock screens are still mapped,
// on top and hold the grab, and puts them back when another program took them away.
class ClientWindows : public QObject {
    Q_OBJECT
public:
    // windowed: ordinary windows without grabs (trials on a desktop, tests).
    ClientWindows(ClientCore& core, bool windowed, QObject* parent = nullptr);
    ~ClientWindows() override;

    void refresh();

    // The time warning's text: it says the time is up only when the console locks the PC
    // at the end of the allowed time.
    static QString WarningText(int minutesLeft, bool locksAtEnd);
    // The lock screen's line for a session the lock cannot hold (Wayland), or empty.
    static QString PlatformWarning();

    QList<LockScreen*> lockScreens() const { return m_locks; }
    LockScreen* mainLockScreen() const { return m_locks.value(0); }
    SessionBar* sessionBar() const { return m_bar; }
    OrderForm* orderForm() const { return m_order; }
    QList<NoticeWindow*> notices() const;
    // The window that holds keyboard and mouse, or null (unlocked, windowed).
    QWidget* inputHolder() const { return m_holder.data(); }
    // How often the guard checks the lock (ms).
    static constexpr int GuardIntervalMs = 500;

private:
    void rebuildLockScreens();
    void showNotice(const QString& title, const QString& text, bool isWarning);
    // Gives keyboard and mouse to the topmost notice or the main lock screen while locked,
    // and releases them while a session runs.
    void holdInput();
    // Re-maps, raises and re-grabs what another X client unmapped, covered or ungrabbed.
    void guardLock();
    void closeNotice(NoticeWindow* n);
    void placeBar();

    ClientCore& m_core;
    bool m_windowed;
    QList<LockScreen*> m_locks;
    SessionBar* m_bar;
    OrderForm* m_order;
    QList<QPointer<NoticeWindow>> m_notices;
    bool m_locked = false;
    QPointer<QWidget> m_holder;
    QPointer<NoticeWindow> m_closing; // "The server is closing", until the console is back
    QTimer m_guard;
    int m_grabFailures = 0; // grabs refused in a row
};

} // namespace orbalin::client
