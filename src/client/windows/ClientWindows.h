#pragma once

#include "ClientCore.h"

#include <QList>
#include <QObject>
#include <QPointer>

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
class ClientWindows : public QObject {
    Q_OBJECT
public:
    // windowed: ordinary windows without grabs (trials on a desktop, tests).
    ClientWindows(ClientCore& core, bool windowed, QObject* parent = nullptr);
    ~ClientWindows() override;

    void refresh();

    QList<LockScreen*> lockScreens() const { return m_locks; }
    LockScreen* mainLockScreen() const { return m_locks.value(0); }
    SessionBar* sessionBar() const { return m_bar; }
    OrderForm* orderForm() const { return m_order; }
    QList<NoticeWindow*> notices() const;

private:
    void rebuildLockScreens();
    void showNotice(const QString& title, const QString& text, bool isWarning);
    void grab(QWidget* w);
    void placeBar();

    ClientCore& m_core;
    bool m_windowed;
    QList<LockScreen*> m_locks;
    SessionBar* m_bar;
    OrderForm* m_order;
    QList<QPointer<NoticeWindow>> m_notices;
    bool m_locked = false;
};

} // namespace orbalin::client
