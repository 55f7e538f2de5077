// Fuzz targets on the pure surfaces a stranger's bytes reach:
//   record      a PC's byte stream cut anywhere into pieces, through the per-connection
//               record reader, each record's fields and its Windows-1252 text
//   starturl    a start-URL template filled from a session whose texts the PC or staff chose
//   ticketfile  a ticket file's bytes through the import's decoding and line cleaning
//   registry    values of any SQLite type in the registry table, read back as each type
// Each checks properties that must hold for every input, not just that nothing crashes.
#include "SurfaceFuzz.h"

#include "OrbalinDb.h"
#include "SqlRegistry.h"
#include "StartUrl.h"
#include "WireRecord.h"
#include "ClientEntry.h"
#include "TicketFile.h"
#include "Windows1252.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

using namespace orbalin;

namespace surfacefuzz {

namespace {

[[noreturn]] void fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "PROPERTY BROKEN: %s %s\n", what, qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

// Reads the input front to back; past its end every read yields zero.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t left() const { return size - std::min(pos, size); }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    qint32 int32() {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(byte()) << (8 * i);
        return qint32(v);
    }
    QByteArray bytes(size_t n) {
        n = std::min(n, left());
        QByteArray out(reinterpret_cast<const char*>(data + pos), qsizetype(n));
        pos += n;
        return out;
    }
    QByteArray rest() { return bytes(left()); }
};

// The record reader: however the stream is cut, it yields the same records, each the
// 278 bytes it came from (its text up to the first zero byte), and keeps the rest waiting.
// Every text reads back to the same bytes through Windows-1252.
void Record(const uint8_t* data, size_t size) {
    Input in{data, size};
    const uint8_t cutSeed = in.byte();
    const QByteArray stream = in.rest();
    WireRecordReader reader;
    std::vector<WireRecord> got;
    qsizetype pos = 0;
    uint32_t s = cutSeed * 2654435761u + 1;
    while (pos < stream.size()) {
        s = s * 1103515245u + 12345u;
        const qsizetype n = qMin<qsizetype>(stream.size() - pos, (s >> 16) % 600);
        for (WireRecord& m : reader.feed(stream.mid(pos, n)))
            got.push_back(std::move(m));
        pos += n;
    }
    const qsizetype whole = stream.size() / WireRecord::Size;
    if (qsizetype(got.size()) != whole)
        fail("record count", QString::number(got.size()));
    if (reader.pending() != stream.size() % WireRecord::Size)
        fail("bytes left waiting", QString::number(reader.pending()));
    for (qsizetype i = 0; i < whole; ++i) {
        const WireRecord& m = got[size_t(i)];
        QByteArray expected = stream.mid(i * WireRecord::Size, WireRecord::Size);
        const int zero = expected.indexOf('\0', WireRecord::TextOffset);
        if (zero >= 0)
            std::memset(expected.data() + zero, 0, size_t(expected.size() - zero));
        if (m.pack() != expected)
            fail("record does not pack back to its bytes", QString::number(i));
        if (m.Text.size() > WireRecord::TextSize || m.Text.contains('\0'))
            fail("record text", QString::number(m.Text.size()));
        const QString text = m.text();
        if (text.size() != m.Text.size())
            fail("text length", QString::number(text.size()));
        if (ToWindows1252(text) != m.Text)
            fail("text does not read back to its bytes", QString::number(i));
        const auto [first, second] = SplitPipe(text);
        const qsizetype parts = first.size() + (text.contains(QLatin1Char('|')) ? second.size() + 1 : 0);
        if (first.contains(QLatin1Char('|')) || parts != text.size())
            fail("split at the bar", text);
    }
    // A text of printable Latin-1 characters leaves as bytes that read back to it, cut to
    // the record's text field.
    const QString any = QString::fromLatin1(stream.left(300));
    const QString shown = any.left(WireRecord::TextSize);
    WireRecord out;
    out.setText(any);
    if (out.Text.size() > WireRecord::TextSize)
        fail("text set too long", QString::number(out.Text.size()));
    const bool printable = std::all_of(shown.begin(), shown.end(), [](QChar ch) {
        return (ch.unicode() >= 0x20 && ch.unicode() < 0x7F) || ch.unicode() >= 0xA0;
    });
    if (printable && WireRecord::unpack(out.pack()).text() != shown)
        fail("text set does not read back", shown.left(60));
}

// A session's texts as the fuzzer chooses them, within each field's length.
QString FieldText(Input& in, int maxLen) {
    return FromWindows1252(in.bytes(in.byte() % (maxLen + 1)));
}

// The start URL: a lone caret is dropped, known names are replaced by the session's values
// and unknown ones by nothing; so with caret-free values no caret is left, and the result
// is never longer than the template plus every value once per pair of carets.
void StartUrl(const uint8_t* data, size_t size) {
    Input in{data, size};
    ClientEntry c = NewClient();
    const uint8_t flags = in.byte();
    c.SessionStart = (flags & 1) ? qint64(quint32(in.int32())) * 1000 : 0;
    c.ProfileID = (flags & 2) ? ProfileTicketLocal : (flags & 4) ? ProfileTicketCentral : in.int32();
    c.MinutesAllowed = in.int32();
    c.ShortCode = FieldText(in, 20);
    c.Name = FieldText(in, 50);
    c.IPAddress = FieldText(in, 15);
    const QByteArray tmpl = in.rest();
    const QString url = (flags & 8) ? QString::fromUtf8(tmpl) : FromWindows1252(tmpl);
    const QString filled = ParseURL(c, url);
    const bool caretFree = !c.ShortCode.str().contains(QLatin1Char('^'))
                           && !c.Name.str().contains(QLatin1Char('^'))
                           && !c.IPAddress.str().contains(QLatin1Char('^'));
    if (caretFree && filled.contains(QLatin1Char('^')))
        fail("caret left in the filled URL", filled.left(80));
    const qsizetype pairs = url.count(QLatin1Char('^')) / 2 + 1;
    if (filled.size() > url.size() + pairs * 64)
        fail("filled URL too long", QString::number(filled.size()));
    const int parts = StartUrlParts(filled);
    if (parts < 0 || qsizetype(parts) * 10 < filled.size() || qsizetype(parts) * 10 >= filled.size() + 10)
        fail("start-URL parts", QString::number(parts));
}

// The ticket file: decoding keeps no line end inside a line and no blank line at the end;
// cleaning a line never throws; and a line written by the console reads back to its values.
void TicketFile(const uint8_t* data, size_t size) {
    Input in{data, size};
    const qint32 minutes = in.int32();
    const quint32 when = quint32(in.int32());
    const QByteArray bytes = in.rest();
    const QStringList lines = ticketfile::DecodeLines(bytes);
    if (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        fail("blank line at the end");
    for (const QString& line : lines) {
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            fail("line end inside a line", line.left(60));
        const ticketfile::ParsedLine p = ticketfile::ParseLine(line);
        if (p.number.size() > line.size())
            fail("number longer than its line", line.left(60));
    }
    // A number without commas, quotes and control characters, as generation and entry by
    // hand write it.
    QString number = lines.value(0).left(20);
    number.removeIf([](QChar ch) {
        return ch == QLatin1Char(',') || ch == QLatin1Char('"') || ch.unicode() < 0x20
               || ch.isSurrogate() || ch.unicode() == 0xFEFF;
    });
    number = number.trimmed();
    const DateTimeMs expires = FromQDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)))
                               + qint64(when % (60u * 24 * 366 * 50)) * 60'000;
    const std::optional<DateTimeMs> expiry =
        (when & 1) ? std::optional<DateTimeMs>(expires) : std::nullopt;
    const QString written = ticketfile::LineText(number, minutes, expiry);
    const QStringList again = ticketfile::DecodeLines((written + QStringLiteral("\r\n")).toUtf8());
    if (again.size() != 1)
        fail("written line does not read as one", written);
    const ticketfile::ParsedLine p = ticketfile::ParseLine(again[0]);
    if (p.number != number || p.minutes != qint64(minutes) || p.expires != expiry)
        fail("written line does not read back", written);
}

QSqlDatabase& RegistryDb() {
    static QSqlDatabase db = [] {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                   QStringLiteral("surfacefuzz"));
        d.setDatabaseName(QStringLiteral(":memory:"));
        if (!d.open())
            fail("no in-memory database");
        return d;
    }();
    return db;
}

QString NotNull(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// The registry: a row of any root, type and stored value reads as exactly one of the three
// types or as missing, never throws; and what is written reads back unchanged.
void RegistryValues(const uint8_t* data, size_t size) {
    static SqlRegistry reg(RegistryDb());
    Input in{data, size};
    const uint8_t kind = in.byte();
    const int type = int(in.byte() % 6);
    // Key and name columns hold no NULL: the registry writes "" for an empty one.
    const QString key = FromWindows1252(in.bytes(in.byte() % 24));
    const QString name = NotNull(FromWindows1252(in.bytes(in.byte() % 16)));
    const QString stored = NotNull(SqlRegistry::normaliseKey(key));
    const QByteArray raw = in.bytes(in.byte());
    QVariant value;
    switch (kind % 5) {
    case 0: value = QVariant::fromValue(qint64(in.int32()) * ((kind & 32) ? (qint64(1) << 31) : 1)); break;
    case 1: { double d; const QByteArray b = in.bytes(8).leftJustified(8, '\0'); std::memcpy(&d, b.constData(), 8);
              value = std::isnan(d) ? QVariant(0.0) : QVariant(d); break; }
    case 2: value = QString::fromUtf8(raw); break;
    case 3: value = raw; break;
    default: value = QVariant(QMetaType::fromType<QString>()); break; // NULL
    }
    const RegRoot root = (kind & 64) ? RegRoot::CurrentUser : RegRoot::LocalMachine;
    ExecSql(RegistryDb(), QStringLiteral("DELETE FROM registry"));
    ExecSql(RegistryDb(),
            QStringLiteral("INSERT INTO registry (root, key, name, type, value) VALUES (?, ?, ?, ?, ?)"),
            {int(root), stored, name, type, value});
    const RegType t = reg.valueType(root, key, name);
    const auto s = reg.readString(root, key, name);
    const auto i = reg.readInteger(root, key, name);
    const auto b = reg.readBinary(root, key, name);
    if (int(bool(s)) + int(bool(i)) + int(bool(b)) > 1)
        fail("value read as two types");
    if ((s && t != RegType::String) || (i && t != RegType::Integer) || (b && t != RegType::Binary))
        fail("value read as another type than it has");
    (void)reg.valueNames(root, key);
    (void)reg.subKeys(root, key.section(QLatin1Char('\\'), 0, 0));

    const qint32 n = in.int32();
    const QString text = QString::fromUtf8(raw);
    reg.writeString(root, key, name, text);
    if (reg.readString(root, key, name) != text)
        fail("string does not read back", text.left(60));
    reg.writeInteger(root, key, name, n);
    if (reg.readInteger(root, key, name) != n || reg.readString(root, key, name))
        fail("number does not read back", QString::number(n));
    reg.writeBinary(root, key, name, raw);
    if (reg.readBinary(root, key, name) != raw)
        fail("binary value does not read back");
    if (!reg.keyExists(root, key) && !SqlRegistry::normaliseKey(key).isEmpty())
        fail("key of a written value missing", key.left(60));
}

template <void (*F)(const uint8_t*, size_t)> void Guarded(const uint8_t* data, size_t size) {
    try {
        F(data, size);
    } catch (const std::exception& e) {
        fail("exception escaped:", QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail("exception escaped");
    }
}

} // namespace

const char* const kNames[] = {"record", "starturl", "ticketfile", "registry", nullptr};

Target Find(const char* name) {
    if (!std::strcmp(name, "record"))
        return &Guarded<Record>;
    if (!std::strcmp(name, "starturl"))
        return &Guarded<StartUrl>;
    if (!std::strcmp(name, "ticketfile"))
        return &Guarded<TicketFile>;
    if (!std::strcmp(name, "registry"))
        return &Guarded<RegistryValues>;
    return nullptr;
}

void Init(int* argc, char*** argv) {
    if (!QCoreApplication::instance()) {
        static QCoreApplication app(*argc, *argv);
    }
}

} // namespace surfacefuzz
