/*
 * Handles branch requests to open and close member sessions at the central server. OpenMember and
 * CloseMember check the connection through the requestAllowed hook, then hand the work to
 * HandleOpenMember and HandleCloseMember from a zero-delay timer. Each handler does its checks and
 * writes inside one database transaction and answers only after that transaction returns. A hold
 * row, keyed by the member's name key and carrying a number from a registry counter, ties each
 * close to the open that made it. Refused log-ins are counted per branch address in m_failures,
 * which throttles a branch that fails too often.
 */
#include "CentralMembers.h"

#include "LogTypes.h"
#include "OrbalinDb.h"
#include "Registry.h"
#include "WireRecord.h"

#include <QTimer>

namespace orbalin {

namespace {
// Registry place of the last hold number handed out, so numbering goes on across restarts.
const QString kHoldKey = QStringLiteral("\\Software\\Orbalin");
const QString kHoldValue = QStringLiteral("Last Member Hold");

// Splits "a|b|c|rest" into its first three parts and the rest (which may hold bars).
QStringList SplitRequest(const QString& text) {
    QStringList parts;
    int from = 0;
    for (int i = 0; i < 3; ++i) {
        const int bar = int(text.indexOf(QLatin1Char('|'), from));
        if (bar < 0)
            return {};
        parts << text.mid(from, bar - from);
        from = bar + 1;
    }
    parts << text.mid(from);
    return parts;
}
} // namespace

CentralMembers::CentralMembers(ClientRoster& roster, MemberAccounts& accounts, DataStore& db,
                               const Clock& clock, CentralMemberHooks hooks, QObject* parent)
    : QObject(parent), m_roster(roster), m_accounts(accounts), m_db(db), m_clock(clock),
      m_hooks(std::move(hooks)) {}

void CentralMembers::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

// An unset hook lets every connection through. A refused request is only traced and never
// answered.
bool CentralMembers::allowed(int index, const char* what) const {
    const ClientEntry& c = m_roster.client(index);
    if (!m_hooks.requestAllowed || m_hooks.requestAllowed(c.Socket))
        return true;
    trace(QStringLiteral("%1 from %2 ignored: not over the encrypted branch link")
              .arg(QLatin1String(what), c.IPAddress.str()));
    return false;
}

void CentralMembers::OpenMember(int index, const QString& text, qint32 tag) {
    if (!allowed(index, "Member log-in"))
        return;
    const ClientEntry& c = m_roster.client(index);
    QPointer<QTcpSocket> socket = c.Socket;
    const QString branch = c.IPAddress;
    // The zero delay runs the handler after the read handler has returned. The QPointer turns null
    // if the socket is deleted meanwhile, and then the request is dropped.
    QTimer::singleShot(0, this, [this, socket, branch, text, tag] {
        if (!socket)
            return;
        try {
            HandleOpenMember(socket, branch, text, tag);
        } catch (const std::exception& e) {
            // Nothing stored: the branch is told, its PC may try again.
            trace(QStringLiteral("Member log-in from %1 not handled: %2").arg(branch, QString::fromLocal8Bit(e.what())));
            // Taken straight from the raw text, so the refusal still names the PC when the request
            // could not be split.
            const QString pc = text.section(QLatin1Char('|'), 0, 0);
            if (socket)
                SendClientMessage(socket, cmMemberRefused, 0, 0, tag, 0, 0,
                                  pc + QLatin1Char('|') + UnavailableText);
        }
    });
}

qint32 CentralMembers::nextHoldId() {
    // Never reused, so a late copy of an old close can never match a new session.
    Registry& reg = m_db.registry();
    qint32 id = reg.integerOr(RegRoot::LocalMachine, kHoldKey, kHoldValue, 0);
    // Wraps before the top of the range. For example, a stored 41 writes and returns 42, a missing
    // value (0) gives 1, and max-1 or above starts again at 1.
    id = id >= std::numeric_limits<qint32>::max() - 1 ? 1 : id + 1;
    reg.writeInteger(RegRoot::LocalMachine, kHoldKey, kHoldValue, id);
    return id;
}

void CentralMembers::HandleOpenMember(QTcpSocket* socket, const QString& branch,
                                      const QString& text, qint32 tag) {
    const QStringList parts = SplitRequest(text);
    // When the split failed, the PC falls back to the text before the first bar. Either way it is
    // cut to 15 characters.
    const QString pc = parts.value(0, text.section(QLatin1Char('|'), 0, 0)).left(15);
    auto refuse = [&](const QString& reason, const QString& why, const QString& name) {
        trace(QStringLiteral("Member %1 refused for %2 at %3: %4").arg(name.left(20), pc, branch, why));
        SendClientMessage(socket, cmMemberRefused, 0, 0, tag, 0, 0, pc + QLatin1Char('|') + reason);
    };
    // Checked before the request is parsed, so a throttled branch is refused even for a correct
    // log-in until its window passes.
    if (m_failures.throttled(branch, m_clock.steadyMs())) {
        refuse(MemberRefusals::TooManyTries, QStringLiteral("too many tries"), parts.value(2));
        return;
    }
    // A malformed request counts as a failure, the same as a wrong password.
    if (parts.size() != 4 || pc.isEmpty() || !MemberAccounts::NameProblem(parts[2]).isEmpty() ||
        parts[3].isEmpty()) {
        m_failures.note(branch, m_clock.steadyMs());
        refuse(MemberRefusals::Unknown, QStringLiteral("not a member log-in"), parts.value(2));
        return;
    }
    const QString pcName = parts[1].left(50);
    const QString name = parts[2];
    const QString password = parts[3];

    QString refusal, why, member;
    Currency balance = 0;
    qint32 holdId = 0;
    bool failure = false;
    // The check, the hold and the answer's facts land together; the branch hears of the
    // session only once the hold is stored.
    RunInTransaction(m_db.database(), [&] {
        bool justLocked = false;
        // Only Unknown, and the Locked case on the try that just locked the account, count as
        // failures. Later Locked answers, Inactive and NoBalance are refused without counting, and
        // the lock is logged once.
        switch (m_accounts.CheckLogin(name, password, &justLocked)) {
        case MemberLoginCheck::Ok:
            break;
        case MemberLoginCheck::Unknown:
            refusal = MemberRefusals::Unknown, why = QStringLiteral("password"), failure = true;
            return;
        case MemberLoginCheck::Locked:
            refusal = MemberRefusals::Locked, why = QStringLiteral("locked");
            if (justLocked) {
                failure = true;
                if (m_hooks.writeLog)
                    m_hooks.writeLog(ltMemberLocked, branch, pcName, QString(),
                                     MemberAccounts::MaxWrongPerHour, 0, QStringLiteral("locked"), name);
            }
            return;
        case MemberLoginCheck::Inactive:
            refusal = MemberRefusals::Inactive, why = QStringLiteral("inactive");
            return;
        case MemberLoginCheck::NoBalance:
            refusal = MemberRefusals::NoBalance, why = QStringLiteral("balance");
            return;
        }
        // The account is read again after the check to get its stored name and balance. If it is
        // gone, the log-in is refused as Unknown without counting a failure.
        const std::optional<MemberAccount> account = m_accounts.Find(name);
        if (!account) {
            refusal = MemberRefusals::Unknown, why = QStringLiteral("password");
            return;
        }
        const QString key = MemberAccounts::NameKey(account->Name);
        // One session per member: an existing hold refuses the log-in and names its PC name, or
        // the PC address when no name was stored.
        if (const std::optional<TableRow> hold = m_db.tblMemberHolds.findKey({key})) {
            const QString where = hold->value(QStringLiteral("PcName")).toString();
            refusal = MemberRefusals::Elsewhere(where.isEmpty() ? hold->value(QStringLiteral("Pc")).toString() : where);
            why = QStringLiteral("elsewhere");
            return;
        }
        // The counter only moves when a hold is actually created.
        holdId = nextHoldId();
        TableRow r = m_db.tblMemberHolds.newRecord();
        r.insert(QStringLiteral("NameKey"), key);
        r.insert(QStringLiteral("Member"), account->Name);
        r.insert(QStringLiteral("Branch"), branch);
        r.insert(QStringLiteral("Pc"), pc);
        r.insert(QStringLiteral("PcName"), pcName);
        r.insert(QStringLiteral("HoldID"), holdId);
        r.insert(QStringLiteral("Since"), m_clock.now());
        m_db.tblMemberHolds.post(r);
        member = account->Name;
        balance = account->Balance;
        if (m_hooks.writeLog)
            m_hooks.writeLog(ltMemberSessionStart, branch, pcName, QString(), 0, balance,
                             QStringLiteral("branch"), member);
    });
    // The refusal was decided inside the transaction, but the failure count and the log entry
    // follow the commit. If RunInTransaction throws, OpenMember's catch sends UnavailableText
    // instead.
    if (!refusal.isEmpty()) {
        if (failure)
            m_failures.note(branch, m_clock.steadyMs());
        if (m_hooks.writeLog)
            m_hooks.writeLog(ltMemberLoginRefused, branch, pcName, QString(), 0, 0, why, name.left(20));
        refuse(refusal, why, name);
        return;
    }
    trace(QStringLiteral("Member %1 opened for %2 at %3 (hold %4)").arg(member, pc, branch).arg(holdId));
    // The answer carries the hold number that the branch must name in its close, the echoed tag
    // and the balance.
    SendClientMessage(socket, cmMemberOpened, 0, holdId, tag, 0, balance, pc + QLatin1Char('|') + member);
}

void CentralMembers::CloseMember(int index, const QString& member, qint32 holdId, Currency charge,
                                 qint32 minutes) {
    if (!allowed(index, "Member close"))
        return;
    const ClientEntry& c = m_roster.client(index);
    QPointer<QTcpSocket> socket = c.Socket;
    const QString branch = c.IPAddress;
    // Unlike the open, the close is stored even if the socket has gone; only the answer is skipped
    // then.
    QTimer::singleShot(0, this, [this, socket, branch, member, holdId, charge, minutes] {
        Currency taken = 0;
        try {
            if (!HandleCloseMember(branch, member, holdId, charge, minutes, &taken))
                return; // another branch's hold: no answer
        } catch (const std::exception& e) {
            trace(QStringLiteral("Close of member %1 from %2 not stored (%3); the branch sends it again")
                      .arg(member, branch, QString::fromLocal8Bit(e.what())));
            return;
        }
        if (socket)
            SendClientMessage(socket, cmMemberClosed, 0, minutes, holdId, 0, taken, member);
    });
}

bool CentralMembers::HandleCloseMember(const QString& branch, const QString& member, qint32 holdId,
                                       Currency charge, qint32 minutes, Currency* taken) {
    bool settled = true;
    Currency took = 0;
    RunInTransaction(m_db.database(), [&] {
        const QString key = MemberAccounts::NameKey(member);
        const std::optional<TableRow> hold = m_db.tblMemberHolds.findKey({key});
        // A missing hold, or one with another number, means this close was already applied. The
        // function still reports it as settled, so the branch is answered and forgets it.
        if (!hold || hold->value(QStringLiteral("HoldID")).toInt() != holdId) {
            // Its hold is gone: this close was applied before (a copy sent again).
            trace(QStringLiteral("Close of member %1 (hold %2) from %3: already settled").arg(member).arg(holdId).arg(branch));
            return;
        }
        // A false result makes CloseMember send no answer at all.
        if (hold->value(QStringLiteral("Branch")).toString() != branch) {
            settled = false; // only the branch that runs the session may close it
            trace(QStringLiteral("Close of member %1 from %2 refused: that server does not hold it").arg(member, branch));
            return;
        }
        const QString pcName = hold->value(QStringLiteral("PcName")).toString();
        // A negative charge is charged as 0. The amount Charge reports as taken is what goes back
        // to the branch.
        took = m_accounts.Charge(member, qMax<Currency>(0, charge), LedgerKind::SessionCharge, branch,
                                 QStringLiteral("%1 min at %2 (%3)").arg(minutes).arg(pcName, branch));
        // The hold is removed in the same transaction as the charge, so a repeated close finds no
        // hold and charges nothing.
        m_db.tblMemberHolds.remove({key});
        if (m_hooks.writeLog) {
            const std::optional<MemberAccount> account = m_accounts.Find(member);
            m_hooks.writeLog(ltMemberSessionEnd, branch, pcName, QString(), minutes, took,
                             CurrencyText(account ? account->Balance : 0), member);
        }
    });
    // Written even for a refused or repeated close, in which case it is 0.
    if (taken)
        *taken = took;
    return settled;
}

// Reads the hold table directly; the result is empty when the member has no hold.
QString CentralMembers::HolderOf(const QString& member) const {
    const std::optional<TableRow> hold = m_db.tblMemberHolds.findKey({MemberAccounts::NameKey(member)});
    return hold ? hold->value(QStringLiteral("Branch")).toString() + QLatin1Char('|') +
                      hold->value(QStringLiteral("PcName")).toString()
                : QString();
}

} // namespace orbalin
