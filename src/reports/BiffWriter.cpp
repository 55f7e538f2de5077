/*
 * Builds an Excel 5.0/95 workbook in memory and writes it as the "Book" stream of a compound file.
 * Open checks the sheet names and starts sheet 0; the Write… calls store each cell as a finished
 * BIFF record in the current sheet's map, and NextSheet moves on. Close lays out the globals and
 * every sheet stream through BookStream, then commits the file in one piece. Abandon and any
 * failure in Close cancel the QSaveFile, so an existing file keeps its old contents.
 */
#include "BiffWriter.h"

#include "BiffFormula.h"
#include "OleContainer.h"
#include "OrbalinErrors.h"
#include "OrbalinGlobals.h"
#include "Windows1252.h"

#include <QSet>
#include <QtEndian>

namespace orbalin {

namespace {

// Record ids of BIFF5.
enum : quint16 {
    rtDimensions = 0x0000,
    rtFormula = 0x0006,
    rtEof = 0x000A,
    rtCalcCount = 0x000C,
    rtCalcMode = 0x000D,
    rtPrecision = 0x000E,
    rtRefMode = 0x000F,
    rtDelta = 0x0010,
    rtIteration = 0x0011,
    rtDateMode = 0x0022,
    rtPrintHeaders = 0x002A,
    rtPrintGridlines = 0x002B,
    rtFont = 0x0031,
    rtWindow1 = 0x003D,
    rtCodePage = 0x0042,
    rtDefColWidth = 0x0055,
    rtSaveRecalc = 0x005F,
    rtColInfo = 0x007D,
    rtGuts = 0x0080,
    rtWsBool = 0x0081,
    rtGridSet = 0x0082,
    rtHCenter = 0x0083,
    rtVCenter = 0x0084,
    rtBoundSheet = 0x0085,
    rtSetup = 0x00A1,
    rtXf = 0x00E0,
    rtNumber = 0x0203,
    rtLabel = 0x0204,
    rtDefaultRowHeight = 0x0225,
    rtWindow2 = 0x023E,
    rtStyle = 0x0293,
    rtFormat = 0x041E,
    rtBof = 0x0809,
};

constexpr quint16 kBiff5 = 0x0500;
constexpr quint16 kColourAuto = 0x7FFF;
constexpr quint16 kColourTotals = 55;    // palette colour 55 (the default palette's grey)
constexpr quint16 kCurrencyFormat = 164; // first number format index free for our own
constexpr int kPrintScale = 46;
constexpr int kFirstOwnXf = 16; // 15 style formats and the default cell format come first
constexpr int kDefaultCellXf = 15;

enum Underline : quint8 { ulNone = 0, ulSingle = 1, ulDoubleAccounting = 0x22 };
enum HAlign : quint8 { haGeneral = 0, haLeft = 1, haCentre = 2, haRight = 3 };

struct FontStyle {
    int size;
    bool bold;
    Underline underline;
    quint16 colour;
};

// The fonts after the four default ones (index 4 does not exist in BIFF, so these are 5…).
constexpr FontStyle kFonts[] = {
    {14, true, ulSingle, kColourAuto},             // 5: titles
    {10, true, ulSingle, kColourAuto},             // 6: column titles
    {10, true, ulNone, kColourAuto},               // 7: usage titles
    {10, true, ulDoubleAccounting, kColourTotals}, // 8: totals
};

struct CellFormat {
    const char* name;
    int font; // BIFF font index
    bool currency;
    HAlign align;
};

constexpr CellFormat kFormats[] = {
    {"fmtCurrency", 0, true, haRight},      {"fmtTitle", 5, false, haGeneral},
    {"fmtNumber", 0, false, haRight},       {"fmtColumnTitlesR", 6, false, haRight},
    {"fmtUsageTitle", 7, false, haGeneral}, {"fmtCurrencyTotals", 8, true, haRight},
    {"fmtNumberTotals", 8, false, haRight}, {"fmtGeneral", 0, false, haGeneral},
    {"fmtColumnTitlesL", 6, false, haLeft}, {"fmtColumnTitlesC", 6, false, haCentre},
};

// Appends BIFF records: a little-endian 16-bit id, a 16-bit data length, then the data. The static
// put… helpers write little-endian fields into any buffer.
class Records {
public:
    void add(quint16 id, const QByteArray& data) {
        put16(m_out, id);
        put16(m_out, static_cast<quint16>(data.size()));
        m_out += data;
    }
    const QByteArray& bytes() const { return m_out; }

    static void put16(QByteArray& b, quint16 v) {
        char c[2];
        qToLittleEndian(v, c);
        b.append(c, 2);
    }
    static void put32(QByteArray& b, quint32 v) {
        char c[4];
        qToLittleEndian(v, c);
        b.append(c, 4);
    }
    static void putDouble(QByteArray& b, double v) {
        char c[8];
        qToLittleEndian(v, c);
        b.append(c, 8);
    }
    static void put8(QByteArray& b, quint8 v) { b.append(static_cast<char>(v)); }
    // A string with a one-byte length.
    static void putShortString(QByteArray& b, const QByteArray& s) {
        put8(b, static_cast<quint8>(s.size()));
        b += s;
    }

private:
    QByteArray m_out;
};

// A record body holding one 16-bit value.
QByteArray u16(quint16 v) {
    QByteArray b;
    Records::put16(b, v);
    return b;
}

QByteArray bof(quint16 type) {
    QByteArray b;
    Records::put16(b, kBiff5);
    Records::put16(b, type);
    Records::put16(b, 0x0DBB); // build
    Records::put16(b, 0x07CC); // year
    return b;
}

// Font height goes in twentieths of a point, so size 10 is written as 200.
QByteArray font(int size, bool bold, Underline underline, quint16 colour) {
    QByteArray b;
    Records::put16(b, static_cast<quint16>(size * 20));
    Records::put16(b, bold ? 0x0001 : 0); // bold flag as Excel writes it; not italic
    Records::put16(b, colour);
    Records::put16(b, bold ? 700 : 400);
    Records::put16(b, 0); // no super/subscript
    Records::put8(b, underline);
    Records::put8(b, 2); // family: swiss
    Records::put8(b, 0); // character set: ANSI
    Records::put8(b, 0);
    Records::putShortString(b, QByteArrayLiteral("Arial"));
    return b;
}

constexpr quint32 kNoFill = 0x000020C0; // pattern none, default foreground/background colours

QByteArray xf(quint16 fontIndex, quint16 formatIndex, quint16 typeProt, quint8 align, quint8 used) {
    QByteArray b;
    Records::put16(b, fontIndex);
    Records::put16(b, formatIndex);
    Records::put16(b, typeProt);
    Records::put8(b, align);
    Records::put8(b, used);
    Records::put32(b, kNoFill);
    Records::put32(b, 0); // no borders
    return b;
}

// The common head of every cell record: row, then column, then XF index. The public Write… calls
// take the column first, so the order is swapped here.
QByteArray cellHead(int row, int col, int xfIndex) {
    QByteArray b;
    Records::put16(b, static_cast<quint16>(row));
    Records::put16(b, static_cast<quint16>(col));
    Records::put16(b, static_cast<quint16>(xfIndex));
    return b;
}

// One complete record (header and data) as its own byte array, the form in which cells are kept in
// Sheet::cells.
QByteArray record(quint16 id, const QByteArray& data) {
    Records r;
    r.add(id, data);
    return r.bytes();
}

} // namespace

// Built once, in the order of kFormats, which is also the order of their XF records.
const QStringList& BiffWriter::FormatNames() {
    static const QStringList names = [] {
        QStringList n;
        for (const CellFormat& f : kFormats)
            n << QLatin1String(f.name);
        return n;
    }();
    return names;
}

// The currency symbol is taken from the locale when the writer is constructed; SetCurrencySymbol
// can replace it before Close.
BiffWriter::BiffWriter() : m_currencySymbol(CurrencyFormat::fromLocale().symbol) {}
BiffWriter::~BiffWriter() {
    Abandon();
}

// Characters from U+0080 to U+009F would otherwise map to Windows-1252's printable bytes of the
// same values. U+FFFD has no Windows-1252 byte, so they come out as `replacement`.
QByteArray BiffWriter::ToCp1252(const QString& text, char replacement) {
    // A control character of 0x80 … 0x9F has no place in a workbook's text either.
    QString printable = text;
    for (QChar& ch : printable)
        if (ch.unicode() >= 0x80 && ch.unicode() < 0xA0)
            ch = QChar(0xFFFD);
    return ToWindows1252(printable, replacement);
}

bool BiffWriter::IsValidSheetName(const QString& name) {
    if (name.isEmpty() || name.size() > kMaxSheetName)
        return false;
    if (name.startsWith(QLatin1Char('\'')) || name.endsWith(QLatin1Char('\'')))
        return false;
    // With '\x01' as the replacement, any character that Windows-1252 cannot hold shows up as that
    // byte. A real '\x01' in the name is refused anyway by the control-character check below.
    if (ToCp1252(name, '\x01').contains('\x01'))
        return false;
    for (QChar c : name)
        if (QStringLiteral(":\\/?*[]").contains(c) || c.unicode() < 0x20)
            return false;
    return true;
}

// Own formats get XFs starting at 16 in table order, so "fmtNumber" (index 2) gives XF 18. Any
// unknown name, the empty one included, gives the default cell format 15.
int BiffWriter::xfOf(const QString& format) const {
    for (int i = 0; i < int(std::size(kFormats)); ++i)
        if (format == QLatin1String(kFormats[i].name))
            return kFirstOwnXf + i;
    return kDefaultCellXf;
}

void BiffWriter::Open() {
    // Throws away any workbook still open, cancelling its file, before the checks below.
    Abandon();
    if (m_sheetNames.isEmpty())
        throw EOrbalinError(QStringLiteral("A workbook needs at least one sheet."));
    QSet<QString> seen;
    for (const QString& name : std::as_const(m_sheetNames)) {
        if (name.isEmpty())
            throw EOrbalinError(QStringLiteral("A sheet name is empty."));
        if (!IsValidSheetName(name))
            throw EOrbalinError(QStringLiteral("\"%1\" cannot be a sheet name.").arg(name));
        // Names are compared case-folded, so "Extras" and "EXTRAS" count as the same name.
        if (seen.contains(name.toCaseFolded()))
            throw EOrbalinError(QStringLiteral("The sheet name \"%1\" is used twice.").arg(name));
        seen.insert(name.toCaseFolded());
    }
    auto file = std::make_unique<QSaveFile>(m_fileName);
    // The empty name is checked here because QSaveFile cannot open one; the message then says "no
    // file name" instead of QSaveFile's error text.
    if (m_fileName.isEmpty() || !file->open(QIODevice::WriteOnly))
        throw EOrbalinError(QStringLiteral("The file %1 cannot be created: %2")
                                .arg(m_fileName, m_fileName.isEmpty()
                                                     ? QStringLiteral("no file name")
                                                     : file->errorString()));
    m_file = std::move(file);
    // Only sheet 0 exists now. Later sheets are added one by one by NextSheet. m_dropped is reset
    // here only, so DroppedCells still reads the last count after Close.
    m_sheets.assign(1, Sheet());
    m_current = 0;
    m_dropped = 0;
    m_open = true;
}

void BiffWriter::NextSheet() {
    if (!m_open)
        throw EOrbalinError(QStringLiteral("The workbook is not open."));
    // With three names, the current sheet can move 0→1→2; a third NextSheet throws.
    if (m_current + 1 >= m_sheetNames.size())
        throw EOrbalinError(QStringLiteral("The workbook has no further sheet."));
    m_sheets.emplace_back();
    ++m_current;
}

// Every Write… and SetColumnWidth goes through here, so each of them throws before Open and after
// Close or Abandon.
BiffWriter::Sheet& BiffWriter::sheet() {
    if (!m_open)
        throw EOrbalinError(QStringLiteral("The workbook is not open."));
    return m_sheets[static_cast<size_t>(m_current)];
}

bool BiffWriter::inRange(int col, int row) {
    if (col >= 0 && col < kMaxCols && row >= 0 && row < kMaxRows)
        return true;
    ++m_dropped;
    return false;
}

// The 255-byte limit is applied after conversion, to the Windows-1252 bytes. Writing to the same
// cell again replaces its record.
void BiffWriter::WriteText(int col, int row, const QString& text, const QString& format) {
    Sheet& s = sheet();
    if (!inRange(col, row))
        return;
    const QByteArray bytes = ToCp1252(text).left(255);
    QByteArray b = cellHead(row, col, xfOf(format));
    Records::put16(b, static_cast<quint16>(bytes.size()));
    b += bytes;
    s.cells[{row, col}] = record(rtLabel, b);
}

void BiffWriter::WriteNumber(int col, int row, double value, const QString& format) {
    Sheet& s = sheet();
    if (!inRange(col, row))
        return;
    QByteArray b = cellHead(row, col, xfOf(format));
    Records::putDouble(b, value);
    s.cells[{row, col}] = record(rtNumber, b);
}

void BiffWriter::WriteFormula(int col, int row, const QString& formula, double result,
                               const QString& format) {
    Sheet& s = sheet();
    if (!inRange(col, row))
        return;
    // The formula is compiled before anything is stored, so a formula that throws leaves the cell
    // as it was.
    const QByteArray tokens = CompileBiffFormula(formula);
    QByteArray b = cellHead(row, col, xfOf(format));
    Records::putDouble(b, result);
    // A flags field that makes Excel recalculate the cell on load; the stored result is only what
    // readers show until then.
    Records::put16(b, 0x0002); // calculate on load
    Records::put32(b, 0);
    Records::put16(b, static_cast<quint16>(tokens.size()));
    b += tokens;
    s.cells[{row, col}] = record(rtFormula, b);
}

void BiffWriter::SetColumnWidth(int firstCol, int lastCol, int width, const QString& format) {
    Sheet& s = sheet();
    // The range is cut to the sheet's columns: -3…300 becomes 0…255. A range lying wholly outside
    // is ignored and is not counted as dropped.
    firstCol = std::max(firstCol, 0);
    lastCol = std::min(lastCol, kMaxCols - 1);
    if (firstCol > lastCol)
        return;
    s.columns.push_back({firstCol, lastCol, std::clamp(width, 0, 0xFFFF), xfOf(format)});
}

// The workbook globals: fonts, the currency number format, XFs, the Normal style and one
// BOUNDSHEET per sheet name. Each sheet offset is a fixed 4-byte field, so the size comes out the
// same whatever the offsets are.
QByteArray BiffWriter::globals(const std::vector<quint32>& sheetOffsets) const {
    Records r;
    r.add(rtBof, bof(0x0005));
    r.add(rtCodePage, u16(1252));
    {
        QByteArray w;
        for (quint16 v : {quint16(0x0168), quint16(0x001E), quint16(0x3A5C), quint16(0x2328),
                          quint16(0x0038), quint16(0), quint16(0), quint16(1), quint16(0x0258)})
            Records::put16(w, v);
        r.add(rtWindow1, w);
    }
    r.add(rtDateMode, u16(0));
    r.add(rtPrecision, u16(1));
    for (int i = 0; i < 4; ++i)
        r.add(rtFont, font(10, false, ulNone, kColourAuto));
    for (const FontStyle& f : kFonts)
        r.add(rtFont, font(f.size, f.bold, f.underline, f.colour));
    {
        // Quotes are removed from the symbol so that it cannot close the quoted literal early.
        // With "$" the format becomes "$"#,##0.00;-"$"#,##0.00 (quotes included).
        const QByteArray sym = ToCp1252(m_currencySymbol).replace('"', "");
        const QByteArray pos = "\"" + sym + "\"#,##0.00";
        QByteArray f;
        Records::put16(f, kCurrencyFormat);
        Records::putShortString(f, pos + ";-" + pos);
        r.add(rtFormat, f);
    }
    // Style formats 0 … 14, then the default cell format 15.
    for (int i = 0; i < 15; ++i)
        r.add(rtXf, xf(0, 0, 0xFFF5, 0x20, i == 0 ? 0x00 : 0xF4));
    r.add(rtXf, xf(0, 0, 0x0001, 0x20, 0x00));
    // One XF per kFormats entry, from index 16 in table order; xfOf depends on this order.
    for (const CellFormat& f : kFormats)
        r.add(rtXf, xf(static_cast<quint16>(f.font), f.currency ? kCurrencyFormat : 0,
                       0x0000 /* not locked, parent: the Normal style */, f.align /* top */, 0xFC));
    {
        QByteArray s;
        Records::put16(s, 0x8000); // built-in style of XF 0
        Records::put8(s, 0);       // Normal
        Records::put8(s, 0xFF);
        r.add(rtStyle, s);
    }
    for (int i = 0; i < m_sheetNames.size(); ++i) {
        QByteArray b;
        // When BookStream measures the globals it passes all-zero offsets, and with a shorter
        // vector the missing offsets are written as 0 too.
        Records::put32(b, i < int(sheetOffsets.size()) ? sheetOffsets[size_t(i)] : 0);
        Records::put8(b, 0); // visible
        Records::put8(b, 0); // worksheet
        Records::putShortString(b, ToCp1252(m_sheetNames[i]));
        r.add(rtBoundSheet, b);
    }
    r.add(rtEof, {});
    return r.bytes();
}

QByteArray BiffWriter::sheetStream(int index) const {
    // A name that NextSheet never reached has no Sheet; it still gets an empty stream, so that
    // each BOUNDSHEET points at a real sheet.
    static const Sheet empty;
    const Sheet& s = index < int(m_sheets.size()) ? m_sheets[size_t(index)] : empty;
    Records r;
    r.add(rtBof, bof(0x0010));
    r.add(rtCalcMode, u16(1)); // automatic
    r.add(rtCalcCount, u16(100));
    r.add(rtRefMode, u16(1)); // A1
    r.add(rtIteration, u16(0));
    {
        QByteArray d;
        Records::putDouble(d, 0.001);
        r.add(rtDelta, d);
    }
    r.add(rtSaveRecalc, u16(1));
    r.add(rtPrintHeaders, u16(0));
    r.add(rtPrintGridlines, u16(0));
    r.add(rtGridSet, u16(1));
    r.add(rtGuts, QByteArray(8, '\0'));
    {
        QByteArray d;
        Records::put16(d, 0);
        Records::put16(d, 0x00FF);
        r.add(rtDefaultRowHeight, d);
    }
    r.add(rtWsBool, u16(0x04C1));
    r.add(rtHCenter, u16(0));
    r.add(rtVCenter, u16(0));
    {
        QByteArray d;
        Records::put16(d, 9);               // paper: A4
        Records::put16(d, kPrintScale);     // scale in %
        Records::put16(d, 1);               // first page number
        Records::put16(d, 1);               // fit to width
        Records::put16(d, 1);               // fit to height
        Records::put16(d, 0x0002 | 0x0080); // portrait, use the first page number
        Records::put16(d, 600);             // resolution
        Records::put16(d, 600);
        Records::putDouble(d, 0.5); // header margin
        Records::putDouble(d, 0.5); // footer margin
        Records::put16(d, 1);       // copies
        r.add(rtSetup, d);
    }
    r.add(rtDefColWidth, u16(8));
    for (const ColumnInfo& c : s.columns) {
        QByteArray d;
        Records::put16(d, static_cast<quint16>(c.first));
        Records::put16(d, static_cast<quint16>(c.last));
        Records::put16(d, static_cast<quint16>(c.width));
        Records::put16(d, static_cast<quint16>(c.xf));
        Records::put16(d, 0);
        Records::put16(d, 0);
        r.add(rtColInfo, d);
    }
    {
        // Cells are keyed (row, col), so the map's first and last keys give the lowest and highest
        // row. Columns need a full scan. Both upper bounds are one past the last used: cells at
        // (3,1) and (7,4) give rows 3…8 and columns 1…5. An empty sheet writes all zeros.
        int firstRow = 0, lastRow = 0, firstCol = 0, lastCol = 0;
        if (!s.cells.empty()) {
            firstRow = s.cells.begin()->first.first;
            lastRow = s.cells.rbegin()->first.first + 1;
            firstCol = kMaxCols;
            for (const auto& [key, rec] : s.cells) {
                firstCol = std::min(firstCol, key.second);
                lastCol = std::max(lastCol, key.second + 1);
            }
        }
        QByteArray d;
        Records::put16(d, static_cast<quint16>(firstRow));
        Records::put16(d, static_cast<quint16>(lastRow));
        Records::put16(d, static_cast<quint16>(firstCol));
        Records::put16(d, static_cast<quint16>(lastCol));
        Records::put16(d, 0);
        r.add(rtDimensions, d);
    }
    QByteArray out = r.bytes();
    // The map iterates row by row, and within a row by column, so the cell records come out in
    // that order after DIMENSIONS.
    for (const auto& [key, rec] : s.cells)
        out += rec;
    Records tail;
    {
        // Gridlines, headings, zeros, default gridline colour, outline symbols; the first
        // sheet is the selected and shown one.
        quint16 options = 0x0002 | 0x0004 | 0x0010 | 0x0020 | 0x0080;
        if (index == 0)
            options |= 0x0200 | 0x0400;
        QByteArray d;
        Records::put16(d, options);
        Records::put16(d, 0);
        Records::put16(d, 0);
        Records::put32(d, 0);
        tail.add(rtWindow2, d);
    }
    tail.add(rtEof, {});
    return out + tail.bytes();
}

QByteArray BiffWriter::BookStream() const {
    // The sheet list in the globals holds each sheet's position in the stream, and the
    // globals' own size does not depend on those positions: lay it out once to measure it.
    const int count = int(m_sheetNames.size());
    // Sheet streams are built first, since their sizes give the offsets. With globals of 1000
    // bytes and sheets of 300 and 500 bytes, the offsets are 1000 and 1300, and the stream is 1800
    // bytes.
    std::vector<QByteArray> sheets;
    sheets.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        sheets.push_back(sheetStream(i));
    std::vector<quint32> offsets(size_t(count), 0);
    quint32 pos = static_cast<quint32>(globals(offsets).size());
    for (int i = 0; i < count; ++i) {
        offsets[size_t(i)] = pos;
        pos += static_cast<quint32>(sheets[size_t(i)].size());
    }
    // The second layout of the globals has the real offsets and is exactly as long as the measured
    // one.
    QByteArray out = globals(offsets);
    out.reserve(pos);
    for (const QByteArray& s : sheets)
        out += s;
    return out;
}

void BiffWriter::Close() {
    if (!m_open)
        throw EOrbalinError(QStringLiteral("The workbook is not open."));
    try {
        // Nothing touches the file until the whole compound file is ready. A short write or a
        // failed commit throws the same way as any other error here.
        const QByteArray file = WrapInCompoundFile(BookStream(), "Book");
        if (m_file->write(file) != file.size() || !m_file->commit())
            throw EOrbalinError(QStringLiteral("The file %1 cannot be written: %2")
                                    .arg(m_fileName, m_file->errorString()));
    } catch (...) {
        // Any failure cancels the save, which leaves an existing file as it was before Open. The
        // writer is closed again, and the exception goes on to the caller.
        Abandon();
        throw;
    }
    m_file.reset();
    m_sheets.clear();
    m_open = false;
    m_current = -1;
}

// May be called with nothing open: it then only clears the state. cancelWriting is what keeps
// QSaveFile from replacing the target file on reset.
void BiffWriter::Abandon() {
    if (m_file)
        m_file->cancelWriting();
    m_file.reset();
    m_sheets.clear();
    m_open = false;
    m_current = -1;
}

} // namespace orbalin
