#pragma once

#include "Clock.h"
#include "DataStore.h"
#include "UnansweredSends.h"

#include <QHash>
#include <QObject>
#include <functional>

namespace orbalin {

// What a branch's member requests need of the link to the central server.
struct BranchMemberHooks {
    // The central server has accepted this server and the link is up.
    std::function<bool()> linkAccepted;
    // cmOpenMember with its text and tag; cmCloseMember.
    std::function<void(const QString& text, qint32 tag)> sendOpen;
    std::function<void(const QString& member, qint32 hold, Currency charge, qint32 minutes)> sendClose;
    std::function<void(const QString&)> debug;
};

// A branch's side of member sessions whose accounts live on the central server: at most one
// open request per PC waits for its answer (AnswerWaitMs, never across a lost link), and the
// closes of such sessions are kept in the membersync table, written in the session end's
// transaction, until the central server acknowledges each; they are sent after the commit,
// again on every new link, and again on a live link when no answer came within AckWaitMs.
class BranchMembers : public QObject {
    Q_OBJECT
public:
    static constexpr SpanMs AnswerWaitMs = 30'000;
    static constexpr SpanMs AckWaitMs = 60'000;
    static inline const QString UnavailableText =
        QStringLiteral("Sorry, member log-ins are not available now. Please ask at the counter.");
    static inline const QString StillCheckingText =
        QStringLiteral("Sorry, your last log-in is still being checked. Please try again in a moment.");

    using Opened = std::function<void(const QString& member, Currency balance, qint32 hold)>;
    using Refused = std::function<void(const QString& reason)>;

    BranchMembers(DataStore& db, const Clock& clock, BranchMemberHooks hooks, QObject* parent = nullptr);

    // Asks the central server to open the member's session for the PC at `pcAddress`. One of
    // `opened` and `refused` is called later, once; false at once (neither called) when the
    // link is down or a request of that PC still waits (`why` says which, for the PC).
    bool RequestOpen(const QString& pcAddress, const QString& pcName, const QString& member,
                     const QString& password, Opened opened, Refused refused, QString& why);
    bool Waiting(const QString& pcAddress) const { return m_pending.contains(pcAddress); }
    void setHooks(BranchMemberHooks hooks) { m_hooks = std::move(hooks); }

    // The central server's answers.
    void AnswerOpened(qint32 hold, qint32 tag, Currency balance, const QString& text);
    void AnswerRefused(qint32 tag, const QString& text);

    // Queues the close of a member session held by the central server, inside the caller's
    // transaction; it is sent once the caller's handler has returned.
    void QueueClose(const QString& member, qint32 hold, Currency charge, qint32 minutes);
    // The central server stored a close (cmMemberClosed).
    void CloseAcknowledged(const QString& member, qint32 hold);

    // The link was accepted (every queued close goes again) or lost (no answer comes for the
    // requests still waiting: each is refused).
    void LinkAccepted();
    void LinkLost();
    // Sends the queued closes not yet sent on this link (when the link is accepted).
    void SendQueuedCloses();
    // Expires waits and sends again closes left unanswered; run by the link's poll.
    void Poll();

private:
    struct Pending {
        qint32 tag = 0;
        QString member;
        qint64 sentAt = 0; // steady clock
        Opened opened;
        Refused refused;
    };
    void trace(const QString& text) const;

    DataStore& m_db;
    const Clock& m_clock;
    BranchMemberHooks m_hooks;
    QHash<QString, Pending> m_pending; // per PC address
    qint32 m_nextTag = 0;
    UnansweredSends<qint32> m_sentCloses; // by hold
};

} // namespace orbalin
