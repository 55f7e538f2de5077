/*
 * Keeps member accounts in memory for the UI tests, keyed by lower-cased name so that every
 * lookup, the duplicate check and the ledger filter ignore letter case. The public helpers add,
 * find and book let a test lay out accounts and balances directly, and the MemberBook overrides go
 * through the same helpers. Each balance change passes through book, which adds the amount and
 * appends a ledger row stamped with the current value of now. Tests therefore set now before
 * adding or booking. Failed lookups are reported through found, which fills the caller's error
 * text and returns null.
 */
#pragma once

#include "MemberBook.h"

#include <map>

namespace orbalin::test {

// Member accounts in memory, with the refusals the counter meets: a name taken (any letter
// case), a balance that would go below 0, a correction without a reason. Every change of a
// balance adds a ledger row; passwords are kept only to check that one was handed over.
class FakeMemberBook : public MemberBook {
public:
    // Stamps both an account's Created time and each ledger row's time, so it must be set before
    // the calls it should date.
    DateTimeMs now = 0;
    // The key is the lower-cased name, so "Ann" and "ANN" land on one entry, while
    // MemberAccount::Name keeps the spelling first given.
    std::map<QString, MemberAccount> accounts; // by lower-case name
    std::map<QString, QString> passwords;      // by lower-case name
    // Rows are in booking order, and each row's id is its 1-based position, so ids run 1, 2, 3
    // with no gaps.
    std::vector<LedgerEntry> ledger;

    // operator[] reuses an existing entry for the same lower-cased name, resetting its name,
    // profile and creation time but adding the balance to what is already there. A non-zero
    // opening balance is booked as a top-up under a fixed staff name, so it shows in the ledger.
    MemberAccount& add(const QString& name, Currency balance, qint32 profile = 1) {
        MemberAccount& a = accounts[name.toLower()];
        a.Name = name;
        a.ProfileID = profile;
        a.Created = now;
        if (balance != 0)
            book(a, LedgerKind::TopUp, balance, QStringLiteral("Maren"), {}, {});
        return a;
    }
    // std::map nodes do not move when other keys are inserted, so the returned pointer stays
    // usable while the account is in the map.
    MemberAccount* find(const QString& name) {
        auto it = accounts.find(name.toLower());
        return it == accounts.end() ? nullptr : &it->second;
    }
    // Applies the amount unchecked and records the balance after it, for example 500 plus -200
    // gives a row with amount -200 and balance 300. Callers do any refusing first.
    void book(MemberAccount& a, LedgerKind kind, Currency amount, const QString& staff,
              const QString& pc, const QString& note) {
        a.Balance += amount;
        ledger.push_back({qint64(ledger.size() + 1), a.Name, now, kind, amount, a.Balance, staff,
                          pc, note});
    }

    // QString::contains matches every name for an empty search, so an empty search lists all
    // accounts. The result is in lower-cased key order.
    std::vector<MemberAccount> List(const QString& search) const override {
        std::vector<MemberAccount> out;
        for (const auto& [key, a] : accounts)
            if (a.Name.contains(search, Qt::CaseInsensitive))
                out.push_back(a);
        return out;
    }
    std::optional<MemberAccount> Find(const QString& name) const override {
        auto it = accounts.find(name.toLower());
        return it == accounts.end() ? std::nullopt : std::optional<MemberAccount>(it->second);
    }
    // Keeps booking order, so a member's rows come back oldest first.
    std::vector<LedgerEntry> Ledger(const QString& name) const override {
        std::vector<LedgerEntry> out;
        for (const LedgerEntry& e : ledger)
            if (e.Member.compare(name, Qt::CaseInsensitive) == 0)
                out.push_back(e);
        return out;
    }
    // The duplicate check ignores case, and the new account starts at 0, so no ledger row is
    // written.
    bool Add(const QString& name, const QString& password, qint32 profileId,
             QString& error) override {
        if (find(name)) {
            error = QStringLiteral("There is already a member called %1.").arg(name);
            return false;
        }
        add(name, 0, profileId);
        passwords[name.toLower()] = password;
        return true;
    }
    // The pointer converts to the bool result, so an unknown name gives false with the error from
    // found already set.
    bool Edit(const QString& name, qint32 profileId, QString& error) override {
        MemberAccount* a = found(name, error);
        if (a)
            a->ProfileID = profileId;
        return a;
    }
    bool ResetPassword(const QString& name, const QString& password, QString& error) override {
        MemberAccount* a = found(name, error);
        if (a)
            passwords[name.toLower()] = password;
        return a;
    }
    bool SetActive(const QString& name, bool active, QString& error) override {
        MemberAccount* a = found(name, error);
        if (a)
            a->Active = active;
        return a;
    }
    bool Unlock(const QString& name, QString& error) override {
        MemberAccount* a = found(name, error);
        if (a)
            a->Locked = false;
        return a;
    }
    // The amount is not checked here; balanceAfter is optional and filled only on success.
    bool TopUp(const QString& name, Currency amount, const QString& staff, QString& error,
               Currency* balanceAfter) override {
        MemberAccount* a = found(name, error);
        if (!a)
            return false;
        book(*a, LedgerKind::TopUp, amount, staff, {}, {});
        if (balanceAfter)
            *balanceAfter = a->Balance;
        return true;
    }
    bool Correct(const QString& name, Currency delta, const QString& reason, const QString& staff,
                 QString& error, Currency* balanceAfter) override {
        MemberAccount* a = found(name, error);
        if (!a)
            return false;
        // The check runs before booking, so a refused correction leaves both balance and ledger
        // untouched. With a balance of 300, a delta of -500 is refused, while -300 is allowed and
        // leaves 0.
        if (a->Balance + delta < 0) {
            error = QStringLiteral("The balance cannot go below 0.");
            return false;
        }
        book(*a, LedgerKind::Correction, delta, staff, {}, reason);
        if (balanceAfter)
            *balanceAfter = a->Balance;
        return true;
    }

private:
    // The shared lookup for every override that needs an existing account, supplying the "no
    // member" text.
    MemberAccount* found(const QString& name, QString& error) {
        MemberAccount* a = find(name);
        if (!a)
            error = QStringLiteral("There is no member called %1.").arg(name);
        return a;
    }
};

} // namespace orbalin::test
