#pragma once

#include "LogTypes.h"
#include "OrbalinGlobals.h"

#include <QDate>
#include <QString>
#include <functional>

namespace orbalin {

class DataStore;

// Builds and mails the daily report of the log `logName` (date part + server name).
// `manual` is false when the day switch calls it. Filled in by the daily report.
using DailyReportFn = std::function<void(const QString& logName, bool manual)>;

// The per-day activity log: one pair of tables per day, named by the date ("ddmmyyyy")
// followed by the server name, in the data store of `db`. Writes go to the day that is
// open; switching days first hands the ended day to the daily report.
class ActivityLog {
public:
    static inline const QString kServerIP = QStringLiteral("0.0.0.0");
    static inline const QString kServerID = QStringLiteral("Server");
    // LogValue1 is a 16-bit field: values beyond ±32767 are stored at the bound.
    static constexpr int kLogValue1Max = 32767;

    explicit ActivityLog(DataStore& db, DailyReportFn dailyReport = {});

    void SetDailyReport(DailyReportFn dailyReport) { m_dailyReport = std::move(dailyReport); }
    // Called instead of an error box when the ended day's report could not be made at the
    // day switch (the console keeps it due and tries again without waiting for a person).
    std::function<void(const QString& logName, const QString& error)> reportFailed;

    // Appends one entry at the current time of day. A blank ClientIP or ClientID is stored
    // as "N/A"; texts are cut to their fields. Sets LastLogID. Throws EDatabaseError when
    // the entry cannot be written (the earlier entries stay as they are). Outside a
    // transaction, an entry that finds the store held by another program waits for it in
    // the store's gate and is written, with the time it was made, in its turn; inside one
    // it throws EStoreLocked with the rest of the transaction.
    void WriteLog(int type, const QString& clientIP, const QString& clientID,
                  const QString& staff, int logValue1, Currency logValue2,
                  const QString& logValue3, const QString& logValue4);
    // WriteLog with values 0, 0, empty, empty.
    void WriteLogEvent(int type, const QString& clientIP, const QString& clientID,
                       const QString& staff);
    // A server event (ClientIP "0.0.0.0", ClientID "Server").
    void WriteServerEvent(int type, const QString& staff);
    // Appends breakdown line `line` to the entry written last (LastLogID).
    void WriteBreakdown(int line, const QString& description, const QString& extra,
                        Currency amount);

    // Switches the log to the day `newName` ("ddmmyyyy"). When that differs from
    // `currentLogName`, the daily report of the day that ended runs first, from its own
    // tables, and `currentLogName` becomes `newName`. Then the day's tables are opened,
    // created when missing.
    void OpenDayLog(QString& currentLogName, const QString& newName);

    // Start-up: takes the day of the last log from the "Log File" setting (today when
    // absent), switches to today (reporting that day if it is an earlier one) and writes
    // today back to "Log File".
    void OpenAtStartup();
    // True once the clock has moved past the day whose log is open (a clock set back is no
    // day change).
    bool DayChanged() const;
    // Day change: switches to today (reporting the day that ended) and updates "Log File".
    void SwitchToToday();

    QString CurrentLogName() const { return m_currentLogName; }
    // Date part + server name: the name of the open log's entry table.
    QString LogName() const;
    QDate DayDate() const { return m_dayDate; }

private:
    void switchTo(const QDate& today);
    // Opens the day's tables again when an earlier attempt failed.
    void ensureOpen();
    // Outside a transaction: runs `write`, or keeps it for the store's gate when another
    // program holds the store. False (nothing done) inside a transaction.
    bool keepWhenLocked(const std::function<void()>& write);

    DataStore& m_db;
    DailyReportFn m_dailyReport;
    QString m_currentLogName;
    QDate m_dayDate;
    // The last entry written outside a transaction waits for the store.
    bool m_entryWaiting = false;
};

} // namespace orbalin
