#pragma once

#include "Clock.h"
#include "DataStore.h"
#include "OrbalinGlobals.h"

#include <QHash>
#include <QString>
#include <deque>
#include <optional>
#include <vector>

namespace orbalin {

// One member account as the counter sees it.
struct MemberAccount {
    QString Name;             // as first typed; looked up without regard to letter case
    Currency Balance = 0;     // never negative; always the sum of the member's ledger
    qint32 ProfileID = 0;     // charging profile the member's sessions are priced by
    bool Active = true;       // an inactive account cannot log in
    bool Locked = false;      // too many wrong passwords: refused until staff unlock it
    DateTimeMs Created = 0;
    DateTimeMs LastVisit = 0; // 0: never logged in
};

// Kinds of ledger rows (stored in memberledger.Kind).
enum class LedgerKind : int {
    TopUp = 1,         // money paid in at the counter
    SessionCharge = 2, // a session's charge taken at its end
    Correction = 3,    // staff correction, with a reason
    ExtrasCharge = 4,  // extras ordered in a session, paid from the balance
};

// One change of a member's balance.
struct LedgerEntry {
    qint64 ID = 0;
    QString Member;
    DateTimeMs Time = 0;
    LedgerKind Kind = LedgerKind::TopUp;
    Currency Amount = 0;       // signed: + paid in, - taken
    Currency BalanceAfter = 0;
    QString Staff;             // staff member, empty for a charge made by a PC's session
    QString Pc;                // PC address of a session charge, else empty
    QString Note;              // reason of a correction, session details of a charge
};

// What a password check at a PC found.
enum class MemberLoginCheck {
    Ok,
    Unknown,       // no such member or wrong password (the PC is not told which)
    Inactive,
    Locked,        // locked by wrong passwords (or just locked by this one)
    NoBalance,
};

// What a PC is told when a member's log-in is refused, wherever the account is checked.
struct MemberRefusals {
    static inline const QString Unknown = QStringLiteral("Sorry, unknown member name or wrong password.");
    static inline const QString TooManyTries =
        QStringLiteral("Sorry, too many incorrect log-ins. Please try again in a minute.");
    static inline const QString Inactive =
        QStringLiteral("Sorry, this member account is not active. Please ask at the counter.");
    static inline const QString Locked = QStringLiteral(
        "Sorry, this member account is locked after too many wrong passwords. Please ask at the counter.");
    static inline const QString NoBalance = QStringLiteral(
        "Sorry, your balance does not cover any time. Please top it up at the counter.");
    // "You are already logged in at PC 7", where 7 is the name of the member's PC.
    static QString Elsewhere(const QString& pcName) {
        return QStringLiteral("You are already logged in at PC %1").arg(pcName);
    }
};

// Member accounts in the store (tables `members` and `memberledger`). Every change of a
// balance writes its ledger row in the same transaction; staff operations are each one
// transaction of their own, a session charge joins the caller's transaction.
class MemberAccounts {
public:
    static constexpr int NameSize = 20;
    static constexpr int MinPasswordSize = 4;
    // Wrong passwords an account takes within an hour before it is locked.
    static constexpr int MaxWrongPerHour = 10;
    static constexpr SpanMs WrongWindowMs = 3'600'000;
    // The most a balance may hold (one million in money): a top-up beyond is refused, so no
    // sum of a ledger can overflow.
    static constexpr Currency MaxBalance = 1'000'000 * CurrencyScale;

    // The form a name is looked up by: case-folded, so any letter case finds the member.
    static QString NameKey(const QString& name);

    MemberAccounts(DataStore& db, const Clock& clock);

    // A name a member may have: 1 to 20 characters, no "|", no control character, not only
    // blanks. Empty when valid, else the reason.
    static QString NameProblem(const QString& name);

    // Staff operations. False with a reason for the staff, nothing changed.
    bool Add(const QString& name, const QString& password, qint32 profileId, QString& error);
    bool Edit(const QString& name, qint32 profileId, QString& error);
    bool ResetPassword(const QString& name, const QString& password, QString& error);
    bool SetActive(const QString& name, bool active, QString& error);
    bool Unlock(const QString& name, QString& error);
    // Money paid in (amount > 0) and corrections (either sign, never taking the balance below
    // 0, a reason required). The new balance in `balanceAfter`.
    bool TopUp(const QString& name, Currency amount, const QString& staff, QString& error,
               Currency* balanceAfter = nullptr);
    bool Correct(const QString& name, Currency delta, const QString& reason, const QString& staff,
                 QString& error, Currency* balanceAfter = nullptr);

    std::optional<MemberAccount> Find(const QString& name) const;
    // Accounts whose name contains `search` (any case), by name.
    std::vector<MemberAccount> List(const QString& search = {}) const;
    // The member's ledger, oldest first.
    std::vector<LedgerEntry> Ledger(const QString& name) const;

    // Checks a name and password typed at a PC; a wrong password counts against the
    // account (MaxWrongPerHour). Stamps the last visit when Ok.
    // `justLocked` (when given) tells whether this wrong password was the one that locked
    // the account (the moment to log it). The hour's wrong passwords are counted in memory on
    // the steady clock; only the lock itself is stored.
    MemberLoginCheck CheckLogin(const QString& name, const QString& password,
                                bool* justLocked = nullptr);
    // Wrong passwords the account has taken within the last hour.
    int WrongPasswords(const QString& name) const;

    // Takes up to `amount` from the balance inside the caller's transaction (never below 0);
    // returns what was taken.
    Currency Charge(const QString& name, Currency amount, LedgerKind kind, const QString& pc,
                    const QString& note);

    // The sum of the member's ledger rows (equal to the balance; for checks and tests).
    Currency LedgerSum(const QString& name) const;

private:
    std::optional<MemberAccount> findIn(const QString& key) const;
    void addLedgerRow(const QString& member, LedgerKind kind, Currency amount, Currency after,
                      const QString& staff, const QString& pc, const QString& note);
    bool changeBalance(const QString& name, Currency delta, LedgerKind kind, const QString& staff,
                       const QString& note, QString& error, Currency* balanceAfter);
    void pruneWrong(std::deque<qint64>& times) const;

    DataStore& m_db;
    const Clock& m_clock;
    // Steady-clock moments of each account's wrong passwords within the last hour, by key.
    mutable QHash<QString, std::deque<qint64>> m_wrong;
};

} // namespace orbalin
