#pragma once

#include "OrbalinGlobals.h"
#include "TicketFile.h"

#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbalin {

class Prompter;
class ActivityLog;
class DataStore;

// One ticket of the kiosk table.
struct KioskTicket {
    QString TicketNumber;
    int TicketType = 1;
    int TicketValue = 0;
    DateTimeMs Created = 0;
    DateTimeMs Updated = 0;
    std::optional<DateTimeMs> Expires; // empty: never
    bool InUse = false;
    bool Enabled = true;
};

struct TicketAdminEnv {
    DataStore& db;
    ActivityLog& log;
    Prompter& prompter;
    // The staff member logged in; log entries carry the name.
    std::function<QString()> staffName;
    // Long work (generation, import, purge) calls this after every stored chunk with what is
    // done out of the total; false stops the work there. The window shows a progress dialog
    // and lets the event loop run, so the console's tick and its PCs are served meanwhile.
    std::function<bool(const QString& label, qint64 done, qint64 total)> progress;
};

// What the ticket window does to the kiosk table: counts, generation of random tickets,
// entry by hand, import of ticket files, minutes, in-use reset, enable and disable, purge.
// Every change goes through the watched kiosk handle (tblKioskNumbersCopy), so the window's
// own changes do not trigger its refresh; every outside value reaches SQL as a bound value.
class TicketAdmin {
public:
    // Generation gives up after this many numbers in a row that already exist.
    static constexpr int kMaxDuplicatesInARow = 1000;
    static constexpr int kMinLength = 5;
    static constexpr int kMaxLength = 15;
    static constexpr int kDefaultLength = 7;
    // The largest number of minutes a ticket can be made with or changed by (the activity
    // log's value field holds no more).
    static constexpr int kMaxMinutes = 32767;

    static inline const QString kCsvFilter = QStringLiteral("CSV Files (*.CSV *.csv);;All Files (*)");
    static inline const QString kGenerateTitle = QStringLiteral("Select CSV File to Generate");
    static inline const QString kImportTitle = QStringLiteral("Select CSV File to Import");
    static inline const QString kExportTitle = QStringLiteral("Select CSV File to Export");

    explicit TicketAdmin(TicketAdminEnv env);
    ~TicketAdmin();

    // The installation's ticket prefix: its first three characters.
    void SetPrefix(const QString& prefix);
    QString TicketPrefix() const { return m_prefix; }

    // --- reading ----------------------------------------------------------------------
    struct Counts {
        std::optional<int> total; // empty: the count failed
        std::optional<int> inUse;
    };
    Counts CountTickets() const;
    static QString TotalText(std::optional<int> total);
    static QString InUseText(std::optional<int> inUse);

    std::optional<KioskTicket> Ticket(const QString& number) const;
    // Looks the exact number up in the whole table.
    bool Exists(const QString& number) const;
    // The stored form of a typed or generated number: upper case, cut to the field's size.
    static QString StoredNumber(const QString& number);

    // --- generation -------------------------------------------------------------------
    enum class Field { None, Count, Minutes, Number };
    // The "Generate" button: checks the fields, asks, generates. Returns the field to put
    // the focus on when a check failed.
    Field GenerationRequest(const QString& countText, const QString& minutesText,
                            int length, std::optional<DateTimeMs> expires);
    static QString GenerationQuestion(int count, int minutes, std::optional<DateTimeMs> expires);

    struct GenerationResult {
        int made = 0;
        int duplicates = 0;
        QString file;      // empty: no file written
        bool cancelled = false;
        bool exhausted = false; // stopped: nearly every number of this length is taken
    };
    // Makes `count` new tickets of `length` random digits after the prefix, asking for a
    // ticket file first, and shows the result.
    GenerationResult GenerateTickets(int count, int length, std::optional<DateTimeMs> expires,
                                     int minutes);
    static QString GeneratedText(int made, const QString& file);
    static QString DuplicatesText(int duplicates);
    // `length` digits, each uniform 0-9, from the system's secure random source.
    static QString RandomDigits(int length);
    // Where generation takes its digits; empty: RandomDigits. Tests give a fixed sequence.
    std::function<QString(int length)> digitSource;

    // The save dialog, asking whether to append to a file that exists ("No" and "Cancel"
    // show the dialog again). Nothing when the dialog was cancelled. `title` empty: the
    // generation's title.
    std::unique_ptr<TicketFileWriter> ChooseOutputFile(const QString& title = QString());

    // --- export -----------------------------------------------------------------------
    // "Export Tickets…": writes `tickets` (the ones the window shows) to a ticket file
    // chosen as for generation, one line each with the stored number, the minutes left and
    // the expiry, so that a lost or damaged file can be made again; shows how many went
    // where. The number written, nothing when the dialog was cancelled. A file error throws.
    std::optional<int> ExportTickets(const std::vector<KioskTicket>& tickets);
    static QString ExportedText(int written, const QString& file);

    // --- entry by hand ----------------------------------------------------------------
    struct Check {
        Field field = Field::None;
        QString message;
    };
    static Check ManualEntryCheck(const QString& numberText, const QString& minutesText);
    // The minutes the entry dialog starts with: the generation box's minutes, or 1.
    static int DefaultManualMinutes(const QString& generationMinutesText);
    struct ManualResult {
        bool created = false;
        QString message;
    };
    // One accepted entry: prefix + trimmed number, in upper case.
    ManualResult AddManualTicket(TicketFileWriter* file, const QString& typed, int minutes,
                                 std::optional<DateTimeMs> expires, bool enabled);

    // --- import -----------------------------------------------------------------------
    struct ImportResult {
        int imported = 0;
        int duplicates = 0;
        QString report;
        bool cancelled = false;
    };
    // "Import CSV": the open dialog, the import and its result box. Nothing when cancelled.
    std::optional<ImportResult> Import();
    ImportResult ImportFile(const QString& path);
    static QString ImportText(const ImportResult& r);

    // --- one ticket -------------------------------------------------------------------
    // "Add Minutes" / "Delete Minutes": refusal while in use, the input box, the change.
    void AskMinutes(const QString& number, bool remove);
    // Changes the ticket's minutes by `delta` unless that leaves them below 0; logs it.
    bool AddMinutes(const QString& number, int delta);
    // "Reset Ticket": asks, then clears the in-use mark.
    bool ResetInUse(const QString& number);
    // "Disable Ticket" / "Enable Ticket": asks, then switches.
    static QString DiscontinueCaption(bool enabled);
    bool ToggleEnabled(const QString& number);

    // --- purge ------------------------------------------------------------------------
    struct PurgeOptions {
        bool dateExpired = false;
        bool timeExpired = false;
        bool disabled = false;
        bool any() const { return dateExpired || timeExpired || disabled; }
    };
    // The condition of the purge, its values bound.
    static QString PurgeCondition(const PurgeOptions& o, DateTimeMs now, QVariantList& binds);
    // Asks, then deletes the matching tickets. Returns the number deleted, nothing when the
    // question was not answered Yes.
    std::optional<int> Purge(const PurgeOptions& o);

private:
    void insertTicket(const QString& number, int minutes, std::optional<DateTimeMs> expires,
                      bool enabled);
    // Runs `step` (one unit of work; false when there is no more) in transactions of a few
    // dozen milliseconds each, flushing `file` inside each, and reports progress after each.
    // False when the progress callback stopped it.
    bool runChunked(const QString& label, const qint64& done, qint64 total,
                    const std::function<bool()>& step, TicketFileWriter* file);
    QString table() const;
    QString staff() const;

    TicketAdminEnv m_env;
    QString m_prefix;
    mutable std::optional<QSqlQuery> m_exists;
};

} // namespace orbalin
