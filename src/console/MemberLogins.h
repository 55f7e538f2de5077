#pragma once

#include "BranchMembers.h"
#include "ClientRoster.h"
#include "Clock.h"
#include "FailureLimit.h"
#include "MemberAccounts.h"
#include "SessionManager.h"
#include "SideBar.h"

#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <functional>
#include <optional>

namespace orbalin {

// The member calls a PC's log-in needs. Filled from the local accounts (MemberAccounts);
// a central server can take them over without the log-in changing.
struct MemberRoute {
    std::function<MemberLoginCheck(const QString& name, const QString& password, bool* justLocked)>
        checkLogin;
    std::function<std::optional<MemberAccount>(const QString& name)> find;
};

// The rest of the console as the member log-ins see it.
struct MemberLoginHooks {
    // WriteLog(type, ClientIP, ClientID, Staff, LogValue1, LogValue2, LogValue3, LogValue4)
    std::function<void(int, const QString&, const QString&, const QString&, int, Currency,
                       const QString&, const QString&)>
        writeLog;
    // The "Member Profile" setting (0: none).
    std::function<qint32()> memberProfile;
    // The profile's values for a session started today; empty when it has no rate today.
    std::function<std::optional<ProfileGroupValues>(qint32 profileId)> profile;
    // The profile's tariff for today (null: no such profile).
    std::function<const DayTariff*(qint32 profileId)> tariff;
    std::function<bool()> chargeLess1Minute;
    // Starts the session (UnlockClient).
    std::function<void(int index, const UnlockRequest&)> startSession;
    // The member of the session stored for a PC that is away (not connected), else empty.
    std::function<QString(int index)> awayMember;
    // Runs `work` as one transaction; EStoreLocked before it runs while the store is held.
    std::function<void(const std::function<void()>&)> atomically;
    // Keeps `step` until the store is free (StoreGate).
    std::function<void(std::function<void()>)> whenStoreFree;
    std::function<bool()> centralServerMode;
    std::function<void(const QString&)> debug;
    // A central server is set: accounts live there and each log-in is asked of it.
    std::function<bool()> viaCentral;
    // BranchMembers::RequestOpen of the link to the central server.
    std::function<bool(const QString& pc, const QString& pcName, const QString& member,
                       const QString& password, BranchMembers::Opened, BranchMembers::Refused,
                       QString& why)>
        askCentral;
    // Gives a session the central server opened back to it (a close of nothing), inside the
    // caller's transaction.
    std::function<void(const QString& member, qint32 hold)> releaseCentral;
};

// Member log-ins typed at the PCs (cmMemberLogin): each is handled once the read handler
// that brought it has returned, checked (at most MaxFailuresPerMinute wrong tries a minute
// per PC; an account's own limit in MemberAccounts) and answered with a member session or
// cmLoginRefused and a reason. The check, the session's start and its log entries are one
// transaction: the PC hears of its session only once it is stored.
class MemberLogins : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxFailuresPerMinute = 5;
    // The staff name member sessions are started under.
    static inline const QString MemberUser = QStringLiteral("Member User");
    // Minutes before the balance is used up that the PC is warned when the member profile
    // sets no warning of its own.
    static constexpr qint32 DefaultWarningMinutes = 5;

    static inline const QString UnknownText = MemberRefusals::Unknown;
    static inline const QString TooManyTriesText = MemberRefusals::TooManyTries;
    static inline const QString InactiveText = MemberRefusals::Inactive;
    static inline const QString LockedText = MemberRefusals::Locked;
    static inline const QString NoBalanceText = MemberRefusals::NoBalance;
    static inline const QString NoProfileText =
        QStringLiteral("Sorry, member log-ins are not set up here. Please ask at the counter.");
    static inline const QString PcInUseText = QStringLiteral("Sorry, this PC is already in use.");
    static inline const QString FailedText =
        QStringLiteral("Sorry, your log-in could not be completed. Please ask at the counter.");
    // "You are already logged in at PC 7", where 7 is the roster name of the member's PC.
    static QString ElsewhereText(const QString& pcName);

    MemberLogins(ClientRoster& roster, const Clock& clock, MemberRoute route,
                 MemberLoginHooks hooks, QObject* parent = nullptr);

    // A member log-in from the PC of entry `index`: handled once the current handler has
    // returned, if the PC is still on the same connection then.
    void Login(int index, const QString& name, const QString& password);
    // Handles it now (public for tests).
    void HandleLogin(const QString& address, const QPointer<QTcpSocket>& socket,
                     const QString& name, const QString& password);

private:
    // The log-in asked of the central server; `startCentral` runs its answer.
    void askCentral(int index, const QString& name, const QString& password);
    void startCentral(const QString& address, const QPointer<QTcpSocket>& socket,
                      const QString& member, Currency balance, qint32 hold);
    // Builds the member session's start for a balance; 0 minutes: the balance buys none.
    std::optional<UnlockRequest> memberRequest(const ProfileGroupValues& group, qint32 profileId,
                                               Currency balance, const QString& member) const;
    void refuse(int index, const QString& text, const QString& name, const QString& why);
    void noteFailure(int index, const QString& name);
    QString sessionElsewhere(int index, const QString& name) const;
    void trace(const QString& text) const;

    ClientRoster& m_roster;
    const Clock& m_clock;
    MemberRoute m_route;
    MemberLoginHooks m_hooks;
    FailureLimit m_failures{MaxFailuresPerMinute}; // per PC address, on the steady clock
};

} // namespace orbalin
