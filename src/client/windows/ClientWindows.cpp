/*
 * Turns the core's state into windows: refresh() shows either the lock screens or the session bar
 * and order form, and records the locked state that holdInput() and the guard read. Lock screens
 * are rebuilt whenever a screen comes or goes, the primary screen's first, so that one is the main
 * lock screen. Notices stack over everything; while locked the newest holds keyboard and mouse,
 * and closing it hands them to the next notice or the main lock screen. The guard timer, started
 * by refresh() on locking, re-shows, raises and re-grabs every half second and stops itself once
 * unlocked.
 */
#include "ClientWindows.h"

#include "LockScreen.h"
#include "NoticeWindow.h"
#include "OrderForm.h"
#include "SessionBar.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

namespace orbalin::client {

namespace {
const QString WaitingText = QStringLiteral("Waiting for the server\u2026");
const QString ClosingText = QStringLiteral("The server is closing");
} // namespace

QString ClientWindows::PlatformWarning() {
    // Under Wayland no ordinary program may grab the keyboard or stay above the others, and
    // an X program under XWayland grabs only other X programs.
    const bool wayland = QGuiApplication::platformName().startsWith(QLatin1String("wayland")) ||
                         qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
                         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    // Any one sign is enough, so an X client under XWayland, where WAYLAND_DISPLAY is still set,
    // gets the warning too.
    if (!wayland)
        return {};
    return QStringLiteral("This is a Wayland session: the lock cannot hold here. Staff: start the PC in the "
                          "\"Orbalin kiosk\" session.");
}

QString ClientWindows::WarningText(int minutesLeft, bool locksAtEnd) {
    // Only exactly 1 takes the singular: 1 gives "1 minute", 5 gives "5 minutes".
    const QString in = minutesLeft == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(minutesLeft);
    // Only a session the console ends at its time locks the PC; another one runs on, charged.
    if (locksAtEnd)
        return QStringLiteral("Your time is up in %1. Save your work: this computer then locks.").arg(in);
    return QStringLiteral("Your prepaid time is used up in %1. Your session then goes on and is charged as it "
                          "runs.")
        .arg(in);
}

ClientWindows::ClientWindows(ClientCore& core, bool windowed, QObject* parent)
    : QObject(parent), m_core(core), m_windowed(windowed), m_bar(new SessionBar), m_order(new OrderForm) {
    Qt::WindowFlags onTop = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    // Outside windowed mode the bar is a frameless tool window on top, while the order form keeps
    // its title bar but also stays on top.
    if (!m_windowed) {
        m_bar->setWindowFlags(onTop | Qt::Tool);
        m_order->setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
    }
    connect(m_bar, &SessionBar::endSession, &m_core, &ClientCore::endSession);
    connect(m_bar, &SessionBar::order, &m_core, &ClientCore::requestOrderForm);
    connect(m_order, &OrderForm::sendOrder, &m_core, &ClientCore::placeOrder);
    connect(m_order, &OrderForm::cancelled, &m_core, &ClientCore::closeOrderForm);
    connect(&m_core, &ClientCore::changed, this, &ClientWindows::refresh);
    connect(&m_core, &ClientCore::orderFormOpened, this, [this] {
        // Offers are loaded before refresh(), which shows the form while the core is ordering, so
        // focus goes to a filled form.
        m_order->setOffers(m_core.offers());
        refresh();
        m_order->focusFirstQuantity();
    });
    connect(&m_core, &ClientCore::timeWarning, this, [this](int left) {
        // This notice is marked as a warning, so dismissing it also calls the core's
        // dismissWarning().
        showNotice(QStringLiteral("Your time is running out"), WarningText(left, m_core.autoClose()), true);
    });
    connect(&m_core, &ClientCore::counterMessage, this,
            [this](const QString& text) { showNotice(QStringLiteral("Message from the counter"), text, false); });
    connect(&m_core, &ClientCore::serverClosingNotice, this, [this] {
        // At most one closing notice: the newest notice is remembered so refresh() can close it
        // once the core stops reporting the closing.
        if (m_closing)
            return;
        showNotice(ClosingText,
                   QStringLiteral("The counter's program is closing. A session that runs is kept; this computer "
                                  "connects again on its own."),
                   false);
        m_closing = notices().value(notices().size() - 1);
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, &ClientWindows::rebuildLockScreens);
        connect(app, &QGuiApplication::screenRemoved, this, &ClientWindows::rebuildLockScreens);
        // Keys go to the active window even under a grab of another one: a lock screen that
        // was just mapped (and made active by the platform) must not take the keys of the
        // notice over it.
        connect(app, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) {
            if (m_locked && !m_windowed && m_holder && m_holder->windowHandle() != now)
                m_holder->activateWindow();
        });
    }
    if (!PlatformWarning().isEmpty())
        qWarning("orbalin-client: a Wayland session: the lock cannot hold keyboard and mouse here; use the "
                 "\"Orbalin kiosk\" X session");
    // Only configured here; refresh() starts the guard when a full-screen lock goes up.
    m_guard.setInterval(GuardIntervalMs);
    connect(&m_guard, &QTimer::timeout, this, &ClientWindows::guardLock);
    rebuildLockScreens();
}

ClientWindows::~ClientWindows() {
    // A notice already destroyed leaves a null pointer, and deleting null does nothing.
    for (const QPointer<NoticeWindow>& n : m_notices)
        delete n.data();
    qDeleteAll(m_locks);
    delete m_order;
    delete m_bar;
}

QList<NoticeWindow*> ClientWindows::notices() const {
    QList<NoticeWindow*> out;
    // Destroyed notices turn their QPointer null and are skipped, so callers get only live
    // windows, oldest first.
    for (const QPointer<NoticeWindow>& n : m_notices)
        if (n)
            out << n.data();
    return out;
}

void ClientWindows::rebuildLockScreens() {
    qDeleteAll(m_locks);
    // m_locked is cleared further down, so the following refresh() treats the new screens as a
    // fresh lock: it resets, shows and grabs them again.
    m_locks.clear();
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // With no primary screen the list starts with null and that first lock screen keeps its
    // default geometry.
    QList<QScreen*> ordered{primary};
    for (QScreen* s : screens)
        if (s != primary)
            ordered << s;
    for (QScreen* screen : ordered) {
        auto* lock = new LockScreen(m_core.settings().cafeName, m_locks.isEmpty());
        if (!m_windowed)
            lock->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                 Qt::X11BypassWindowManagerHint);
        if (screen) {
            lock->setScreen(screen);
            lock->setGeometry(screen->geometry());
        }
        if (lock->hasLogin()) {
            connect(lock, &LockScreen::login, &m_core, &ClientCore::login);
            connect(lock, &LockScreen::memberLogin, &m_core, &ClientCore::memberLogin);
            connect(lock, &LockScreen::choiceChanged, &m_core, &ClientCore::clearRefused);
        }
        lock->showPlatformWarning(PlatformWarning());
        m_locks << lock;
    }
    m_locked = false;
    refresh();
}

namespace {
// The X grab of the window that shows `w`. Qt's QWidget::grabKeyboard() would also send
// every key to `w` itself, so the code box and the buttons would never get one.
bool GrabWindow(QWidget* w) {
    QWindow* win = w->windowHandle();
    // A window not yet created or shown cannot be grabbed; false here counts as a failure in
    // holdInput().
    if (!win || !w->isVisible())
        return false;
    const bool keys = win->setKeyboardGrabEnabled(true);
    const bool mouse = win->setMouseGrabEnabled(true);
    // Both grabs are requested even if the keyboard one fails; only both together count as
    // success.
    return keys && mouse;
}

void ReleaseWindow(QWidget* w) {
    if (QWindow* win = w->windowHandle()) {
        win->setKeyboardGrabEnabled(false);
        win->setMouseGrabEnabled(false);
    }
}
} // namespace

void ClientWindows::holdInput() {
    QWidget* holder = nullptr;
    // Locked and not windowed: the newest notice holds input, else the main lock screen; otherwise
    // nothing does, and the old holder is released.
    if (m_locked && !m_windowed) {
        const QList<NoticeWindow*> open = notices();
        holder = open.isEmpty() ? static_cast<QWidget*>(mainLockScreen()) : open.last();
    }
    if (m_holder && m_holder != holder)
        ReleaseWindow(m_holder);
    m_holder = holder;
    if (!holder)
        return;
    holder->raise();
    holder->activateWindow();
    // Only the fourth refusal in a row is logged, once; a success resets the count.
    if (GrabWindow(holder)) {
        m_grabFailures = 0;
    } else if (++m_grabFailures == 4) {
        // Not just a window still being mapped: another X client holds the keyboard or the
        // pointer. The guard keeps trying.
        qWarning("orbalin-client: cannot grab keyboard and mouse; trying again");
    }
}

void ClientWindows::guardLock() {
    // The timer stops itself on unlocking, so it only runs while a full-screen lock is up.
    if (!m_locked || m_windowed) {
        m_guard.stop();
        return;
    }
    for (LockScreen* lock : m_locks) {
        QWindow* win = lock->windowHandle();
        // Unmapped by another X client: Qt still thinks it visible, but it is no longer exposed.
        if (lock->isHidden() || !win || !win->isVisible() || !win->isExposed()) {
            // Hiding first makes showFullScreen() map the window anew rather than skip a widget Qt
            // believes shown.
            lock->hide();
            lock->showFullScreen();
        }
        lock->raise();
    }
    // Notices are raised after the lock screens so they stay above them; holdInput() then re-grabs
    // for the newest.
    for (NoticeWindow* n : notices()) {
        if (n->isHidden() || !n->windowHandle() || !n->windowHandle()->isExposed()) {
            n->hide();
            n->show();
        }
        n->raise();
    }
    holdInput();
}

void ClientWindows::refresh() {
    const ClientState state = m_core.state();
    const bool locked = m_core.screenLocked();
    QString status;
    // The closing text wins over the waiting one; connected and not closing leaves the status
    // empty.
    if (m_core.serverClosing())
        status = ClosingText;
    else if (!m_core.connected())
        status = WaitingText;

    if (locked) {
        for (LockScreen* lock : m_locks) {
            // Back for the next customer: nothing typed by the last one stays.
            if (!m_locked)
                lock->reset();
            lock->showState(m_core.kiosk(), m_core.connected(), m_core.loginRefused(), status);
            if (!lock->isVisible()) {
                if (m_windowed)
                    lock->show();
                else
                    lock->showFullScreen();
            }
            lock->raise();
        }
        if (mainLockScreen())
            mainLockScreen()->focusEntry();
        m_bar->hide();
        m_order->hide();
    } else {
        for (LockScreen* lock : m_locks)
            lock->hide();
        // The bar offers orders only while the console allows them and is connected.
        m_bar->showState(m_core.minutesUsed(), m_core.minutesAllowed(), m_core.chargeText(),
                         m_core.remoteOrders() && m_core.connected(), status);
        if (!m_bar->isVisible()) {
            placeBar();
            m_bar->show();
        }
        m_bar->raise();
        if (state == ClientState::Ordering) {
            // Shown and activated only when the form is not yet visible, so later refreshes do not
            // keep taking focus.
            if (!m_order->isVisible()) {
                m_order->show();
                m_order->raise();
                m_order->activateWindow();
            }
        } else {
            m_order->hide();
        }
    }
    const bool wasLocked = m_locked;
    // m_locked changes only after the windows, so the reset above runs exactly on the change from
    // unlocked to locked.
    m_locked = locked;
    for (NoticeWindow* n : notices())
        n->raise();
    if (m_closing && !m_core.serverClosing())
        closeNotice(m_closing); // the console is back
    // Input is re-held on each change of lock state and on every unlocked refresh, releasing any
    // leftover grab; while staying locked the guard does it.
    if (locked != wasLocked || !locked)
        holdInput();
    if (locked && !m_windowed && !m_guard.isActive())
        m_guard.start();
}

void ClientWindows::placeBar() {
    QScreen* screen = QGuiApplication::primaryScreen();
    m_bar->adjustSize();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // 12 px inside the top right of the free area: a 1920-wide area and a 300-wide bar put its
    // left edge at 1919 - 300 - 12 = 1607.
    m_bar->move(area.right() - m_bar->width() - 12, area.top() + 12);
}

void ClientWindows::closeNotice(NoticeWindow* n) {
    if (!n)
        return;
    // The notice leaves the list and gives up its grab before holdInput() picks the next holder;
    // deleteLater() matters because this runs from the notice's own signal.
    m_notices.removeAll(QPointer<NoticeWindow>(n));
    ReleaseWindow(n);
    if (m_holder == n)
        m_holder = nullptr;
    n->hide();
    n->deleteLater();
    holdInput();
}

void ClientWindows::showNotice(const QString& title, const QString& text, bool isWarning) {
    auto* n = new NoticeWindow(title, text);
    if (!m_windowed)
        n->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::X11BypassWindowManagerHint);
    connect(n, &NoticeWindow::dismissed, this, [this, n, isWarning] {
        closeNotice(n);
        if (isWarning)
            m_core.dismissWarning();
    });
    m_notices << QPointer<NoticeWindow>(n);
    n->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Each open notice shifts the new one 24 px right and down, so the third sits 48 px off
        // centre, a third of the way down.
        const int offset = 24 * (int(notices().size()) - 1);
        n->move(area.center().x() - n->width() / 2 + offset, area.top() + area.height() / 3 + offset);
    }
    n->show();
    n->raise();
    n->activateWindow();
    n->btnOk()->setFocus();
    // Over a locked screen the notice takes the grab while it is up, so a key or a click
    // dismisses it; the lock screen takes it back when the notice goes.
    holdInput();
}

} // namespace orbalin::client
