#include "ClientCore.h"

#include "CounterMessage.h"
#include "Windows1252.h"

namespace orbalin::client {

QString StateName(ClientState s) {
    switch (s) {
    case ClientState::Disconnected: return QStringLiteral("disconnected");
    case ClientState::Locked: return QStringLiteral("locked");
    case ClientState::Kiosk: return QStringLiteral("kiosk");
    case ClientState::Unlocked: return QStringLiteral("unlocked");
    case ClientState::Warning: return QStringLiteral("warning");
    case ClientState::Ordering: return QStringLiteral("ordering");
    }
    return {};
}

ClientCore::ClientCore(ClientSettings settings, SystemActions& system, SessionPrograms& programs,
                       MonotonicMs now, Sender send, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_system(system), m_programs(programs),
      m_now(std::move(now)), m_send(std::move(send)) {}

ClientState ClientCore::state() const {
    if (m_running && m_heldLocked)
        return ClientState::Disconnected;
    if (m_running) {
        if (m_warning)
            return ClientState::Warning;
        return m_ordering ? ClientState::Ordering : ClientState::Unlocked;
    }
    if (!m_connected)
        return ClientState::Disconnected;
    return m_kiosk ? ClientState::Kiosk : ClientState::Locked;
}

int ClientCore::minutesUsed() const {
    if (!m_running)
        return 0;
    const qint64 t = nowMs();
    // The console's figure is what it bills (pauses left out, earlier days carried); the
    // PC's clock only counts on between two of them.
    if (m_haveStatus)
        return BoundMinutes(m_statusMinutes + qMax<qint64>(0, t - m_statusAtMs) / 60000);
    return BoundMinutes(qMax<qint64>(0, t - m_startMs) / 60000);
}

void ClientCore::linkUp() {
    m_connected = true;
    m_unlockOnThisLink = false;
    if (m_settings.remoteOrders) {
        WireRecord on;
        on.Command = cmRemoteOrderOn;
        m_send(on);
    }
    Q_EMIT changed();
}

void ClientCore::linkDown() {
    // A running session stays open: the console keeps it paused and resumes it (with a new
    // cmUnlock) when the PC is back; the session bar says the server is away meanwhile.
    m_connected = false;
    m_orderAsked = false;
    m_downSinceMs = nowMs();
    Q_EMIT changed();
}

void ClientCore::handle(const WireRecord& m) {
    switch (m.Command) {
    case cmCommand:
        command(m);
        return;
    case cmUnlock:
        unlock(m);
        break;
    case cmEndSession:
        // Only the four known bits; the rest of the value means nothing.
        lock(int(m.Value1 & AllCleanup));
        break;
    case cmStatus:
        if (!m_running)
            return;
        m_statusMinutes = BoundMinutes(m.Value1);
        m_statusAtMs = nowMs();
        m_haveStatus = true;
        m_allowed = BoundMinutes(m.Value2);
        m_charge = m.text().left(80);
        break;
    case cmAccepted:
        m_serverClosing = false;
        // The console re-sends cmUnlock before cmAccepted for a session it resumes; a session
        // still open here without it is over at the console.
        if (m_running && !m_unlockOnThisLink)
            lock(AllCleanup);
        m_pendingEndMinutes = -1;
        break;
    case cmExtraOffer: {
        if (!m_running)
            return;
        ExtraOffer offer{m.Value1, qMax<qint64>(0, m.Amount), m.text().left(100)};
        auto same = std::find_if(m_offers.begin(), m_offers.end(),
                                 [&](const ExtraOffer& o) { return o.id == offer.id; });
        if (same != m_offers.end())
            *same = offer;
        else if (int(m_offers.size()) < MaxOffers)
            m_offers.push_back(offer);
        break;
    }
    case cmOrderFormAllowed:
        // Only an answer to our own request opens the form.
        if (!m_running || !m_orderAsked || !m_settings.remoteOrders)
            return;
        m_orderAsked = false;
        m_ordering = true;
        Q_EMIT changed();
        Q_EMIT orderFormOpened();
        return;
    case cmServerClosing:
        m_serverClosing = true;
        Q_EMIT changed();
        Q_EMIT serverClosingNotice();
        return;
    case cmLoginRefused:
        if (m_running)
            return;
        m_refused = m.text().left(MessageChars);
        break;
    case cmKioskMode:
        m_kiosk = m.Value1 != 0;
        m_refused.clear();
        break;
    default:
        return; // a record this program does not know is ignored
    }
    Q_EMIT changed();
}

void ClientCore::command(const WireRecord& m) {
    switch (m.Sub) {
    case scClose:
        m_system.quit();
        return;
    case scTimeWarning:
        if (!m_running)
            return;
        m_warningLeft = BoundMinutes(m.Value1);
        if (m.Value2 > 0)
            m_allowed = BoundMinutes(m.Value2);
        m_warning = true;
        Q_EMIT changed();
        Q_EMIT timeWarning(m_warningLeft);
        return;
    case scReboot:
        m_system.reboot();
        return;
    case scShutdown:
        m_system.powerOff();
        return;
    case scStartURL: {
        // Every part carries the whole URL; it is opened once per session.
        if (!m_running || m_urlOpened)
            return;
        const QUrl url = QUrl::fromUserInput(m.text().trimmed());
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
            qWarning("orbalin-client: start page ignored, not a web address: %s", qPrintable(m.text()));
            return;
        }
        m_urlOpened = true;
        m_programs.openUrl(url);
        return;
    }
    case scLaunch:
        if (m_running && !m.text().trimmed().isEmpty())
            m_programs.launch(m.text().trimmed());
        return;
    case scTaskManager:
        m_system.openSystemMonitor();
        return;
    case scMessage: {
        const QString text = CounterMessageText(m).left(MessageChars).trimmed();
        if (!text.isEmpty())
            Q_EMIT counterMessage(text);
        return;
    }
    default:
        return;
    }
}

void ClientCore::unlock(const WireRecord& m) {
    m_unlockOnThisLink = true;
    m_refused.clear();
    if (m_pendingEndMinutes >= 0) {
        // The customer ended this session while the server was away: tell it now.
        sendEnd(m_pendingEndMinutes);
        m_pendingEndMinutes = -1;
        return;
    }
    m_allowed = BoundMinutes(m.Value1);
    m_autoClose = m.Sub != 0;
    m_timeUpSinceMs = -1;
    m_heldLocked = false; // resumed by the console: the customer may go on
    if (m_running)
        return; // an extension or a resumption: the count goes on
    m_running = true;
    m_ending = false;
    m_startMs = nowMs();
    m_statusMinutes = 0;
    m_statusAtMs = 0;
    m_haveStatus = false;
    m_charge.clear();
    m_loginKind = (m.Value2 >= 1 && m.Value2 <= 3) ? m.Value2 : 0;
    m_urlOpened = false;
    m_warning = false;
    m_ordering = false;
    m_orderAsked = false;
    m_offers.clear();
}

void ClientCore::lock(int cleanupBits) {
    m_running = false;
    m_heldLocked = false;
    m_autoClose = false;
    m_warning = false;
    m_ordering = false;
    m_orderAsked = false;
    m_ending = false;
    m_allowed = 0;
    m_charge.clear();
    m_offers.clear();
    m_programs.cleanUp(cleanupBits);
}

void ClientCore::sendEnd(int minutes) {
    WireRecord end;
    end.Command = cmClientEndMinutes;
    end.Value1 = minutes;
    m_send(end);
}

void ClientCore::login(const QString& text) {
    const QString t = text.trimmed().left(WireRecord::TextSize);
    if (m_running || !m_connected || t.isEmpty())
        return;
    m_refused.clear();
    WireRecord m;
    m.Command = cmLogin;
    m.setText(t);
    m_send(m);
    Q_EMIT changed();
}

QString ClientCore::MemberLoginProblem(const QString& name, const QString& password) {
    if (name.contains(QLatin1Char('|')))
        return QStringLiteral("A member name cannot contain \"|\".");
    if (name.size() > MemberNameChars)
        return QStringLiteral("A member name has at most %1 characters.").arg(MemberNameChars);
    if (password.size() > MemberPasswordChars)
        return QStringLiteral("A password has at most %1 characters.").arg(MemberPasswordChars);
    // The record carries Windows-1252: a character it cannot hold would arrive as "?" and
    // the console would compare another name or password than the one typed.
    const QString both = name + password;
    bool control = false;
    for (const QChar c : both)
        control = control || c.category() == QChar::Other_Control;
    if (control || FromWindows1252(ToWindows1252(both)) != both)
        return QStringLiteral("Your name or password has a character that cannot be sent. Please ask at the counter.");
    return {};
}

bool ClientCore::memberLogin(const QString& name, const QString& password) {
    if (m_running || !m_connected)
        return false;
    const QString who = name.trimmed();
    if (who.isEmpty() || password.isEmpty())
        return false;
    const QString problem = MemberLoginProblem(who, password);
    if (!problem.isEmpty()) {
        m_refused = problem;
        Q_EMIT changed();
        return false;
    }
    m_refused.clear();
    WireRecord m;
    m.Command = cmMemberLogin;
    m.setText(who + QLatin1Char('|') + password);
    m_send(m);
    Q_EMIT changed();
    return true;
}

void ClientCore::clearRefused() {
    if (m_refused.isEmpty())
        return;
    m_refused.clear();
    Q_EMIT changed();
}

void ClientCore::endSession() {
    if (!m_running)
        return;
    const int minutes = minutesUsed();
    // Locked at once; the clean-up waits for the console's bits (tick() falls back to all).
    m_running = false;
    m_heldLocked = false;
    m_autoClose = false;
    m_warning = false;
    m_ordering = false;
    m_orderAsked = false;
    m_offers.clear();
    m_charge.clear();
    m_allowed = 0;
    if (m_connected) {
        sendEnd(minutes);
        m_ending = true;
        m_endingSinceMs = nowMs();
    } else {
        m_pendingEndMinutes = minutes;
        m_programs.cleanUp(AllCleanup);
    }
    Q_EMIT changed();
}

void ClientCore::requestOrderForm() {
    if (!m_running || !m_connected || !m_settings.remoteOrders || m_ordering)
        return;
    m_orderAsked = true;
    WireRecord m;
    m.Command = cmOrderFormRequest;
    m_send(m);
}

void ClientCore::placeOrder(const std::vector<OrderLine>& lines) {
    if (!m_ordering)
        return;
    for (const OrderLine& line : lines) {
        if (line.quantity <= 0)
            continue;
        auto offer = std::find_if(m_offers.begin(), m_offers.end(),
                                  [&](const ExtraOffer& o) { return o.id == line.id; });
        if (offer == m_offers.end())
            continue; // only what the console offered
        WireRecord m;
        m.Command = cmOrder;
        m.Value1 = offer->id;
        m.Value2 = qMin(line.quantity, MaxQuantity);
        m.Amount = offer->priceEach;
        m.setText(offer->description);
        m_send(m);
    }
    closeOrderForm();
}

void ClientCore::closeOrderForm() {
    if (!m_ordering)
        return;
    m_ordering = false;
    Q_EMIT changed();
}

void ClientCore::dismissWarning() {
    if (!m_warning)
        return;
    m_warning = false;
    Q_EMIT changed();
}

void ClientCore::tick() {
    const qint64 t = nowMs();
    if (m_ending && t - m_endingSinceMs >= EndFallbackSeconds * 1000) {
        m_ending = false;
        m_programs.cleanUp(AllCleanup);
    }
    if (!m_running)
        return;
    if (!m_connected && !m_heldLocked && t - m_downSinceMs >= qint64(m_settings.graceSeconds) * 1000) {
        // The console pauses the session while the PC is away; the PC must not be free
        // meanwhile. The session's programs are kept: the console resumes it when back.
        qWarning("orbalin-client: no console for %d s: locked until it resumes the session",
                 m_settings.graceSeconds);
        m_heldLocked = true;
        m_warning = false;
        m_ordering = false;
    }
    if (m_autoClose && m_allowed > 0 && minutesUsed() >= m_allowed) {
        if (m_timeUpSinceMs < 0)
            m_timeUpSinceMs = t;
        // The console ends the session at its next tick; when no end came a minute later the
        // PC ends it itself. Without the console the grace period's lock holds the PC.
        if (m_connected && t - m_timeUpSinceMs >= AutoCloseSlackSeconds * 1000) {
            endSession();
            return;
        }
    }
    Q_EMIT changed();
}

} // namespace orbalin::client
