// Member accounts inside the console: a member's log-in at a PC, the charge of a member's
// session at its end and the minutes its balance buys after midnight. Every call into the
// accounts goes through here (and MemberRoute), so that the accounts can later live on a
// central server without the sessions or the log-ins changing.
#include "ConsoleAssembly.h"

#include "LogTypes.h"
#include "MemberPricing.h"
#include "OrbalinDb.h"
#include "ProfileGroups.h"

namespace orbalin {

void ConsoleAssembly::wireMembers() {
    m_members = std::make_unique<MemberAccounts>(m_db, m_console.clock());

    MemberRoute r;
    r.checkLogin = [this](const QString& name, const QString& password, bool* justLocked) {
        return m_members->CheckLogin(name, password, justLocked);
    };
    r.find = [this](const QString& name) { return m_members->Find(name); };

    MemberLoginHooks h;
    h.writeLog = [this](int type, const QString& ip, const QString& id, const QString& staff,
                        int v1, Currency v2, const QString& v3, const QString& v4) {
        m_log.WriteLog(type, ip, id, staff, v1, v2, v3, v4);
    };
    h.memberProfile = [this] { return m_console.settings().MemberProfile; };
    h.profile = [this](qint32 profileId) -> std::optional<ProfileGroupValues> {
        for (ProfileGroupValues& g : LoadProfileGroups(m_db, m_db.CurrentDay))
            if (g.ProfileID == profileId)
                return std::move(g);
        return std::nullopt;
    };
    h.tariff = [this](qint32 profileId) { return m_data.Tariff(profileId); };
    h.chargeLess1Minute = [this] { return m_console.settings().ChargeLess1Minute; };
    h.startSession = [this](int index, const UnlockRequest& q) { m_sessions->UnlockClient(index, q); };
    h.awayMember = [this](int index) {
        ClientEntry c = m_console.roster().client(index);
        if (!m_sessions->snapshots().Exists(c.IPAddress) ||
            !m_sessions->snapshots().ReadSnapShot(c, m_console.CentralServerMode()) ||
            c.SessionStart == 0)
            return QString();
        return c.Member.str();
    };
    h.atomically = [this](const std::function<void()>& work) {
        RunInTransaction(m_db.database(), work);
    };
    h.whenStoreFree = [this](std::function<void()> step) { m_db.gate().Defer(std::move(step)); };
    h.centralServerMode = [this] { return m_console.CentralServerMode(); };
    h.debug = [this](const QString& t) { m_console.DebugAdd(t); };
    // A branch of a central server: the accounts are the central server's.
    h.viaCentral = [this] {
        return !m_console.CentralServerMode() && m_central && m_central->Prepared();
    };
    h.askCentral = [this](const QString& pc, const QString& pcName, const QString& member,
                          const QString& password, BranchMembers::Opened opened,
                          BranchMembers::Refused refused, QString& why) {
        return m_central->members().RequestOpen(pc, pcName, member, password, std::move(opened),
                                                std::move(refused), why);
    };
    h.releaseCentral = [this](const QString& member, qint32 hold) {
        m_central->members().QueueClose(member, hold, 0, 0);
    };
    CentralMemberHooks c;
    c.writeLog = h.writeLog;
    c.debug = h.debug;
    c.requestAllowed = [this](QTcpSocket* s) { return !m_branchLink || m_branchLink->RequestAllowed(s); };
    m_centralMembers = std::make_unique<CentralMembers>(m_console.roster(), *m_members, m_db,
                                                        m_console.clock(), std::move(c));
    m_memberLogins = std::make_unique<MemberLogins>(m_console.roster(), m_console.clock(),
                                                    std::move(r), std::move(h));
}

void ConsoleAssembly::memberSessionHooks(SessionHooks& h) {
    h.closeCentralMember = [this](const ClientEntry& c, Currency timeCharge, Currency extras,
                                  qint32 minutes) {
        // Priced here, taken there: what the balance reported at the start covers (a top-up
        // since only adds to it). Extras go with it when it covers them too.
        MemberTake take;
        take.Taken = qBound<Currency>(0, timeCharge, c.MemberBalance);
        take.BalanceLeft = c.MemberBalance - take.Taken;
        if (extras > 0 && take.BalanceLeft >= extras) {
            take.Taken += extras;
            take.BalanceLeft -= extras;
        }
        m_central->members().QueueClose(c.Member, c.MemberHold, take.Taken, minutes);
        return take;
    };
    h.chargeMember = [this](const QString& member, const QString& pc, Currency amount,
                            bool extras, const QString& note) {
        MemberTake take;
        take.Taken = m_members->Charge(member, amount,
                                       extras ? LedgerKind::ExtrasCharge : LedgerKind::SessionCharge,
                                       pc, note);
        const std::optional<MemberAccount> account = m_members->Find(member);
        take.BalanceLeft = account ? account->Balance : 0;
        return take;
    };
    h.memberMinutes = [this](const ClientEntry& session) -> qint32 {
        Currency balance = session.MemberBalance; // an account of the central server
        if (session.MemberHold == 0) {
            const std::optional<MemberAccount> account = m_members->Find(session.Member);
            if (!account)
                return 0;
            balance = account->Balance;
        }
        // The whole session is charged at its end: the day parts before this one are owed
        // from the balance already.
        const Currency left = balance - session.CarriedCharge;
        return MinutesBalanceBuys(left, session,
                                  m_data.TariffOn(session.ProfileID, WeekdayNumber(session.SessionStart)),
                                  m_console.settings().ChargeLess1Minute);
    };
}

} // namespace orbalin
