/*
 * Administers the kiosk ticket table from the console: counting and looking up tickets, generating
 * random-number tickets, adding them by hand, importing and exporting CSV ticket files, changing
 * minutes, resetting the in-use mark, enabling or disabling, and purging. Every read and write
 * goes through kioskHandle, so all of them use the same table handle. Generation and import run
 * their steps through runChunked, which commits one transaction per short chunk and calls the
 * progress hook between chunks so the event loop runs and the user can cancel. Purge deletes in
 * fixed slices for the same reason. Questions and messages go through the prompter in m_env, and
 * every insert writes a creation log line.
 */
#include "TicketAdmin.h"

#include "Clock.h"
#include "LogTypes.h"
#include "OrbalinDb.h"
#include "OrbalinErrors.h"
#include "Prompter.h"
#include "ActivityLog.h"
#include "DataStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <limits>

namespace orbalin {

namespace {
// Captions of the prompter's message boxes.
const QString kOrbalin = QStringLiteral("Orbalin");
const QString kConfirm = QStringLiteral("Confirm");
const QString kSorry = QStringLiteral("Sorry");
const QString kError = QStringLiteral("Error");

// A chunk of work runs for about this long before its transaction commits and the event
// loop gets its turn.
constexpr qint64 kChunkMs = 40;
// A chunk stops after this many steps even when each step is fast; an export also flushes its file
// every this many lines.
constexpr int kMaxChunkRows = 2000;
// Rows one purge statement deletes at most; a slice that deletes fewer means nothing is left to
// purge.
constexpr int kPurgeChunkRows = 2000;
// Length that stored ticket numbers are cut to by StoredNumber and the longest number an import
// accepts.
constexpr int kTicketNumberSize = 20;

// The same handle is chosen by every read, insert and update here, so they all agree on which
// table they use.
Table& kioskHandle(DataStore& db) {
    // The watched handle; the window works without the watch when it could not be opened.
    return db.tblKioskNumbersCopy.active() ? db.tblKioskNumbersCopy : db.tblKioskNumbers;
}

// Copies one row into a KioskTicket; a missing or null Expires leaves the ticket's Expires at its
// default, and the other fields take QVariant's conversion defaults (0 or false) when missing.
KioskTicket ticketOf(const TableRow& r) {
    KioskTicket t;
    t.TicketNumber = r.value(QStringLiteral("TicketNumber")).toString();
    t.TicketType = r.value(QStringLiteral("TicketType")).toInt();
    t.TicketValue = r.value(QStringLiteral("TicketValue")).toInt();
    t.Created = r.value(QStringLiteral("Created")).toLongLong();
    t.Updated = r.value(QStringLiteral("Updated")).toLongLong();
    const QVariant e = r.value(QStringLiteral("Expires"));
    if (e.isValid() && !e.isNull())
        t.Expires = e.toLongLong();
    t.InUse = r.value(QStringLiteral("InUse")).toBool();
    t.Enabled = r.value(QStringLiteral("Enabled")).toBool();
    return t;
}

// Parses the trimmed text as 64-bit first, so a huge number is refused instead of wrapping.
// Example: " 30 " with max 9999 gives 30, while "0", "-5", "abc" and "10000" all give nullopt.
std::optional<int> parsePositive(const QString& text, int max) {
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok);
    if (!ok || n <= 0 || n > max)
        return std::nullopt;
    return int(n);
}
} // namespace

TicketAdmin::TicketAdmin(TicketAdminEnv env) : m_env(std::move(env)) {}
TicketAdmin::~TicketAdmin() = default;

// Only the first three characters are kept; an empty prefix adds nothing to generated or typed
// numbers.
void TicketAdmin::SetPrefix(const QString& prefix) { m_prefix = prefix.left(3); }

// The quoted name of the chosen table, for SQL built as text.
QString TicketAdmin::table() const { return QuoteIdent(kioskHandle(m_env.db).tableName()); }

// Empty when no staff hook is set.
QString TicketAdmin::staff() const { return m_env.staffName ? m_env.staffName() : QString(); }

// The stored form of a number, upper-cased and cut to 20 characters. Example: "ab12" is stored as
// "AB12". Duplicate checks use this form, so numbers differing only in case are the same ticket.
QString TicketAdmin::StoredNumber(const QString& number) {
    return number.toUpper().left(kTicketNumberSize);
}

// --- reading ---------------------------------------------------------------------------

TicketAdmin::Counts TicketAdmin::CountTickets() const {
    Counts c;
    // Each count runs on its own; a database error or an empty result turns only that count into
    // nullopt, which TotalText and InUseText show as "Cannot Calculate".
    auto count = [this](const QString& where) -> std::optional<int> {
        try {
            QSqlQuery q = m_env.db.Query(
                QStringLiteral("SELECT COUNT(TicketNumber) FROM %1%2").arg(table(), where));
            if (q.next())
                return q.value(0).toInt();
        } catch (const EOrbalinError&) {
        }
        return std::nullopt;
    };
    c.total = count(QString());
    c.inUse = count(QStringLiteral(" WHERE InUse = 1"));
    return c;
}

QString TicketAdmin::TotalText(std::optional<int> total) {
    return total ? QStringLiteral("Total Tickets : %1").arg(*total)
                 : QStringLiteral("Cannot Calculate");
}

QString TicketAdmin::InUseText(std::optional<int> inUse) {
    return inUse ? QStringLiteral("Tickets In Use : %1").arg(*inUse)
                 : QStringLiteral("Cannot Calculate");
}

// The key is matched exactly as given; no upper-casing is done here.
std::optional<KioskTicket> TicketAdmin::Ticket(const QString& number) const {
    if (std::optional<TableRow> r = kioskHandle(m_env.db).findKey({number}))
        return ticketOf(*r);
    return std::nullopt;
}

// The prepared statement is built on first use and kept in m_exists for the many lookups one
// generation or import makes. A failure throws EDatabaseError; inside runChunked that rolls back
// the current chunk.
bool TicketAdmin::Exists(const QString& number) const {
    if (!m_exists) {
        QSqlQuery q(m_env.db.database());
        if (!q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE TicketNumber = ? LIMIT 1").arg(table())))
            throw EDatabaseError(QStringLiteral("Cannot look tickets up: %1").arg(q.lastError().text()));
        m_exists = std::move(q);
    }
    QSqlQuery& q = *m_exists;
    q.bindValue(0, number);
    if (!q.exec())
        throw EDatabaseError(QStringLiteral("Cannot look tickets up: %1").arg(q.lastError().text()));
    const bool found = q.next();
    // Releases the result so the kept statement can be executed again for the next number.
    q.finish();
    return found;
}

// Adds one ticket of type 1, not in use, with Created and Updated both set to now. The caller
// provides the transaction: runChunked for generation and import, RunInTransaction for entry by
// hand.
void TicketAdmin::insertTicket(const QString& number, int minutes,
                               std::optional<DateTimeMs> expires, bool enabled) {
    Table& t = kioskHandle(m_env.db);
    const DateTimeMs now = m_env.db.clock().now();
    TableRow row = t.newRecord();
    row.insert(QStringLiteral("TicketNumber"), number);
    row.insert(QStringLiteral("TicketType"), 1);
    row.insert(QStringLiteral("TicketValue"), minutes);
    row.insert(QStringLiteral("Created"), now);
    row.insert(QStringLiteral("Updated"), now);
    // A null Expires is a ticket that never expires.
    row.insert(QStringLiteral("Expires"), expires ? QVariant(*expires) : QVariant());
    row.insert(QStringLiteral("InUse"), false);
    row.insert(QStringLiteral("Enabled"), enabled);
    t.post(row);
    // The log keeps the minutes as its first value and the ticket number as its third.
    m_env.log.WriteLog(ltTicketCreated, ActivityLog::kServerIP, ActivityLog::kServerID, staff(),
                       minutes, 0, number, QString());
}

// Repeats `step` until it returns false, one transaction per chunk. `done` is read through a
// reference, so the progress hook sees the count the step has just updated. A throw rolls back
// only the current chunk; earlier chunks stay committed. False is returned only when the progress
// hook asks to stop.
bool TicketAdmin::runChunked(const QString& label, const qint64& done, qint64 total,
                             const std::function<bool()>& step, TicketFileWriter* file) {
    bool more = true;
    while (more) {
        QElapsedTimer clock;
        clock.start();
        try {
            RunInTransaction(m_env.db.database(), [&] {
                int rows = 0;
                // The rows == 0 test lets every chunk make at least one step however slow it is.
                // Example: steps of 0.01 ms end a chunk at 2000 rows after about 20 ms; steps of 1
                // ms end it after about 40 rows.
                while (more && rows < kMaxChunkRows && (rows == 0 || clock.elapsed() < kChunkMs)) {
                    more = step();
                    ++rows;
                }
            });
        } catch (...) {
            // Not stored: the chunk's lines never reach the file.
            if (file)
                file->Discard();
            throw;
        }
        // Only committed tickets get their lines, and they are on the disk before the next
        // chunk starts: a failure leaves tickets without a line at worst, never a printed
        // line without its ticket.
        if (file)
            file->Flush();
        // The hook runs only between chunks and only while work remains; a false answer keeps
        // everything committed so far.
        if (more && m_env.progress && !m_env.progress(label, done, total))
            return false;
    }
    return true;
}

// --- generation ------------------------------------------------------------------------

QString TicketAdmin::GenerationQuestion(int count, int minutes, std::optional<DateTimeMs> expires) {
    // The plural "s" is added only for counts and minutes above 1.
    QString s = QStringLiteral("Generate %1 ticket%2 of %3 minute%4 each.\n")
                    .arg(count)
                    .arg(count > 1 ? QStringLiteral("s") : QString())
                    .arg(minutes)
                    .arg(minutes > 1 ? QStringLiteral("s") : QString());
    if (expires)
        s += QStringLiteral(" The tickets will expire on ") + ticketfile::DateTimeText(*expires);
    else
        s += QStringLiteral(" The tickets will never expire.");
    s += QStringLiteral("\n\nAre you sure you wish to generate ?");
    return s;
}

// Checks the count (1 to 9999) and then the minutes, showing a warning and returning the field to
// focus on at the first bad one. A length out of range falls back to the default without a
// message. Only a Yes answer generates; No or Cancel returns None with nothing changed.
TicketAdmin::Field TicketAdmin::GenerationRequest(const QString& countText,
                                                  const QString& minutesText, int length,
                                                  std::optional<DateTimeMs> expires) {
    if (length < kMinLength || length > kMaxLength)
        length = kDefaultLength;
    const std::optional<int> count = parsePositive(countText, 9999);
    if (!count) {
        m_env.prompter.message(kError, QStringLiteral("You must enter a valid number of tickets to generate."),
                               MsgIcon::Warning);
        return Field::Count;
    }
    const std::optional<int> minutes = parsePositive(minutesText, kMaxMinutes);
    if (!minutes) {
        m_env.prompter.message(kError, QStringLiteral("You must enter a valid number of minutes for the tickets."),
                               MsgIcon::Warning);
        return Field::Minutes;
    }
    if (m_env.prompter.message(kConfirm, GenerationQuestion(*count, *minutes, expires),
                               MsgIcon::Question, MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return Field::None;
    GenerateTickets(*count, length, expires, *minutes);
    return Field::None;
}

QString TicketAdmin::RandomDigits(int length) {
    // The clamp keeps 10^length within 64 bits.
    length = qBound(1, length, 18);
    quint64 limit = 1;
    for (int i = 0; i < length; ++i)
        limit *= 10;
    // Rejection keeps every value below `limit` equally likely.
    const quint64 top = std::numeric_limits<quint64>::max() - std::numeric_limits<quint64>::max() % limit;
    quint64 v = 0;
    do {
        v = QRandomGenerator::system()->generate64();
    } while (v >= top);
    // Zero-padded to the full length. Example: length 2 gives limit 100, and a draw ending in 07
    // yields "07".
    return QStringLiteral("%1").arg(v % limit, length, 10, QLatin1Char('0'));
}

// Loops until the user chooses a file or cancels. Cancel gives nullptr. A name without a suffix
// gets ".CSV". For an existing file, Yes appends to it, while No or Cancel opens the save dialog
// again.
std::unique_ptr<TicketFileWriter> TicketAdmin::ChooseOutputFile(const QString& title) {
    for (;;) {
        QString path = m_env.prompter.saveFile(title.isEmpty() ? kGenerateTitle : title, kCsvFilter);
        if (path.isEmpty())
            return nullptr;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".CSV");
        if (QFileInfo::exists(path)) {
            if (m_env.prompter.message(kOrbalin, QStringLiteral("Do you want to append to the existing File ?"),
                                       MsgIcon::Question, MsgButtons::YesNoCancel) == MsgAnswer::Yes)
                return std::make_unique<TicketFileWriter>(path, true);
            continue;
        }
        return std::make_unique<TicketFileWriter>(path, false);
    }
}

// Example: 1 gives "1 ticket has been generated.", 3 gives "3 tickets have been generated."
QString TicketAdmin::GeneratedText(int made, const QString& file) {
    QString s = QStringLiteral("%1 ticket%2been generated.")
                    .arg(made)
                    .arg(made == 1 ? QStringLiteral(" has ") : QStringLiteral("s have "));
    if (!file.isEmpty())
        s += QStringLiteral("\nand written to the file ") + QDir::toNativeSeparators(file);
    return s;
}

QString TicketAdmin::DuplicatesText(int duplicates) {
    return QStringLiteral("During the generation, there were %1 duplicates ignored").arg(duplicates);
}

// Bad count or minutes return an empty result before any dialog is shown. Each step draws prefix
// plus digits (from digitSource when it is set) and redraws on duplicates. After
// kMaxDuplicatesInARow duplicates in a row, the result is marked exhausted and generation stops.
TicketAdmin::GenerationResult TicketAdmin::GenerateTickets(int count, int length,
                                                           std::optional<DateTimeMs> expires,
                                                           int minutes) {
    GenerationResult r;
    if (count <= 0 || minutes <= 0 || minutes > kMaxMinutes)
        return r;
    length = qBound(kMinLength, length, kMaxLength);
    // Cancelling the file dialog still generates the tickets; only the file is skipped.
    std::unique_ptr<TicketFileWriter> file = ChooseOutputFile();
    if (file)
        r.file = file->path();

    qint64 done = 0;
    int inARow = 0;
    auto step = [&] {
        // The file gets the number as drawn, and the table gets its stored form.
        const QString candidate = m_prefix + (digitSource ? digitSource(length) : RandomDigits(length));
        const QString number = StoredNumber(candidate);
        // A duplicate uses a step of the chunk but does not count toward `count`; any new number
        // resets the run of duplicates.
        if (Exists(number)) {
            ++r.duplicates;
            if (++inARow >= kMaxDuplicatesInARow) {
                r.exhausted = true;
                return false;
            }
            return true;
        }
        inARow = 0;
        insertTicket(number, minutes, expires, true);
        if (file)
            file->WriteLine(candidate, minutes, expires);
        done = ++r.made;
        // Example: with count 3, the third insert makes `made` 3 and returns false, which ends the
        // loop.
        return r.made < count;
    };
    // On cancel, the tickets already made stay stored, and their lines are already flushed.
    r.cancelled = !runChunked(QStringLiteral("Generating tickets..."), done, count, step, file.get());
    if (file)
        file->Close();

    if (r.exhausted)
        m_env.prompter.message(
            kOrbalin,
            QStringLiteral("The generation stopped after %1 numbers in a row that already exist: "
                           "nearly every ticket number of %2 digits is taken.\n"
                           "Choose a longer ticket number length.")
                .arg(kMaxDuplicatesInARow)
                .arg(length),
            MsgIcon::Warning);
    // The summary is always shown, even when no ticket was made.
    m_env.prompter.message(kOrbalin, GeneratedText(r.made, r.file), MsgIcon::Information);
    if (r.duplicates > 0)
        m_env.prompter.message(kOrbalin, DuplicatesText(r.duplicates), MsgIcon::Information);
    return r;
}

// --- export ------------------------------------------------------------------------------

QString TicketAdmin::ExportedText(int written, const QString& file) {
    return QStringLiteral("%1 ticket%2 written to the file %3")
        .arg(written)
        .arg(written == 1 ? QStringLiteral(" has been") : QStringLiteral("s have been"))
        .arg(QDir::toNativeSeparators(file));
}

// Writes the given tickets without touching the table, flushing every 2000 lines. Returns nullopt
// when no file was chosen.
std::optional<int> TicketAdmin::ExportTickets(const std::vector<KioskTicket>& tickets) {
    std::unique_ptr<TicketFileWriter> file = ChooseOutputFile(kExportTitle);
    if (!file)
        return std::nullopt;
    int written = 0;
    for (const KioskTicket& t : tickets) {
        file->WriteLine(t.TicketNumber, t.TicketValue, t.Expires);
        if (++written % kMaxChunkRows == 0)
            file->Flush();
    }
    file->Close();
    m_env.prompter.message(kOrbalin, ExportedText(written, file->path()), MsgIcon::Information);
    return written;
}

// --- entry by hand -----------------------------------------------------------------------

TicketAdmin::Check TicketAdmin::ManualEntryCheck(const QString& numberText,
                                                 const QString& minutesText) {
    // Returns the first bad field and its message; an empty Check means both fields are
    // acceptable.
    if (numberText.trimmed().isEmpty())
        return {Field::Number, QStringLiteral("You must enter the Ticket Number.")};
    if (!parsePositive(minutesText, kMaxMinutes))
        return {Field::Minutes, QStringLiteral("You must enter a valid number of minutes.")};
    return {};
}

// Any integer is returned as typed, including 0 or negatives; text that is not a number gives 1.
// Example: "45" gives 45, "abc" gives 1.
int TicketAdmin::DefaultManualMinutes(const QString& generationMinutesText) {
    bool ok = false;
    const int n = generationMinutesText.trimmed().toInt(&ok);
    return ok ? n : 1;
}

// The prefix is joined to the trimmed typed number, and the duplicate check uses the stored form.
TicketAdmin::ManualResult TicketAdmin::AddManualTicket(TicketFileWriter* file, const QString& typed,
                                                       int minutes,
                                                       std::optional<DateTimeMs> expires,
                                                       bool enabled) {
    const QString trimmed = typed.trimmed();
    const QString number = StoredNumber(m_prefix + trimmed);
    if (Exists(number))
        return {false, QStringLiteral("Ticket already exists.")};
    // If the transaction throws, the exception leaves before any file line is written.
    RunInTransaction(m_env.db.database(), [&] { insertTicket(number, minutes, expires, enabled); });
    // The line is written once the ticket is stored, and is on the disk when this returns.
    if (file) {
        file->WriteLine(m_prefix + trimmed, minutes, expires);
        file->Flush();
    }
    return {true, QStringLiteral("Ticket %1%2 has been created.").arg(m_prefix, trimmed)};
}

// --- import ------------------------------------------------------------------------------

QString TicketAdmin::ImportText(const ImportResult& r) {
    QString s = r.report + QStringLiteral("\r\n\r\nImported %1 ticket").arg(r.imported);
    if (r.imported != 1)
        s += QStringLiteral("s.");
    if (r.duplicates > 0) {
        s += QStringLiteral("\r\n\r\nIgnored %1 duplicate ticket").arg(r.duplicates);
        if (r.duplicates != 1)
            s += QStringLiteral("s.");
    }
    return s;
}

// Nullopt when the open dialog is cancelled. The result text is shown with a warning icon whatever
// happened; errors from ImportFile reach the caller.
std::optional<TicketAdmin::ImportResult> TicketAdmin::Import() {
    const QString path = m_env.prompter.openFile(kImportTitle, kCsvFilter);
    if (path.isEmpty())
        return std::nullopt;
    ImportResult r = ImportFile(path);
    m_env.prompter.message(kOrbalin, ImportText(r), MsgIcon::Warning);
    return r;
}

// Reads and decodes the whole file first, then handles one line per chunked step. `n` counts the
// lines handled and is also the progress value. The first bad line ends the import, and the lines
// before it stay imported. Duplicates are counted and skipped.
TicketAdmin::ImportResult TicketAdmin::ImportFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw EOrbalinError(QStringLiteral("The ticket file %1 cannot be read: %2")
                                .arg(QDir::toNativeSeparators(path), f.errorString()));
    const QStringList lines = ticketfile::DecodeLines(f.readAll());
    f.close();

    ImportResult r;
    qint64 n = 0; // lines handled
    auto step = [&] {
        if (n >= lines.size())
            return false;
        const ticketfile::ParsedLine p = ticketfile::ParseLine(lines[n]);
        ++n;
        int minutes = 0;
        // A missing value or one above kMaxMinutes sets the report; the test for values under 1
        // below ends the import.
        if (p.minutes && *p.minutes >= std::numeric_limits<qint32>::min() && *p.minutes <= kMaxMinutes)
            minutes = int(*p.minutes);
        else
            r.report = QStringLiteral("Invalid Number of Minutes found on line %1").arg(n);
        // A number longer than the field would be cut, and two long numbers sharing their
        // first characters would become one ticket: it is a bad line like an empty one.
        const bool badNumber = p.number.isEmpty() || p.number.size() > kTicketNumberSize;
        if (badNumber)
            r.report = QStringLiteral("Invalid Ticket Number found on line %1").arg(n);
        if (minutes < 1 || badNumber)
            return false; // a bad line ends the import
        const QString number = StoredNumber(p.number);
        if (Exists(number)) {
            ++r.duplicates;
        } else {
            insertTicket(number, minutes, p.expires, true);
            ++r.imported;
        }
        // False after the last line, so no empty chunk follows.
        return n < lines.size();
    };
    // The line count in the report includes the line read just before the stop.
    if (!runChunked(QStringLiteral("Importing tickets..."), n, lines.size(), step, nullptr)) {
        r.cancelled = true;
        r.report = QStringLiteral("The import was stopped after line %1.").arg(n);
    }
    return r;
}

// --- one ticket --------------------------------------------------------------------------

void TicketAdmin::AskMinutes(const QString& number, bool remove) {
    // Returns without a message for an unknown ticket, a cancelled input or an invalid number. The
    // in-use refusal is checked both before and after the input box.
    const QString refusal = remove
                                ? QStringLiteral("You cannot remove minutes from a ticket currently in use.")
                                : QStringLiteral("You cannot add minutes to a ticket currently in use.");
    std::optional<KioskTicket> t = Ticket(number);
    if (!t)
        return;
    if (t->InUse) {
        m_env.prompter.message(kSorry, refusal, MsgIcon::Warning);
        return;
    }
    const std::optional<QString> answer = m_env.prompter.input(
        QStringLiteral("Enter Value"),
        remove ? QStringLiteral("Please enter the number of minutes to remove from ticket.")
               : QStringLiteral("Please enter the number of minutes to add to ticket."),
        QString());
    if (!answer)
        return;
    const std::optional<int> n = parsePositive(*answer, kMaxMinutes);
    if (!n)
        return;
    // A PC may have booked the ticket while the box was open.
    t = Ticket(number);
    if (!t)
        return;
    if (t->InUse) {
        m_env.prompter.message(kSorry, refusal, MsgIcon::Warning);
        return;
    }
    // Removing is a negative delta.
    AddMinutes(number, remove ? -*n : *n);
}

// The delta must be within ±kMaxMinutes, and the new value is computed in 64 bits and must fall in
// 0 to qint32 max. Example: 30 minutes minus 40 gives -10, so false is returned and nothing
// changes. The update and its log line share one transaction.
bool TicketAdmin::AddMinutes(const QString& number, int delta) {
    if (delta < -kMaxMinutes || delta > kMaxMinutes)
        return false;
    const std::optional<KioskTicket> t = Ticket(number);
    if (!t)
        return false;
    const qint64 value = qint64(t->TicketValue) + delta;
    if (value < 0 || value > std::numeric_limits<qint32>::max())
        return false;
    RunInTransaction(m_env.db.database(), [&] {
        kioskHandle(m_env.db).update({number}, {{QStringLiteral("TicketValue"), int(value)}});
        // The log keeps the change and the new value scaled by CurrencyScale.
        m_env.log.WriteLog(ltTicketChanged, ActivityLog::kServerIP, ActivityLog::kServerID,
                           staff(), delta, value * CurrencyScale, number, QString());
    });
    return true;
}

// Only a Yes answer clears the mark, and the minutes are left as they are. Returns the update's
// result, or false on No or Cancel.
bool TicketAdmin::ResetInUse(const QString& number) {
    if (m_env.prompter.message(kConfirm,
                               QStringLiteral("Reset Ticket %1 to not in use.\nAre you sure ?").arg(number),
                               MsgIcon::Question, MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return false;
    return kioskHandle(m_env.db).update({number}, {{QStringLiteral("InUse"), false}});
}

// Names the opposite of the current state: an enabled ticket offers "Disable Ticket".
QString TicketAdmin::DiscontinueCaption(bool enabled) {
    return enabled ? QStringLiteral("Disable Ticket") : QStringLiteral("Enable Ticket");
}

bool TicketAdmin::ToggleEnabled(const QString& number) {
    const std::optional<KioskTicket> t = Ticket(number);
    if (!t)
        return false;
    if (m_env.prompter.message(kConfirm,
                               QStringLiteral("%1 %2\nAre you sure ?").arg(DiscontinueCaption(t->Enabled), number),
                               MsgIcon::Question, MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return false;
    // The state asked about, even if the ticket changed while the question was open.
    return kioskHandle(m_env.db).update({number}, {{QStringLiteral("Enabled"), !t->Enabled}});
}

// --- purge -------------------------------------------------------------------------------

QString TicketAdmin::PurgeCondition(const PurgeOptions& o, DateTimeMs now, QVariantList& binds) {
    // The chosen conditions are joined with OR, so a ticket matching any one of them is purged.
    // `now` is bound only for the date test, so the binds match the placeholders. A null Expires
    // never satisfies "Expires <= ?".
    QStringList parts;
    if (o.dateExpired) {
        parts << QStringLiteral("Expires <= ?");
        binds << now;
    }
    if (o.timeExpired)
        parts << QStringLiteral("TicketValue <= 0");
    if (o.disabled)
        parts << QStringLiteral("Enabled = 0");
    return parts.join(QStringLiteral(" OR "));
}

// Nullopt when no option is set or the user does not answer Yes. The match count is only the
// progress total. Deletes by rowid in slices until a slice falls short or the progress hook asks
// to stop; already deleted slices stay deleted.
std::optional<int> TicketAdmin::Purge(const PurgeOptions& o) {
    if (!o.any())
        return std::nullopt;
    if (m_env.prompter.message(kConfirm, QStringLiteral("Are you sure you want to purge the tickets ?"),
                               MsgIcon::Question, MsgButtons::YesNoCancel) != MsgAnswer::Yes)
        return std::nullopt;
    QVariantList binds;
    const QString cond = PurgeCondition(o, m_env.db.clock().now(), binds);
    QSqlQuery total = m_env.db.Query(
        QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table(), cond), binds);
    // Zero when the count returns no row.
    const qint64 matching = total.next() ? total.value(0).toLongLong() : 0;
    total.finish();

    // In slices, so that the event loop runs between them.
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT rowid FROM %1 WHERE %2 LIMIT %3)")
                            .arg(table(), cond)
                            .arg(kPurgeChunkRows);
    qint64 deleted = 0;
    for (;;) {
        QSqlQuery q = ExecSql(m_env.db.database(), sql, binds);
        const int n = q.numRowsAffected();
        deleted += qMax(0, n);
        // Example: with 4500 matching rows, slices delete 2000, 2000 and 500, and the 500 slice
        // ends the loop. With exactly 4000, a third slice deletes 0 and ends it.
        if (n < kPurgeChunkRows)
            break;
        if (m_env.progress && !m_env.progress(QStringLiteral("Purging tickets..."), deleted, matching))
            break;
    }
    return int(deleted);
}

} // namespace orbalin
