#pragma once

#include "TActivityLog.h"
#include "TBiffWriter.h"
#include "TSmtpMailer.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace orbalin {

class TDatabases;

// The daily report: a workbook of one day's activity log (revenue per charging profile, a
// sheet per profile with its sessions, the sale items, the banner clicks and the two raw
// log tables), written to data/LOGNAME_endofday.xls and mailed to the "Email Reports To"
// addresses. See docs/dailyreport.md.
class TDailyReport : public QObject {
    Q_OBJECT
public:
    static inline const QString kSenderName = QStringLiteral("Orbalin Software");
    // The sheets every workbook has besides the profile sheets, in their places.
    static inline const QString kUsageSheet = QStringLiteral("Usage");
    static inline const QStringList kTrailingSheets = {
        QStringLiteral("Extras"), QStringLiteral("BannerClicks"), QStringLiteral("Complete Log 1"),
        QStringLiteral("Complete Log 2")};

    explicit TDailyReport(TDatabases& db, QObject* parent = nullptr);

    // Builds the workbook of the log `logName` (date part "ddmmyyyy" + server name) and
    // mails it. `manual` is false for the report the day switch makes, which first empties
    // the last-status table. Never throws: a workbook that cannot be written is reported in
    // the mail, and a mail that cannot be sent is dropped. The mail goes out in the
    // background (see TSmtpMailer::Post); Mailer().sent() tells when it is done.
    void MakeDailyReport(const QString& logName, bool manual);

    // The seam of TActivityLog: the day switch reports the day that ended through it.
    DailyReportFn AsDailyReportFn() {
        return [this](const QString& logName, bool manual) { MakeDailyReport(logName, manual); };
    }

    // data/LOGNAME_endofday.xls, with the characters a file name cannot hold replaced.
    QString WorkbookFile(const QString& logName) const;
    static constexpr int kMaxFileStem = 200;
    TSmtpMailer& Mailer() { return m_mailer; }

    // Why the last workbook was not written; empty when it was.
    QString LastError() const { return m_lastError; }

    // Sheet names for the profiles, in their order: each made valid (characters a sheet
    // name may not hold become "_", cut to 31 characters) and unique among themselves and
    // the fixed sheets, case-insensitively (" (2)", " (3)" … appended to later repeats).
    static QStringList ProfileSheetNames(const QStringList& profiles);

    // "08/12/2024" of the log name "08122024COUNTER", and "COUNTER".
    static QString DateText(const QString& logName);
    static QString ServerText(const QString& logName);

private:
    void buildWorkbook(const QString& logName, TBiffWriter& w, const QStringList& profiles);
    void usageSheet(const QString& logName, TBiffWriter& w);
    void profileSheet(const QString& logName, const QString& profile, TBiffWriter& w);
    void extrasSheet(const QString& logName, TBiffWriter& w);
    void bannerSheet(const QString& logName, TBiffWriter& w);
    void completeLogSheet(const QString& table, bool breakdown, TBiffWriter& w);
    void mail(const QString& logName, const QString& workbook, const QString& error);
    void showError(const QString& message);

    TDatabases& m_db;
    TSmtpMailer m_mailer;
    QString m_lastError;
};

} // namespace orbalin
