#include "DailyReport.h"

#include "Clock.h"
#include "OrbalinDb.h"
#include "OrbalinErrors.h"
#include "OrbalinGlobals.h"
#include "Prompter.h"
#include "Registry.h"
#include "DataStore.h"
#include "TableDef.h"

#include <QDate>
#include <QDir>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>
#include <algorithm>
#include <thread>

namespace orbalin {

namespace {

const QString fmtCurrency = QStringLiteral("fmtCurrency");
const QString fmtTitle = QStringLiteral("fmtTitle");
const QString fmtNumber = QStringLiteral("fmtNumber");
const QString fmtColumnTitlesR = QStringLiteral("fmtColumnTitlesR");
const QString fmtColumnTitlesL = QStringLiteral("fmtColumnTitlesL");
const QString fmtUsageTitle = QStringLiteral("fmtUsageTitle");
const QString fmtCurrencyTotals = QStringLiteral("fmtCurrencyTotals");
const QString fmtNumberTotals = QStringLiteral("fmtNumberTotals");
const QString fmtGeneral = QStringLiteral("fmtGeneral");

const QString kNoData = QStringLiteral("No Data");
const QString kErrorReading = QStringLiteral("Error Reading Data");
const QString kKiosk = QStringLiteral("Kiosk");
const QString kKioskUser = QStringLiteral("Kiosk User");
const QString kTicketNumber = QStringLiteral("Ticket Number");

constexpr int kProfileDescriptionWidth = 15000;
constexpr int kAmountWidth = 4000;

QString breakdownTable(const QString& logName) {
    return logName + QStringLiteral("_breakdown");
}

// "hh:mm" of a time of day stored as milliseconds since midnight.
QString hhmm(const QVariant& time) {
    const qint64 minutes = time.toLongLong() / MsPerMinute;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString hhmmss(const QVariant& time) {
    const qint64 seconds = time.toLongLong() / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double money(const QVariant& v) {
    return CurrencyToDouble(v.toLongLong());
}

QString orNA(const QString& s) {
    return s.isEmpty() ? QStringLiteral("N/A") : s;
}

// The columns of a session query (usage and profile sheets).
struct SessionRow {
    int id;
    QVariant time;
    int minutes;
    Currency charge;
    QString code, profile;
    bool hasLine;
    QString extra;
    Currency amount;
    QString description;
    QString staff;

    static SessionRow of(const QSqlQuery& q) {
        return {q.value(0).toInt(),      q.value(1),
                q.value(2).toInt(),      q.value(3).toLongLong(),
                q.value(4).toString(),   q.value(5).toString(),
                !q.value(8).isNull(),    q.value(6).toString(),
                q.value(7).toLongLong(), q.value(9).toString(),
                q.value(10).toString()};
    }
    // A ticket session runs under the profile name "Kiosk" and the user name "Kiosk User",
    // both set by the system; a charging profile may be called "Kiosk" too, but its sessions
    // carry the staff member who started them.
    bool ticketSession() const { return profile == kKiosk && staff == kKioskUser; }
};

// Session rows with their breakdown lines; `where` and `order` complete the statement.
QString sessionQuery(const QString& logName, const QString& where, const QString& order) {
    return QStringLiteral(
               "SELECT Log.ID, Log.\"Time\", Log.LogValue1, Log.LogValue2, Log.LogValue3, "
               "Log.LogValue4, BD.Extra, BD.Amount, BD.Line, BD.Description, Log.Staff "
               "FROM %1 Log LEFT OUTER JOIN %2 BD ON (Log.ID = BD.ID) "
               "WHERE (Log.Type = 7 OR Log.Type = 8) AND %3 ORDER BY %4")
        .arg(QuoteIdent(logName), QuoteIdent(breakdownTable(logName)), where, order);
}

// Reads one day's log through its own connection and writes the workbook. Runs on the
// workbook thread: it touches nothing but its own members; messages meant for the staff are
// collected for the console's thread to show.
struct WorkbookBuild {
    QSqlDatabase db;
    CurrencyFormat currency;
    QStringList messages;
    // What was written: sheets in all, sheets of the two complete logs, cells that did not
    // fit on their sheet (rows past a profile sheet's last, say).
    int sheets = 0;
    int logSheets = 0;
    int droppedCells = 0;
    // Sheets each complete log takes (main log, breakdown), counted before writing.
    int mainLogSheets = 1;
    int breakdownSheets = 1;

    QSqlQuery query(const QString& statement, const QVariantList& values = {}) const {
        return ExecSql(db, statement, values);
    }
    QString make(const QString& logName, const QString& file);
    void buildWorkbook(const QString& logName, BiffWriter& w, const QStringList& profiles);
    void usageSheet(const QString& logName, BiffWriter& w);
    void profileSheet(const QString& logName, const QString& profile, BiffWriter& w);
    void extrasSheet(const QString& logName, BiffWriter& w);
    void bannerSheet(const QString& logName, BiffWriter& w);
    void completeLogSheets(const QString& table, bool breakdown, BiffWriter& w);
    void completeLogRows(const QString& table, bool breakdown, BiffWriter& w, int& sheet,
                         int sheetCount);
    int rowCount(const QString& table) const;
};

} // namespace

// One report asked for: what the console's thread decided when it was asked.
struct DailyReport::Job {
    QString logName;
    QString file;
    QString databaseFile;
    CurrencyFormat currency;
    // The mail settings at the time of asking.
    QString serverName, emailReportsTo, mailFrom, mailServer;
    bool manual = false;
};

// The report being made. The thread writes `error` and `messages` only; they are read
// after it was joined.
struct DailyReport::Running {
    quint64 id = 0;
    Job job;
    std::thread thread;
    QString error;
    QStringList messages;
    int sheets = 0;
    int logSheets = 0;
    int droppedCells = 0;
};

DailyReport::DailyReport(DataStore& db, QObject* parent)
    : QObject(parent), m_db(db), m_mailer(this) {
    connect(&m_mailer, &SmtpMailer::finished, this,
            [this](quint64 id, bool ok, const QString& error) { mailFinished(id, ok, error); });
    m_mailRetry.setSingleShot(true);
    m_mailRetry.setInterval(std::chrono::milliseconds(kMailRetryMs));
    connect(&m_mailRetry, &QTimer::timeout, this, &DailyReport::RetryFailedMails);
}

void DailyReport::RetryFailedMails() {
    const QStringList due = DueReports();
    for (const QString& logName : std::as_const(m_mailFailed)) {
        if (!due.contains(logName))
            continue;
        bool queued = false;
        for (const Job& j : m_queue)
            queued = queued || (!j.manual && j.logName == logName);
        if (!queued)
            enqueue(logName, false);
    }
    m_mailFailed.clear();
}

QString DailyReport::WorkbookFile(const QString& logName) const {
    // The server name is any text the settings hold: in the file name every character a
    // file name cannot hold (a "/" would even name a folder) becomes "_".
    QString name = logName.left(kMaxFileStem);
    for (QChar& c : name)
        if (c.unicode() < 0x20 || QStringLiteral("/\\:*?\"<>|").contains(c))
            c = QLatin1Char('_');
    return QDir(m_db.DataFolder()).filePath(name + QStringLiteral("_endofday.xls"));
}

QString DailyReport::DateText(const QString& logName) {
    return logName.mid(0, 2) + QLatin1Char('/') + logName.mid(2, 2) + QLatin1Char('/') +
           logName.mid(4, 4);
}

QString DailyReport::ServerText(const QString& logName) {
    return logName.mid(8);
}

QStringList DailyReport::CompleteLogSheetNames(int mainSheets, int breakdownSheets) {
    QStringList out;
    for (const auto& [name, count] : {std::pair{QStringLiteral("Complete Log 1"), mainSheets},
                                      std::pair{QStringLiteral("Complete Log 2"), breakdownSheets}}) {
        out << name;
        for (int n = 2; n <= count; ++n)
            out << QStringLiteral("%1 (%2)").arg(name).arg(n);
    }
    return out;
}

QStringList DailyReport::ProfileSheetNames(const QStringList& profiles, const QStringList& logSheets) {
    QSet<QString> taken;
    taken.insert(kUsageSheet.toCaseFolded());
    for (const QString& s : kTrailingSheets)
        taken.insert(s.toCaseFolded());
    for (const QString& s : logSheets)
        taken.insert(s.toCaseFolded());

    QStringList out;
    for (const QString& profile : profiles) {
        QString name;
        for (QChar c : profile) {
            const bool bad = QStringLiteral(":\\/?*[]").contains(c) || c.unicode() < 0x20 ||
                             BiffWriter::ToCp1252(QString(c), '\x01') == "\x01";
            name += bad ? QLatin1Char('_') : c;
        }
        name.truncate(BiffWriter::kMaxSheetName);
        if (name.startsWith(QLatin1Char('\'')))
            name[0] = QLatin1Char('_');
        if (name.endsWith(QLatin1Char('\'')))
            name[name.size() - 1] = QLatin1Char('_');
        if (name.isEmpty())
            name = QStringLiteral("_");
        QString unique = name;
        for (int n = 2; taken.contains(unique.toCaseFolded()); ++n) {
            const QString suffix = QStringLiteral(" (%1)").arg(n);
            unique = name.left(BiffWriter::kMaxSheetName - suffix.size()) + suffix;
            if (unique.startsWith(QLatin1Char('\'')))
                unique[0] = QLatin1Char('_');
        }
        taken.insert(unique.toCaseFolded());
        out << unique;
    }
    return out;
}

void DailyReport::showError(const QString& message) {
    m_db.prompter().message(QStringLiteral("Error"), message, MsgIcon::Error, MsgButtons::Ok);
}

DailyReport::~DailyReport() {
    if (m_running && m_running->thread.joinable())
        m_running->thread.join();
}

void DailyReport::MakeDailyReport(const QString& logName, bool manual) {
    if (!manual) {
        // The client status menu starts the new day without last sessions.
        try {
            m_db.tblLastStatus.emptyTable();
        } catch (const std::exception&) {
        }
        // The mark lands before the caller moves "Log File" on: whatever stops the report
        // from here on, the next start makes it.
        try {
            m_db.registry().writeString(RegRoot::LocalMachine, kDueKey, logName,
                                        ToQDateTime(m_db.clock().now())
                                            .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        } catch (const std::exception& e) {
            const QString text =
                QStringLiteral("The daily report of %1 could not be noted as due; it is "
                               "being made now, but a stop before it is finished loses it.\n%2")
                    .arg(logName, QString::fromUtf8(e.what()));
            if (onDueMarkFailed) {
                // Runs inside the day change: nobody is asked to click anything, and the
                // mark is written by RetryDueMarks() as soon as the store takes it.
                if (!m_dueMarks.contains(logName))
                    m_dueMarks << logName;
                onDueMarkFailed(text);
            } else {
                showError(text);
            }
        }
        // One report per day is enough: a start that finds the day both due and named by
        // "Log File" (killed between the two) makes it once.
        for (const Job& queued : m_queue)
            if (!queued.manual && queued.logName == logName)
                return;
    }
    enqueue(logName, manual);
}

QStringList DailyReport::DueReports() const {
    QStringList names = m_db.registry().valueNames(RegRoot::LocalMachine, kDueKey);
    // Oldest day first: "ddmmyyyy" sorts by year, month, day.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const QString ka = a.mid(4, 4) + a.mid(2, 2) + a.left(2) + a.mid(8);
        const QString kb = b.mid(4, 4) + b.mid(2, 2) + b.left(2) + b.mid(8);
        return ka < kb;
    });
    return names;
}

void DailyReport::MakeDueReports() {
    for (const QString& logName : DueReports()) {
        bool queued = false;
        for (const Job& j : m_queue)
            queued = queued || (!j.manual && j.logName == logName);
        if (!queued)
            enqueue(logName, false);
    }
}

QStringList DailyReport::PastLogNames() const {
    QStringList out;
    const QString open = m_db.tblLogFile.tableName();
    QSqlQuery q = m_db.Query(
        QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND length(name) = ? "
                       "AND substr(name, 9) = ? AND name GLOB '[0-9][0-9][0-9][0-9][0-9][0-9][0-9][0-9]*'"),
        {int(8 + m_db.ServerName.size()), m_db.ServerName});
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (name.compare(open, Qt::CaseInsensitive) == 0 ||
            !QDate::fromString(name.left(8), QStringLiteral("ddMMyyyy")).isValid())
            continue;
        QSqlQuery b = m_db.Query(
            QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"),
            {DataStore::BreakdownTableName(name)});
        if (b.next())
            out << name;
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.mid(4, 4) + a.mid(2, 2) + a.left(2) > b.mid(4, 4) + b.mid(2, 2) + b.left(2);
    });
    return out;
}

void DailyReport::RetryDueMarks() {
    while (!m_dueMarks.isEmpty()) {
        m_db.registry().writeString(RegRoot::LocalMachine, kDueKey, m_dueMarks.front(),
                                    ToQDateTime(m_db.clock().now())
                                        .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
        m_dueMarks.removeFirst();
    }
}

void DailyReport::noteMailFailure(const QString& logName, const QString& error) {
    // Shown to the staff (status line, past-day reports); a store that refuses the note
    // loses only the display, never the retry.
    try {
        if (error.isEmpty())
            m_db.registry().deleteValue(RegRoot::LocalMachine, kMailFailedKey, logName);
        else
            m_db.registry().writeString(RegRoot::LocalMachine, kMailFailedKey, logName,
                                        DateText(logName) + QStringLiteral(": ") + error);
    } catch (const std::exception&) {
    }
}

QString DailyReport::MailFailure(const QString& logName) const {
    try {
        const QString note = m_db.registry().stringOr(RegRoot::LocalMachine, kMailFailedKey, logName, QString());
        return note.section(QStringLiteral(": "), 1);
    } catch (const std::exception&) {
        return QString();
    }
}

QStringList DailyReport::MailFailures() const {
    QStringList days;
    try {
        days = m_db.registry().valueNames(RegRoot::LocalMachine, kMailFailedKey);
    } catch (const std::exception&) {
        return {};
    }
    // Log names start "ddmmyyyy": newest first by the date they name.
    std::sort(days.begin(), days.end(), [](const QString& a, const QString& b) {
        const QDate da = QDate::fromString(a.left(8), QStringLiteral("ddMMyyyy"));
        const QDate db = QDate::fromString(b.left(8), QStringLiteral("ddMMyyyy"));
        return da > db;
    });
    return days;
}

void DailyReport::clearDue(const QString& logName) {
    // A report finished before its mark could be written needs no mark any more.
    m_dueMarks.removeAll(logName);
    try {
        m_db.registry().deleteValue(RegRoot::LocalMachine, kDueKey, logName);
    } catch (const std::exception&) {
        // Still due: the next start makes the report once more.
    }
}

void DailyReport::mailFinished(quint64 mailId, bool ok, const QString& error) {
    auto it = m_mailing.find(mailId);
    if (it == m_mailing.end())
        return;
    const QString logName = it->second;
    m_mailing.erase(it);
    if (ok) {
        // Handed to the server: noted before anything else, so a stop from here on never
        // mails the day again.
        clearDue(logName);
        noteMailFailure(logName, QString());
        return;
    }
    noteMailFailure(logName, error);
    // Refused or no answer: the day stays due; its report is made and mailed again in an
    // hour (and at the next start), for a day at most.
    const QString since = m_db.registry().stringOr(RegRoot::LocalMachine, kDueKey, logName, QString());
    const QDateTime dueSince = QDateTime::fromString(since, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    const bool givenUp = dueSince.isValid() && dueSince.msecsTo(ToQDateTime(m_db.clock().now())) > kMailRetryForMs;
    if (onMailFailed)
        onMailFailed(logName, error, givenUp);
    if (givenUp) {
        clearDue(logName);
        return;
    }
    if (!m_mailFailed.contains(logName))
        m_mailFailed << logName;
    if (!m_mailRetry.isActive())
        m_mailRetry.start();
}

void DailyReport::enqueue(const QString& logName, bool manual) {
    Job job;
    job.manual = manual;
    job.logName = logName;
    job.file = WorkbookFile(logName);
    job.databaseFile = m_db.DatabaseFile();
    job.currency = CurrencyFormat::fromLocale();
    job.serverName = m_db.ServerName;
    job.emailReportsTo = m_db.EmailReportsTo;
    job.mailFrom = m_db.MailFrom;
    job.mailServer = m_db.MailServer;
    m_queue.push_back(std::move(job));
    // The thread starts once the caller's work is done, so that whatever it wrote in the
    // ended day's log is committed before the thread reads it.
    if (!m_running && !m_startQueued) {
        m_startQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_startQueued = false;
            if (!m_running)
                startNext();
        });
    }
}

bool DailyReport::WorkbookPending() const { return m_running || !m_queue.empty(); }

void DailyReport::WaitForWorkbook() {
    if (!m_running && !m_queue.empty())
        startNext();
    while (m_running) {
        if (m_running->thread.joinable())
            m_running->thread.join();
        finish(m_running->id);
    }
}

void DailyReport::startNext() {
    if (m_queue.empty())
        return;
    auto r = std::make_unique<Running>();
    r->id = m_nextId++;
    r->job = std::move(m_queue.front());
    m_queue.erase(m_queue.begin());
    Running* run = r.get();
    m_running = std::move(r);
    run->thread = std::thread([this, run] {
        WithReadOnlyConnection(run->job.databaseFile, QStringLiteral("orbalin-dailyreport"),
                               [run](QSqlDatabase& db) {
            WorkbookBuild b;
            b.currency = run->job.currency;
            b.db = db;
            // A connection that did not open fails every read: the sheets say so, as they
            // do for any read error.
            if (b.db.isOpen())
                b.db.transaction(); // one view of the day for every sheet
            run->error = b.make(run->job.logName, run->job.file);
            run->messages = b.messages;
            run->sheets = b.sheets;
            run->logSheets = b.logSheets;
            run->droppedCells = b.droppedCells;
            if (b.db.isOpen())
                b.db.rollback();
            b.db = QSqlDatabase();
        });
        const quint64 id = run->id;
        QMetaObject::invokeMethod(this, [this, id] { finish(id); }, Qt::QueuedConnection);
    });
}

void DailyReport::finish(quint64 id) {
    if (!m_running || m_running->id != id)
        return; // already taken by WaitForWorkbook
    if (m_running->thread.joinable())
        m_running->thread.join();
    const std::unique_ptr<Running> done = std::move(m_running);
    m_lastError = done->error;
    m_lastSheets = done->sheets;
    m_lastLogSheets = done->logSheets;
    m_lastDroppedCells = done->droppedCells;
    const bool mailed = mail(done->job, m_lastError.isEmpty() ? done->job.file : QString(), m_lastError);
    // Without a mail under way the day is done when its workbook is written; a workbook
    // that failed with nobody told stays due.
    if (!mailed && m_lastError.isEmpty())
        clearDue(done->job.logName);
    startNext();
    for (const QString& message : done->messages)
        showError(message);
    Q_EMIT workbookDone(done->job.logName, m_lastError);
}

QString WorkbookBuild::make(const QString& logName, const QString& file) {
    QStringList profiles;
    try {
        QSqlQuery q = query(
            QStringLiteral("SELECT Log.LogValue4 FROM %1 Log WHERE (Log.Type = 7 OR Log.Type = 8) "
                           "GROUP BY Log.LogValue4 ORDER BY Log.LogValue4")
                .arg(QuoteIdent(logName)));
        while (q.next())
            if (!q.value(0).toString().isEmpty())
                profiles << q.value(0).toString();
    } catch (const std::exception&) {
        // No profile sheets then.
    }

    // A complete log longer than a sheet goes on over further sheets; their number must be
    // known before the first sheet is written. The counts come from the same read
    // transaction as the rows, so they match them.
    mainLogSheets = DailyReport::LogSheetsFor(rowCount(logName));
    breakdownSheets = DailyReport::LogSheetsFor(rowCount(breakdownTable(logName)));
    const QStringList logSheetNames = DailyReport::CompleteLogSheetNames(mainLogSheets, breakdownSheets);
    BiffWriter w;
    const QStringList names = QStringList{DailyReport::kUsageSheet} +
                              DailyReport::ProfileSheetNames(profiles, logSheetNames) +
                              QStringList{QStringLiteral("Extras"), QStringLiteral("BannerClicks")} +
                              logSheetNames;
    w.SetSheetNames(names);
    w.SetFileName(file);
    try {
        w.Open();
        buildWorkbook(logName, w, profiles);
        droppedCells = w.DroppedCells();
        w.Close();
        sheets = int(names.size());
        logSheets = int(logSheetNames.size());
    } catch (const std::exception& e) {
        // A failure after opening (a cell that cannot be written, the disk full at the end)
        // is handled like one at opening: no workbook, and the mail says why.
        w.Abandon();
        return QString::fromUtf8(e.what());
    }
    return QString();
}

void WorkbookBuild::buildWorkbook(const QString& logName, BiffWriter& w,
                                 const QStringList& profiles) {
    usageSheet(logName, w);
    for (const QString& p : profiles) {
        w.NextSheet();
        profileSheet(logName, p, w);
    }
    w.NextSheet();
    extrasSheet(logName, w);
    w.NextSheet();
    bannerSheet(logName, w);
    w.NextSheet();
    completeLogSheets(logName, false, w);
    w.NextSheet();
    completeLogSheets(breakdownTable(logName), true, w);
}

int WorkbookBuild::rowCount(const QString& table) const {
    try {
        QSqlQuery q = query(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QuoteIdent(table)));
        return q.next() ? q.value(0).toInt() : 0;
    } catch (const std::exception&) {
        return 0; // its sheet says "Error Reading Data"
    }
}

void WorkbookBuild::usageSheet(const QString& logName, BiffWriter& w) {
    w.WriteText(0, 0, QStringLiteral("Orbalin Daily Report"), fmtTitle);
    w.WriteText(5, 0, DailyReport::DateText(logName), fmtTitle);
    w.WriteText(8, 0, DailyReport::ServerText(logName), fmtTitle);
    w.WriteText(0, 2, QStringLiteral("Profile"), fmtColumnTitlesL);
    int col = 1;
    for (const char* t : {"Sessions", "Minutes", "Revenue", "Extras", "Total"})
        w.WriteText(col++, 2, QString::fromLatin1(t), fmtColumnTitlesR);

    QSqlQuery q;
    try {
        // Ticket sessions are left out of the summary; a charging profile named "Kiosk"
        // keeps its revenue there.
        q = query(sessionQuery(logName,
                               QStringLiteral("NOT (COALESCE(Log.LogValue4, '') = ? AND "
                                              "COALESCE(Log.Staff, '') = ?)"),
                               QStringLiteral("Log.LogValue3, Log.ID, BD.Extra")),
                  {kKiosk, kKioskUser});
    } catch (const std::exception&) {
        return; // titles only
    }

    int groups = 0;
    QString code;
    int lastId = 0;
    qint64 sessions = 0, minutes = 0;
    Currency revenue = 0, extras = 0;
    qint64 allSessions = 0, allMinutes = 0;
    Currency allRevenue = 0, allExtras = 0;
    // Rows and columns below are counted from 0; formulas name them from 1.
    auto writeGroup = [&] {
        const int r = groups + 2;
        const int r1 = r + 1;
        w.WriteNumber(1, r, double(sessions), fmtNumber);
        w.WriteNumber(2, r, double(minutes), fmtNumber);
        w.WriteNumber(3, r, money(revenue), fmtCurrency);
        w.WriteNumber(4, r, money(extras), fmtCurrency);
        w.WriteFormula(5, r, QStringLiteral("$D$%1+$E$%1").arg(r1), money(revenue + extras),
                       fmtCurrency);
        allSessions += sessions;
        allMinutes += minutes;
        allRevenue += revenue;
        allExtras += extras;
    };
    while (q.next()) {
        const SessionRow row = SessionRow::of(q);
        if (row.code.isEmpty())
            continue;
        if (groups == 0 || row.code != code) {
            if (groups > 0)
                writeGroup();
            sessions = minutes = 0;
            revenue = extras = 0;
            ++groups;
            code = row.code;
            w.WriteText(0, groups + 2, code, fmtUsageTitle);
        }
        if (row.id != lastId) {
            lastId = row.id;
            minutes += row.minutes;
            ++sessions;
        }
        if (row.hasLine) {
            if (!row.extra.trimmed().isEmpty())
                extras += row.amount;
            else
                revenue += row.amount;
        }
    }
    if (groups == 0)
        return;
    writeGroup();

    const int totals = groups + 4; // one empty row after the last group
    const int n = groups + 3;      // last group's row, counted from 1
    w.WriteText(0, totals, QStringLiteral("Totals:"), fmtUsageTitle);
    w.WriteFormula(1, totals, QStringLiteral("Sum(B4:B%1)").arg(n), double(allSessions),
                   fmtNumberTotals);
    w.WriteFormula(2, totals, QStringLiteral("Sum(C4:C%1)").arg(n), double(allMinutes),
                   fmtNumberTotals);
    w.WriteFormula(3, totals, QStringLiteral("Sum(D4:D%1)").arg(n), money(allRevenue),
                   fmtCurrencyTotals);
    w.WriteFormula(4, totals, QStringLiteral("Sum(E4:E%1)").arg(n), money(allExtras),
                   fmtCurrencyTotals);
    w.WriteFormula(5, totals, QStringLiteral("Sum(F4:F%1)").arg(n), money(allRevenue + allExtras),
                   fmtCurrencyTotals);
}

void WorkbookBuild::profileSheet(const QString& logName, const QString& profile, BiffWriter& w) {
    QSqlQuery q;
    try {
        q = query(sessionQuery(logName, QStringLiteral("Log.LogValue4 = ?"),
                                    QStringLiteral("Log.LogValue4, Log.ID, BD.Line")),
                       {profile});
    } catch (const std::exception&) {
        w.WriteText(0, 0, kErrorReading, fmtTitle);
        return;
    }
    if (!q.next()) {
        w.WriteText(0, 0, kNoData, fmtTitle);
        return;
    }

    const bool ticketSheet = profile == kKiosk;
    w.SetColumnWidth(2, 2, kProfileDescriptionWidth, fmtGeneral);
    w.SetColumnWidth(4, 5, kAmountWidth, fmtGeneral);
    w.WriteText(0, 0,
                profile + (ticketSheet ? QStringLiteral(" Usage") : QStringLiteral(" Breakdown")),
                fmtTitle);
    w.WriteText(0, 2, QStringLiteral("ID"), fmtColumnTitlesR);
    w.WriteText(1, 2, QStringLiteral("Time"), fmtColumnTitlesL);
    w.WriteText(2, 2, QStringLiteral("Description"), fmtColumnTitlesL);
    w.WriteText(3, 2, QStringLiteral("Minutes"), fmtColumnTitlesR);
    w.WriteText(4, 2, QStringLiteral("Line Total"), fmtColumnTitlesR);
    w.WriteText(5, 2, QStringLiteral("Session Total"), fmtColumnTitlesR);

    int r = 3; // row 4
    int lastLine = r;
    std::optional<int> previousId;
    bool previousTicket = false;
    qint64 totalMinutes = 0;
    Currency totalCharge = 0;
    auto writeLine = [&](const QString& text, Currency amount) {
        w.WriteText(1, r, text.left(5), fmtGeneral);
        w.WriteText(2, r, text.mid(6), fmtGeneral);
        w.WriteNumber(4, r, money(amount), fmtCurrency);
        lastLine = r;
        ++r;
    };
    do {
        const SessionRow row = SessionRow::of(q);
        // On the "Kiosk" sheet the sessions of a charging profile of that name (if any) keep
        // the form of a profile's sessions.
        const bool ticketRow = ticketSheet && row.ticketSession();
        QString text;
        Currency amount;
        if (!row.hasLine) {
            text = hhmm(row.time) + QLatin1Char(' ') +
                   (ticketRow ? kTicketNumber + QLatin1Char(' ') + orNA(row.code)
                                : QStringLiteral("No breakdown available"));
            amount = row.charge;
        } else {
            text = row.description.trimmed();
            amount = row.amount;
        }
        if (!previousId || *previousId != row.id) {
            if (previousId && !(ticketRow && previousTicket))
                ++r; // an empty row between sessions, but ticket sessions follow each other
            previousId = row.id;
            previousTicket = ticketRow;
            w.WriteNumber(0, r, row.id, fmtNumber);
            w.WriteNumber(3, r, row.minutes, fmtNumber);
            w.WriteNumber(5, r, money(row.charge), fmtCurrency);
            totalMinutes += row.minutes;
            totalCharge += row.charge;
            // A ticket session always opens with its ticket line.
            if (ticketRow && text.mid(6, kTicketNumber.size()) != kTicketNumber)
                writeLine(hhmm(row.time) + QLatin1Char(' ') + kTicketNumber + QLatin1Char(' ') +
                              orNA(row.code),
                          0);
        }
        writeLine(text, amount);
    } while (q.next());

    const int totals = lastLine + 2;
    const int m = lastLine + 1;
    w.WriteFormula(3, totals, QStringLiteral("Sum(D4:D%1)").arg(m), double(totalMinutes),
                   fmtNumberTotals);
    w.WriteFormula(5, totals, QStringLiteral("Sum(F4:F%1)").arg(m), money(totalCharge),
                   fmtCurrencyTotals);
}

void WorkbookBuild::extrasSheet(const QString& logName, BiffWriter& w) {
    QSqlQuery q;
    try {
        // Sale item lines of ended sessions, in the order they were written.
        q = query(
            QStringLiteral("SELECT BD.ID, BD.Line, BD.Extra, BD.Description, BD.Amount, "
                           "Log.Type, Log.LogValue4 FROM %1 Log JOIN %2 BD ON (Log.ID = BD.ID) "
                           "WHERE (Log.Type = 7 OR Log.Type = 8) AND BD.Extra <> '' "
                           "ORDER BY BD.ID, BD.Line")
                .arg(QuoteIdent(logName), QuoteIdent(breakdownTable(logName))));
    } catch (const EOrbalinError& e) {
        messages << e.message();
        w.WriteText(0, 0, kErrorReading, fmtTitle);
        return;
    }
    if (!q.next()) {
        w.WriteText(0, 0, kNoData, fmtTitle);
        return;
    }
    w.SetColumnWidth(2, 2, kProfileDescriptionWidth, fmtGeneral);
    w.SetColumnWidth(4, 5, kAmountWidth, fmtGeneral);
    w.WriteText(0, 0, QStringLiteral("Extras"), fmtTitle);
    w.WriteText(0, 2, QStringLiteral("ID"), fmtColumnTitlesR);
    w.WriteText(1, 2, QStringLiteral("Time"), fmtColumnTitlesL);
    w.WriteText(2, 2, QStringLiteral("Description"), fmtColumnTitlesL);
    w.WriteText(3, 2, QStringLiteral("Cost"), fmtColumnTitlesR);

    int r = 3;
    int lastLine = r;
    std::optional<int> previousId;
    Currency total = 0;
    do {
        const int id = q.value(0).toInt();
        const QString description = q.value(3).toString();
        const Currency amount = q.value(4).toLongLong();
        if (!previousId || *previousId != id) {
            if (previousId)
                ++r;
            previousId = id;
            w.WriteNumber(0, r, id, fmtNumber);
        }
        w.WriteText(1, r, description.left(5), fmtGeneral);
        w.WriteText(2, r, description.mid(6), fmtGeneral);
        w.WriteNumber(3, r, money(amount), fmtCurrency);
        total += amount;
        lastLine = r++;
    } while (q.next());
    w.WriteFormula(3, lastLine + 2, QStringLiteral("Sum(D4:D%1)").arg(lastLine + 1), money(total),
                   fmtCurrencyTotals);
}

void WorkbookBuild::bannerSheet(const QString& logName, BiffWriter& w) {
    QSqlQuery q;
    try {
        // Type 15 keeps the banner's text in Staff.
        q = query(
            QStringLiteral("SELECT Log.Staff, Log.LogValue4, Sum(Log.LogValue1) AS TotalCount "
                           "FROM %1 Log WHERE Log.Type = 15 GROUP BY Log.Staff, Log.LogValue4 "
                           "ORDER BY Log.Staff, Log.LogValue4")
                .arg(QuoteIdent(logName)));
    } catch (const EOrbalinError& e) {
        messages << e.message();
        w.WriteText(0, 0, kErrorReading, fmtTitle);
        return;
    }
    if (!q.next() || q.value(2).isNull() || q.value(2).toLongLong() <= 0) {
        w.WriteText(0, 0, kNoData, fmtTitle);
        return;
    }
    w.SetColumnWidth(0, 1, 7000, fmtGeneral);
    w.SetColumnWidth(2, 2, 2800, fmtGeneral);
    w.WriteText(0, 0, QStringLiteral("Banner Clicks"), fmtTitle);
    w.WriteText(0, 2, QStringLiteral("Merchant"), fmtColumnTitlesL);
    w.WriteText(1, 2, QStringLiteral("Customer Type"), fmtColumnTitlesL);
    w.WriteText(2, 2, QStringLiteral("ClickCount"), fmtColumnTitlesR);

    int r = 3;
    std::optional<QString> banner;
    int first = r, last = r;
    qint64 subtotal = 0;
    auto writeSubtotal = [&] {
        w.WriteFormula(2, r, QStringLiteral("Sum(C%1:C%2)").arg(first + 1).arg(last + 1),
                       double(subtotal), fmtNumberTotals);
        r += 2;
    };
    do {
        const QString staff = q.value(0).toString();
        if (!banner || *banner != staff) {
            if (banner)
                writeSubtotal();
            banner = staff;
            first = r;
            subtotal = 0;
            w.WriteText(0, r, staff, fmtGeneral);
        }
        w.WriteText(1, r, q.value(1).toString(), fmtGeneral);
        w.WriteNumber(2, r, q.value(2).toDouble(), fmtNumber);
        subtotal += q.value(2).toLongLong();
        last = r++;
    } while (q.next());
    writeSubtotal();
}

// The log table as it is, over as many sheets as were counted for it: each sheet has the
// title and the field names, then up to LogRowsPerSheet rows.
void WorkbookBuild::completeLogSheets(const QString& table, bool breakdown, BiffWriter& w) {
    const int sheetCount = breakdown ? breakdownSheets : mainLogSheets;
    int sheet = 1;
    completeLogRows(table, breakdown, w, sheet, sheetCount);
    // The sheets named for this log are all passed, used or not, so that the next log
    // starts on its own first sheet.
    for (; sheet < sheetCount; ++sheet)
        w.NextSheet();
}

void WorkbookBuild::completeLogRows(const QString& table, bool breakdown, BiffWriter& w,
                                    int& sheet, int sheetCount) {
    QSqlQuery q;
    try {
        q = query(QStringLiteral("SELECT * FROM %1").arg(QuoteIdent(table)));
    } catch (const std::exception&) {
        w.WriteText(0, 0, kErrorReading, fmtTitle);
        return;
    }
    if (!q.next()) {
        w.WriteText(0, 0, kNoData, fmtTitle);
        return;
    }
    const TableDef def = breakdown ? schema::DayLogBreakdown(table) : schema::DayLog(table);
    const QString title = breakdown ? QStringLiteral("Breakdown Log File") : QStringLiteral("Main Log File");
    w.WriteText(0, 0, title, fmtTitle);
    const QSqlRecord rec = q.record();
    QList<const FieldDef*> fields;
    for (int c = 0; c < rec.count(); ++c)
        fields << def.field(rec.fieldName(c));
    auto heading = [&] {
        for (int c = 0; c < rec.count(); ++c) {
            w.WriteText(c, 2, rec.fieldName(c), QString());
            // The field's data size in bytes: a text's length plus one, at most 8 for the rest.
            const int size = fields[c] && fields[c]->type == FieldType::Text ? fields[c]->size + 1 : 0;
            w.SetColumnWidth(c, c, std::clamp(size * 256, 2500, 20000), QString());
        }
    };
    heading();
    int r = 3;
    do {
        // Rows added since the count (none: one read transaction) would stay on the last sheet
        // and be counted as dropped, never overwrite a sheet that follows.
        if (r == 3 + DailyReport::LogRowsPerSheet && sheet < sheetCount) {
            w.NextSheet();
            ++sheet;
            w.WriteText(0, 0, title, fmtTitle);
            heading();
            r = 3;
        }
        for (int c = 0; c < rec.count(); ++c) {
            const QVariant v = q.value(c);
            if (v.isNull())
                continue;
            QString text = v.toString();
            if (const FieldDef* f = fields[c]) {
                if (f->type == FieldType::Money)
                    text = CurrencyText(v.toLongLong(), currency);
                else if (f->type == FieldType::Time)
                    text = hhmmss(v);
            }
            w.WriteText(c, r, text, QString());
        }
        ++r;
    } while (q.next());
}

bool DailyReport::mail(const Job& job, const QString& workbook, const QString& error) {
    if (job.emailReportsTo.isEmpty())
        return false;
    const QString date = DateText(job.logName);
    MailMessage m;
    m.subject = job.serverName + QStringLiteral(" Daily Report ") + date;
    m.fromName = kSenderName;
    m.fromAddress = job.mailFrom;
    m.recipients = SmtpMailer::SplitAddresses(job.emailReportsTo);
    if (!workbook.isEmpty()) {
        m.bodyLines << QStringLiteral("Daily Report for %1 has been processed.").arg(date);
        m.bodyLines << QStringLiteral("The workbook has %1 sheets; the complete log takes %2 of them.")
                           .arg(m_lastSheets)
                           .arg(m_lastLogSheets);
        if (m_lastDroppedCells > 0)
            m.bodyLines << QStringLiteral("%1 cells did not fit on their sheets and were left out.")
                               .arg(m_lastDroppedCells);
        m.attachments << workbook;
    } else {
        m.bodyLines << QStringLiteral("There was an error trying to generate the report : ") +
                           error;
    }
    m.bodyLines << QString() << QStringLiteral("Automated by Orbalin Software.");
    // The day stops being due once the mail is handed to the server; a mail that failed is
    // tried again (mailFinished).
    quint64 id = 0;
    if (!m_mailer.Post(m, job.mailServer, nullptr, &id)) {
        clearDue(job.logName); // it could not even be prepared: a new try would fail alike
        return true;
    }
    m_mailing[id] = job.logName;
    return true;
}

} // namespace orbalin
