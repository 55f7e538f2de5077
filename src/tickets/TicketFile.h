#pragma once

#include "OrbalinGlobals.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <optional>

namespace orbalin {

// The ticket file: comma-separated text, one ticket per line ended by CR LF. A line holds
// the ticket number in double quotes, the minutes, and the expiry in double quotes ("0"
// for never, else the date and time as "dd/mm/yyyy hh:mm"). Generation and entry by hand
// write it (for printing the tickets); import reads it back.
namespace ticketfile {

// How the expiry is written.
inline const QString kDateTimeFormat = QStringLiteral("dd/MM/yyyy hh:mm");

// The date-time text of the file and of the window's messages.
QString DateTimeText(DateTimeMs t);
// Reads a date-time written by DateTimeText (seconds and a missing time are accepted too).
std::optional<DateTimeMs> ParseDateTime(const QString& text);

// One line, without its line end: "NUMBER",60,"0".
QString LineText(const QString& number, int minutes, std::optional<DateTimeMs> expires);

// One line taken apart by the import's cleaning rules.
struct ParsedLine {
    QString number;                    // trimmed, surrounding quotes removed
    std::optional<qint64> minutes;     // empty when the field is not a whole number
    std::optional<DateTimeMs> expires; // empty: never
};
// Splits at the first comma into the number and the rest, the rest at its first comma into
// the minutes and the expiry. A line without commas has empty minutes and expiry fields.
ParsedLine ParseLine(const QString& line);

// Decodes a file's bytes: a byte-order mark decides (UTF-8, UTF-16); otherwise valid UTF-8
// is read as UTF-8, text with NUL bytes in every other place as UTF-16 and anything else
// as Windows-1252 (the code page of the PCs' texts). Lines end with CR LF, LF or CR; blank
// lines after the last ticket are dropped.
QStringList DecodeLines(const QByteArray& bytes);

} // namespace ticketfile

// A ticket file being written: a new file, or an existing one appended to. Lines are held
// until Flush(), which writes them and has them on the disk (synced) before it returns; a
// failure throws EOrbalinError naming the file.
class TicketFileWriter {
public:
    TicketFileWriter(const QString& path, bool append);
    ~TicketFileWriter();
    TicketFileWriter(const TicketFileWriter&) = delete;
    TicketFileWriter& operator=(const TicketFileWriter&) = delete;

    QString path() const { return m_file.fileName(); }
    void WriteLine(const QString& number, int minutes, std::optional<DateTimeMs> expires);
    // Writes the lines given since the last flush.
    void Flush();
    // Forgets the lines given since the last flush (their rows were not stored).
    void Discard() { m_pending.clear(); }
    void Close();

private:
    [[noreturn]] void fail(const QString& what) const;
    QFile m_file;
    QByteArray m_pending;
};

} // namespace orbalin
