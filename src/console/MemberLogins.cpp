#include "MemberLogins.h"

#include "LogTypes.h"
#include "MemberPricing.h"
#include "OrbalinErrors.h"
#include "ProfileGroups.h"
#include "WireRecord.h"

#include <QTimer>

namespace orbalin {

QString MemberLogins::ElsewhereText(const QString& pcName) {
    return QStringLiteral("You are already logged in at PC %1").arg(pcName);
}

MemberLogins::MemberLogins(ClientRoster& roster, const Clock& clock, MemberRoute route,
                           MemberLoginHooks hooks, QObject* parent)
    : QObject(parent), m_roster(roster), m_clock(clock), m_route(std::move(route)),
      m_hooks(std::move(hooks)) {}

void MemberLogins::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

void MemberLogins::Login(int index, const QString& name, const QString& password) {
    const ClientEntry& c = m_roster.client(index);
    const QString address = c.IPAddress;
    const QPointer<QTcpSocket> socket = c.Socket;
    // Never inside the read handler: the check writes to the store and starts a session.
    QTimer::singleShot(0, this, [this, address, socket, name, password] {
        HandleLogin(address, socket, name, password);
    });
}

void MemberLogins::refuse(int index, const QString& text, const QString& name,
                          const QString& why) {
    const ClientEntry& c = m_roster.client(index);
    trace(QStringLiteral("Member log-in of %1 at %2 refused: %3").arg(name.left(20), c.Name.str(), why));
    if (m_hooks.writeLog)
        m_hooks.writeLog(ltMemberLoginRefused, c.IPAddress, c.Name, QString(), 0, 0, why,
                         name.left(MemberAccounts::NameSize));
    SendClientMessage(c.Socket, cmLoginRefused, 0, 0, 0, 0, 0, text);
}

void MemberLogins::noteFailure(int index, const QString& name) {
    const ClientEntry& c = m_roster.client(index);
    if (m_failures.note(c.IPAddress.str(), m_clock.steadyMs()) && m_hooks.writeLog)
        m_hooks.writeLog(ltMemberLoginRefused, c.IPAddress, c.Name, QString(),
                         MaxFailuresPerMinute, 0, QStringLiteral("tries"),
                         name.left(MemberAccounts::NameSize));
}

QString MemberLogins::sessionElsewhere(int index, const QString& name) const {
    const QString key = MemberAccounts::NameKey(name);
    for (int j = 0; j < m_roster.count(); ++j) {
        if (j == index)
            continue;
        const ClientEntry& other = m_roster.client(j);
        QString member;
        if (other.SessionStart != 0)
            member = other.Member;
        else if (!other.connected() && m_hooks.awayMember)
            member = m_hooks.awayMember(j); // a session paused while its PC is away
        if (!member.isEmpty() && MemberAccounts::NameKey(member) == key)
            return other.Name;
    }
    return {};
}

void MemberLogins::HandleLogin(const QString& address, const QPointer<QTcpSocket>& socket,
                               const QString& name, const QString& password) {
    const int index = m_roster.FindClient(address);
    if (index < 0 || !socket)
        return;
    ClientEntry& c = m_roster.client(index);
    if (!c.connected() || c.Socket != socket)
        return; // the PC left that connection meanwhile
    if (m_hooks.centralServerMode && m_hooks.centralServerMode())
        return;
    if (m_failures.throttled(address, m_clock.steadyMs())) {
        trace(QStringLiteral("Member log-in at %1 refused: too many incorrect log-ins").arg(c.Name.str()));
        SendClientMessage(c.Socket, cmLoginRefused, 0, 0, 0, 0, 0, TooManyTriesText);
        return;
    }
    if (c.SessionStart != 0) {
        refuse(index, PcInUseText, name, QStringLiteral("in use"));
        return;
    }
    if (!MemberAccounts::NameProblem(name).isEmpty() || password.isEmpty()) {
        noteFailure(index, name);
        refuse(index, UnknownText, name, QStringLiteral("password"));
        return;
    }

    // What the PC is told once the transaction has committed (empty: its session started).
    QString refusal, why;
    bool failure = false;
    const ClientEntry before = c;
    bool started = false;
    auto work = [&] {
        bool justLocked = false;
        const MemberLoginCheck check = m_route.checkLogin(name, password, &justLocked);
        switch (check) {
        case MemberLoginCheck::Ok:
            break;
        case MemberLoginCheck::Unknown:
            refusal = UnknownText, why = QStringLiteral("password"), failure = true;
            return;
        case MemberLoginCheck::Locked:
            refusal = LockedText, why = QStringLiteral("locked");
            if (justLocked) {
                failure = true;
                if (m_hooks.writeLog)
                    m_hooks.writeLog(ltMemberLocked, c.IPAddress, c.Name, QString(),
                                     MemberAccounts::MaxWrongPerHour, 0, QStringLiteral("locked"),
                                     name);
            }
            return;
        case MemberLoginCheck::Inactive:
            refusal = InactiveText, why = QStringLiteral("inactive");
            return;
        case MemberLoginCheck::NoBalance:
            refusal = NoBalanceText, why = QStringLiteral("balance");
            return;
        }
        const std::optional<MemberAccount> account = m_route.find(name);
        if (!account) {
            refusal = UnknownText, why = QStringLiteral("password");
            return;
        }
        const qint32 profileId = account->ProfileID > 0
                                     ? account->ProfileID
                                     : (m_hooks.memberProfile ? m_hooks.memberProfile() : 0);
        const std::optional<ProfileGroupValues> group =
            profileId > 0 && m_hooks.profile ? m_hooks.profile(profileId) : std::nullopt;
        if (!group) {
            refusal = NoProfileText, why = QStringLiteral("profile");
            return;
        }
        if (const QString pc = sessionElsewhere(index, account->Name); !pc.isEmpty()) {
            refusal = ElsewhereText(pc), why = QStringLiteral("elsewhere");
            return;
        }
        const qint32 minutes = MinutesBalanceBuys(
            account->Balance, profileId, group->CostPerHour,
            m_hooks.tariff ? m_hooks.tariff(profileId) : nullptr, m_clock.now(),
            m_hooks.chargeLess1Minute && m_hooks.chargeLess1Minute());
        if (minutes <= 0) {
            refusal = NoBalanceText, why = QStringLiteral("balance");
            return;
        }
        UnlockRequest q = ProfileUnlockRequest(*group, minutes, MemberUser);
        // The session ends when the balance is used up, after the usual warning.
        q.AutoClose = true;
        if (q.DisplayTime <= 0)
            q.DisplayTime = DefaultWarningMinutes;
        q.DisplayTime = qMin(q.DisplayTime, minutes);
        q.Member = account->Name;
        started = true;
        if (m_hooks.startSession)
            m_hooks.startSession(index, q);
        if (m_hooks.writeLog)
            m_hooks.writeLog(ltMemberSessionStart, c.IPAddress, c.Name, MemberUser, minutes,
                             account->Balance, QString(), account->Name);
    };
    try {
        if (m_hooks.atomically)
            m_hooks.atomically(work);
        else
            work();
    } catch (const EStoreLocked&) {
        // Nothing was stored. What the session sent the PC is still in its connection's
        // buffer: the connection goes down with it, and the PC connects again.
        if (started && index < m_roster.count()) {
            m_roster.client(index) = before;
            if (socket)
                socket->abort();
            return;
        }
        // Handled again, in its turn, once the store is free.
        trace(QStringLiteral("Member log-in at %1 waits for the store").arg(before.Name.str()));
        if (m_hooks.whenStoreFree)
            m_hooks.whenStoreFree([this, address, socket, name, password] {
                HandleLogin(address, socket, name, password);
            });
        return;
    } catch (const std::exception& e) {
        if (index < m_roster.count()) {
            m_roster.client(index) = before;
            if (started && socket) {
                socket->abort();
                return;
            }
        }
        trace(QStringLiteral("Member log-in at %1 failed: %2").arg(before.Name.str(), QString::fromUtf8(e.what())));
        SendClientMessage(socket, cmLoginRefused, 0, 0, 0, 0, 0, FailedText);
        return;
    }
    if (refusal.isEmpty())
        return;
    if (failure)
        noteFailure(index, name);
    refuse(index, refusal, name, why);
}

} // namespace orbalin
