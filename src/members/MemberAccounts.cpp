#include "MemberAccounts.h"

// Placeholder so the library links while the accounts are written: every operation refuses.
namespace orbalin {

MemberAccounts::MemberAccounts(DataStore& db, const Clock& clock) : m_db(db), m_clock(clock) {}

QString MemberAccounts::NameProblem(const QString& name) {
    return name.isEmpty() ? QStringLiteral("A member needs a name.") : QString();
}

namespace {
bool notYet(QString& error) {
    error = QStringLiteral("Member accounts are not available yet.");
    return false;
}
} // namespace

bool MemberAccounts::Add(const QString&, const QString&, qint32, QString& e) { return notYet(e); }
bool MemberAccounts::Edit(const QString&, qint32, QString& e) { return notYet(e); }
bool MemberAccounts::ResetPassword(const QString&, const QString&, QString& e) { return notYet(e); }
bool MemberAccounts::SetActive(const QString&, bool, QString& e) { return notYet(e); }
bool MemberAccounts::Unlock(const QString&, QString& e) { return notYet(e); }
bool MemberAccounts::TopUp(const QString&, Currency, const QString&, QString& e, Currency*) {
    return notYet(e);
}
bool MemberAccounts::Correct(const QString&, Currency, const QString&, const QString&, QString& e,
                             Currency*) {
    return notYet(e);
}
std::optional<MemberAccount> MemberAccounts::Find(const QString&) const { return std::nullopt; }
std::vector<MemberAccount> MemberAccounts::List(const QString&) const { return {}; }
std::vector<LedgerEntry> MemberAccounts::Ledger(const QString&) const { return {}; }
MemberLoginCheck MemberAccounts::CheckLogin(const QString&, const QString&) {
    return MemberLoginCheck::Unknown;
}
Currency MemberAccounts::Charge(const QString&, Currency, LedgerKind, const QString&,
                                const QString&) {
    return 0;
}

} // namespace orbalin
