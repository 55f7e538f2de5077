#pragma once

#include "ClientRoster.h"
#include "Clock.h"
#include "DataStore.h"
#include "FailureLimit.h"
#include "MemberAccounts.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <functional>

namespace orbalin {

// What the central server's member handling needs from the rest of the console.
struct CentralMemberHooks {
    // WriteLog(Type, ClientIP, ClientID, Staff, LogValue1, LogValue2, LogValue3, LogValue4)
    std::function<void(int, const QString&, const QString&, const QString&, int, Currency,
                       const QString&, const QString&)>
        writeLog;
    std::function<void(const QString&)> debug;
    // Whether the connection may carry branch requests (the encrypted branch link's rule).
    std::function<bool(QTcpSocket*)> requestAllowed;
};

// The central server's side of member sessions run at its branches: a branch asks to open a
// member's session for one of its PCs (name and password checked here, one session per
// member across every branch) and later closes it with its charge, taken from the balance
// here. Each request is handled once the read handler has returned; its answer goes back on
// the connection it came from only after its transaction has committed.
//
// A session opened here is a hold (table memberholds): the member, the branch and PC, and a
// hold number that the close must name. A close is applied only for the hold it names, so a
// close that arrives twice (the branch sends again what it got no answer for) is applied
// once; every close that is settled (applied, or naming a hold that is gone) is answered,
// so the branch can forget it.
class CentralMembers : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFailuresPerMinute = 5;
    static inline const QString UnavailableText =
        QStringLiteral("Sorry, member log-ins are not available now. Please ask at the counter.");

    CentralMembers(ClientRoster& roster, MemberAccounts& accounts, DataStore& db,
                   const Clock& clock, CentralMemberHooks hooks = {}, QObject* parent = nullptr);

    // cmOpenMember from roster entry `index`: Text "pc address|pc name|member|password",
    // `tag` echoed in the answer.
    void OpenMember(int index, const QString& text, qint32 tag);
    // cmCloseMember from roster entry `index`.
    void CloseMember(int index, const QString& member, qint32 holdId, Currency charge, qint32 minutes);

    // The same, at once (tests).
    void HandleOpenMember(QTcpSocket* socket, const QString& branch, const QString& text, qint32 tag);
    // True when settled (applied, or its hold is gone); false when refused for a hold of
    // another branch. Throws when the store fails (nothing settled, no answer).
    bool HandleCloseMember(const QString& branch, const QString& member, qint32 holdId,
                           Currency charge, qint32 minutes, Currency* taken = nullptr);

    // "branch|pc name" of the member's session at a branch; empty: none.
    QString HolderOf(const QString& member) const;

private:
    bool allowed(int index, const char* what) const;
    void trace(const QString& text) const;
    qint32 nextHoldId();

    ClientRoster& m_roster;
    MemberAccounts& m_accounts;
    DataStore& m_db;
    const Clock& m_clock;
    CentralMemberHooks m_hooks;
    FailureLimit m_failures{MaxFailuresPerMinute}; // per branch address, steady clock
};

} // namespace orbalin
