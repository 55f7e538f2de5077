/*
 * Keeps a branch's member log-ins that the central server must approve, and the closes of the
 * sessions it approved. RequestOpen stores one Pending entry per PC address with a fresh tag and
 * sends the request. AnswerOpened or AnswerRefused matches the answer by PC address and tag,
 * removes the entry and calls at most one of its callbacks; Poll and LinkLost refuse entries that
 * waited too long or whose link is gone. Closes go through QueueClose into the membersync table
 * keyed by hold, are sent by SendQueuedCloses, tracked in m_sentCloses, and deleted only in
 * CloseAcknowledged.
 */
#include "BranchMembers.h"

#include "MemberAccounts.h"
#include "OrbalinDb.h"

#include <QTimer>

namespace orbalin {

BranchMembers::BranchMembers(DataStore& db, const Clock& clock, BranchMemberHooks hooks, QObject* parent)
    : QObject(parent), m_db(db), m_clock(clock), m_hooks(std::move(hooks)) {}

// With no debug hook set, traces are dropped.
void BranchMembers::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

bool BranchMembers::RequestOpen(const QString& pcAddress, const QString& pcName,
                                const QString& member, const QString& password, Opened opened,
                                Refused refused, QString& why) {
    // Nothing is stored when refused here, so neither callback ever runs and the caller shows
    // `why` at once.
    if (!m_hooks.linkAccepted || !m_hooks.linkAccepted() || !m_hooks.sendOpen) {
        why = UnavailableText;
        return false;
    }
    // A second log-in from the same PC is turned away rather than replacing the first, whose
    // callbacks would otherwise never run.
    if (m_pending.contains(pcAddress)) {
        why = StillCheckingText;
        return false;
    }
    Pending p;
    // Tags count up from 1 and wrap back to 1 after the largest qint32, so a tag is never 0 or
    // negative; m_nextTag 5 gives tag 6. A late answer to an earlier request of the same PC
    // carries an older tag and is not taken for this one.
    p.tag = m_nextTag = m_nextTag >= std::numeric_limits<qint32>::max() ? 1 : m_nextTag + 1;
    p.member = member;
    p.sentAt = m_clock.steadyMs();
    p.opened = std::move(opened);
    p.refused = std::move(refused);
    m_pending.insert(pcAddress, std::move(p));
    // The PC's name carries no bar: the central server splits the text at bars.
    QString name = pcName;
    name.replace(QLatin1Char('|'), QLatin1Char('/'));
    // The text is "address|name|member|password" with the name cut to 50 characters; the tag
    // travels separately.
    m_hooks.sendOpen(pcAddress + QLatin1Char('|') + name.left(50) + QLatin1Char('|') + member +
                         QLatin1Char('|') + password,
                     m_pending.value(pcAddress).tag);
    trace(QStringLiteral("Member %1 at %2 asked of the central server").arg(member, pcAddress));
    return true;
}

void BranchMembers::AnswerOpened(qint32 hold, qint32 tag, Currency balance, const QString& text) {
    // The text after the first bar is the member name, kept whole even if it holds further bars.
    const QString pc = text.section(QLatin1Char('|'), 0, 0);
    const QString member = text.section(QLatin1Char('|'), 1);
    if (hold <= 0) {
        // No hold to name in the close: such a session could never be charged there (and
        // must never be taken for an account of this server). The PC that waits is refused.
        trace(QStringLiteral("Answer for member %1 at %2 ignored: it names no hold").arg(member, pc));
        AnswerRefused(tag, pc + QLatin1Char('|') + UnavailableText);
        return;
    }
    // The answer counts only while that PC still waits with the same tag and a member with the
    // same NameKey; an expired, refused or replaced request falls to the release below.
    auto it = m_pending.find(pc);
    if (it == m_pending.end() || it->tag != tag ||
        MemberAccounts::NameKey(it->member) != MemberAccounts::NameKey(member)) {
        // Opened for nobody who waits here: the central server's hold is released at once.
        trace(QStringLiteral("Member %1 opened for nobody waiting at %2: released").arg(member, pc));
        if (hold > 0 && !member.isEmpty()) {
            try {
                // A close with no charge and no minutes frees the central server's hold; a store
                // error is only traced.
                RunInTransaction(m_db.database(), [&] { QueueClose(member, hold, 0, 0); });
            } catch (const std::exception& e) {
                trace(QStringLiteral("Release of member %1 not queued: %2").arg(member, QString::fromLocal8Bit(e.what())));
            }
        }
        return;
    }
    // The entry is removed before the callback runs, so the callback may start a new request for
    // the same PC.
    Pending p = std::move(*it);
    m_pending.erase(it);
    // A negative balance is passed on as 0.
    if (p.opened)
        p.opened(member, qMax<Currency>(0, balance), hold);
}

void BranchMembers::AnswerRefused(qint32 tag, const QString& text) {
    const QString pc = text.section(QLatin1Char('|'), 0, 0);
    auto it = m_pending.find(pc);
    // Answers for a PC that no longer waits, or with an older tag, are dropped.
    if (it == m_pending.end() || it->tag != tag)
        return;
    Pending p = std::move(*it);
    m_pending.erase(it);
    if (p.refused)
        p.refused(text.section(QLatin1Char('|'), 1));
}

void BranchMembers::QueueClose(const QString& member, qint32 hold, Currency charge, qint32 minutes) {
    RunInTransaction(m_db.database(), [&] {
        Table& t = m_db.tblMemberSync;
        // Keyed by hold: a second close for the same hold keeps the first charge and minutes.
        if (t.findKey({hold}))
            return; // one close per session
        TableRow r = t.newRecord();
        r.insert(QStringLiteral("HoldID"), hold);
        r.insert(QStringLiteral("Member"), member);
        r.insert(QStringLiteral("Charge"), qMax<Currency>(0, charge));
        r.insert(QStringLiteral("Minutes"), qMax(0, minutes));
        t.post(r);
    });
    trace(QStringLiteral("Close of member %1 queued").arg(member));
    // After the caller's transaction has committed.
    QTimer::singleShot(0, this, [this] { SendQueuedCloses(); });
}

void BranchMembers::SendQueuedCloses() {
    // With the link down the rows simply stay in the table for LinkAccepted.
    if (!m_hooks.linkAccepted || !m_hooks.linkAccepted() || !m_hooks.sendClose)
        return;
    QList<TableRow> rows;
    try {
        rows = m_db.tblMemberSync.rows();
    } catch (const std::exception& e) {
        trace(QStringLiteral("Queued member closes not read (%1); sent later").arg(QString::fromLocal8Bit(e.what())));
        return;
    }
    for (const TableRow& row : rows) {
        const qint32 hold = row.value(QStringLiteral("HoldID")).toInt();
        // A close sent on this link and still unanswered is skipped; Poll releases those older
        // than AckWaitMs so the next pass sends them again.
        if (m_sentCloses.waiting(hold))
            continue;
        m_hooks.sendClose(row.value(QStringLiteral("Member")).toString(), hold,
                          row.value(QStringLiteral("Charge")).toLongLong(),
                          row.value(QStringLiteral("Minutes")).toInt());
        m_sentCloses.sent(hold, m_clock.steadyMs());
    }
}

void BranchMembers::CloseAcknowledged(const QString& member, qint32 hold) {
    // Only an answer for a close sent on the current link removes its row; any other leaves the
    // row to be sent again.
    if (!m_sentCloses.answered(hold)) {
        trace(QStringLiteral("Answer for the close of member %1 ignored: not sent on this link").arg(member));
        return;
    }
    try {
        RunInTransaction(m_db.database(), [&] { m_db.tblMemberSync.remove({hold}); });
    } catch (const std::exception& e) {
        trace(QStringLiteral("Close of member %1 acknowledged but kept (%2)").arg(member, QString::fromLocal8Bit(e.what())));
        return;
    }
    trace(QStringLiteral("Close of member %1 acknowledged by the central server").arg(member));
}

void BranchMembers::LinkAccepted() {
    // Clearing first makes every stored close count as unsent on the new link.
    m_sentCloses.clear();
    SendQueuedCloses();
}

void BranchMembers::LinkLost() {
    m_sentCloses.clear();
    QHash<QString, Pending> waiting;
    // The map is emptied before any callback runs, so a callback may touch m_pending freely.
    waiting.swap(m_pending);
    for (Pending& p : waiting)
        if (p.refused)
            p.refused(UnavailableText);
}

void BranchMembers::Poll() {
    const qint64 now = m_clock.steadyMs();
    QList<Pending> expired;
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        // A request sent at 10 000 ms expires once now reaches 40 000 ms.
        if (now - it->sentAt >= AnswerWaitMs) {
            // Expired entries are refused after the loop, so no callback runs while m_pending is
            // being walked.
            expired << std::move(*it);
            it = m_pending.erase(it);
        } else {
            ++it;
        }
    }
    for (Pending& p : expired)
        if (p.refused)
            p.refused(UnavailableText);
    if (m_sentCloses.expire(now, AckWaitMs))
        SendQueuedCloses();
}

} // namespace orbalin
