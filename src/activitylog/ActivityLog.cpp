#include "ActivityLog.h"

#include "Clock.h"
#include "OrbalinDb.h"
#include "OrbalinErrors.h"
#include "Prompter.h"
#include "Registry.h"
#include "ServerSettings.h"
#include "StoreGate.h"
#include "DataStore.h"

namespace orbalin {

namespace {
const QString kLogFileValue = QStringLiteral("Log File");

QString orNA(const QString& s) {
    return s.trimmed().isEmpty() ? QStringLiteral("N/A") : s;
}
} // namespace

ActivityLog::ActivityLog(DataStore& db, DailyReportFn dailyReport)
    : m_db(db), m_dailyReport(std::move(dailyReport)) {}

QString ActivityLog::LogName() const { return m_currentLogName + m_db.ServerName; }

void ActivityLog::WriteLog(int type, const QString& clientIP, const QString& clientID,
                            const QString& staff, int logValue1, Currency logValue2,
                            const QString& logValue3, const QString& logValue4) {
    const DateTimeMs now = m_db.clock().now();
    TableRow row;
    // The field holds -32767 … 32767; a longer session or a larger count is stored at the
    // bound rather than making the whole entry (and the session end it belongs to) fail.
    logValue1 = qBound(-kLogValue1Max, logValue1, kLogValue1Max);
    row.insert(QStringLiteral("ClientIP"), orNA(clientIP));
    row.insert(QStringLiteral("ClientID"), orNA(clientID));
    row.insert(QStringLiteral("Time"), now - FromDate(DateOf(now)));
    row.insert(QStringLiteral("Staff"), staff);
    row.insert(QStringLiteral("Type"), type);
    row.insert(QStringLiteral("LogValue1"), logValue1);
    row.insert(QStringLiteral("LogValue2"), logValue2);
    row.insert(QStringLiteral("LogValue3"), logValue3);
    row.insert(QStringLiteral("LogValue4"), logValue4);
    auto write = [this, type](TableRow r) {
        try {
            ensureOpen();
            m_db.tblLogFile.post(r); // its after-post sets LastLogID
        } catch (const EStoreLocked&) {
            throw;
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(
                QStringLiteral("The activity log entry (type %1) could not be written.\n%2")
                    .arg(type)
                    .arg(e.message()));
        }
    };
    if (!keepWhenLocked([write, row] { write(row); })) {
        write(row);
        m_entryWaiting = false;
    }
}

bool ActivityLog::keepWhenLocked(const std::function<void()>& write) {
    // Inside a transaction the entry belongs to the caller's change and goes or fails with
    // it; a waiting write that runs now fails back to its gate.
    StoreGate* gate = StoreGate::of(m_db.database());
    if (!gate || gate->Flushing() || InTransaction(m_db.database()))
        return false;
    try {
        write();
        m_entryWaiting = false;
    } catch (const EStoreLocked&) {
        // Another program holds the store: the entry, with its time, is written in its turn
        // once the store is free.
        gate->Defer(write);
        m_entryWaiting = true;
    }
    return true;
}

void ActivityLog::WriteLogEvent(int type, const QString& clientIP, const QString& clientID,
                                 const QString& staff) {
    WriteLog(type, clientIP, clientID, staff, 0, 0, QString(), QString());
}

void ActivityLog::WriteServerEvent(int type, const QString& staff) {
    WriteLogEvent(type, kServerIP, kServerID, staff);
}

void ActivityLog::WriteBreakdown(int line, const QString& description, const QString& extra,
                                  Currency amount) {
    TableRow row;
    row.insert(QStringLiteral("Line"), line);
    row.insert(QStringLiteral("Extra"), extra);
    row.insert(QStringLiteral("Description"), description);
    row.insert(QStringLiteral("Amount"), amount);
    // A line of an entry that waits for the store waits behind it and takes the number the
    // entry gets when it is written.
    const bool afterWaiting = m_entryWaiting;
    const int id = m_db.LastLogID;
    auto write = [this, line, afterWaiting, id](TableRow r) {
        r.insert(QStringLiteral("ID"), afterWaiting ? m_db.LastLogID : id);
        try {
            ensureOpen();
            m_db.tblLogFileBreakdown.post(r);
        } catch (const EStoreLocked&) {
            throw;
        } catch (const EDatabaseError& e) {
            throw EDatabaseError(
                QStringLiteral("The activity log breakdown line %1 could not be written.\n%2")
                    .arg(line)
                    .arg(e.message()));
        }
    };
    const bool entryWaiting = m_entryWaiting;
    if (!keepWhenLocked([write, row] { write(row); }))
        write(row);
    m_entryWaiting = entryWaiting; // a line says nothing about its entry
}

void ActivityLog::OpenDayLog(QString& currentLogName, const QString& newName) {
    if (currentLogName != newName) {
        if (m_dailyReport) {
            // The report reads the ended day's own tables, so it runs before the switch. A
            // failing report is shown but does not keep the new day's entries out of their
            // own log.
            try {
                m_dailyReport(currentLogName + m_db.ServerName, false);
            } catch (const std::exception& e) {
                if (reportFailed)
                    reportFailed(currentLogName + m_db.ServerName, QString::fromUtf8(e.what()));
                else
                    m_db.prompter().message(
                        QStringLiteral("Error"),
                        QStringLiteral("The daily report of %1 could not be made.\n%2")
                            .arg(currentLogName + m_db.ServerName, QString::fromUtf8(e.what())),
                        MsgIcon::Error, MsgButtons::Ok);
            }
        }
        currentLogName = newName;
    }
    // Whoever holds the day's name, the log writes to the day just opened; when its tables
    // cannot be opened now, the next write tries again.
    m_currentLogName = currentLogName;
    m_db.OpenLogTables(currentLogName + m_db.ServerName);
}

void ActivityLog::ensureOpen() {
    if (!m_currentLogName.isEmpty() &&
        (!m_db.tblLogFile.active() || !m_db.tblLogFileBreakdown.active()))
        m_db.OpenLogTables(LogName());
}

void ActivityLog::switchTo(const QDate& today) {
    OpenDayLog(m_currentLogName, LogDateStem(today));
    m_dayDate = today;
    m_db.registry().writeString(RegRoot::LocalMachine, kOrbalinKey, kLogFileValue, m_currentLogName);
}

void ActivityLog::OpenAtStartup() {
    const QDate today = DateOf(m_db.clock().now());
    const QString stored =
        m_db.registry().stringOr(RegRoot::LocalMachine, kOrbalinKey, kLogFileValue, QString());
    m_currentLogName = stored.isEmpty() ? LogDateStem(today) : stored;
    switchTo(today);
}

bool ActivityLog::DayChanged() const { return DateOf(m_db.clock().now()) > m_dayDate; }

void ActivityLog::SwitchToToday() { switchTo(DateOf(m_db.clock().now())); }

} // namespace orbalin
