#include "SessionManager.h"

#include "LogTypes.h"
#include "StartUrl.h"
#include "WireRecord.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <algorithm>
#include <exception>

namespace orbalin {

namespace {
QString clockText(DateTimeMs t) { return ToQDateTime(t).toString(QStringLiteral("HH:mm:ss")); }
QString spanText(SpanMs span) {
    const qint64 s = span / 1000;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
}
} // namespace

SessionManager::SessionManager(ClientRoster& roster, Clock& clock, SoundPlayer& sound,
                                 Prompter& prompter, Registry& registry,
                                 const ServerSettings& settings, SessionHooks hooks, QObject* parent)
    : QObject(parent), m_roster(roster), m_clock(clock), m_sound(sound), m_prompter(prompter),
      m_registry(registry), m_settings(settings), m_hooks(std::move(hooks)),
      m_snapshots(registry), m_codeLogin(settings) {
    m_codeTimer.setSingleShot(true);
    m_codeTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_codeTimer, &QTimer::timeout, this, &SessionManager::runWaitingCodes);
}

void SessionManager::trace(const QString& text) const {
    if (m_hooks.debug)
        m_hooks.debug(text);
}
void SessionManager::note(const QString& text) const {
    trace(text);
    if (m_hooks.programLog)
        m_hooks.programLog(text);
}

QString SessionManager::staff() const { return m_hooks.staffName ? m_hooks.staffName() : QString(); }
bool SessionManager::central() const {
    return m_hooks.centralServerMode ? m_hooks.centralServerMode() : m_settings.CentralServer;
}

const DayTariff* SessionManager::tariffOf(const ClientEntry& c) const {
    return (m_hooks.tariff && c.ProfileID > 0) ? m_hooks.tariff(c.ProfileID) : nullptr;
}

const DayTariff* SessionManager::tariffOn(const ClientEntry& c, const QDate& day) const {
    if (m_hooks.tariffOn && c.ProfileID > 0)
        return m_hooks.tariffOn(c.ProfileID, WeekdayNumber(day));
    return tariffOf(c);
}

TimeUsed SessionManager::timeUsed(ClientEntry& c, DateTimeMs now) {
    return CalcTimeUsed(c, now, m_settings.ChargeLess1Minute, tariffOf(c), m_hooks.debug);
}

void SessionManager::log(int type, const ClientEntry& c, const QString& staffText, int v1,
                          Currency v2, const QString& v3, const QString& v4) {
    if (m_hooks.writeLog)
        m_hooks.writeLog(type, c.IPAddress, c.Name, staffText, v1, v2, v3, v4);
}

qint32 SessionManager::ClampClientMinutes(const ClientEntry& c, DateTimeMs now, qint32 minutes,
                                          bool fromPc) {
    if (minutes <= 0)
        return 0;
    const qint64 measured = qMax<qint64>(0, SpanMinutes(now - c.SessionStart - c.PausedTotal));
    // The PC may count a little behind the console (its clock starts when the unlock
    // arrives, it drops a partial minute); a count further below is not the time used.
    if (fromPc && minutes < measured - kClientCountSlack)
        return 0;
    return qint32(std::min<qint64>(minutes, measured));
}

qint32 SessionManager::SpanMinutesUsed(const ClientEntry& c, DateTimeMs now) {
    // A clock set back before the session's (or the day's part's) start counts no minutes.
    return qint32(qMax<qint64>(0, SpanMinutes(now - c.SessionStart - c.PausedTotal))) +
           c.CarriedMinutes;
}

void SessionManager::SendStatus(int index) {
    ClientEntry& c = m_roster.client(index);
    const DateTimeMs now = SessionClock(c, m_clock);
    const QString text = c.KioskMode
                             ? QStringLiteral("Prepaid")
                             : QStringLiteral("Current Charge : ") + CurrencyText(c.CurrentCharge);
    SendClientMessage(c.Socket, cmStatus, 0, SpanMinutesUsed(c, now), c.MinutesAllowed, 0, 0, text);
}

void SessionManager::UnlockClient(int index, const UnlockRequest& q) {
    ClientEntry& c = m_roster.client(index);
    if (!c.connected())
        return;
    // A new session starts its own clock at the wall clock's reading; a running one goes on
    // with the clock it has.
    const DateTimeMs now = c.SessionStart == 0 ? m_clock.now() : SessionClock(c, m_clock);
    if (c.SessionStart != 0 && !q.Restore && q.ProfileID >= 0 && c.ProfileID >= 0 && c.AutoClose &&
        c.MinutesAllowed != 0 && SpanMinutesUsed(c, now) >= c.MinutesAllowed) {
        // The session's time ran out (while its PC was away): a profile button is a new
        // customer. The old session ends, billed up to the end of its time, and a new one
        // starts now; extended, the new customer would pay from the old start.
        trace(QStringLiteral("%1: used up session ended before a new one").arg(c.Name.str()));
        // (After a midnight split the minutes of the earlier day are already billed.)
        EndClientSession(index, false, std::max<qint32>(1, c.MinutesAllowed - c.CarriedMinutes));
        if (c.SessionStart != 0 || !c.connected())
            return;
    }
    const bool isNew = c.SessionStart == 0;
    // Until the snapshot and the log entry have landed nothing has started: a store that
    // refuses them leaves the record as it was (a PC's log-in is then handled again).
    const ClientEntry before = c;
    if (!isNew) {
        if (q.ProfileName != c.ProfileName.str()) {
            m_prompter.message(QStringLiteral("Sorry"),
                               QStringLiteral("Client is already in %1 mode. You cannot extend with %2")
                                   .arg(c.ProfileName.str(), q.ProfileName),
                               MsgIcon::Warning);
            return;
        }
        if (!q.Restore) {
            c.MinutesAllowed += q.Minutes;
            // A session whose time ran out while its PC was away waits with its countdown
            // stopped; the extension starts it again.
            if (c.RefreshCountdown == 0 && !central())
                c.RefreshCountdown = 16;
        }
    } else {
        // Nothing of an earlier session carries over: a close the PC ignored, a pause or a
        // warning left behind by a session that vanished without its end.
        c.ExpectDisconnect = false;
        c.PausedAt = 0;
        c.PausedTotal = 0;
        c.WarningDue = false;
        c.EndDue = false;
        c.CarriedMinutes = 0;
        c.CarriedCharge = 0;
        c.DaySplit = false;
        c.SecondTicket = QString();
        c.SecondTicketMinutes = 0;
        c.SecondTicketProfileID = 0;
        c.SessionStart = now;
        c.FirstStart = now;
        StartSessionClock(c, m_clock, now);
        c.ProfileID = q.ProfileID;
        c.ProfileName = q.ProfileName;
        c.ShortCode = q.ShortCode;
        c.MinutesAllowed = q.Minutes;
        c.UnlockedBy = q.UnlockedBy;
        c.CostPerHour = q.CostPerHour;
        c.CleanupFlags = q.CleanupFlags;
        c.DisplayTime = q.DisplayTime;
        c.AutoClose = q.AutoClose;
        c.Banner = q.Banner;
        c.Member = q.Member;
        c.MemberHold = q.MemberHold;
        c.MemberBalance = q.MemberBalance;
        c.ShowTimeUsed = false;
        c.CurrentCharge = 0;
        c.TimeUsedText = QString();
        c.RefreshCountdown = 16;
        if (c.KioskMode && m_settings.KioskDisableWarning)
            c.DisplayTime = 0;
    }
    if (!q.Restore) {
        // The snapshot and the start's (or extension's) log entry land together: a crash
        // between them would leave a session recorded without its start, or the reverse.
        try {
            m_registry.atomically([&] {
                m_snapshots.SnapShot(c);
                log(isNew ? 5 : 6, c, staff(), q.Minutes, 0, q.ShortCode, q.ProfileName);
            });
        } catch (...) {
            c = before;
            throw;
        }
    }
    if (isNew && c.ProfileID >= 0)
        m_sound.play(QStringLiteral("Session Started"));

    // Log-in kinds: 2 administration code, 1 unlock code, 3 a member, 0 anything else.
    const qint32 kind = c.ProfileID == ProfileAdminCode    ? 2
                        : c.ProfileID == ProfileUnlockCode ? 1
                        : !c.Member.isEmpty()              ? 3
                                                           : 0;
    SendClientMessage(c.Socket, cmUnlock, c.AutoClose ? 1 : 0, c.MinutesAllowed, kind,
                      c.Banner ? 1 : 0);
    if (isNew) {
        if (c.RemoteOrder && m_hooks.extrasOffer)
            for (const ExtraOffer& e : m_hooks.extrasOffer(c.ProfileID))
                SendClientMessage(c.Socket, cmExtraOffer, 0, e.ID, 0, 0, e.Price, e.Description);
        if (!q.StartURL.isEmpty()) {
            const QString url = ParseURL(c, q.StartURL);
            const int n = StartUrlParts(url);
            for (int i = 1; i <= n; ++i)
                SendClientMessage(c.Socket, cmCommand, scStartURL, i, n, 0, 0, url);
        }
        if (!q.LaunchText.isEmpty())
            SendClientMessage(c.Socket, cmCommand, scLaunch, 0, 0, 0, 0, q.LaunchText);
    }
    if (c.ProfileID >= 0)
        m_roster.setImage(index, iconInUse);
    else if (c.ProfileID == ProfileTicketLocal || c.ProfileID == ProfileTicketCentral)
        m_roster.setImage(index, iconInUseTicket);
    else
        m_roster.setImage(index, iconInUseByCode);
    c.TimeUsedText = timeUsed(c, SessionClock(c, m_clock)).Text;
    m_roster.RedrawClient(index);
    SendStatus(index);
}

void SessionManager::EndClientSession(int index, bool fromClient, qint32 minutes, SpanMs ago) {
    ClientEntry& c = m_roster.client(index);
    if (c.SessionStart == 0)
        return;
    const DateTimeMs now = qMax(c.SessionStart, SessionClock(c, m_clock) - qMax<SpanMs>(0, ago));
    // The PC's own count never goes beyond what the console measured for the session (after
    // a midnight split, for the day's part only), nor far below it.
    const qint32 claimed = minutes;
    minutes = ClampClientMinutes(c, now, minutes, fromClient);
    if (claimed > 0 && minutes == 0)
        trace(QStringLiteral("%1 counted %2 minutes, the console %3: the console's are billed")
                  .arg(c.Name.str())
                  .arg(claimed)
                  .arg(qMax<qint64>(0, SpanMinutes(now - c.SessionStart - c.PausedTotal))));
    const DateTimeMs end = minutes > 0 ? c.SessionStart + c.PausedTotal + minutes * MsPerMinute : now;
    // Until the end's writes have landed the session is still running: a store that fails
    // leaves the record, the PC and the store as they were.
    const ClientEntry before = c;
    const qint32 allowed = c.MinutesAllowed;
    c.MinutesAllowed = 0;
    c.EndDue = false;
    c.ShowTimeUsed = true;
    c.RefreshCountdown = 0;
    const TimeUsed u = timeUsed(c, end);
    const qint32 used = u.shown();
    const qint32 charged = qint32(qMax<qint64>(0, SpanMinutes(end - c.SessionStart - c.PausedTotal)));
    c.CurrentCharge = CalcCost(c, charged, m_settings.ChargeLess1Minute, tariffOf(c), &m_breakdown,
                               m_hooks.debug);

    // How the minutes are shared between a session's two tickets.
    qint32 first = used, second = 0;
    const qint32 secondTicket = c.SecondTicketMinutes;
    if (secondTicket > 0 && used > 0 && used > allowed - secondTicket) {
        first = allowed - secondTicket;
        second = used - first;
    }

    SessionSummary summary;
    summary.Name = c.Name;
    summary.ProfileName = c.ProfileName;
    summary.UnlockedBy = c.UnlockedBy;
    summary.LengthText = u.Text + QStringLiteral("\r\n");
    summary.StartText =
        c.CarriedMinutes > 0
            ? ToQDateTime(c.FirstStart)
                  .toString((m_hooks.systemDateFormat ? m_hooks.systemDateFormat()
                                                      : QStringLiteral("dd/MM/yyyy")) +
                            QStringLiteral(" HH:mm:ss"))
            : clockText(c.SessionStart);
    summary.EndText = clockText(end);
    if (c.PausedTotal > 0)
        summary.EndText += QStringLiteral(" (") + spanText(c.PausedTotal) + QStringLiteral(" Disconnection.)");

    bool hadOrders = false;
    // The session's own charge, the days before included (a member's balance pays the whole
    // session at its end, see splitWrite); orders are added to CurrentCharge below.
    const Currency timeCharge = c.CurrentCharge;
    // Everything the end writes lands together or not at all.
    try {
        const bool ticketSession =
            c.ProfileID == ProfileTicketLocal || c.ProfileID == ProfileTicketCentral;
        m_registry.atomically([&] {
            // A ticket session's snapshot is the only record of its tickets in use: it goes
            // only once they are closed (below); any other goes first.
            if (!ticketSession)
                m_snapshots.RemoveSnapShot(c);
            const int type = fromClient ? 8 : 7;
            log(type, c, c.UnlockedBy, first, c.CurrentCharge, c.ShortCode, c.ProfileName);
            if (second > 0)
                log(type, c, c.UnlockedBy, second, c.CurrentCharge, c.SecondTicket, c.ProfileName);
            int line = 0;
            if (c.ProfileID > 0 && m_hooks.writeBreakdown)
                for (const BreakdownLine& l : m_breakdown)
                    m_hooks.writeBreakdown(++line, l.LogForm(), QString(), l.Cost);
            for (const BreakdownLine& l : m_breakdown)
                summary.Lines << l.SummaryForm();
            const std::vector<SessionOrder> orders =
                m_hooks.takeOrders ? m_hooks.takeOrders(c.IPAddress) : std::vector<SessionOrder>{};
            hadOrders = !orders.empty();
            for (const SessionOrder& o : orders) {
                if (!o.Delivered)
                    continue; // never delivered: dropped without charge
                const Currency amount = o.PriceEach * o.Quantity;
                const QString what = QStringLiteral("%1 %2 x %3 Each")
                                         .arg(ToQDateTime(o.When).toString(QStringLiteral("HH:mm")))
                                         .arg(o.Quantity)
                                         .arg(o.Description);
                summary.Lines << what + QStringLiteral(" = ") + CurrencyText(amount);
                c.CurrentCharge += amount;
                if (m_hooks.writeBreakdown)
                    m_hooks.writeBreakdown(++line, what, o.ShortCode, amount);
            }
            if (hadOrders && m_hooks.replaceLastLogValue2)
                m_hooks.replaceLastLogValue2(c.CurrentCharge);
            if (!c.Member.isEmpty() && (c.MemberHold != 0 ? bool(m_hooks.closeCentralMember)
                                                          : bool(m_hooks.chargeMember)))
                chargeMember(c, timeCharge, c.CurrentCharge - timeCharge, used, summary);
            bool ticketsClosed = false;
            if (c.ProfileID <= 0 && m_hooks.endKioskTicket) {
                ticketsClosed = m_hooks.endKioskTicket(c.ShortCode, c.ProfileID, first);
                if (c.SecondTicketMinutes > 0)
                    m_hooks.endKioskTicket(c.SecondTicket, SecondTicketRoute(c), second);
            }
            if (ticketSession && ticketsClosed)
                m_snapshots.RemoveSnapShot(c);
            if (m_hooks.writeLastStatus)
                m_hooks.writeLastStatus({c.IPAddress, used, c.CurrentCharge, c.ProfileName,
                                         c.UnlockedBy, c.SessionStart});
        });
    } catch (...) {
        // Still running, for the PC as for the console; an automatic end is tried again when
        // the next refresh finds the time used up.
        c = before;
        c.EndDue = false;
        throw;
    }
    m_sound.play(QStringLiteral("Session Ended"));
    if (!c.EndLockSent) // a PC locked at its due moment is told once
        SendClientMessage(c.Socket, cmEndSession, 0, c.CleanupFlags);
    c.MinutesAllowed = 0;
    c.PausedTotal = 0;
    c.PausedAt = 0;
    c.WarningDue = false;
    summary.Cost = c.CurrentCharge;

    c.SessionStart = 0;
    c.FrameSet = false;
    c.EndPendingAt = 0;
    c.EndLockSent = false;
    c.CurrentCharge = 0;
    c.TimeUsedText = QString();
    c.CarriedMinutes = 0;
    c.CarriedCharge = 0;
    c.CostPerHour = 0;
    c.FirstStart = 0;
    c.SecondTicketMinutes = 0;
    c.SecondTicket = QString();
    c.SecondTicketProfileID = 0;
    c.Member = QString();
    c.MemberHold = 0;
    c.MemberBalance = 0;
    m_roster.setImage(index, c.KioskMode ? iconKioskAvailable : iconAvailable);
    m_roster.RedrawClient(index);
    if ((c.ProfileID > 0 || hadOrders) && m_hooks.showSummary)
        m_hooks.showSummary(summary);
}

void SessionManager::chargeMember(const ClientEntry& c, Currency timeCharge, Currency extras,
                                  qint32 minutes, SessionSummary& summary) {
    // Inside the end's transaction: the balance and its ledger change with the end or not
    // at all. The session's charge first; its extras only when what is left covers them.
    const QString pc = c.IPAddress;
    if (c.MemberHold != 0) {
        // The account is on the central server: its close goes there, queued with the end.
        const MemberTake take = m_hooks.closeCentralMember(c, timeCharge, extras, minutes);
        summary.Member = c.Member;
        summary.BalanceLeft = take.BalanceLeft;
        log(ltMemberSessionEnd, c, c.UnlockedBy, minutes, take.Taken,
            QString::number(CurrencyToDouble(take.BalanceLeft), 'f', 2), c.Member);
        return;
    }
    MemberTake take = m_hooks.chargeMember(
        c.Member, pc, timeCharge, false,
        QStringLiteral("%1 session, %2 minutes").arg(c.ProfileName.str()).arg(minutes));
    Currency taken = take.Taken;
    if (extras > 0) {
        const MemberTake ex =
            take.BalanceLeft >= extras
                ? m_hooks.chargeMember(c.Member, pc, extras, true, QStringLiteral("Extras"))
                : MemberTake{0, take.BalanceLeft};
        taken += ex.Taken;
        take.BalanceLeft = ex.BalanceLeft;
    }
    summary.Member = c.Member;
    summary.BalanceLeft = take.BalanceLeft;
    // The member's entry follows the session's end entry and its breakdown lines (they
    // belong to the entry written last). LogValue2: what the balance paid; LogValue3: the
    // balance left, in money units.
    log(ltMemberSessionEnd, c, c.UnlockedBy, minutes, taken,
        QString::number(CurrencyToDouble(take.BalanceLeft), 'f', 2), c.Member);
}

void SessionManager::SendTimeWarning(int index) {
    ClientEntry& c = m_roster.client(index);
    c.WarningDue = false;
    if (c.SessionStart == 0)
        return; // the session ended before its warning went out
    SendClientMessage(c.Socket, cmCommand, scTimeWarning, c.DisplayTime, c.MinutesAllowed);
    // A PC in kiosk mode gets one more warning when one minute is left, and only one.
    c.DisplayTime = (c.KioskMode && c.DisplayTime > 1) ? 1 : 0;
    m_snapshots.SnapShot(c);
}

void SessionManager::MidnightSplit(int index, const QDate& endedDay) {
    splitSession(index, endedDay);
    closeAfterSplit(index);
}

void SessionManager::closeAfterSplit(int index) {
    // The PC reconnects and resumes from the snapshot; its disconnection belongs to the
    // new day's log, so the connection is closed once the day change is done.
    if (QTcpSocket* s = m_roster.client(index).Socket)
        m_splitCloses.emplace_back(s);
    if (!m_splitClosing && !m_splitCloses.empty()) {
        m_splitClosing = true;
        QTimer::singleShot(0, this, &SessionManager::closeSplitConnections);
    }
}

void SessionManager::closeSplitConnections() {
    // The rest wait for the next pass, even when a close's handling throws.
    struct Next {
        SessionManager* m;
        ~Next() {
            if (m->m_splitCloses.empty())
                m->m_splitClosing = false;
            else
                QTimer::singleShot(0, m, &SessionManager::closeSplitConnections);
        }
    } next{this};
    QElapsedTimer spent;
    spent.start();
    while (!m_splitCloses.empty() && spent.elapsed() < kSliceMs) {
        const QPointer<QTcpSocket> s = m_splitCloses.front();
        m_splitCloses.pop_front();
        if (s)
            s->abort();
    }
}

void SessionManager::splitAll(const QDate& endedDay,
                               const std::function<void(const std::function<void()>&)>& step) {
    std::vector<int> running;
    for (int i = 0; i < m_roster.count(); ++i)
        if (m_roster.client(i).SessionStart != 0)
            running.push_back(i);
    if (running.empty())
        return;
    // All splits in one transaction: one commit instead of one per session.
    std::vector<ClientEntry> before;
    before.reserve(running.size());
    for (int i : running)
        before.push_back(m_roster.client(i));
    try {
        m_registry.atomically([&] {
            for (int i : running)
                splitSession(i, endedDay);
        });
        for (int i : running)
            closeAfterSplit(i);
        return;
    } catch (...) {
        // Nothing of the batch was stored: the sessions are as they were, and each is split
        // on its own so that only the one that cannot be stored stays unsplit.
        for (size_t k = 0; k < running.size(); ++k)
            m_roster.client(running[k]) = before[k];
    }
    for (int i : running)
        step([&] { MidnightSplit(i, endedDay); });
}

void SessionManager::splitSession(int index, const QDate& endedDay) {
    ClientEntry& c = m_roster.client(index);
    // The day's part ends at the real midnight after the ended day: the tick that sees the
    // new day runs a second after it, or days after a resume from suspend; by no more than
    // the steady time since the previous tick, though (a wall clock moved on across midnight
    // splits where the step happened).
    splitAt(c, endedDay, SessionClock(c, m_clock) - m_sinceMidnight);
}

void SessionManager::splitAt(ClientEntry& c, const QDate& endedDay, DateTimeMs at) {
    const DateTimeMs nowOnClock = SessionClock(c, m_clock);
    c.ShowTimeUsed = true;
    const qint32 allowed = c.MinutesAllowed;
    c.MinutesAllowed = 0;
    const SpanMs elapsed = qMax<SpanMs>(0, at - c.SessionStart - c.PausedTotal);
    qint32 total = timeUsed(c, at).shown();
    if (total == 0)
        total = 1;
    // The part of a minute not billed yet goes on into the new day's part, so that the two
    // parts add up to the whole minutes used.
    const SpanMs carriedOver = qMax<SpanMs>(0, elapsed - SpanMs(total - c.CarriedMinutes) * MsPerMinute);
    const qint32 part = total - c.CarriedMinutes;
    const Currency charge = CalcCost(c, part, m_settings.ChargeLess1Minute, tariffOn(c, endedDay),
                                     &m_breakdown, m_hooks.debug);
    c.MinutesAllowed = allowed;
    // A split that cannot be stored leaves the session as it was, still connected.
    const ClientEntry before = c;
    try {
        splitWrite(c, endedDay, total, charge);
        // The new day's part has run since the split point, plus the part minute carried.
        StartSessionClock(c, m_clock, c.SessionStart + carriedOver + qMax<SpanMs>(0, nowOnClock - at));
    } catch (...) {
        c = before;
        throw;
    }
}

void SessionManager::splitWrite(ClientEntry& c, const QDate& endedDay, qint32 total,
                                 Currency charge) {
    m_registry.atomically([&] {
        log(13, c, c.UnlockedBy, total, charge, c.ShortCode, c.ProfileName);
        int line = 0;
        if (m_hooks.writeBreakdown)
            for (const BreakdownLine& l : m_breakdown)
                m_hooks.writeBreakdown(++line, l.LogForm(), QString(), l.Cost);
        c.CarriedMinutes = total;
        c.CarriedCharge = charge;
        c.SessionStart = FromDate(endedDay.addDays(1));
        // The pauses so far were taken out of the ended day's minutes; the new day's part
        // starts at 00:00 without any.
        c.PausedTotal = 0;
        c.DaySplit = true;
        // A member's session is charged as a whole at its end; its new day's part may run
        // as long as what is left of the balance buys at that day's rates.
        if (!c.Member.isEmpty() && m_hooks.memberMinutes && c.MinutesAllowed > 0)
            c.MinutesAllowed = c.CarriedMinutes + m_hooks.memberMinutes(c);
        m_snapshots.SnapShot(c);
    });
}

void SessionManager::tick() {
    if (m_inTick)
        return; // a message box opened by a tick must not start another tick
    m_inTick = true;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_inTick};

    if (m_hooks.updateTimeCaption)
        m_hooks.updateTimeCaption();
    const DateTimeMs now = m_clock.now();
    const qint64 steady = m_clock.steadyMs();
    const QDate today = DateOf(now);
    const qint64 previousSteady = m_lastSteady; // 0: the first tick
    noteClockStep(now, steady);
    // The day change runs to its end whatever fails in it, so that it happens once: the
    // first failure is reported when the rest of the tick has run.
    std::exception_ptr dayChangeFailure;
    const QDate open = m_hooks.dayDate ? m_hooks.dayDate() : today;
    // A clock set back behind the open day (time sync) changes no day and no session: the
    // day that is open stays open until the date moves past it. A step forward by hours or
    // days (a resume from suspend) is one day change, splitting each session once, at the
    // first midnight passed.
    if (today < open) {
        if (!m_clockBehindDay)
            note(QStringLiteral("The clock was set back to %1, before the open day %2: no day change")
                      .arg(ToQDateTime(now).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
                           open.toString(QStringLiteral("dd/MM/yyyy"))));
        m_clockBehindDay = true;
    } else {
        m_clockBehindDay = false;
    }
    auto step = [&dayChangeFailure](const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            if (!dayChangeFailure)
                dayChangeFailure = std::current_exception();
        }
    };
    if (today > open) {
        const QDate ended = open;
        // How far the tick runs behind the midnight it saw: never more than the steady time
        // since the previous tick.
        const SpanMs sinceMidnight = qMax<SpanMs>(0, now - FromDate(ended.addDays(1)));
        m_sinceMidnight = previousSteady ? qMin(sinceMidnight, qMax<qint64>(0, steady - previousSteady))
                                         : sinceMidnight;
        if (m_hooks.setDayOpen)
            m_hooks.setDayOpen(false);
        if (!central() && m_roster.ClientsUnlocked())
            splitAll(ended, step);
        if (m_hooks.dayChanged)
            step([&] { m_hooks.dayChanged(today); });
        if (m_hooks.setDayOpen)
            m_hooks.setDayOpen(true);
    }
    if (!central())
        step([&] { catchUpSplits(m_hooks.dayDate ? m_hooks.dayDate() : today); });
    for (int i = 0; i < m_roster.count(); ++i) {
        ClientEntry& c = m_roster.client(i);
        // Each PC whose time is up is locked now, whatever happens to the others' ends.
        if (c.EndDue || c.EndPendingAt != 0)
            step([&] { endWhenDue(i); });
        if (i >= m_roster.count())
            break;
        if (c.WarningDue)
            SendTimeWarning(i);
        if (c.RefreshCountdown > 0 && --c.RefreshCountdown == 0) {
            if (central()) {
                m_roster.RedrawClient(i);
            } else {
                c.ShowTimeUsed = !c.ShowTimeUsed;
                c.TimeUsedText = timeUsed(c, SessionClock(c, m_clock)).Text;
                c.RefreshCountdown = 15;
                m_roster.RedrawClient(i);
                SendStatus(i);
            }
        }
        if (m_hooks.keepAlive)
            m_hooks.keepAlive(i);
    }
    if (dayChangeFailure)
        std::rethrow_exception(dayChangeFailure);
}

void SessionManager::catchUpSplits(const QDate& open) {
    // A session whose day's part began before the open day was not split when the day
    // changed: its split could not be stored then, or it was away (a PC off over midnight,
    // a console restarted). It is split at each midnight it crossed, priced by that day's
    // rates, as the running console would have done; one that cannot be stored now is tried
    // again at the next tick.
    std::exception_ptr failure;
    for (int i = 0; i < m_roster.count(); ++i) {
        ClientEntry& c = m_roster.client(i);
        bool split = false;
        try {
            while (c.SessionStart != 0 && DateOf(c.SessionStart) < open) {
                const QDate ended = DateOf(c.SessionStart);
                const DateTimeMs midnight = FromDate(ended.addDays(1));
                const DateTimeMs clock = SessionClock(c, m_clock);
                if (clock < midnight) {
                    // The wall clock ran ahead of the time that passed (set forward): no
                    // midnight has passed for this session. Its part goes on as of the open
                    // day, with the time it has used.
                    const SpanMs used = clock - c.SessionStart;
                    c.SessionStart = FromDate(open);
                    StartSessionClock(c, m_clock, c.SessionStart + used);
                    m_snapshots.SnapShot(c);
                    break;
                }
                splitAt(c, ended, midnight);
                split = true;
            }
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        if (split)
            closeAfterSplit(i);
    }
    if (failure)
        std::rethrow_exception(failure);
}

int SessionManager::SplitStoredSessions(const QDate& today) {
    if (central())
        return 0;
    int split = 0;
    for (int i = 0; i < m_roster.count(); ++i) {
        ClientEntry c = m_roster.client(i);
        if (!m_snapshots.Exists(c.IPAddress) || !m_snapshots.ReadSnapShot(c, false) || c.SessionStart == 0)
            continue;
        while (DateOf(c.SessionStart) < today) {
            const QDate ended = DateOf(c.SessionStart);
            const DateTimeMs midnight = FromDate(ended.addDays(1));
            // A PC that was lost before midnight used nothing after it went away; its pause
            // goes on into the next day's part.
            const DateTimeMs at = c.PausedAt > 0 ? qMin(c.PausedAt, midnight) : midnight;
            splitAt(c, ended, at);
            if (c.PausedAt > 0 && c.PausedAt < c.SessionStart)
                c.PausedAt = c.SessionStart;
            m_snapshots.SnapShot(c);
            ++split;
        }
    }
    return split;
}

void SessionManager::noteClockStep(DateTimeMs wall, qint64 steady) {
    if (m_lastSteady != 0) {
        const SpanMs step = (wall - m_lastWall) - (steady - m_lastSteady);
        // Ticks run late by a few hundred milliseconds on a busy machine; a step is more.
        if (std::abs(step) >= kClockStepTrace)
            note(QStringLiteral("The wall clock stepped %1 by %2 s (now %3); sessions go on by the steady clock")
                      .arg(step > 0 ? QStringLiteral("forward") : QStringLiteral("back"))
                      .arg(std::abs(step) / 1000)
                      .arg(ToQDateTime(wall).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"))));
    }
    m_lastWall = wall;
    m_lastSteady = steady;
}

bool SessionManager::refuseInUse(int index, const QString& text) {
    if (m_roster.client(index).SessionStart == 0)
        return false;
    if (m_hooks.idle)
        m_hooks.idle(false);
    m_prompter.message(QStringLiteral("Sorry"), text, MsgIcon::Information);
    if (m_hooks.idle)
        m_hooks.idle(true);
    return true;
}

bool SessionManager::CloseClientSession(int index) {
    ClientEntry& c = m_roster.client(index);
    if (!c.connected())
        return false;
    if (refuseInUse(index, QStringLiteral("You cannot close a client whilst it is in use.")))
        return false;
    c.ExpectDisconnect = true;
    SendClientMessage(c.Socket, cmCommand, scClose);
    return true;
}

bool SessionManager::RebootClientSession(int index) {
    ClientEntry& c = m_roster.client(index);
    if (!c.connected())
        return false;
    if (refuseInUse(index, QStringLiteral("You cannot reboot a client whilst it is in use.")))
        return false;
    c.ExpectDisconnect = true;
    SendClientMessage(c.Socket, cmCommand, scReboot);
    if (c.Socket)
        c.Socket->disconnectFromHost(); // after the command has gone out
    return true;
}

bool SessionManager::PcRebootRequest(int index) {
    const ClientEntry& c = m_roster.client(index);
    if (c.connected() && c.SessionStart != 0) {
        const qint64 now = m_clock.steadyMs();
        const auto it = m_rebootRefusedAt.constFind(c.IPAddress.str());
        if (it != m_rebootRefusedAt.constEnd() && now - *it < kRebootRefusalSpacingMs) {
            trace(QStringLiteral("%1 asked again to be rebooted while in use").arg(c.Name.str()));
            return false;
        }
        m_rebootRefusedAt.insert(c.IPAddress.str(), now);
    }
    return RebootClientSession(index);
}

bool SessionManager::ShutdownClientSession(int index) {
    ClientEntry& c = m_roster.client(index);
    if (!c.connected())
        return false;
    if (refuseInUse(index, QStringLiteral("You cannot shutdown a client whilst it is in use.")))
        return false;
    c.ExpectDisconnect = true;
    SendClientMessage(c.Socket, cmCommand, scShutdown);
    if (c.Socket)
        c.Socket->disconnectFromHost();
    return true;
}

void SessionManager::ShowTaskManager(int index) {
    SendClientMessage(m_roster.client(index).Socket, cmCommand, scTaskManager);
}

bool SessionManager::ResumeSession(int index) {
    ClientEntry& c = m_roster.client(index);
    if (!m_snapshots.ReadSnapShot(c, central()))
        return false;
    if (c.SessionStart == 0) {
        m_snapshots.RemoveSnapShot(c);
        return false;
    }
    // The pause is measured on the session's own clock when this console ran the session
    // before the PC went away; after a restart the wall clock is all there is.
    const DateTimeMs now = SessionClock(c, m_clock);
    if (c.PausedAt > 0) {
        if (now > c.PausedAt) // a clock set back meanwhile makes no negative pause
            c.PausedTotal += now - c.PausedAt;
        c.PausedAt = 0;
    }
    // The PC is back: the stored copy holds the pause folded in and no lost contact from
    // now on, so a restart of the console or a second connection from the PC does not
    // count the time since the loss as a pause again.
    c.ContactLost = false;
    c.ExpectDisconnect = false;
    m_snapshots.SnapShot(c);
    const int startSecond = ToQDateTime(c.SessionStart).time().second();
    const int nowSecond = ToQDateTime(now).time().second();
    int s = nowSecond - startSecond;
    if (s < 0)
        s += 60;
    c.RefreshCountdown = 16 - (s % 15);
    c.ShowTimeUsed = s > 45 || (s >= 16 && s <= 30);
    const qint32 used = SpanMinutesUsed(c, now);
    trace(QStringLiteral("Client used %1 of %2").arg(used).arg(c.MinutesAllowed));
    if (c.MinutesAllowed != 0 && used >= c.MinutesAllowed && c.AutoClose) {
        // Time ran out while the PC was away: the session waits for its end to be reported.
        c.EndDue = false;
        c.RefreshCountdown = 0;
        c.WarningDue = false;
        return false;
    }
    UnlockRequest q;
    q.ProfileID = c.ProfileID;
    q.Minutes = c.MinutesAllowed;
    q.UnlockedBy = c.UnlockedBy;
    q.ProfileName = c.ProfileName;
    q.ShortCode = c.ShortCode;
    q.AutoClose = c.AutoClose;
    q.Banner = c.Banner;
    q.DisplayTime = c.DisplayTime;
    q.CostPerHour = c.CostPerHour;
    q.CleanupFlags = c.CleanupFlags;
    q.Restore = true;
    UnlockClient(index, q);
    return true;
}

void SessionManager::Login(int index, const QString& text) {
    ClientEntry& c = m_roster.client(index);
    if (auto w = m_waitingCodes.find(c.IPAddress); w != m_waitingCodes.end()) {
        if (!w->socket || w->socket != c.Socket) {
            m_waitingCodes.erase(w); // left from an earlier connection
        } else {
            // Texts are answered in the order typed: this one waits behind the others.
            if (int(w->texts.size()) >= kMaxWaitingCodes) {
                trace(QStringLiteral("Client Login dropped: too many waiting from ") + c.Name.str());
                return;
            }
            w->texts.push_back(text);
            return;
        }
    }
    // Codes count only on an idle PC; a PC that typed too many wrong ones is not checked.
    const CodeAnswer code = c.SessionStart == 0 ? m_codeLogin.Check(c.IPAddress, text, m_clock.now())
                                                : CodeAnswer{};
    if (code.kind == CodeAnswer::Wait) {
        WaitingTexts& w = m_waitingCodes[c.IPAddress];
        w.socket = c.Socket;
        w.texts.push_back(text);
        armCodeTimer(code.waitUntil);
        return;
    }
    answerLogin(index, text, code);
}

int SessionManager::WaitingCodes(const QString& address) const {
    const auto w = m_waitingCodes.constFind(address);
    return w == m_waitingCodes.constEnd() ? 0 : int(w->texts.size());
}

void SessionManager::armCodeTimer(DateTimeMs due) {
    // Clock time and timer time may part (the clock is set or steps): the wait is never
    // longer than one spacing, and the check itself asks the clock again.
    const qint64 wait = std::clamp<qint64>(due - m_clock.now(), 1, CodeLogin::kCheckSpacing);
    if (!m_codeTimer.isActive() || m_codeTimer.remainingTime() > wait)
        m_codeTimer.start(int(wait));
}

void SessionManager::runWaitingCodes() {
    DateTimeMs next = 0;
    // A PC's answer may start a session or reach the ticket booking; the list is looked up
    // afresh after each answer.
    const QStringList addresses = m_waitingCodes.keys();
    for (const QString& address : addresses) {
        for (;;) {
            auto w = m_waitingCodes.find(address);
            if (w == m_waitingCodes.end())
                break;
            const int index = w->socket ? m_roster.FindClient(address) : -1;
            if (w->texts.empty() || index < 0 || m_roster.client(index).Socket != w->socket) {
                m_waitingCodes.erase(w); // answered, or the PC left that connection
                break;
            }
            ClientEntry& c = m_roster.client(index);
            const QString text = w->texts.front();
            const CodeAnswer code = c.SessionStart == 0
                                        ? m_codeLogin.Check(c.IPAddress, text, m_clock.now())
                                        : CodeAnswer{};
            if (code.kind == CodeAnswer::Wait) {
                if (next == 0 || code.waitUntil < next)
                    next = code.waitUntil;
                break;
            }
            w->texts.pop_front();
            answerLogin(index, text, code);
        }
    }
    if (next != 0)
        armCodeTimer(next);
}

void SessionManager::answerLogin(int index, const QString& text, const CodeAnswer& code) {
    ClientEntry& c = m_roster.client(index);
    auto codeSession = [&](qint32 profileId, const QString& name) {
        UnlockRequest q;
        q.ProfileID = profileId;
        q.UnlockedBy = QStringLiteral("Remote User");
        q.ProfileName = name;
        UnlockClient(index, q);
    };
    const bool judged = code.kind == CodeAnswer::Judged;
    if (judged && code.verdict == CodeVerdict::Admin) {
        m_sound.play(QStringLiteral("Remote Admin Configuration"));
        codeSession(ProfileAdminCode, QStringLiteral("Admin 1"));
    } else if (judged && code.verdict == CodeVerdict::Unlock) {
        m_sound.play(QStringLiteral("Remote Admin Unlock"));
        codeSession(ProfileUnlockCode, QStringLiteral("Admin 2"));
    } else if (c.KioskMode) {
        if (c.SessionStart == 0 || c.SecondTicketMinutes == 0) {
            if (m_hooks.ticketLogin)
                m_hooks.ticketLogin(index, text);
        } else {
            SendClientMessage(c.Socket, cmLoginRefused, 0, 0, 0, 0, 0,
                              QStringLiteral("You have 2 tickets in use already."));
        }
    } else {
        SendClientMessage(c.Socket, cmLoginRefused, 0, 0, 0, 0, 0,
                          code.kind == CodeAnswer::NotSet
                              ? CodeLogin::NotSetText
                              : QStringLiteral("Sorry, Login Failure - Incorrect Entry."));
    }
}

void SessionManager::ClientEnd(int index, qint32 minutes, bool withMinutes, SpanMs ago) {
    EndClientSession(index, true, withMinutes ? minutes : 0, ago);
}

void SessionManager::endWhenDue(int index) {
    ClientEntry& c = m_roster.client(index);
    if (c.SessionStart == 0)
        return;
    if (c.EndPendingAt == 0)
        c.EndPendingAt = SessionClock(c, m_clock);
    try {
        EndClientSession(index, false, 0, SessionClock(c, m_clock) - c.EndPendingAt);
    } catch (...) {
        // The store refused the end: the PC gets no free time meanwhile. Locking it needs
        // no store; the end is stored with the due moment at a later tick.
        ClientEntry& e = m_roster.client(index);
        if (e.SessionStart != 0 && !e.EndLockSent) {
            SendClientMessage(e.Socket, cmEndSession, 0, e.CleanupFlags);
            e.EndLockSent = true;
            note(QStringLiteral("%1: time is up, the PC is locked; its end waits for the store").arg(e.Name.str()));
        }
        throw;
    }
}

} // namespace orbalin
