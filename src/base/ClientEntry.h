#pragma once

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

    bool connected() const { return ConnectedAt > 0; }
    bool inUse() const { return SessionStart != 0; }
};

// A record with the defaults of a new roster entry.
ClientEntry NewClient();

// The session kind by whose route the second ticket of a ticket session is closed.
inline qint32 SecondTicketRoute(const ClientEntry& c) {
    return c.SecondTicketProfileID != 0 ? c.SecondTicketProfileID : c.ProfileID;
}

} // namespace orbalin
