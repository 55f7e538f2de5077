#pragma once

#include "ActivityLog.h"
#include "BiffWriter.h"
#include "SmtpMailer.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <map>
#include <vector>
#include <memory>

namespace orbalin {

class DataStore;

// The daily report: a workbook of one day's activity log (revenue per charging profile, a
// sheet per profile with its sessions, the sale items, the banner clicks and the two raw
// log tables), written to data/LOGNAME_endofday.xls and mailed to the "Email Reports To"
// addresses. See docs/dailyreport.md.
class DailyReport : public QObject {
    Q_OBJECT
public:
    static inline const QString kSenderName = QStringLiteral("Orbalin Software");
    // The sheets every workbook has besides the profile sheets, in their places.
    static inline const QString kUsageSheet = QStringLiteral("Usage");
    static inline const QStringList kTrailingSheets = {
        QStringLiteral("Extras"), QStringLiteral("BannerClicks"), QStringLiteral("Complete Log 1"),
        QStringLiteral("Complete Log 2")};
    // Rows of a complete log on one sheet (a sheet holds 16 384: title, empty row and the
    // field names come first). A longer log goes on over further sheets named
    // "Complete Log 1 (2)", "Complete Log 1 (3)" … (the breakdown: "Complete Log 2 (2)" …).
    static constexpr int LogRowsPerSheet = BiffWriter::kMaxRows - 3;
    static int LogSheetsFor(int rows) {
        return rows <= LogRowsPerSheet ? 1 : (rows + LogRowsPerSheet - 1) / LogRowsPerSheet;
    }
    // The complete logs' sheet names for the main log's and the breakdown's sheet counts.
    static QStringList CompleteLogSheetNames(int mainSheets, int breakdownSheets);

    explicit DailyReport(DataStore& db, QObject* parent = nullptr);
    // Waits for a workbook under way (its mail is not posted then).
    ~DailyReport() override;

    // Builds the workbook of the log `logName` (date part "ddmmyyyy" + server name) and
    // mails it. `manual` is false for the report the day switch makes, which first empties
    // the last-status table. Never throws: a workbook that cannot be written is reported in
    // the mail, and a mail that cannot be sent is dropped.
    //
    // Returns at once: the last-status table is emptied and the mail settings are taken
    // now, then the workbook is read and written on a thread of its own with its own
    // read-only connection to the database file (WAL: it never holds up this connection's
    // writes). Its outcome comes back to this thread, which shows read errors, posts the
    // mail (see SmtpMailer::Post; Mailer().sent() tells when it is done) and emits
    // workbookDone(). Reports asked for while one is under way run one after another.
    //
    // The automatic report first leaves a durable "report due" mark for its day in the
    // registry (kDueKey, one value per log name), before the day switch moves "Log File" on.
    // The mark is cleared once the day's workbook is written and its mail handed to the
    // server, or the attempt failed and was reported (in the mail, or as a mail that could
    // not be sent); a workbook that failed with nobody to mail keeps it. So a console killed
    // in between makes that day's report at its next start (MakeDueReports).
    void MakeDailyReport(const QString& logName, bool manual);

    // Start-up: makes the report of every day still marked due (a kill or a failure kept it
    // from being finished), oldest first, without emptying the last-status table again.
    void MakeDueReports();
    // Log names of the days whose report is due, oldest first.
    QStringList DueReports() const;
    // Called instead of an error box when a day's "report due" mark could not be written;
    // the mark is then kept here and written by RetryDueMarks(), which throws while the
    // store still refuses it.
    std::function<void(const QString& text)> onDueMarkFailed;
    void RetryDueMarks();
    bool DueMarksPending() const { return !m_dueMarks.isEmpty(); }

    // A day's mail was refused or got no answer: it stays due and is made and mailed again
    // an hour later (and at the next start), for a day at most; `givenUp` when that day has
    // passed and it is no longer due. Told to the console's program log.
    std::function<void(const QString& logName, const QString& error, bool givenUp)> onMailFailed;
    // Makes and mails again the days whose mail failed (the hourly retry).
    void RetryFailedMails();
    static constexpr int kMailRetryMs = 60 * 60 * 1000;
    static constexpr qint64 kMailRetryForMs = 24LL * 60 * 60 * 1000;
    static inline const QString kDueKey = QStringLiteral("\\Software\\Orbalin\\Daily Reports Due");
    // Days whose mail failed last time it was tried, with why (cleared once one goes).
    static inline const QString kMailFailedKey = QStringLiteral("\\Software\\Orbalin\\Daily Report Mail Failures");
    // Why the last mail of a day's report failed; empty when it did not (or went since).
    QString MailFailure(const QString& logName) const;
    // The days whose last mail failed, newest first.
    QStringList MailFailures() const;

    // Log names ("ddmmyyyy" + server name) of this server's days whose two log tables exist,
    // newest first, without the day whose log is open.
    QStringList PastLogNames() const;

    // Whether a workbook is being made or waits for its turn.
    bool WorkbookPending() const;
    // Waits until every workbook asked for is written and its mail posted (the mail itself
    // may still be on its way). Runs no event loop.
    void WaitForWorkbook();

    // The seam of ActivityLog: the day switch reports the day that ended through it.
    DailyReportFn AsDailyReportFn() {
        return [this](const QString& logName, bool manual) { MakeDailyReport(logName, manual); };
    }

    // data/LOGNAME_endofday.xls, with the characters a file name cannot hold replaced.
    QString WorkbookFile(const QString& logName) const;
    static constexpr int kMaxFileStem = 200;
    SmtpMailer& Mailer() { return m_mailer; }

    // Why the last workbook was not written; empty when it was.
    QString LastError() const { return m_lastError; }
    // The last workbook's sheets in all, the complete logs' share of them, and the cells
    // that did not fit on their sheet.
    int LastSheetCount() const { return m_lastSheets; }
    int LastLogSheetCount() const { return m_lastLogSheets; }
    int LastDroppedCells() const { return m_lastDroppedCells; }

    // Sheet names for the profiles, in their order: each made valid (characters a sheet
    // name may not hold become "_", cut to 31 characters) and unique among themselves, the
    // fixed sheets and `logSheets` (the complete logs' further sheets), case-insensitively
    // (" (2)", " (3)" … appended to later repeats).
    static QStringList ProfileSheetNames(const QStringList& profiles,
                                         const QStringList& logSheets = {});

    // "08/12/2024" of the log name "08122024COUNTER", and "COUNTER".
    static QString DateText(const QString& logName);
    static QString ServerText(const QString& logName);

signals:
    // The workbook of `logName` was written (`error` empty) or not; its mail was posted.
    void workbookDone(const QString& logName, const QString& error);

private:
    struct Job;
    void noteMailFailure(const QString& logName, const QString& error);
    struct Running;
    void startNext();
    void finish(quint64 id);
    // Posts the day's mail; false when there is nobody to mail.
    bool mail(const Job& job, const QString& workbook, const QString& error);
    void showError(const QString& message);
    void enqueue(const QString& logName, bool manual);
    void clearDue(const QString& logName);
    QStringList m_dueMarks; // marks still to be written (see onDueMarkFailed)
    void mailFinished(quint64 mailId, bool ok, const QString& error);
    QStringList m_mailFailed; // days whose mail failed, made and mailed again by m_mailRetry
    QTimer m_mailRetry;

    DataStore& m_db;
    SmtpMailer m_mailer;
    QString m_lastError;
    int m_lastSheets = 0;
    int m_lastLogSheets = 0;
    int m_lastDroppedCells = 0;
    std::vector<Job> m_queue; // waiting for their turn, oldest first
    std::unique_ptr<Running> m_running;
    quint64 m_nextId = 1;
    bool m_startQueued = false;
    std::map<quint64, QString> m_mailing; // mails under way: log name of each
};

} // namespace orbalin
