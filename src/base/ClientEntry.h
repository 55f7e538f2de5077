#pragma once

#include "Clock.h"
#include "OrbalinGlobals.h"

#include <QPointer>
#include <QString>
#include <QTcpSocket>

namespace orbalin {

// A text field of at most N characters: a longer value is cut when assigned.
template <int N> class BoundedText {
public:
    BoundedText() = default;
    BoundedText(const QString& s) : m_text(s.left(N)) {} // NOLINT: implicit on purpose
    BoundedText(const char* s) : BoundedText(QString::fromUtf8(s)) {}
    BoundedText& operator=(const QString& s) {
        m_text = s.left(N);
        return *this;
    }
    BoundedText& operator=(const char* s) { return *this = QString::fromUtf8(s); }
    operator const QString&() const { return m_text; } // NOLINT
    const QString& str() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    bool operator==(const QString& o) const { return m_text == o; }
    static constexpr int MaxLength = N;

private:
    QString m_text;
};

// Icon states of a roster entry (the image index of its list item).
enum ClientIcon : int {
    iconNotConnected = 0,
    iconAvailable = 1,
    iconInUse = 2,
    iconContactLost = 3,
    iconInUseByCode = 4,
    iconHasOrders = 5,
    iconKioskAvailable = 6,
    iconInUseTicket = 7,
    ClientIconCount = 8
};

// Session kinds carried in ProfileID below 0.
enum : qint32 {
    ProfileAdminCode = -1,
    ProfileUnlockCode = -2,
    ProfileTicketLocal = -3,
    ProfileTicketCentral = -4,
};

// The single in-memory state of one client PC: its connection and the session running on it.
struct ClientEntry {
    BoundedText<50> Name;
    BoundedText<15> IPAddress;
    DateTimeMs ConnectedAt = 0; // 0 = not connected
    qint32 SavedX = 0;
    qint32 SavedY = 0;
    QPointer<QTcpSocket> Socket; // not owned
    DateTimeMs SessionStart = 0; // 0 = no session
    qint32 RefreshCountdown = 0;
    qint32 PingCountdown = 0;
    qint32 ReplyCountdown = 0;
    bool ContactLost = false;
    bool ExpectDisconnect = false;
    qint32 ProfileID = 0;
    BoundedText<20> ShortCode;
    BoundedText<20> SecondTicket;
    qint32 SecondTicketMinutes = 0;
    // Where the second ticket was booked, so that it is closed there: -3 in this server's
    // store, -4 by the central server; 0 = where the session's first ticket was.
    qint32 SecondTicketProfileID = 0;
    qint32 MinutesAllowed = 0; // 0 = no limit
    bool ShowTimeUsed = false;
    Currency CurrentCharge = 0;
    BoundedText<20> TimeUsedText;
    bool EndDue = false;
    BoundedText<50> UnlockedBy;
    DateTimeMs PausedAt = 0;
    SpanMs PausedTotal = 0;
    bool AutoClose = false;
    bool Banner = false;
    BoundedText<50> ProfileName;
    qint32 DisplayTime = 0;
    bool WarningDue = false;
    Currency CarriedCharge = 0;
    qint32 CarriedMinutes = 0;
    Currency CostPerHour = 0;
    bool DaySplit = false;
    DateTimeMs FirstStart = 0;
    qint32 CleanupFlags = 0;
    bool RemoteOrder = false;
    bool KioskMode = false;
    // The session's own clock (see SessionClock): the steady count plus FrameOffset gives a
    // time in the frame of SessionStart. Kept while the PC is away, so that its pause is
    // measured on the same clock; set anew when a session starts.
    bool FrameSet = false;
    qint64 FrameOffset = 0;
    // A prepaid session whose time ran out but whose end could not be stored yet: the
    // moment it became due (on the session's clock), and whether the PC was locked then.
    DateTimeMs EndPendingAt = 0;
    bool EndLockSent = false;
    // A member's session: the member's name (its charge is taken from the member's
    // balance at the end); empty for every other session.
    BoundedText<20> Member;
    // A member whose account lives on the central server: the hold the central server gave
    // the session (its close names it) and the balance it reported then; 0 for an account
    // of this server.
    qint32 MemberHold = 0;
    Currency MemberBalance = 0;

    bool connected() const { return ConnectedAt > 0; }
    bool inUse() const { return SessionStart != 0; }
};

// "Now" for the session of `c`: its start time moved on by the steady count, so that every
// span measured against SessionStart, PausedAt and PausedTotal is time that really passed,
// whatever the wall clock did meanwhile (time sync, daylight saving). A session without a
// clock of its own yet (resumed after a restart) takes the wall clock as it is now.
DateTimeMs SessionClock(ClientEntry& c, const Clock& clock);
// Starts the session's clock so that it reads `at` now.
void StartSessionClock(ClientEntry& c, const Clock& clock, DateTimeMs at);

// A record with the defaults of a new roster entry.
ClientEntry NewClient();

// The session kind by whose route the second ticket of a ticket session is closed.
inline qint32 SecondTicketRoute(const ClientEntry& c) {
    return c.SecondTicketProfileID != 0 ? c.SecondTicketProfileID : c.ProfileID;
}

} // namespace orbalin
