/*
 * Supplies the charging profiles that the member windows choose from, and the MemberBook that
 * works on the store's accounts. ChargingProfileChoices reads the custtypes table into a list, and
 * ProfileChoiceName searches that list to turn a member's profile ID into text. MemberAccountsBook
 * passes each call unchanged to the MemberAccounts object it was built with, so every check, error
 * text and result comes from there.
 */
#include "MemberBook.h"

#include "DataStore.h"

#include <QSqlQuery>

namespace orbalin {

QList<ProfileChoice> ChargingProfileChoices(DataStore& db) {
    QList<ProfileChoice> out;
    // Sorted by description without regard to case, with the ID breaking ties, so two profiles
    // with the same description keep a fixed order.
    QSqlQuery q = db.Query(QStringLiteral("SELECT ID, Description FROM custtypes "
                                          "ORDER BY Description COLLATE NOCASE, ID"));
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

// Searches the list in order and returns the first match; for example, an ID of 7 that is not in
// the list reads "(profile 7)", so a member whose profile is gone still shows which one it was.
QString ProfileChoiceName(const QList<ProfileChoice>& profiles, qint32 id) {
    // 0 stands for no profile, so it gives empty text rather than "(profile 0)".
    if (id == 0)
        return {};
    for (const ProfileChoice& p : profiles)
        if (p.ID == id)
            return p.Name;
    return QStringLiteral("(profile %1)").arg(id);
}

// This and every member below forward their arguments and return value to m_accounts with nothing
// added.
std::vector<MemberAccount> MemberAccountsBook::List(const QString& search) const {
    return m_accounts.List(search);
}
std::optional<MemberAccount> MemberAccountsBook::Find(const QString& name) const {
    return m_accounts.Find(name);
}
std::vector<LedgerEntry> MemberAccountsBook::Ledger(const QString& name) const {
    return m_accounts.Ledger(name);
}
bool MemberAccountsBook::Add(const QString& name, const QString& password, qint32 profileId,
                             QString& error) {
    return m_accounts.Add(name, password, profileId, error);
}
bool MemberAccountsBook::Edit(const QString& name, qint32 profileId, QString& error) {
    return m_accounts.Edit(name, profileId, error);
}
bool MemberAccountsBook::ResetPassword(const QString& name, const QString& password,
                                       QString& error) {
    return m_accounts.ResetPassword(name, password, error);
}
bool MemberAccountsBook::SetActive(const QString& name, bool active, QString& error) {
    return m_accounts.SetActive(name, active, error);
}
bool MemberAccountsBook::Unlock(const QString& name, QString& error) {
    return m_accounts.Unlock(name, error);
}
bool MemberAccountsBook::TopUp(const QString& name, Currency amount, const QString& staff,
                               QString& error, Currency* balanceAfter) {
    return m_accounts.TopUp(name, amount, staff, error, balanceAfter);
}
bool MemberAccountsBook::Correct(const QString& name, Currency delta, const QString& reason,
                                 const QString& staff, QString& error, Currency* balanceAfter) {
    return m_accounts.Correct(name, delta, reason, staff, error, balanceAfter);
}

} // namespace orbalin
