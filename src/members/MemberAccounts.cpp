/*
 * Keeps member accounts in the `members` table and each change of a balance in `memberledger`, and
 * checks PC log-ins against them. Accounts are looked up by their case-folded key (NameKey), so
 * staff operations, Find and CheckLogin agree on which row a typed name means. Each staff
 * operation validates its input first, then runs one RunInTransaction whose lambda finds the
 * account again and sets a flag; that flag is what the caller gets back. Balance changes go
 * through changeBalance or Charge, which write the new balance and its ledger row together. Wrong
 * passwords are counted per key in the in-memory m_wrong map, pruned to the last hour; only the
 * lock they cause is stored.
 */
#include "MemberAccounts.h"

#include "OrbalinDb.h"
#include "SecretHash.h"
#include "TableDef.h"

#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace orbalin {

namespace {

// accountOf reads the first seven columns by position, and CheckLogin reads the password hash from
// column 7, so adding or moving a column here shifts both.
const QString kSelectAccount = QStringLiteral(
    "SELECT Name, Balance, ProfileID, Active, Locked, Created, LastVisit, Password "
    "FROM members WHERE NameKey = ?");

// Expects the seven columns in kSelectAccount's order (List's query has the same seven). Active
// and Locked are stored as integers, any non-zero value meaning true; a NULL LastVisit, an account
// never logged in, becomes 0.
MemberAccount accountOf(const QSqlQuery& q) {
    MemberAccount a;
    a.Name = q.value(0).toString();
    a.Balance = q.value(1).toLongLong();
    a.ProfileID = q.value(2).toInt();
    a.Active = q.value(3).toInt() != 0;
    a.Locked = q.value(4).toInt() != 0;
    a.Created = q.value(5).toLongLong();
    a.LastVisit = q.value(6).isNull() ? 0 : q.value(6).toLongLong();
    return a;
}

QString noSuchMember(const QString& name) {
    return QStringLiteral("There is no member named %1.").arg(name);
}

// A text field as the store keeps it: an empty text is NULL.
QVariant textOrNull(const QString& text, int size) {
    return text.isEmpty() ? QVariant() : QVariant(text.left(size));
}

// A hash no password matches, checked for a name nobody has: a log-in with an unknown name
// then takes as long as one with a wrong password, so the answer's timing does not tell
// which names exist.
const QString& unknownNameHash() {
    // The fixed text is hashed once, at the first log-in with an unknown name, and the same hash
    // is reused after.
    static const QString hash = HashSecret(QStringLiteral("\x01no member\x01"));
    return hash;
}

} // namespace

// Only references are kept: the store and the clock must outlive this object.
MemberAccounts::MemberAccounts(DataStore& db, const Clock& clock) : m_db(db), m_clock(clock) {}

// "Anna", "ANNA" and "anna" share one key, so Add refuses the second of them as a duplicate.
QString MemberAccounts::NameKey(const QString& name) { return name.toCaseFolded(); }

// The checks run in order and the first that fails gives the reason: "  " is reported as having no
// name, not as having blanks at its ends. NameSize counts QString units, so a character outside
// the Basic Multilingual Plane counts as two.
QString MemberAccounts::NameProblem(const QString& name) {
    if (name.trimmed().isEmpty())
        return QStringLiteral("A member needs a name.");
    if (name.size() > NameSize)
        return QStringLiteral("A member's name has at most %1 characters.").arg(NameSize);
    if (name.trimmed() != name)
        return QStringLiteral("A member's name cannot begin or end with a blank.");
    // The bar is refused because a member name travels in record texts joined by "|"
    // (name|password, address|name|member|password). Format characters (Unicode category Cf) are
    // refused along with control characters.
    const bool bad = std::any_of(name.begin(), name.end(), [](QChar ch) {
        return ch == QLatin1Char('|') || ch.category() == QChar::Other_Control ||
               ch.category() == QChar::Other_Format;
    });
    if (bad)
        return QStringLiteral("A member's name cannot hold \"|\" or control characters.");
    return {};
}

namespace {
// The password also travels in "|"-joined record texts, so a bar is refused here too.
QString passwordProblem(const QString& password) {
    if (password.size() < MemberAccounts::MinPasswordSize)
        return QStringLiteral("A member's password has at least %1 characters.")
            .arg(MemberAccounts::MinPasswordSize);
    if (password.size() > schema::kPasswordMaxLength)
        return QStringLiteral("A member's password has at most %1 characters.")
            .arg(schema::kPasswordMaxLength);
    if (password.contains(QLatin1Char('|')))
        return QStringLiteral("A member's password cannot hold \"|\".");
    return {};
}
} // namespace

// `key` must already be folded; Find and CheckLogin fold before calling. Only the first matching
// row is read.
std::optional<MemberAccount> MemberAccounts::findIn(const QString& key) const {
    QSqlQuery q = m_db.Query(kSelectAccount, {key});
    if (!q.next())
        return std::nullopt;
    return accountOf(q);
}

// Empty or over-long names return nothing without a query: NameProblem keeps every added name
// within NameSize, so no such name can have been stored.
std::optional<MemberAccount> MemberAccounts::Find(const QString& name) const {
    if (name.isEmpty() || name.size() > NameSize)
        return std::nullopt;
    return findIn(NameKey(name));
}

// All checks that need no store run before the transaction; `error` is cleared by the first two
// checks when they pass, so it stays empty on success.
bool MemberAccounts::Add(const QString& name, const QString& password, qint32 profileId,
                         QString& error) {
    if (error = NameProblem(name); !error.isEmpty())
        return false;
    if (error = passwordProblem(password); !error.isEmpty())
        return false;
    if (profileId < 0) {
        error = QStringLiteral("That is not a charging profile.");
        return false;
    }
    const QString hash = HashSecret(password); // before the transaction: it takes a moment
    bool added = false;
    RunInTransaction(m_db.database(), [&] {
        // The duplicate check runs inside the same transaction as the insert.
        if (const auto existing = findIn(NameKey(name))) {
            // The message names the member as stored, which may differ in case from the typed
            // name: adding "anna" when "Anna" exists reports "Anna".
            error = QStringLiteral("There is already a member named %1.").arg(existing->Name);
            return;
        }
        // A new account starts with balance 0, active and unlocked; CheckLogin refuses a balance
        // of 0 or less, so a member needs a top-up before the first log-in.
        m_db.RunSQL(QStringLiteral("INSERT INTO members (NameKey, Name, Password, Balance, "
                                   "ProfileID, Active, Locked, Created, LastVisit) "
                                   "VALUES (?, ?, ?, 0, ?, 1, 0, ?, NULL)"),
                    {NameKey(name), name, hash, profileId, m_clock.now()});
        added = true;
    });
    return added;
}

// Only the charging profile changes. Any id of 0 or more is accepted; whether such a profile
// exists is not looked up here.
bool MemberAccounts::Edit(const QString& name, qint32 profileId, QString& error) {
    if (profileId < 0) {
        error = QStringLiteral("That is not a charging profile.");
        return false;
    }
    bool done = false;
    RunInTransaction(m_db.database(), [&] {
        // When the member is unknown the lambda returns before any write, and `done` stays false.
        if (!Find(name)) {
            error = noSuchMember(name);
            return;
        }
        m_db.RunSQL(QStringLiteral("UPDATE members SET ProfileID = ? WHERE NameKey = ?"),
                    {profileId, NameKey(name)});
        done = true;
    });
    return done;
}

// The hash is made before the transaction, as in Add. The account's in-memory count of wrong
// passwords is left as it is; only Unlock clears it.
bool MemberAccounts::ResetPassword(const QString& name, const QString& password, QString& error) {
    if (error = passwordProblem(password); !error.isEmpty())
        return false;
    const QString hash = HashSecret(password);
    bool done = false;
    RunInTransaction(m_db.database(), [&] {
        if (!Find(name)) {
            error = noSuchMember(name);
            return;
        }
        m_db.RunSQL(QStringLiteral("UPDATE members SET Password = ? WHERE NameKey = ?"),
                    {hash, NameKey(name)});
        done = true;
    });
    return done;
}

// Setting the value the account already has still returns true.
bool MemberAccounts::SetActive(const QString& name, bool active, QString& error) {
    bool done = false;
    RunInTransaction(m_db.database(), [&] {
        if (!Find(name)) {
            error = noSuchMember(name);
            return;
        }
        m_db.RunSQL(QStringLiteral("UPDATE members SET Active = ? WHERE NameKey = ?"),
                    {active ? 1 : 0, NameKey(name)});
        done = true;
    });
    return done;
}

bool MemberAccounts::Unlock(const QString& name, QString& error) {
    bool done = false;
    RunInTransaction(m_db.database(), [&] {
        if (!Find(name)) {
            error = noSuchMember(name);
            return;
        }
        m_db.RunSQL(QStringLiteral("UPDATE members SET Locked = 0 WHERE NameKey = ?"),
                    {NameKey(name)});
        done = true;
    });
    // The wrong passwords before the lock do not count against the unlocked account.
    if (done)
        m_wrong.remove(NameKey(name));
    return done;
}

// Opens no transaction of its own: both callers run it inside theirs, so the row lands with the
// balance it records. The member is stored under the name as typed at Add, and Kind as its integer
// value.
void MemberAccounts::addLedgerRow(const QString& member, LedgerKind kind, Currency amount,
                                  Currency after, const QString& staff, const QString& pc,
                                  const QString& note) {
    m_db.RunSQL(QStringLiteral("INSERT INTO memberledger (Member, Time, Kind, Amount, "
                               "BalanceAfter, Staff, Pc, Note) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                {member, m_clock.now(), int(kind), amount, after, textOrNull(staff, 50),
                 textOrNull(pc, 15), textOrNull(note, 200)});
}

// Works for both signs of `delta`. Example, in currency units: balance 500 and delta -800 give
// -300, which is refused with a message showing 500; balance 500 and delta +300 store 800 and a
// ledger row of +300 with BalanceAfter 800.
bool MemberAccounts::changeBalance(const QString& name, Currency delta, LedgerKind kind,
                                   const QString& staff, const QString& note, QString& error,
                                   Currency* balanceAfter) {
    bool done = false;
    // The new balance and its ledger row land together or not at all.
    RunInTransaction(m_db.database(), [&] {
        const auto account = Find(name);
        if (!account) {
            error = noSuchMember(name);
            return;
        }
        // Cannot overflow: the stored balance is at most MaxBalance, and TopUp and Correct keep
        // |delta| within MaxBalance.
        const Currency after = account->Balance + delta;
        if (after < 0) {
            error = QStringLiteral("The balance of %1 is %2: it cannot go below 0.")
                        .arg(account->Name, CurrencyText(account->Balance));
            return;
        }
        if (after > MaxBalance) {
            error = QStringLiteral("A balance holds at most %1.").arg(CurrencyText(MaxBalance));
            return;
        }
        m_db.RunSQL(QStringLiteral("UPDATE members SET Balance = ? WHERE NameKey = ?"),
                    {after, NameKey(name)});
        // The ledger row carries the stored name, whatever case staff typed, because Ledger and
        // LedgerSum select rows by that stored name.
        addLedgerRow(account->Name, kind, delta, after, staff, QString(), note);
        if (balanceAfter)
            *balanceAfter = after;
        done = true;
    });
    return done;
}

bool MemberAccounts::TopUp(const QString& name, Currency amount, const QString& staff,
                           QString& error, Currency* balanceAfter) {
    // The upper bound keeps changeBalance's sum within range; the message speaks only of the lower
    // one.
    if (amount <= 0 || amount > MaxBalance) {
        error = QStringLiteral("A top-up is an amount above 0.");
        return false;
    }
    return changeBalance(name, amount, LedgerKind::TopUp, staff, QString(), error, balanceAfter);
}

bool MemberAccounts::Correct(const QString& name, Currency delta, const QString& reason,
                             const QString& staff, QString& error, Currency* balanceAfter) {
    if (delta == 0 || delta > MaxBalance || delta < -MaxBalance) {
        error = QStringLiteral("A correction changes the balance by an amount other than 0.");
        return false;
    }
    if (reason.trimmed().isEmpty()) {
        error = QStringLiteral("A correction needs a reason.");
        return false;
    }
    // The trimmed reason is the ledger row's note.
    return changeBalance(name, delta, LedgerKind::Correction, staff, reason.trimmed(), error,
                         balanceAfter);
}

// The same folded search text is bound twice, once for each "?". An empty search makes the first
// test true and lists every account; otherwise instr matches a substring of the key, so "NN" finds
// "Anna".
std::vector<MemberAccount> MemberAccounts::List(const QString& search) const {
    std::vector<MemberAccount> out;
    // instr() on the folded key: a search text is data, never a pattern.
    QSqlQuery q = m_db.Query(
        QStringLiteral("SELECT Name, Balance, ProfileID, Active, Locked, Created, LastVisit "
                       "FROM members WHERE ? = '' OR instr(NameKey, ?) > 0 ORDER BY NameKey"),
        // (A null text would bind as NULL and match nothing: the empty search is '' here.)
        {NameKey(search) + QLatin1String(""), NameKey(search) + QLatin1String("")});
    while (q.next())
        out.push_back(accountOf(q));
    return out;
}

// Find maps any-case input to the stored name, which is what the ledger rows carry. An unknown
// member gives an empty list; ORDER BY ID gives the order the rows were written in.
std::vector<LedgerEntry> MemberAccounts::Ledger(const QString& name) const {
    std::vector<LedgerEntry> out;
    const auto account = Find(name);
    if (!account)
        return out;
    QSqlQuery q = m_db.Query(
        QStringLiteral("SELECT ID, Member, Time, Kind, Amount, BalanceAfter, Staff, Pc, Note "
                       "FROM memberledger WHERE Member = ? ORDER BY ID"),
        {account->Name});
    while (q.next()) {
        LedgerEntry e;
        e.ID = q.value(0).toLongLong();
        e.Member = q.value(1).toString();
        e.Time = q.value(2).toLongLong();
        e.Kind = LedgerKind(q.value(3).toInt());
        e.Amount = q.value(4).toLongLong();
        e.BalanceAfter = q.value(5).toLongLong();
        e.Staff = q.value(6).toString();
        e.Pc = q.value(7).toString();
        e.Note = q.value(8).toString();
        out.push_back(e);
    }
    return out;
}

// 0 both for an unknown member and, through COALESCE, for a member without ledger rows.
Currency MemberAccounts::LedgerSum(const QString& name) const {
    const auto account = Find(name);
    if (!account)
        return 0;
    QSqlQuery q = m_db.Query(
        QStringLiteral("SELECT COALESCE(SUM(Amount), 0) FROM memberledger WHERE Member = ?"),
        {account->Name});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// Times are pushed at the back in steady-clock order, so the oldest sits at the front and popping
// stops at the first one still inside the window. A try made exactly WrongWindowMs (one hour) ago
// is already dropped, since the test is >=.
void MemberAccounts::pruneWrong(std::deque<qint64>& times) const {
    const qint64 now = m_clock.steadyMs();
    while (!times.empty() && now - times.front() >= WrongWindowMs)
        times.pop_front();
}

// m_wrong is mutable: a const read prunes the stored list in place. A key with no tries left in
// the hour gives 0.
int MemberAccounts::WrongPasswords(const QString& name) const {
    const auto it = m_wrong.find(NameKey(name));
    if (it == m_wrong.end())
        return 0;
    pruneWrong(*it);
    return int(it->size());
}

MemberLoginCheck MemberAccounts::CheckLogin(const QString& name, const QString& password,
                                            bool* justLocked) {
    if (justLocked)
        *justLocked = false;
    // The password check runs for every name, empty or too long included, so that each path costs
    // a hash check.
    const QString key = NameKey(name);
    std::optional<MemberAccount> account;
    QString hash;
    // The same bounds as Find, but the query is run here because the password hash in column 7 is
    // needed and MemberAccount does not carry it.
    if (!name.isEmpty() && name.size() <= NameSize) {
        QSqlQuery q = m_db.Query(kSelectAccount, {key});
        if (q.next()) {
            account = accountOf(q);
            hash = q.value(7).toString();
        }
    }
    if (!account) {
        // The result is discarded; the call is made only for the time it takes.
        VerifySecret(password, unknownNameHash());
        return MemberLoginCheck::Unknown;
    }
    // A locked account is not checked at all: its password, right or wrong, changes nothing.
    if (account->Locked)
        return MemberLoginCheck::Locked;
    // With MaxWrongPerHour 10: when 9 tries are already in the hour, this tenth gives 9 + 1 >= 10,
    // stores the lock, clears the count and returns Locked; with fewer, the time is recorded and
    // Unknown is returned, the same answer as for an unknown name.
    if (!VerifySecret(password, hash)) {
        std::deque<qint64>& times = m_wrong[key];
        pruneWrong(times);
        if (int(times.size()) + 1 >= MaxWrongPerHour) {
            // The lock is stored first; should the store refuse it, this try is not counted
            // either, and is counted when the log-in is handled again.
            RunInTransaction(m_db.database(), [&] {
                m_db.RunSQL(QStringLiteral("UPDATE members SET Locked = 1 WHERE NameKey = ?"), {key});
            });
            // Cleared once the lock is stored, so after Unlock the account starts from no tries.
            m_wrong.remove(key);
            if (justLocked)
                *justLocked = true;
            return MemberLoginCheck::Locked;
        }
        times.push_back(m_clock.steadyMs());
        return MemberLoginCheck::Unknown;
    }
    // These two are checked only after a right password, so only someone who knows it learns that
    // the account is inactive or empty. A right password does not clear earlier wrong tries.
    if (!account->Active)
        return MemberLoginCheck::Inactive;
    if (account->Balance <= 0)
        return MemberLoginCheck::NoBalance;
    // Only an Ok check stamps LastVisit.
    m_db.RunSQL(QStringLiteral("UPDATE members SET LastVisit = ? WHERE NameKey = ?"),
                {m_clock.now(), key});
    return MemberLoginCheck::Ok;
}

// Example: balance 300 and amount 500 take 300, leave a balance of 0 and write a ledger row of
// -300 with the PC's address and no staff. An amount of 0 or less, an unknown member or an empty
// balance take nothing and return 0.
Currency MemberAccounts::Charge(const QString& name, Currency amount, LedgerKind kind,
                                const QString& pc, const QString& note) {
    if (amount <= 0)
        return 0;
    Currency taken = 0;
    // Joins the caller's transaction (a session's end): the charge lands with the end.
    RunInTransaction(m_db.database(), [&] {
        const auto account = Find(name);
        if (!account)
            return;
        taken = std::min(amount, account->Balance);
        if (taken <= 0)
            return;
        const Currency after = account->Balance - taken;
        m_db.RunSQL(QStringLiteral("UPDATE members SET Balance = ? WHERE NameKey = ?"),
                    {after, NameKey(name)});
        addLedgerRow(account->Name, kind, -taken, after, QString(), pc, note);
    });
    return taken;
}

} // namespace orbalin
