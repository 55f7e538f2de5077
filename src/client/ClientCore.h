#pragma once

#include "ClientSeams.h"
#include "ClientSettings.h"
#include "WireRecord.h"

#include <QObject>
#include <QString>
#include <vector>

namespace orbalin::client {

// What the PC shows. While a session runs, a time warning on screen comes before an open
// order form.
enum class ClientState {
    Disconnected, // locked, no server: "Waiting for the server…"
    Locked,       // locked, the log-in box asks for a code
    Kiosk,        // locked, the log-in box asks for a ticket number
    Unlocked,     // a session runs; the session bar is up
    Warning,      // a session runs and its time warning is on screen
    Ordering,     // a session runs and the order form is open
};
QString StateName(ClientState s);

// One extra the console offers for ordering in this session.
struct ExtraOffer {
    qint32 id = 0;
    qint64 priceEach = 0; // currency × 10 000
    QString description;
};

// One line of the order form: how many of an offered extra.
struct OrderLine {
    qint32 id = 0;
    int quantity = 0;
};

// The client program's logic without windows: fed by the console's records, by the link's
// ups and downs, by the customer's actions and by a one-second tick; it sends records
// through `send` and acts on the PC through the two seams. Nothing a record carries is
// trusted: minutes are kept in bounds, texts are cut, URLs must be web addresses.
class ClientCore : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<void(const WireRecord&)>;

    static constexpr int MaxMinutes = 1000000;   // about two years: no wire value goes beyond
    static constexpr int MaxOffers = 200;        // extras kept for the order form
    static constexpr int MaxQuantity = 100;      // per order line, as the console's own form
    static constexpr int MessageChars = 256;     // a counter message
    static constexpr int MemberNameChars = 20;   // a member's name on the lock screen
    static constexpr int MemberPasswordChars = 30; // a member's password
    static constexpr int EndFallbackSeconds = 10; // clean-up without an answer to "End Session"
    // With AutoClose the console ends the session when its time is used up; the PC ends it
    // itself this many seconds later when no end came.
    static constexpr int AutoCloseSlackSeconds = 60;

    ClientCore(ClientSettings settings, SystemActions& system, SessionPrograms& programs,
               MonotonicMs now, Sender send, QObject* parent = nullptr);

    // Link events.
    void linkUp();
    void linkDown();
    void handle(const WireRecord& m);

    // Customer actions.
    void login(const QString& text);
    // A member's log-in: sends cmMemberLogin with "name|password". A name with "|", a name or
    // password that is too long or has a character the record cannot carry is refused here
    // with a text in loginRefused(), and nothing is sent. The name is trimmed, the password
    // is sent as typed. True when the record was sent.
    bool memberLogin(const QString& name, const QString& password);
    // Why the PC itself refuses this member log-in, or empty when it may be sent.
    static QString MemberLoginProblem(const QString& name, const QString& password);
    // The customer turned to another way of logging in: an old refusal no longer applies.
    void clearRefused();
    void endSession();
    void requestOrderForm();
    void placeOrder(const std::vector<OrderLine>& lines);
    void closeOrderForm();
    void dismissWarning();

    // Once a second: the session's own minute count and the end's fallback.
    void tick();

    ClientState state() const;
    bool connected() const { return m_connected; }
    bool kiosk() const { return m_kiosk; }
    bool sessionRunning() const { return m_running; }
    // The lock screen is up: no session runs, or one runs but the console has been away
    // longer than the grace period (the PC stays locked until the console resumes it).
    bool screenLocked() const { return !m_running || m_heldLocked; }
    // The console ends the session itself when its allowed minutes are used up (cmUnlock's
    // AutoClose flag); without it the session runs on, charged, after its allowed time.
    bool autoClose() const { return m_autoClose; }
    bool serverClosing() const { return m_serverClosing; }
    bool remoteOrders() const { return m_settings.remoteOrders; }
    const ClientSettings& settings() const { return m_settings; }
    QString loginRefused() const { return m_refused; }
    QString chargeText() const { return m_charge; }
    int minutesAllowed() const { return m_allowed; }
    // The session's minutes: the console's latest cmStatus figure carried on by the PC's
    // clock until the next one; before the first, the PC's own count since the unlock.
    int minutesUsed() const;
    int warningMinutesLeft() const { return m_warningLeft; }
    const std::vector<ExtraOffer>& offers() const { return m_offers; }
    // Log-in kind of the running session: 3 member, 2 administration code, 1 unlock code,
    // 0 other.
    int loginKind() const { return m_loginKind; }

    static int BoundMinutes(qint64 v) { return int(qBound(qint64(0), v, qint64(MaxMinutes))); }

Q_SIGNALS:
    void changed();
    // Something to show over whatever is on screen.
    void timeWarning(int minutesLeft);
    void counterMessage(const QString& text);
    void serverClosingNotice();
    void orderFormOpened();

private:
    void command(const WireRecord& m);
    void unlock(const WireRecord& m);
    void lock(int cleanupBits);
    void sendEnd(int minutes);
    qint64 nowMs() const { return m_now(); }

    ClientSettings m_settings;
    SystemActions& m_system;
    SessionPrograms& m_programs;
    MonotonicMs m_now;
    Sender m_send;

    bool m_connected = false;
    bool m_kiosk = false;
    bool m_serverClosing = false;
    bool m_unlockOnThisLink = false;
    QString m_refused;

    bool m_running = false;
    bool m_warning = false;
    bool m_ordering = false;
    bool m_orderAsked = false;
    bool m_urlOpened = false;
    int m_loginKind = 0;
    int m_allowed = 0;
    bool m_autoClose = false;
    bool m_heldLocked = false;   // locked after the grace period without the console
    qint64 m_downSinceMs = 0;    // when the link went down during the session
    qint64 m_timeUpSinceMs = -1; // when the allowed time was first used up (AutoClose)
    qint64 m_startMs = 0;
    int m_statusMinutes = 0;
    qint64 m_statusAtMs = 0;
    bool m_haveStatus = false;
    QString m_charge;
    int m_warningLeft = 0;
    std::vector<ExtraOffer> m_offers;

    // "End Session" pressed: the PC is locked at once; the console's cmEndSession brings the
    // clean-up bits. Without it (no answer, or no connection) everything is cleaned up.
    bool m_ending = false;
    qint64 m_endingSinceMs = 0;
    int m_pendingEndMinutes = -1; // ended while the server was away: told on reconnection
};

} // namespace orbalin::client
