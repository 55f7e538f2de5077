#pragma once

#include "ClientRoster.h"
#include "Clock.h"
#include "OrbalinGlobals.h"
#include "DataStore.h"
#include "FailureLimit.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <optional>

namespace orbalin {

// What the ticket logic needs from the rest of the console. Empty members do nothing.
struct TicketHooks {
    // The central server link is usable (its socket is connected).
    std::function<bool()> centralLinkUp;
    // cmLockTicket to the central server with "TICKET|pc address".
    std::function<void(const QString& text)> sendLockTicket;
    // Sends the queued closes to the central server when the link is accepted (called once
    // the handler that queued a close has returned, so after its transaction committed).
    std::function<void()> sendQueuedCloses;
    // Starts a ticket session on the PC, or adds the minutes to its running one.
    std::function<void(int index, qint32 profileId, const QString& ticket, qint32 minutes)>
        startSession;
    // WriteLog(Type, ClientIP, ClientID, Staff, LogValue1, LogValue2, LogValue3, LogValue4)
    std::function<void(int, const QString&, const QString&, const QString&, int, Currency,
                       const QString&, const QString&)>
        writeLog;
    std::function<QString()> staffName;
    std::function<void(const QString&)> debug;
};

// How the minutes of a ticket session are shared between its two tickets.
struct TicketShares {
    qint32 first = 0;
    qint32 second = 0;
};

// Prepaid kiosk tickets: booking and closing in this server's kiosk table, the route of a
// ticket's close (here, the central server, or the queue of unsent closes), ticket log-ins
// typed at a PC in kiosk mode and the central server's answers to them.
class KioskTickets : public QObject {
    Q_OBJECT
public:
    static inline const QString NotValidText = QStringLiteral("Sorry, that ticket is not valid.");
    static inline const QString ExpiredText = QStringLiteral("Sorry, that ticket has expired");
    static inline const QString InUseText = QStringLiteral("Sorry, that ticket is currently in use.");
    static inline const QString NoCreditText =
        QStringLiteral("Sorry, there is no credit left on that ticket");
    static inline const QString TypeNotSupportedText =
        QStringLiteral("Sorry, that ticket type is not supported yet");
    static inline const QString IncorrectEntryText =
        QStringLiteral("Sorry, Login Failure - Incorrect Entry.");
    static inline const QString TwoTicketsText = QStringLiteral("You have 2 tickets in use already.");
    static inline const QString TooManyTriesText =
        QStringLiteral("Sorry, too many incorrect tickets. Please try again in a minute.");
    static inline const QString StillCheckingText =
        QStringLiteral("Sorry, your last ticket is still being checked. Please try again in a moment.");

    // Failed ticket log-ins (and, through the central server, lock requests) a PC may make
    // within a minute before it is refused at once.
    static constexpr int MaxFailuresPerMinute = 5;
    // How long a lock request sent to the central server waits for its answer; a later
    // answer finds nobody waiting.
    static constexpr SpanMs LockAnswerWaitMs = 30'000;
    // The longest ticket number the kiosk table holds.
    static constexpr int TicketNumberSize = 20;

    KioskTickets(DataStore& db, ClientRoster& roster, const Clock& clock, TicketHooks hooks,
                  QObject* parent = nullptr);

    // Checks a ticket and marks it in use (one transaction). True with the ticket's minutes;
    // false with the refusal text, nothing changed.
    bool BookKioskTicket(const QString& ticketNumber, qint32& minutes, QString& message);
    // Start-up: releases every ticket marked in use that `heldBySession` says no stored
    // session holds. Returns how many were released.
    int ReleaseOrphanedTickets(const std::function<bool(const QString& ticket)>& heldBySession);
    // Deducts the minutes used (never below 0) and releases the ticket; a ticket that is not
    // in use is left alone.
    void CloseTicket(const QString& ticketNumber, qint32 minutesUsed);
    // Routes one close by the session kind: -3 here, -4 into the queue of closes for the
    // central server, inside the caller's transaction; the queue is sent once the caller's
    // handler has returned. False for any other kind (nothing done).
    bool EndKioskTicket(const QString& ticketNumber, qint32 profileId, qint32 minutesUsed);
    static TicketShares Shares(qint32 totalAllowed, qint32 secondMinutes, qint32 used);

    // A log-in text from the PC of roster entry `index` that is no code: handled once the
    // PC's read handler has returned (a session start may need to show a message).
    void TicketLogin(int index, const QString& text);
    void HandleTicketLogin(const QString& address, const QString& text);

    // Answers of the central server, each handled once the link's read handler returned.
    void CentralClientTicketOpen(qint32 minutes, const QString& value);
    void CentralClientTicketFail(const QString& message);
    void HandleTicketOpen(qint32 minutes, const QString& value);
    void HandleTicketFail(const QString& message);

    // The central link was lost: no answer can come for the requests still waiting.
    void CentralLinkLost();
    // The ticket a PC's lock request waits for at the central server (empty: none).
    QString PendingLock(const QString& address) const;

    // Splits "before|after" at the first bar; without a bar everything is "after".
    static std::pair<QString, QString> SplitAtBar(const QString& text);
    // A ticket number as a PC may type it (already upper-cased): 1 to 20 characters, no
    // bar (the field separator of the central server's records) and no control character.
    static bool ValidTicketText(const QString& ticket);

private:
    // A lock request sent to the central server for one PC, waiting for its answer.
    struct Pending {
        QString ticket;
        qint64 sentAt = 0; // steady clock: a step of the wall clock neither ends nor stretches the wait
    };

    void refuse(int index, const QString& text);
    bool throttled(const QString& address);
    void noteFailure(int index);
    // Why the PC cannot take a ticket now (a refusal text), empty when it can.
    QString noRoomFor(const ClientEntry& c) const;
    // Takes the waiting request of a PC, if it still waits (stale ones are dropped).
    std::optional<Pending> takePending(const QString& address);
    // A ticket the central server opened that no PC here will use: released with 0 minutes.
    void releaseCentral(const QString& ticket, const QString& why);
    void queueClose(const QString& ticketNumber, qint32 minutes);
    void trace(const QString& text) const;

    DataStore& m_db;
    ClientRoster& m_roster;
    const Clock& m_clock;
    TicketHooks m_hooks;
    FailureLimit m_failures{MaxFailuresPerMinute}; // per PC address
    QHash<QString, Pending> m_pending;                 // per PC address, at most one
};

} // namespace orbalin
