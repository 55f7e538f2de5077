#include "ConsoleAssembly.h"
#include "OrbalinDb.h"

#include "OrbalinDb.h"
#include "OrbalinErrors.h"

#include <QDir>
#include <QSet>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QTcpSocket>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <exception>

namespace orbalin {

namespace {
DataStoreOptions storeOptions(Registry& registry, const ConsoleAssembly::Options& o) {
    DataStoreOptions s;
    s.appFolder = o.appFolder;
    s.computerName = o.computerName.isEmpty() ? QHostInfo::localHostName() : o.computerName;
    s.defaultAdminPassword = registry.stringOr(RegRoot::LocalMachine, kOrbalinKey,
                                               QStringLiteral("Default Admin Password"),
                                               s.defaultAdminPassword);
    s.kioskPollMs = o.kioskPollMs;
    return s;
}
} // namespace

ConsoleAssembly::Options ConsoleAssembly::FromEnvironment(const QString& appFolder) {
    Options o;
    o.appFolder = appFolder;
    const QString listen = qEnvironmentVariable("ORBALIN_LISTEN_ADDRESS");
    if (!listen.isEmpty())
        o.listenAddress = QHostAddress(listen);
    bool ok = false;
    const int keepAlive = qEnvironmentVariableIntValue("ORBALIN_KEEPALIVE_SECONDS", &ok);
    if (ok && keepAlive > 0)
        o.keepAliveSeconds = keepAlive;
    o.tickStatsFile = qEnvironmentVariable("ORBALIN_TICK_STATS");
    return o;
}

ConsoleAssembly::ConsoleAssembly(QSqlDatabase db, Registry& registry, Clock& clock,
                                   Prompter& prompter, SoundPlayer& sound, Options options,
                                   QObject* parent)
    : QObject(parent), m_registry(registry), m_prompter(prompter), m_options(std::move(options)),
      m_db(db, prompter, clock, registry, storeOptions(registry, m_options)), m_report(m_db),
      m_log(m_db, m_report.AsDailyReportFn()),
      m_console(registry, clock, prompter, sound, m_options.appFolder), m_data(m_db, m_log), m_orders(m_db, clock) {
    connect(&m_report.Mailer(), &SmtpMailer::sent, this, [this, &clock](bool ok, const QString& error) {
        const QString at = ToQDateTime(clock.now()).toString(QStringLiteral("hh:mm"));
        m_lastMailOutcome = ok ? QStringLiteral("Daily report mailed at %1").arg(at)
                               : QStringLiteral("Daily report not mailed at %1: %2").arg(at, error);
        m_console.DebugAdd(m_lastMailOutcome);
        Q_EMIT mailOutcome(m_lastMailOutcome);
    });
    m_sessions = std::make_unique<SessionManager>(m_console.roster(), clock, sound, prompter,
                                                   registry, m_console.settings(), sessionHooks());
    m_connections = std::make_unique<ConnectionServer>(m_console.roster(), clock, sound,
                                                        connectionHooks());
    if (!m_options.tickStatsFile.isEmpty())
        m_stall = std::make_unique<StallMeter>();
    wireStoreGate();
    wireConsole();
    wireTickets();
    wireMembers();
    // The day change never waits for a person: what it could not write is tried again.
    m_report.onDueMarkFailed = [this](const QString& text) { writeTrouble(text); };
    m_report.onMailFailed = [this](const QString& logName, const QString& error, bool givenUp) {
        m_console.ProgramTrace(givenUp ? QStringLiteral("The daily report of %1 was not mailed (%2); "
                                                        "tried for a day, no more tries")
                                             .arg(logName, error)
                                       : QStringLiteral("The daily report of %1 was not mailed (%2); "
                                                        "tried again in an hour")
                                             .arg(logName, error));
    };
    m_log.reportFailed = [this](const QString& logName, const QString& error) {
        writeTrouble(QStringLiteral("The daily report of %1 could not be made: %2").arg(logName, error));
    };
}

ConsoleAssembly::~ConsoleAssembly() = default;

void ConsoleAssembly::Startup() {
    // The store takes the server name and mail settings before any table is opened.
    m_db.TakeSettings(ServerSettings::Load(m_registry, m_options.appFolder, QString()));
    m_db.OpenTables();
    if (!m_options.appFolder.isEmpty())
        m_journal.open(QDir(m_options.appFolder).filePath(QStringLiteral("data/held-records.journal")));
    // Days whose report a stop kept from being finished come first; the day switch of the
    // start-up (below) adds the day that ended since the last run.
    m_report.MakeDueReports();
    if (m_db.AdministratorCreated()) {
        // The Administrator's first password was read in clear from the registry: it is not
        // kept there. Its hash is noted so the first log-in with it asks for a new one.
        m_registry.deleteValue(RegRoot::LocalMachine, kOrbalinKey,
                               QStringLiteral("Default Admin Password"));
        if (const auto row = m_db.tblStaff.findKey({QStringLiteral("Administrator")}))
            m_registry.writeString(RegRoot::LocalMachine, kOrbalinKey, kDefaultPasswordHashValue,
                                   row->value(QStringLiteral("Password")).toString());
    }
    if (m_stall)
        m_stall->start();
    StallMeter::Scope scope(m_stall.get(), "start-up");
    m_console.Startup();
    replayJournal();
    releaseOrphanedTickets();
}

void ConsoleAssembly::replayJournal() {
    // Ends the PCs sent that a kill or a full disk kept from being stored, in the order
    // they came: each ends its stored session as of the moment the PC asked.
    const std::vector<JournalEntry> entries = m_journal.entries();
    ClientRoster& roster = m_console.roster();
    for (const JournalEntry& e : entries) {
        const int i = roster.FindClient(e.address);
        if (i < 0 || roster.client(i).SessionStart != 0) {
            m_journal.remove(e.id);
            continue;
        }
        ClientEntry& c = roster.client(i);
        const ClientEntry before = c;
        if (!m_sessions->snapshots().Exists(c.IPAddress) ||
            !m_sessions->snapshots().ReadSnapShot(c, m_console.CentralServerMode()) ||
            c.SessionStart == 0 || c.FirstStart != e.firstStart) {
            // That session is no longer stored (ended another way): nothing to end.
            c = before;
            m_journal.remove(e.id);
            continue;
        }
        c.FrameSet = false;
        try {
            m_sessions->ClientEnd(i, e.record.Value1, e.record.Command == cmClientEndMinutes,
                                  qMax<SpanMs>(0, m_console.clock().now() - e.wallAt));
            m_journal.remove(e.id);
            m_console.ProgramTrace(QStringLiteral("The end %1 sent before the restart was stored").arg(c.Name.str()));
        } catch (const std::exception& err) {
            // Still not storable: kept for the next start.
            roster.client(i) = before;
            m_console.ProgramTrace(QStringLiteral("A kept end of %1 could not be stored yet: %2")
                                       .arg(before.Name.str(), QString::fromUtf8(err.what())));
        }
    }
}

bool ConsoleAssembly::AwaySession(int index) {
    ClientEntry c = m_console.roster().client(index);
    if (c.connected() || !m_sessions->snapshots().Exists(c.IPAddress))
        return false;
    return m_sessions->snapshots().ReadSnapShot(c, m_console.CentralServerMode()) && c.SessionStart != 0;
}

void ConsoleAssembly::EndAwaySession(int index) {
    ClientEntry& c = m_console.roster().client(index);
    if (c.connected() || c.inUse())
        return;
    const ClientEntry before = c;
    if (!m_sessions->snapshots().ReadSnapShot(c, m_console.CentralServerMode()) || c.SessionStart == 0) {
        c = before;
        return;
    }
    // The session's clock, if it still has one, measured its pause; the end is at the loss.
    const DateTimeMs now = SessionClock(c, m_console.clock());
    const SpanMs ago = c.PausedAt > 0 ? qMax<SpanMs>(0, now - c.PausedAt) : 0;
    try {
        m_sessions->EndClientSession(index, false, 0, ago);
    } catch (...) {
        c = before;
        throw;
    }
    c.ContactLost = false;
    c.PausedAt = 0;
    m_console.roster().setImage(index, iconNotConnected);
}

void ConsoleAssembly::releaseOrphanedTickets() {
    // A central server's tickets are held by its branches' sessions, not by its own.
    if (m_console.CentralServerMode())
        return;
    QSet<QString> held;
    ClientRoster& roster = m_console.roster();
    for (int i = 0; i < roster.count(); ++i) {
        ClientEntry c = roster.client(i);
        if (!m_sessions->snapshots().Exists(c.IPAddress) || !m_sessions->snapshots().ReadSnapShot(c, false))
            continue;
        if (c.ProfileID == ProfileTicketLocal)
            held.insert(c.ShortCode.str().toUpper());
        if (SecondTicketRoute(c) == ProfileTicketLocal && !c.SecondTicket.isEmpty())
            held.insert(c.SecondTicket.str().toUpper());
    }
    try {
        const int n = m_tickets->ReleaseOrphanedTickets(
            [&held](const QString& ticket) { return held.contains(ticket.toUpper()); });
        if (n > 0)
            m_console.ProgramTrace(QStringLiteral("%1 ticket(s) in use with no session were released").arg(n));
    } catch (const std::exception& e) {
        m_console.ProgramTrace(QStringLiteral("Tickets in use with no session not checked: ") +
                               QString::fromUtf8(e.what()));
    }
}

void ConsoleAssembly::Shutdown() {
    m_console.Shutdown();
    // Writes still kept for a locked store are given a few seconds to land.
    StoreGate& gate = m_db.gate();
    QElapsedTimer waited;
    waited.start();
    while (gate.Waiting() > 0 && waited.elapsed() < kStoreCloseWaitMs)
        if (!gate.TryFlush())
            QThread::msleep(kStoreBusyWaitMs);
    if (gate.Waiting() > 0)
        m_console.DebugAdd(QStringLiteral("%1 kept change(s) could not be saved: the data store "
                                          "is still held by another program")
                               .arg(gate.Waiting()));
    // A daily workbook under way is finished and its mail posted: the day's report is never
    // lost to closing.
    m_report.WaitForWorkbook();
    // A daily report still on its way (made at start-up, say) is given a few seconds.
    if (m_report.Mailer().Pending() > 0)
        m_report.Mailer().WaitForIdle(std::chrono::milliseconds(kMailCloseWaitMs));
}

void ConsoleAssembly::SettingsApplied() {
    const ServerSettings& s = m_console.settings();
    m_db.EmailReportsTo = s.EmailReportsTo;
    m_db.MailServer = s.MailServer;
    m_db.MailFrom = s.MailFrom;
}

QString ConsoleAssembly::StoreLockedText() {
    return QStringLiteral(
        "Another program is holding the data store, so Orbalin cannot save changes just now.\n\n"
        "Records from the PCs and log entries are kept and saved in order when the store is "
        "free; PCs that connect meanwhile are asked to connect again, and changes made at "
        "this console are not saved. Close the other program (for instance a sqlite3 "
        "session left open) to free it.");
}

void ConsoleAssembly::wireStoreGate() {
    StoreGate& gate = m_db.gate();
    connect(&gate, &StoreGate::lockedChanged, this, [this, &gate](bool locked) {
        const QString text =
            locked ? StoreLockedText()
                   : QStringLiteral("The data store is free again; %1 kept change(s) were saved.")
                         .arg(gate.Written());
        m_console.DebugAdd(text);
        m_storeNotice = locked ? text : QString();
        Q_EMIT storeNotice(locked, text);
    });
    // A kept write that fails for another reason than the lock is shown like any failure,
    // after the retry that ran it has returned.
    gate.onStepFailed = [this](const QString& error) {
        m_prompter.message(QStringLiteral("Error"), error, MsgIcon::Error);
    };
}

void ConsoleAssembly::wireConsole() {
    ConsoleHooks& h = m_console.hooks;
    h.openDayLog = [this](QString& current, const QString& newName) {
        m_log.OpenDayLog(current, newName);
    };
    h.splitStoredSessions = [this](const QDate& today) { return m_sessions->SplitStoredSessions(today); };
    h.snapshotContactLost = [this](const QString& address) {
        ClientEntry scratch = NewClient();
        scratch.IPAddress = address;
        return m_sessions->snapshots().ReadSnapShot(scratch, false) && scratch.ContactLost;
    };
    h.startListening = [this](quint16 port) {
        QString error;
        if (!m_connections->Listen(port, m_options.listenAddress, &error))
            m_prompter.message(QStringLiteral("Error"),
                               QStringLiteral("Cannot listen for client PCs on TCP/IP port %1: %2\r\n"
                                              "No PC can connect until the port is free and the "
                                              "server is started again.")
                                   .arg(port)
                                   .arg(error),
                               MsgIcon::Error);
    };
    h.stopListening = [this] { m_connections->StopListening(); };
    h.writeLog = [this](int type, const QString& address, const QString& staff,
                        const QString& clientName) {
        m_log.WriteLogEvent(type, address, clientName, staff);
    };
    h.sessionTick = [this] { tick(); };
    h.closeClient = [this](int index) {
        // The entry is going: after the close request the connection is taken off it now
        // (logged as an expected close), so no socket is left open without an owner.
        m_sessions->CloseClientSession(index);
        ClientEntry& c = m_console.roster().client(index);
        if (!c.connected())
            return;
        c.ExpectDisconnect = true;
        if (QTcpSocket* s = c.Socket)
            s->flush(); // the close request goes out before the connection is closed
        m_connections->DisconnectClient(index);
    };
    h.endSession = [this](int index) { m_sessions->EndClientSession(index, false, 0); };
}

SessionHooks ConsoleAssembly::sessionHooks() {
    SessionHooks h;
    m_data.Install(h, &m_console.roster());
    h.showSummary = [this](const SessionSummary& s) {
        if (ui.showSummary)
            ui.showSummary(s);
    };
    h.staffName = [this] { return m_console.StaffName(); };
    h.idle = [this](bool on) { m_console.Idle(on); };
    h.debug = [this](const QString& t) { m_console.DebugAdd(t); };
    h.programLog = [this](const QString& t) { m_console.ProgramTrace(t); };
    h.keepAlive = [this](int i) { m_connections->KeepAliveOne(i); };
    h.dayDate = [this] { return m_console.DayDate(); };
    h.dayChanged = [this](const QDate& today) { dayChanged(today); };
    h.setDayOpen = [this](bool open) { m_console.SetDayOpen(open); };
    h.centralServerMode = [this] { return m_console.CentralServerMode(); };
    h.systemDateFormat = [this] { return m_console.SystemDateFormat(); };
    h.endKioskTicket = [this](const QString& t, qint32 p, qint32 m) { return EndKioskTicket(t, p, m); };
    h.ticketLogin = [this](int i, const QString& text) { m_tickets->TicketLogin(i, text); };
    memberSessionHooks(h);
    return h;
}

ConnectionHooks ConsoleAssembly::connectionHooks() {
    ConnectionHooks h;
    h.writeLog = [this](int t, const QString& ip, const QString& id, const QString& staff, int v1,
                        Currency v2, const QString& v3, const QString& v4) {
        m_log.WriteLog(t, ip, id, staff, v1, v2, v3, v4);
    };
    h.debug = [this](const QString& t) { m_console.DebugAdd(t); };
    h.startAlarm = [this] { m_console.StartAlarm(); };
    h.dayOpen = [this] { return m_console.DayOpen(); };
    h.centralServerMode = [this] { return m_console.CentralServerMode(); };
    h.staffName = [this] { return m_console.StaffName(); };
    const int keepAlive = m_options.keepAliveSeconds;
    h.keepAliveSeconds = [keepAlive] { return keepAlive; };
    h.readKioskMode = [this](int i) {
        m_sessions->snapshots().ReadSnapShotKiosk(m_console.roster().client(i),
                                                  m_console.CentralServerMode());
    };
    h.resumeSession = [this](int i, DateTimeMs) { return m_sessions->ResumeSession(i); };
    h.storeSnapshot = [this](int i) { m_sessions->snapshots().SnapShot(m_console.roster().client(i)); };
    h.removeSnapshot = [this](int i) {
        m_sessions->snapshots().RemoveSnapShot(m_console.roster().client(i));
    };
    h.clientEnd = [this](int i, int minutes, bool withMinutes, SpanMs ago) {
        StallMeter::Scope scope(m_stall.get(), "session end from a PC");
        m_sessions->ClientEnd(i, minutes, withMinutes, ago);
    };
    h.writeFailed = [this](const QString& error) { writeTrouble(error); };
    h.journalAdd = [this](const QString& address, DateTimeMs firstStart, const WireRecord& m) -> quint64 {
        try {
            return m_journal.append(address, m_console.clock().now(), firstStart, m);
        } catch (const std::exception& e) {
            m_console.ProgramTrace(QStringLiteral("A PC's end could not be kept on the disk: ") +
                                   QString::fromUtf8(e.what()));
            return 0;
        }
    };
    h.journalRemove = [this](quint64 id) { m_journal.remove(id); };
    h.login = [this](int i, const QString& text) {
        StallMeter::Scope scope(m_stall.get(), "log-in from a PC");
        m_sessions->Login(i, text);
    };
    h.memberLogin = [this](int i, const QString& name, const QString& password) {
        m_memberLogins->Login(i, name, password);
    };
    h.rebootRequest = [this](int i) { m_sessions->PcRebootRequest(i); };
    h.order = [this](int i, const WireRecord& m) {
        StallMeter::Scope scope(m_stall.get(), "order from a PC");
        // Recorded at once; the window is the windows' business (they queue it).
        const OrderBook::Refusal why = m_orders.RecordClientOrder(m_console.roster().client(i), m);
        if (why != OrderBook::Refusal::None) {
            m_console.DebugAdd(QStringLiteral("Order refused: ") + OrderBook::RefusalText(why));
            return;
        }
        if (ui.orderReceived)
            ui.orderReceived(i, m);
    };
    h.reportError = [this](const QString& text) {
        m_prompter.message(QStringLiteral("Error"), text, MsgIcon::Error);
    };
    h.atomically = [this](const std::function<void()>& work) {
        RunInTransaction(m_db.database(), work);
    };
    h.whenStoreFree = [this](std::function<void()> step) { m_db.gate().Defer(std::move(step)); };
    h.takeConnection = [this](int fd, const QString& address) {
        return m_branchLink && m_branchLink->TakeConnection(fd, address);
    };
    h.lockTicket = [this](int i, const QString& text, qint32 v1) { m_centralRequests->LockTicket(i, text, v1); };
    h.closeTicket = [this](int i, const QString& t, int m) { m_centralRequests->CloseTicket(i, t, m); };
    h.openMember = [this](int i, const QString& text, qint32 tag) { m_centralMembers->OpenMember(i, text, tag); };
    h.closeMember = [this](int i, const QString& member, qint32 hold, qint64 charge, int minutes) {
        m_centralMembers->CloseMember(i, member, hold, charge, minutes);
    };
    return h;
}

void ConsoleAssembly::dayChanged(const QDate& today) {
    // Every step runs even when an earlier one fails (the new day's tables cannot be opened,
    // the store is locked): the console is in the new day afterwards, and the log opens the
    // new day's tables at its next write. The first failure is passed on at the end.
    std::exception_ptr failure;
    auto step = [&failure](const std::function<void()>& work) {
        try {
            work();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    };
    StallMeter::Scope scope(m_stall.get(), "day change");
    QString current = m_console.CurrentLogName();
    step([&] { m_log.OpenDayLog(current, LogDateStem(today)); });
    current = LogDateStem(today);
    m_console.SetCurrentLogName(current);
    m_console.SetDayDate(today);
    const int weekday = WeekdayNumber(today);
    if (weekday != m_db.CurrentDay) {
        step([&] { m_db.ChangeDay(weekday); });
        m_data.Invalidate();
        if (!m_console.CentralServerMode() && ui.rebuildProfileGroups)
            step([&] { ui.rebuildProfileGroups(); });
        m_console.UpdateDayCaption();
    }
    // Until "Log File" names the new day a restart would report the ended day again: the
    // write is retried at every tick until it lands.
    m_logFilePending = true;
    step([&] {
        m_registry.writeString(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Log File"),
                               current);
        m_logFilePending = false;
    });
    if (failure)
        std::rethrow_exception(failure);
}

void ConsoleAssembly::tick() {
    // A tick never waits for a person: a tick that found the store held by another program
    // (an automatic end, a warning's snapshot) or that could not write (a full disk) shows
    // no box. The store notice says it once, and what could not be stored is tried again at
    // the following ticks.
    try {
        retryDayChangeWrites();
        timedTick();
        if (m_writeTrouble && !m_logFilePending && !m_report.DueMarksPending()) {
            m_writeTrouble = false;
            m_console.ProgramTrace(QStringLiteral("Writes to the data store work again"));
            Q_EMIT storeNotice(false, QStringLiteral("The data store takes writes again; nothing was lost."));
        }
    } catch (const EStoreLocked&) {
        m_console.DebugAdd(QStringLiteral("Session tick: the data store is locked"));
    } catch (const std::exception& e) {
        writeTrouble(QString::fromUtf8(e.what()));
    }
}

void ConsoleAssembly::writeTrouble(const QString& error) {
    if (m_writeTrouble)
        return;
    m_writeTrouble = true;
    m_console.ProgramTrace(QStringLiteral("A write to the data store failed, tried again every second: ") + error);
    Q_EMIT storeNotice(true, QStringLiteral("Orbalin cannot write to its data store: %1\n"
                                            "It keeps trying; what it could not write yet is kept.")
                                 .arg(error));
}

void ConsoleAssembly::retryDayChangeWrites() {
    if (m_logFilePending) {
        m_registry.writeString(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Log File"),
                               m_console.CurrentLogName());
        m_logFilePending = false;
    }
    m_report.RetryDueMarks();
}

void ConsoleAssembly::timedTick() {
    if (m_options.tickStatsFile.isEmpty()) {
        m_sessions->tick();
        return;
    }
    // Measured only when asked for: median and worst of every 60 ticks, and the longest
    // time the event loop was blocked meanwhile.
    StallMeter::Scope scope(m_stall.get(), "session tick");
    QElapsedTimer t;
    t.start();
    m_sessions->tick();
    m_tickUs.push_back(t.nsecsElapsed() / 1000);
    if (m_tickUs.size() < 60)
        return;
    std::vector<qint64> sorted = m_tickUs;
    m_tickUs.clear();
    std::sort(sorted.begin(), sorted.end());
    QFile f(m_options.tickStatsFile);
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    int connected = 0;
    for (int i = 0; i < m_console.roster().count(); ++i)
        connected += m_console.roster().client(i).connected();
    QTextStream(&f) << "ticks=" << sorted.size() << " median_us=" << sorted[sorted.size() / 2]
                    << " max_us=" << sorted.back() << " connected=" << connected;
    const StallMeter::Figures stall = m_stall->take();
    QTextStream(&f) << " stall_max_ms=" << QString::number(double(stall.worstUs) / 1000.0, 'f', 1)
                    << " stalls_over_100ms=" << stall.over100ms << " stall_in=\"" << stall.worstWhat
                    << "\"\n";
}

} // namespace orbalin
