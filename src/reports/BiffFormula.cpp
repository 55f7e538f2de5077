/*
 * Compiles a formula text such as "=SUM(A1:B3)*2" into the token bytes of a BIFF5 formula, in
 * postfix order. Compiler is a recursive-descent parser: expression handles + and -, term handles
 * * and /, and factor handles signs, parentheses, numbers and identifiers; each writes its
 * operands' tokens before its operator's token. Identifiers become cell or area references through
 * ParseCellAddress, or calls of the functions listed in kFunctions, whose operands are written in
 * reference class when they stand alone as an argument. Any text that cannot be compiled throws
 * EOrbalinError naming the formula and the reason.
 */
#include "BiffFormula.h"

#include "OrbalinErrors.h"

#include <QtEndian>

namespace orbalin {

namespace {

// Token ids of BIFF5 formulas. The class of an operand token (reference, value, array) is
// added to its base id: reference 0x20, value 0x40.
enum : quint8 {
    ptgAdd = 0x03,
    ptgSub = 0x04,
    ptgMul = 0x05,
    ptgDiv = 0x06,
    ptgUminus = 0x13,
    ptgParen = 0x15,
    ptgInt = 0x1E,
    ptgNum = 0x1F,
    ptgFuncVarR = 0x22,
    ptgRefR = 0x24,
    ptgAreaR = 0x25,
};
constexpr quint8 kClassValue = 0x20; // added to a reference-class id gives the value class

struct Function {
    const char* name;
    quint16 index;
};
// Looked up by name in any letter case; `index` is the number written after the argument count of
// the call.
constexpr Function kFunctions[] = {
    {"COUNT", 0}, {"SUM", 4}, {"AVERAGE", 5}, {"MIN", 6}, {"MAX", 7},
};

// The bounds ParseCellAddress accepts: rows 1 to 16384, and columns of at most two letters up to
// column 256, "IV" (9 × 26 + 22).
constexpr int kMaxRows = 16384;
constexpr int kMaxCols = 256;

class Compiler {
public:
    // Only a reference to the text is kept: the Compiler must not outlive it. CompileBiffFormula
    // uses a temporary that lives for the one call.
    explicit Compiler(const QString& text) : m_text(text) {}

    // A leading "=" is optional. The whole rest must be one expression in value context: "1 2"
    // fails with unexpected "2".
    QByteArray run() {
        skipBlanks();
        if (peek() == QLatin1Char('='))
            ++m_pos;
        expression(false);
        skipBlanks();
        if (m_pos != m_text.size())
            fail(QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_pos)));
        return m_out;
    }

private:
    // `refContext`: operands are passed by reference (arguments of SUM and its kind), else
    // by value.
    void expression(bool refContext) {
        // Left-associative: "A1-2+3" writes A1, 2, Sub, 3, Add. Operands after the first operator
        // are always compiled in value context.
        term(refContext);
        for (;;) {
            skipBlanks();
            const QChar c = peek();
            if (c != QLatin1Char('+') && c != QLatin1Char('-'))
                return;
            ++m_pos;
            term(false);
            put8(c == QLatin1Char('+') ? ptgAdd : ptgSub);
        }
    }

    // Binds tighter than + and - because expression only sees an operator after a whole chain of
    // factors: "1+2*3" writes 1, 2, 3, Mul, Add.
    void term(bool refContext) {
        factor(refContext);
        for (;;) {
            skipBlanks();
            const QChar c = peek();
            if (c != QLatin1Char('*') && c != QLatin1Char('/'))
                return;
            ++m_pos;
            factor(false);
            put8(c == QLatin1Char('*') ? ptgMul : ptgDiv);
        }
    }

    // A factor followed by an operator is always a value; only a lone operand of a
    // function argument stays a reference. Which of the two it is only matters to the
    // token class, so it is decided by looking ahead.
    void factor(bool refContext) {
        skipBlanks();
        const QChar c = peek();
        if (c == QLatin1Char('-')) {
            ++m_pos;
            // A negated operand is always a value; a leading "+" writes no token and leaves the
            // context as it was.
            factor(false);
            put8(ptgUminus);
            return;
        }
        if (c == QLatin1Char('+')) {
            ++m_pos;
            factor(refContext);
            return;
        }
        if (c == QLatin1Char('(')) {
            ++m_pos;
            expression(false);
            expect(QLatin1Char(')'));
            // The paren token follows the inner tokens, so "(1+2)" writes 1, 2, Add, Paren.
            put8(ptgParen);
            return;
        }
        if (c.isDigit() || c == QLatin1Char('.')) {
            number();
            return;
        }
        if (c == QLatin1Char('$') || c.isLetter()) {
            // The lookahead only runs in reference context, where it decides the token class of a
            // lone argument.
            identifier(refContext && operandStandsAlone());
            return;
        }
        // peek gives a null character at the end of the text, so "1+" reports that it ends too
        // early.
        fail(c.isNull() ? QStringLiteral("it ends too early")
                        : QStringLiteral("unexpected \"%1\"").arg(m_text.mid(m_pos)));
    }

    // Whether the operand that starts at m_pos is followed by "," or ")" (after an optional
    // ":" range part), i.e. is a whole argument on its own.
    bool operandStandsAlone() const {
        // Scans over the characters a cell or area may contain, then blanks, and looks at what
        // follows: in "SUM(A1, B2)" each argument stands alone, in "SUM(A1*2)" A1 does not.
        int p = m_pos;
        while (p < m_text.size() &&
               (m_text[p].isLetterOrNumber() || m_text[p] == QLatin1Char('$') ||
                m_text[p] == QLatin1Char(':') || m_text[p] == QLatin1Char('.')))
            ++p;
        while (p < m_text.size() && m_text[p].isSpace())
            ++p;
        return p >= m_text.size() || m_text[p] == QLatin1Char(',') || m_text[p] == QLatin1Char(')');
    }

    void number() {
        const int start = m_pos;
        while (m_pos < m_text.size() &&
               (m_text[m_pos].isDigit() || m_text[m_pos] == QLatin1Char('.')))
            ++m_pos;
        if (m_pos < m_text.size() &&
            (m_text[m_pos] == QLatin1Char('e') || m_text[m_pos] == QLatin1Char('E'))) {
            ++m_pos;
            if (m_pos < m_text.size() &&
                (m_text[m_pos] == QLatin1Char('+') || m_text[m_pos] == QLatin1Char('-')))
                ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos].isDigit())
                ++m_pos;
        }
        bool ok = false;
        const QString lexeme = m_text.mid(start, m_pos - start);
        const double v = lexeme.toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("\"%1\" is not a number").arg(lexeme));
        // "42" is written as the short integer token with two bytes; "42.0", "4e1" and "70000" are
        // written as the number token with an eight-byte double.
        if (v >= 0 && v <= 65535 && v == static_cast<double>(static_cast<quint16>(v)) &&
            !lexeme.contains(QLatin1Char('.')) &&
            !lexeme.contains(QLatin1Char('e'), Qt::CaseInsensitive)) {
            put8(ptgInt);
            put16(static_cast<quint16>(v));
        } else {
            put8(ptgNum);
            putDouble(v);
        }
    }

    // A word followed by "(" is a function name; otherwise it must be a cell address, and ":" with
    // a second address makes an area.
    void identifier(bool asReference) {
        const int start = m_pos;
        while (m_pos < m_text.size() &&
               (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('$')))
            ++m_pos;
        const QString word = m_text.mid(start, m_pos - start);
        skipBlanks();
        if (peek() == QLatin1Char('(')) {
            function(word);
            return;
        }
        int r1, c1;
        bool r1Abs, c1Abs;
        if (!ParseCellAddress(word, &r1, &c1, &r1Abs, &c1Abs))
            fail(QStringLiteral("\"%1\" is neither a cell nor a function").arg(word));
        if (peek() == QLatin1Char(':')) {
            ++m_pos;
            skipBlanks();
            const int s2 = m_pos;
            while (m_pos < m_text.size() &&
                   (m_text[m_pos].isLetterOrNumber() || m_text[m_pos] == QLatin1Char('$')))
                ++m_pos;
            const QString word2 = m_text.mid(s2, m_pos - s2);
            int r2, c2;
            bool r2Abs, c2Abs;
            if (!ParseCellAddress(word2, &r2, &c2, &r2Abs, &c2Abs))
                fail(QStringLiteral("\"%1\" is not a cell").arg(word2));
            // An area writes both rows, each with its flags, before both one-byte columns; a
            // column fits one byte because ParseCellAddress keeps it at 255 or less.
            put8(asReference ? quint8(ptgAreaR) : quint8(ptgAreaR + kClassValue));
            put16(rowField(r1, r1Abs, c1Abs));
            put16(rowField(r2, r2Abs, c2Abs));
            put8(static_cast<quint8>(c1));
            put8(static_cast<quint8>(c2));
            return;
        }
        // "$B3": column 1 absolute, row 2 relative, so rowField gives 0x8002 and the column byte
        // is 1.
        put8(asReference ? quint8(ptgRefR) : quint8(ptgRefR + kClassValue));
        put16(rowField(r1, r1Abs, c1Abs));
        put8(static_cast<quint8>(c1));
    }

    // The arguments are written first, each in reference context, then the call token, the
    // argument count and the function index. "SUM()" and calls of more than 30 arguments fail.
    void function(const QString& name) {
        const Function* fn = nullptr;
        for (const Function& f : kFunctions)
            if (name.compare(QLatin1String(f.name), Qt::CaseInsensitive) == 0)
                fn = &f;
        if (!fn)
            fail(QStringLiteral("the function \"%1\" is not known").arg(name));
        expect(QLatin1Char('('));
        int args = 0;
        skipBlanks();
        if (peek() != QLatin1Char(')')) {
            for (;;) {
                expression(true);
                ++args;
                skipBlanks();
                if (peek() == QLatin1Char(',')) {
                    ++m_pos;
                    continue;
                }
                break;
            }
        }
        expect(QLatin1Char(')'));
        if (args == 0 || args > 30)
            fail(QStringLiteral("%1 needs 1 to 30 arguments").arg(name.toUpper()));
        put8(ptgFuncVarR + kClassValue);
        put8(static_cast<quint8>(args));
        put16(fn->index);
    }

    // BIFF5 keeps the relative flags in the two top bits of the row.
    static quint16 rowField(int row, bool rowAbs, bool colAbs) {
        // Rows are at most 16383 (0x3FFF), so the two flag bits never overlap the row.
        quint16 v = static_cast<quint16>(row);
        if (!rowAbs)
            v |= 0x8000;
        if (!colAbs)
            v |= 0x4000;
        return v;
    }

    QChar peek() const { return m_pos < m_text.size() ? m_text[m_pos] : QChar(); }
    void skipBlanks() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }
    // The position in the message counts from 1.
    void expect(QChar c) {
        skipBlanks();
        if (peek() != c)
            fail(QStringLiteral("\"%1\" expected at position %2").arg(c).arg(m_pos + 1));
        ++m_pos;
    }
    // Every error goes through here and throws, so callers only carry on when the text is well
    // formed.
    [[noreturn]] void fail(const QString& why) const {
        throw EOrbalinError(
            QStringLiteral("The formula \"%1\" cannot be written: %2.").arg(m_text, why));
    }

    void put8(quint8 v) { m_out.append(static_cast<char>(v)); }
    // Written little-endian whatever the host's byte order.
    void put16(quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        m_out.append(b, 2);
    }
    void putDouble(double v) {
        char b[8];
        qToLittleEndian(v, b);
        m_out.append(b, 8);
    }

    const QString& m_text;
    int m_pos = 0;
    QByteArray m_out;
};

} // namespace

// Accepts an optional "$", one or two letters in any case, an optional "$" and one to five ASCII
// digits, with nothing before or after. "AB12" gives column 1 × 26 + 2 = 28 and row 12, returned
// zero-based as 27 and 11. `row` and `col` must not be null; the two flag outputs may be.
bool ParseCellAddress(const QString& text, int* row, int* col, bool* rowAbs, bool* colAbs) {
    int p = 0;
    const int n = text.size();
    bool ca = false, ra = false;
    if (p < n && text[p] == QLatin1Char('$')) {
        ca = true;
        ++p;
    }
    int c = 0, letters = 0;
    while (p < n && text[p].toUpper() >= QLatin1Char('A') &&
           text[p].toUpper() <= QLatin1Char('Z')) {
        c = c * 26 + (text[p].toUpper().unicode() - 'A' + 1);
        ++letters;
        ++p;
        // A third letter fails at once, so column numbers stay small.
        if (letters > 2)
            return false;
    }
    if (letters == 0)
        return false;
    if (p < n && text[p] == QLatin1Char('$')) {
        ra = true;
        ++p;
    }
    int r = 0, digits = 0;
    // isDigit alone would take digits of other scripts; the check below 128 keeps to 0 to 9.
    while (p < n && text[p].isDigit() && text[p].unicode() < 128) {
        r = r * 10 + (text[p].unicode() - '0');
        ++p;
        // More than five digits fail before the row number could grow large; "A0" and "A16385" are
        // refused below.
        if (++digits > 5)
            return false;
    }
    if (digits == 0 || p != n || r < 1 || r > kMaxRows || c > kMaxCols)
        return false;
    *row = r - 1;
    *col = c - 1;
    if (rowAbs)
        *rowAbs = ra;
    if (colAbs)
        *colAbs = ca;
    return true;
}

// Throws EOrbalinError for any text it cannot compile; otherwise returns the token bytes.
QByteArray CompileBiffFormula(const QString& formula) {
    return Compiler(formula).run();
}

} // namespace orbalin
