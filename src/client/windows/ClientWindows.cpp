#include "ClientWindows.h"

#include "LockScreen.h"
#include "NoticeWindow.h"
#include "OrderForm.h"
#include "SessionBar.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace orbalin::client {

namespace {
const QString WaitingText = QStringLiteral("Waiting for the server\u2026");
const QString ClosingText = QStringLiteral("The server is closing");
} // namespace

ClientWindows::ClientWindows(ClientCore& core, bool windowed, QObject* parent)
    : QObject(parent), m_core(core), m_windowed(windowed), m_bar(new SessionBar), m_order(new OrderForm) {
    Qt::WindowFlags onTop = Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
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
        m_order->setOffers(m_core.offers());
        refresh();
    });
    connect(&m_core, &ClientCore::timeWarning, this, [this](int left) {
        showNotice(QStringLiteral("Your time is running out"),
                   left == 1 ? QStringLiteral("Your session ends in 1 minute. Save your work now.")
                             : QStringLiteral("Your session ends in %1 minutes. Save your work.").arg(left),
                   true);
    });
    connect(&m_core, &ClientCore::counterMessage, this,
            [this](const QString& text) { showNotice(QStringLiteral("Message from the counter"), text, false); });
    connect(&m_core, &ClientCore::serverClosingNotice, this, [this] {
        showNotice(ClosingText,
                   QStringLiteral("The counter's program is closing. A session that runs is kept; this computer "
                                  "connects again on its own."),
                   false);
    });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::screenAdded, this, &ClientWindows::rebuildLockScreens);
        connect(app, &QGuiApplication::screenRemoved, this, &ClientWindows::rebuildLockScreens);
    }
    rebuildLockScreens();
}

ClientWindows::~ClientWindows() {
    for (const QPointer<NoticeWindow>& n : m_notices)
        delete n.data();
    qDeleteAll(m_locks);
    delete m_order;
    delete m_bar;
}

QList<NoticeWindow*> ClientWindows::notices() const {
    QList<NoticeWindow*> out;
    for (const QPointer<NoticeWindow>& n : m_notices)
        if (n)
            out << n.data();
    return out;
}

void ClientWindows::rebuildLockScreens() {
    qDeleteAll(m_locks);
    m_locks.clear();
    const QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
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
        if (lock->hasLogin())
            connect(lock, &LockScreen::login, &m_core, &ClientCore::login);
        m_locks << lock;
    }
    m_locked = false;
    refresh();
}

void ClientWindows::grab(QWidget* w) {
    if (m_windowed || !w)
        return;
    w->activateWindow();
    w->grabKeyboard();
    w->grabMouse();
}

void ClientWindows::refresh() {
    const ClientState state = m_core.state();
    const bool locked = !m_core.sessionRunning();
    QString status;
    if (m_core.serverClosing())
        status = ClosingText;
    else if (!m_core.connected())
        status = WaitingText;

    if (locked) {
        for (LockScreen* lock : m_locks) {
            lock->showState(m_core.kiosk(), m_core.connected(), m_core.loginRefused(), status);
            if (!lock->isVisible()) {
                if (m_windowed)
                    lock->show();
                else
                    lock->showFullScreen();
            }
            lock->raise();
        }
        if (!m_locked && notices().isEmpty())
            grab(mainLockScreen());
        if (mainLockScreen() && mainLockScreen()->edtLogin() && notices().isEmpty())
            mainLockScreen()->edtLogin()->setFocus();
        m_bar->hide();
        m_order->hide();
    } else {
        if (m_locked && mainLockScreen()) {
            mainLockScreen()->releaseKeyboard();
            mainLockScreen()->releaseMouse();
        }
        for (LockScreen* lock : m_locks)
            lock->hide();
        m_bar->showState(m_core.minutesUsed(), m_core.minutesAllowed(), m_core.chargeText(),
                         m_core.remoteOrders() && m_core.connected(), status);
        if (!m_bar->isVisible()) {
            placeBar();
            m_bar->show();
        }
        m_bar->raise();
        if (state == ClientState::Ordering) {
            if (!m_order->isVisible()) {
                m_order->show();
                m_order->raise();
                m_order->activateWindow();
            }
        } else {
            m_order->hide();
        }
    }
    m_locked = locked;
    for (NoticeWindow* n : notices())
        n->raise();
}

void ClientWindows::placeBar() {
    QScreen* screen = QGuiApplication::primaryScreen();
    m_bar->adjustSize();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    m_bar->move(area.right() - m_bar->width() - 12, area.top() + 12);
}

void ClientWindows::showNotice(const QString& title, const QString& text, bool isWarning) {
    auto* n = new NoticeWindow(title, text);
    if (!m_windowed)
        n->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::X11BypassWindowManagerHint);
    // Over a locked screen the notice takes the grab while it is up, so "OK" can be pressed.
    if (m_locked && mainLockScreen() && !m_windowed) {
        mainLockScreen()->releaseKeyboard();
        mainLockScreen()->releaseMouse();
    }
    connect(n, &NoticeWindow::dismissed, this, [this, n, isWarning] {
        m_notices.removeAll(QPointer<NoticeWindow>(n));
        n->hide();
        n->deleteLater();
        if (isWarning)
            m_core.dismissWarning();
        if (m_locked && notices().isEmpty())
            grab(mainLockScreen());
    });
    m_notices << QPointer<NoticeWindow>(n);
    n->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        const int offset = 24 * (int(notices().size()) - 1);
        n->move(area.center().x() - n->width() / 2 + offset, area.top() + area.height() / 3 + offset);
    }
    n->show();
    n->raise();
    n->activateWindow();
    if (m_locked && !m_windowed) {
        n->grabKeyboard();
        n->grabMouse();
    }
}

} // namespace orbalin::client
