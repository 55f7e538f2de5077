#pragma once

#include "MemberAccounts.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace orbalin {

class DataStore;

// A charging profile as the member windows offer it: its ID and its name (the profile's
// description).
struct ProfileChoice {
    qint32 ID = 0;
    QString Name;
};

// The charging profiles of the store, by name.
QList<ProfileChoice> ChargingProfileChoices(DataStore& db);
// The name of profile `id` among `profiles`; "(profile <id>)" when it is not among them (it
// was deleted), empty for 0.
QString ProfileChoiceName(const QList<ProfileChoice>& profiles, qint32 id);

// What the Members window asks of the member accounts. The console hands it the accounts in
// its store (MemberAccountsBook); tests hand it a book of their own.
class MemberBook {
public:
    virtual ~MemberBook() = default;
    virtual std::vector<MemberAccount> List(const QString& search) const = 0;
    virtual std::optional<MemberAccount> Find(const QString& name) const = 0;
    virtual std::vector<LedgerEntry> Ledger(const QString& name) const = 0;
    virtual bool Add(const QString& name, const QString& password, qint32 profileId,
                     QString& error) = 0;
    virtual bool Edit(const QString& name, qint32 profileId, QString& error) = 0;
    virtual bool ResetPassword(const QString& name, const QString& password, QString& error) = 0;
    virtual bool SetActive(const QString& name, bool active, QString& error) = 0;
    virtual bool Unlock(const QString& name, QString& error) = 0;
    virtual bool TopUp(const QString& name, Currency amount, const QString& staff,
                       QString& error, Currency* balanceAfter) = 0;
    virtual bool Correct(const QString& name, Currency delta, const QString& reason,
                         const QString& staff, QString& error, Currency* balanceAfter) = 0;
};

// The accounts kept in the console's store.
class MemberAccountsBook : public MemberBook {
public:
    explicit MemberAccountsBook(MemberAccounts& accounts) : m_accounts(accounts) {}

    std::vector<MemberAccount> List(const QString& search) const override;
    std::optional<MemberAccount> Find(const QString& name) const override;
    std::vector<LedgerEntry> Ledger(const QString& name) const override;
    bool Add(const QString& name, const QString& password, qint32 profileId,
             QString& error) override;
    bool Edit(const QString& name, qint32 profileId, QString& error) override;
    bool ResetPassword(const QString& name, const QString& password, QString& error) override;
    bool SetActive(const QString& name, bool active, QString& error) override;
    bool Unlock(const QString& name, QString& error) override;
    bool TopUp(const QString& name, Currency amount, const QString& staff, QString& error,
               Currency* balanceAfter) override;
    bool Correct(const QString& name, Currency delta, const QString& reason, const QString& staff,
                 QString& error, Currency* balanceAfter) override;

private:
    MemberAccounts& m_accounts;
};

} // namespace orbalin
