/*
 * Handles a member's log-in sent from a client PC. Login defers the work to HandleLogin on the
 * event loop, which finds the PC again by address and socket, applies the wrong-try throttle and
 * the in-use and name checks, then either checks the account in the local store inside one
 * transaction or asks the central server through askCentral. Both paths turn the balance into an
 * unlock request with memberRequest and start the session through the hooks; every refusal goes
 * through refuse(), which logs it and sends cmLoginRefused. When the store is locked, the roster
 * entry is put back and the work waits for whenStoreFree; a hold granted by the central server is
 * given back when no session can start.
 */
#include "MemberLogins.h"

#include "LogTypes.h"
#include "MemberPricing.h"
#include "OrbalinErrors.h"
#include "ProfileGroups.h"
#include "WireRecord.h"

#include <QTimer>

namespace orbalin {

QString MemberLogins::ElsewhereText(const QString& pcName) { return MemberRefusals::Elsewhere(pcName); }

MemberLogins::MemberLogins(ClientRoster& roster, const Clock& clock, MemberRoute route,
                           MemberLoginHooks hooks, QObject* parent)
    : QObject(parent), m_roster(roster), m_clock(clock), m_route(std::move(route)),
      m_hooks(std::move(hooks)) {}

void MemberLogins::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}

// The address and socket are copied now, since the entry may change before the deferred call runs.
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
    // Only the first 20 characters of the typed name go into the trace.
    trace(QStringLiteral("Member log-in of %1 at %2 refused: %3").arg(name.left(20), c.Name.str(), why));
    if (m_hooks.writeLog)
        m_hooks.writeLog(ltMemberLoginRefused, c.IPAddress, c.Name, QString(), 0, 0, why,
                         name.left(MemberAccounts::NameSize));
    SendClientMessage(c.Socket, cmLoginRefused, 0, 0, 0, 0, 0, text);
}

void MemberLogins::noteFailure(int index, const QString& name) {
    const ClientEntry& c = m_roster.client(index);
    // Only when note() reports true is a "tries" entry written, with MaxFailuresPerMinute as its
    // figure.
    if (m_failures.note(c.IPAddress.str(), m_clock.steadyMs()) && m_hooks.writeLog)
        m_hooks.writeLog(ltMemberLoginRefused, c.IPAddress, c.Name, QString(),
                         MaxFailuresPerMinute, 0, QStringLiteral("tries"),
                         name.left(MemberAccounts::NameSize));
}

QString MemberLogins::sessionElsewhere(int index, const QString& name) const {
    // Names are compared by their NameKey, not as typed.
    const QString key = MemberAccounts::NameKey(name);
    // The PC asking is skipped: its own entry never counts as elsewhere.
    for (int j = 0; j < m_roster.count(); ++j) {
        if (j == index)
            continue;
        const ClientEntry& other = m_roster.client(j);
        QString member;
        // A running session gives its member; a disconnected entry without one may still hold a
        // paused session, read through awayMember. A connected idle entry gives none.
        if (other.SessionStart != 0)
            member = other.Member;
        else if (!other.connected() && m_hooks.awayMember)
            member = m_hooks.awayMember(j); // a session paused while its PC is away
        // The first match wins and its PC name is returned.
        if (!member.isEmpty() && MemberAccounts::NameKey(member) == key)
            return other.Name;
    }
    return {};
}

void MemberLogins::HandleLogin(const QString& address, const QPointer<QTcpSocket>& socket,
                               const QString& name, const QString& password) {
    // The index is looked up again: entries may have moved since Login.
    const int index = m_roster.FindClient(address);
    if (index < 0 || !socket)
        return;
    ClientEntry& c = m_roster.client(index);
    if (!c.connected() || c.Socket != socket)
        return; // the PC left that connection meanwhile
    // In central-server mode such a log-in gets no answer at all.
    if (m_hooks.centralServerMode && m_hooks.centralServerMode())
        return;
    // A throttled try is answered but neither logged nor counted as another failure.
    if (m_failures.throttled(address, m_clock.steadyMs())) {
        trace(QStringLiteral("Member log-in at %1 refused: too many incorrect log-ins").arg(c.Name.str()));
        SendClientMessage(c.Socket, cmLoginRefused, 0, 0, 0, 0, 0, TooManyTriesText);
        return;
    }
    if (c.SessionStart != 0) {
        refuse(index, PcInUseText, name, QStringLiteral("in use"));
        return;
    }
    // A bad name or an empty password is counted and answered as unknown without looking in the
    // store.
    if (!MemberAccounts::NameProblem(name).isEmpty() || password.isEmpty()) {
        noteFailure(index, name);
        refuse(index, UnknownText, name, QStringLiteral("password"));
        return;
    }
    if (m_hooks.viaCentral && m_hooks.viaCentral()) {
        // The account lives on the central server; this server prices the session by its
        // own member profile, so without one nothing is asked.
        const qint32 profileId = m_hooks.memberProfile ? m_hooks.memberProfile() : 0;
        if (profileId <= 0 || !m_hooks.profile || !m_hooks.profile(profileId)) {
            refuse(index, NoProfileText, name, QStringLiteral("profile"));
            return;
        }
        askCentral(index, name, password);
        return;
    }

    // What the PC is told once the transaction has committed (empty: its session started).
    QString refusal, why;
    bool failure = false;
    // A copy of the entry, put back when the transaction fails after the session started.
    const ClientEntry before = c;
    bool started = false;
    auto work = [&] {
        bool justLocked = false;
        const MemberLoginCheck check = m_route.checkLogin(name, password, &justLocked);
        switch (check) {
        case MemberLoginCheck::Ok:
            break;
        case MemberLoginCheck::Unknown:
            // The comma operator sets all three; this path is counted as a failure.
            refusal = UnknownText, why = QStringLiteral("password"), failure = true;
            return;
        case MemberLoginCheck::Locked:
            refusal = LockedText, why = QStringLiteral("locked");
            // Only the try that locked the account counts as a failure and logs ltMemberLocked;
            // later tries at a locked account are just refused.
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
        // The account is read again for its profile, name and balance; a missing one is refused as
        // unknown, uncounted.
        const std::optional<MemberAccount> account = m_route.find(name);
        if (!account) {
            refusal = UnknownText, why = QStringLiteral("password");
            return;
        }
        // The account's own profile wins; otherwise the server's member profile; zero or less
        // means none.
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
        const std::optional<UnlockRequest> request =
            memberRequest(*group, profileId, account->Balance, account->Name);
        if (!request) {
            refusal = NoBalanceText, why = QStringLiteral("balance");
            return;
        }
        const UnlockRequest& q = *request;
        const qint32 minutes = q.Minutes;
        // Set before startSession, so a throw from it still restores the entry and aborts the
        // connection.
        started = true;
        if (m_hooks.startSession)
            m_hooks.startSession(index, q);
        if (m_hooks.writeLog)
            m_hooks.writeLog(ltMemberSessionStart, c.IPAddress, c.Name, MemberUser, minutes,
                             account->Balance, QString(), account->Name);
    };
    // Inside m_hooks.atomically when set, so the check, the session and the log entry go into the
    // store together.
    try {
        if (m_hooks.atomically)
            m_hooks.atomically(work);
        else
            work();
    } catch (const EStoreLocked&) {
        // Nothing was stored. What the session sent the PC is still in its connection's
        // buffer: the connection goes down with it, and the PC connects again.
        if (started && index < m_roster.count()) {
            // The entry gets back what it held before the session started.
            m_roster.client(index) = before;
            if (socket)
                socket->abort();
            return;
        }
        // Handled again, in its turn, once the store is free.
        trace(QStringLiteral("Member log-in at %1 waits for the store").arg(before.Name.str()));
        // Retried with the same socket; HandleLogin's own checks drop it if the PC has left by
        // then.
        if (m_hooks.whenStoreFree)
            m_hooks.whenStoreFree([this, address, socket, name, password] {
                HandleLogin(address, socket, name, password);
            });
        return;
    } catch (const std::exception& e) {
        // The roster may have shrunk meanwhile, so the index is checked before restoring.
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
    // An empty refusal means the session started or the work returned without one; nothing more is
    // sent.
    if (refusal.isEmpty())
        return;
    // Counted before the refusal goes out, so the next try already sees it.
    if (failure)
        noteFailure(index, name);
    refuse(index, refusal, name, why);
}

std::optional<UnlockRequest> MemberLogins::memberRequest(const ProfileGroupValues& group,
                                                         qint32 profileId, Currency balance,
                                                         const QString& member) const {
    const qint32 minutes = MinutesBalanceBuys(
        balance, profileId, group.CostPerHour, m_hooks.tariff ? m_hooks.tariff(profileId) : nullptr,
        m_clock.now(), m_hooks.chargeLess1Minute && m_hooks.chargeLess1Minute());
    // A balance that buys no whole minute starts nothing.
    if (minutes <= 0)
        return std::nullopt;
    UnlockRequest q = ProfileUnlockRequest(group, minutes, MemberUser);
    // The session ends when the balance is used up, after the usual warning.
    q.AutoClose = true;
    // Example: DisplayTime 0 becomes DefaultWarningMinutes; with 5 warning minutes and a balance
    // buying 3, the warning is cut to 3, so it never exceeds the session.
    if (q.DisplayTime <= 0)
        q.DisplayTime = DefaultWarningMinutes;
    q.DisplayTime = qMin(q.DisplayTime, minutes);
    q.Member = member;
    return q;
}

void MemberLogins::askCentral(int index, const QString& name, const QString& password) {
    const ClientEntry& c = m_roster.client(index);
    const QString address = c.IPAddress;
    const QPointer<QTcpSocket> socket = c.Socket;
    QString why;
    // The address and socket captured here let startCentral check later that the PC is still the
    // same connection.
    auto opened = [this, address, socket](const QString& member, Currency balance, qint32 hold) {
        startCentral(address, socket, member, balance, hold);
    };
    // The PC is checked again, since the answer comes later; a PC that left gets nothing.
    auto refused = [this, address, socket, name](const QString& reason) {
        const int i = m_roster.FindClient(address);
        if (i < 0 || !socket || m_roster.client(i).Socket != socket)
            return;
        // A wrong name or password counts against the PC, as here.
        if (reason == UnknownText)
            noteFailure(i, name);
        refuse(i, reason, name, QStringLiteral("central"));
    };
    // Without the hook, or when it declines, the PC is refused at once with the hook's reason or
    // UnavailableText.
    if (!m_hooks.askCentral ||
        !m_hooks.askCentral(address, c.Name, name, password, opened, refused, why)) {
        refuse(index, why.isEmpty() ? BranchMembers::UnavailableText : why, name, QStringLiteral("central"));
        return;
    }
    trace(QStringLiteral("Member log-in of %1 at %2 asked of the central server").arg(name, c.Name.str()));
}

void MemberLogins::startCentral(const QString& address, const QPointer<QTcpSocket>& socket,
                                const QString& member, Currency balance, qint32 hold) {
    // Gives the central server's hold back, inside a transaction when one is set.
    auto release = [&] {
        try {
            if (m_hooks.releaseCentral) {
                if (m_hooks.atomically)
                    m_hooks.atomically([&] { m_hooks.releaseCentral(member, hold); });
                else
                    m_hooks.releaseCentral(member, hold);
            }
        } catch (const EStoreLocked&) {
            if (m_hooks.whenStoreFree)
                m_hooks.whenStoreFree([this, address, socket, member, balance, hold] {
                    // Retried with a null socket, so the socket check below fails and the retry
                    // only releases again.
                    startCentral(address, QPointer<QTcpSocket>(), member, balance, hold);
                });
        } catch (const std::exception& e) {
            trace(QStringLiteral("Member %1 not given back to the central server: %2").arg(member, QString::fromUtf8(e.what())));
        }
    };
    // A PC that left, reconnected or started a session meanwhile cannot take the opened member, so
    // the hold goes back.
    const int index = m_roster.FindClient(address);
    if (index < 0 || !socket || m_roster.client(index).Socket != socket ||
        m_roster.client(index).SessionStart != 0) {
        trace(QStringLiteral("Member %1 opened for a PC that left or is in use: given back").arg(member));
        release();
        return;
    }
    ClientEntry& c = m_roster.client(index);
    // Only the server's member profile is used here; the account's own profile is not known on
    // this path.
    const qint32 profileId = m_hooks.memberProfile ? m_hooks.memberProfile() : 0;
    const std::optional<ProfileGroupValues> group =
        profileId > 0 && m_hooks.profile ? m_hooks.profile(profileId) : std::nullopt;
    std::optional<UnlockRequest> request =
        group ? memberRequest(*group, profileId, balance, member) : std::nullopt;
    if (!request) {
        release();
        // No profile is refused as "profile", a balance buying no minute as "balance".
        refuse(index, group ? NoBalanceText : NoProfileText, member, group ? QStringLiteral("balance") : QStringLiteral("profile"));
        return;
    }
    // The hold and balance travel with the request, so the session can settle them with the
    // central server.
    request->MemberHold = hold;
    request->MemberBalance = balance;
    const ClientEntry before = c;
    bool started = false;
    try {
        auto work = [&] {
            // Set first, so a throw from startSession still restores the entry.
            started = true;
            if (m_hooks.startSession)
                m_hooks.startSession(index, *request);
            if (m_hooks.writeLog)
                m_hooks.writeLog(ltMemberSessionStart, c.IPAddress, c.Name, MemberUser,
                                 request->Minutes, balance, QString(), member);
        };
        if (m_hooks.atomically)
            m_hooks.atomically(work);
        else
            work();
    } catch (const EStoreLocked&) {
        if (started && index < m_roster.count()) {
            m_roster.client(index) = before;
            if (socket)
                socket->abort(); // what the session sent the PC goes down with the connection
        }
        // Tried again once the store is free; the central server holds the session meanwhile.
        if (m_hooks.whenStoreFree)
            m_hooks.whenStoreFree([this, address, member, balance, hold] {
                const int i = m_roster.FindClient(address);
                startCentral(address, i >= 0 ? m_roster.client(i).Socket : QPointer<QTcpSocket>(),
                             member, balance, hold);
            });
        return;
    } catch (const std::exception& e) {
        if (index < m_roster.count()) {
            m_roster.client(index) = before;
            if (started && socket)
                socket->abort();
        }
        trace(QStringLiteral("Member session of %1 not started: %2").arg(member, QString::fromUtf8(e.what())));
        // Any other failure gives the hold back, since no session holds it.
        release();
        return;
    }
}

} // namespace orbalin
