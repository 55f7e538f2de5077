#pragma once

#include "ClientRoster.h"
#include "CodeLogin.h"
#include "Clock.h"
#include "CostCalc.h"
#include "Prompter.h"
#include "Registry.h"
#include "ServerSettings.h"
#include "SessionSnapshot.h"
#include "SoundPlayer.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace orbalin {

// What a session is started, extended or resumed with.
struct UnlockRequest {
    qint32 ProfileID = 0;
    qint32 Minutes = 0; // 0 = no limit
    QString UnlockedBy;
    QString ProfileName;
    QString ShortCode;
    bool AutoClose = false;
    bool Banner = false;
    qint32 DisplayTime = 0;
    Currency CostPerHour = 0;
    QString StartURL;
    QString LaunchText;
    qint32 CleanupFlags = 0;
    bool Restore = false;
    // A member's session: the member's name (the PC hears log-in kind 3).
    QString Member;
    // Its account on the central server: the hold and the balance reported (see ClientEntry).
    qint32 MemberHold = 0;
    Currency MemberBalance = 0;
};

// What a member's balance gave for a session's charge.
struct MemberTake {
    Currency Taken = 0;       // taken from the balance (never more than it held)
    Currency BalanceLeft = 0; // after the charge
};

struct ExtraOffer {
    qint32 ID = 0;
    Currency Price = 0;
    QString Description;
};

// An order row of a PC, as billed at the session's end.
struct SessionOrder {
    DateTimeMs When = 0;
    qint32 Quantity = 0;
    QString Description;
    Currency PriceEach = 0;
    QString ShortCode;
    bool Delivered = false;
};

// Everything the session summary window shows.
struct SessionSummary {
    QString Name, ProfileName, UnlockedBy;
    QString StartText, EndText, LengthText;
    Currency Cost = 0;
    QStringList Lines; // breakdown lines in summary form, then billed orders
    // A member's session: the member's name and the balance left after the charge.
    QString Member;
    std::optional<Currency> BalanceLeft;
};

struct LastStatusRow {
    QString IPAddress;
    qint32 LastMins = 0;
    Currency LastCost = 0;
    QString LastProfile, LastUnlockedBy;
    DateTimeMs LastUnlockedAt = 0;
};

// The rest of the console as the sessions see it. Empty members do nothing.
struct SessionHooks {
    std::function<void(int, const QString&, const QString&, const QString&, int, Currency,
                       const QString&, const QString&)>
        writeLog;
    std::function<void(int line, const QString& description, const QString& extra, Currency)>
        writeBreakdown;
    std::function<void(Currency)> replaceLastLogValue2;
    // The profile's tariff for the data store's current day (null: no such profile).
    std::function<const DayTariff*(qint32 profileId)> tariff;
    // The profile's tariff on a weekday (WeekdayNumber: Monday = 1 … Sunday = 7).
    std::function<const DayTariff*(qint32 profileId, int weekday)> tariffOn;
    // A line for the program's own log file (a step of the wall clock), not the activity log.
    std::function<void(const QString&)> programLog;
    std::function<std::vector<ExtraOffer>(qint32 profileId)> extrasOffer;
    std::function<std::vector<SessionOrder>(const QString& address)> takeOrders; // and deletes them
    std::function<void(const SessionSummary&)> showSummary;
    // Closes one ticket of an ending ticket session; true when its close was done or queued.
    std::function<bool(const QString& ticket, qint32 profileId, qint32 minutes)> endKioskTicket;
    std::function<void(const LastStatusRow&)> writeLastStatus;
    // A member's session ends: takes `amount` from the member's balance inside the end's
    // transaction (never below 0). `extras`: the session's extras, taken only when the
    // balance covers all of them (else nothing is taken and they are paid at the counter).
    std::function<MemberTake(const QString& member, const QString& pcAddress, Currency amount,
                             bool extras, const QString& note)>
        chargeMember;
    // A member's session at midnight: the minutes its new day's part may run, priced by
    // that day's rates from the session's (new) start, with what the balance has left after
    // the charge carried so far. Unset: the allowed minutes stay.
    std::function<qint32(const ClientEntry& session)> memberMinutes;
    // A member session held by the central server ends: queues its close with the charge
    // (and the extras when the balance reported covers them) inside the end's transaction.
    std::function<MemberTake(const ClientEntry& c, Currency timeCharge, Currency extras, qint32 minutes)>
        closeCentralMember;
    std::function<void(int index, const QString& text)> ticketLogin;
    std::function<QString()> staffName;
    std::function<void(bool)> idle;
    std::function<void(const QString&)> debug;
    std::function<void(int index)> keepAlive; // the PC's keep-alive step of the tick
    // Day change: the console's day state.
    std::function<QDate()> dayDate;
    std::function<void(const QDate&)> dayChanged; // open the new day's log, ChangeDay, …
    std::function<void(bool)> setDayOpen;
    std::function<void()> updateTimeCaption;
    std::function<bool()> centralServerMode;
    std::function<QString()> systemDateFormat;
};

// Starts, extends, times, warns, splits at midnight and ends the sessions of the roster's
// PCs, and runs the one-second tick.
class SessionManager : public QObject {
    Q_OBJECT
public:
    SessionManager(ClientRoster& roster, Clock& clock, SoundPlayer& sound, Prompter& prompter,
                    Registry& registry, const ServerSettings& settings, SessionHooks hooks,
                    QObject* parent = nullptr);

    SessionSnapshot& snapshots() { return m_snapshots; }
    const CodeLogin& codeLogin() const { return m_codeLogin; }
    const ChargeBreakdown& breakdown() const { return m_breakdown; }

    void UnlockClient(int index, const UnlockRequest& request);
    // Ends the session as of `ago` milliseconds before now (an end that had to wait for
    // the store is priced at the moment it was asked for).
    void EndClientSession(int index, bool fromClient, qint32 minutes, SpanMs ago = 0);
    void SendTimeWarning(int index);
    void MidnightSplit(int index, const QDate& endedDay);
    // Start-up, before the ended day's report: every stored session (of a PC not connected
    // yet) whose day's part began before `today` is split at each midnight it crossed, each
    // split logged and priced by its day's rates, and its snapshot rewritten. Returns the
    // number of splits.
    int SplitStoredSessions(const QDate& today);
    // One tick: day change, then for each PC end, warning, refresh and keep-alive.
    void tick();

    // Remote commands for an idle PC; false when refused.
    bool CloseClientSession(int index);
    bool RebootClientSession(int index);
    // A PC asked to be rebooted: as RebootClientSession, but a PC in use that keeps asking
    // raises the refusal at most once a minute (the rest are traced).
    bool PcRebootRequest(int index);
    static constexpr qint64 kRebootRefusalSpacingMs = 60'000;
    bool ShutdownClientSession(int index);
    void ShowTaskManager(int index);

    // A connection was accepted: restores the PC's session from its snapshot; true when a
    // session was resumed.
    bool ResumeSession(int index);
    // A log-in typed at the PC. A text that comes too soon after the PC's last slow code
    // check waits for its turn (see CodeLogin), in order behind the PC's other waiting texts,
    // and is answered from a timer once it could be checked; at most kMaxWaitingCodes wait
    // per PC, more are dropped without an answer (traced).
    void Login(int index, const QString& text);
    static constexpr int kMaxWaitingCodes = 4;
    // Texts of the PC at `address` waiting for their check.
    int WaitingCodes(const QString& address) const;
    // The PC ended its session (with its own count of minutes when withMinutes).
    void ClientEnd(int index, qint32 minutes, bool withMinutes, SpanMs ago = 0);

    // cmStatus for the PC's display.
    void SendStatus(int index);
    // The PC's own count of a session's minutes, checked against what the console measured
    // for it up to `now`: never more, and 0 ("end now", the measured minutes are billed) when
    // it is more than kClientCountSlack below.
    static qint32 ClampClientMinutes(const ClientEntry& c, DateTimeMs now, qint32 minutes,
                                     bool fromPc = true);
    // Minutes used so far: span minutes plus carried minutes.
    static qint32 SpanMinutesUsed(const ClientEntry& c, DateTimeMs now);
    static constexpr qint32 kClientCountSlack = 2;
    // A difference between the wall clock's and the steady clock's progress from one tick to
    // the next that is traced as a step of the wall clock.
    static constexpr SpanMs kClockStepTrace = 2000;

private:
    const DayTariff* tariffOf(const ClientEntry& c) const;
    // The profile's tariff on `day` (its weekday's rates and zones).
    const DayTariff* tariffOn(const ClientEntry& c, const QDate& day) const;
    void splitAt(ClientEntry& c, const QDate& endedDay, DateTimeMs at);
    void catchUpSplits(const QDate& open);
    // A prepaid session's time ran out: the PC is locked at once, and the end is stored
    // with that moment, now or at a later tick when the store refused it.
    void endWhenDue(int index);
    TimeUsed timeUsed(ClientEntry& c, DateTimeMs now);
    void trace(const QString& text) const;
    // Traced, and written to the program's log file.
    void note(const QString& text) const;
    QString staff() const;
    bool central() const;
    bool refuseInUse(int index, const QString& text);
    void splitWrite(ClientEntry& c, const QDate& endedDay, qint32 total, Currency charge);
    // A member's session ends: its charge (and extras) from the balance, its log entry.
    void chargeMember(const ClientEntry& c, Currency timeCharge, Currency extras, qint32 minutes,
                      SessionSummary& summary);
    void splitSession(int index, const QDate& endedDay);
    void closeAfterSplit(int index);
    // Closes the connections waiting in m_splitCloses for kSliceMs, then leaves the rest
    // for the next pass.
    void closeSplitConnections();
    void splitAll(const QDate& endedDay,
                  const std::function<void(const std::function<void()>&)>& step);
    void log(int type, const ClientEntry& c, const QString& staff, int v1, Currency v2,
             const QString& v3, const QString& v4);
    void answerLogin(int index, const QString& text, const CodeAnswer& code);
    void runWaitingCodes();
    void armCodeTimer(DateTimeMs due);

    ClientRoster& m_roster;
    Clock& m_clock;
    SoundPlayer& m_sound;
    Prompter& m_prompter;
    Registry& m_registry;
    const ServerSettings& m_settings;
    SessionHooks m_hooks;
    SessionSnapshot m_snapshots;
    ChargeBreakdown m_breakdown;
    CodeLogin m_codeLogin;
    // Log-in texts waiting for their code check, per PC address, with the connection they
    // came on (a new connection drops them).
    struct WaitingTexts {
        QPointer<QTcpSocket> socket;
        std::deque<QString> texts;
    };
    QHash<QString, WaitingTexts> m_waitingCodes;
    QTimer m_codeTimer;
    bool m_inTick = false;
    // Connections of sessions split at midnight, to be closed once the day change is done.
    // Each close writes its PC's entry and snapshot: a few hundred at once would hold up the
    // console, so they are closed a slice at a time.
    std::deque<QPointer<QTcpSocket>> m_splitCloses;
    bool m_splitClosing = false;
    static constexpr int kSliceMs = 20;
    // The clock stands before the open day (set back by time sync): traced once per step.
    bool m_clockBehindDay = false;
    // When each PC's reboot request was last refused with a box (steady clock).
    QHash<QString, qint64> m_rebootRefusedAt;
    // The previous tick's wall clock and steady count, to see the wall clock step.
    DateTimeMs m_lastWall = 0;
    qint64 m_lastSteady = 0;
    // At a day change: how long after the real midnight this tick runs.
    SpanMs m_sinceMidnight = 0;
    void noteClockStep(DateTimeMs wall, qint64 steady);
};

} // namespace orbalin
