/*
 * Converts between the integral millisecond date-time, currency scaled by 10 000, and their float
 * and text forms, with a few small text helpers. Dates count from kEpoch, and floor division keeps
 * the day and the time of day of negative instants consistent. Rounding is half-to-even
 * throughout: DivRoundHalfEven for display, CurrencyFromDouble for doubles, and digit-by-digit
 * rounding in ParseCurrencyText.
 */
#include "OrbalinGlobals.h"

#include <QRegularExpression>
#include <cmath>

namespace orbalin {

namespace {
const QDate kEpoch(1899, 12, 30);
}

double DateTimeToFloat(DateTimeMs t) {
    return static_cast<double>(t) / static_cast<double>(MsPerDay);
}

DateTimeMs FloatToDateTime(double days) {
    return static_cast<DateTimeMs>(std::llround(days * static_cast<double>(MsPerDay)));
}

// daysTo is negative for dates before the epoch, so those give negative instants.
DateTimeMs FromDate(const QDate& d) { return kEpoch.daysTo(d) * MsPerDay; }

DateTimeMs FromQDateTime(const QDateTime& dt) {
    return FromDate(dt.date()) + dt.time().msecsSinceStartOfDay();
}

// Rounds toward minus infinity, unlike C++ division: floorDiv(-1, MsPerDay) is -1, not 0, so 1 ms
// before the epoch falls on the day before it.
static qint64 floorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

QDate DateOf(DateTimeMs t) { return kEpoch.addDays(floorDiv(t, MsPerDay)); }

QDateTime ToQDateTime(DateTimeMs t) {
    const qint64 day = floorDiv(t, MsPerDay);
    // floorDiv keeps this within 0 … MsPerDay-1, so it fits an int: t = -1 gives day -1 and ms 86
    // 399 999, that is 23:59:59.999.
    const int ms = static_cast<int>(t - day * MsPerDay);
    return QDateTime(kEpoch.addDays(day), QTime::fromMSecsSinceStartOfDay(ms));
}

qint64 SpanMinutes(SpanMs span) { return span / MsPerMinute; }

int WeekdayNumber(const QDate& d) { return d.dayOfWeek(); } // Qt: Monday = 1 … Sunday = 7
int WeekdayNumber(DateTimeMs t) { return WeekdayNumber(DateOf(t)); }

QString WeekdayNameUpper(int weekday) {
    static const char* names[] = {"MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY",
                                  "FRIDAY", "SATURDAY", "SUNDAY"};
    // Out-of-range numbers give an empty string instead of reading past the array.
    if (weekday < 1 || weekday > 7)
        return {};
    return QString::fromLatin1(names[weekday - 1]);
}

qint64 DivRoundHalfEven(qint64 num, qint64 den) {
    qint64 q = num / den; // truncated toward zero
    qint64 r = num % den;
    if (r == 0)
        return q;
    // Compares twice the remainder's size with den. For 7/2, q is 3 and r is 1; twice equals den
    // and q is odd, so q becomes 4. For -7/2, -3 becomes -4.
    const qint64 twice = 2 * (r < 0 ? -r : r);
    const int sign = (num < 0) ? -1 : 1;
    if (twice > den || (twice == den && (q % 2 != 0)))
        q += sign;
    return q;
}

Currency CurrencyFromDouble(double amount) {
    const double scaled = amount * static_cast<double>(CurrencyScale);
    // Round half-to-even at the last stored digit; a tiny tolerance absorbs binary noise.
    const double fl = std::floor(scaled);
    const double diff = scaled - fl;
    qint64 base = static_cast<qint64>(fl);
    if (std::fabs(diff - 0.5) < 1e-7)
        return (base % 2 == 0) ? base : base + 1;
    return diff > 0.5 ? base + 1 : base;
}

double CurrencyToDouble(Currency c) {
    return static_cast<double>(c) / static_cast<double>(CurrencyScale);
}

CurrencyFormat CurrencyFormat::fromLocale(const QLocale& locale) {
    CurrencyFormat f;
    f.symbol = locale.currencySymbol(QLocale::CurrencySymbol);
    // The C locale (C.UTF-8, a bare system) knows no currency: amounts show in pounds, as
    // the user guide writes them, instead of bare numbers.
    if (f.symbol.isEmpty() && locale.language() == QLocale::C)
        f.symbol = QStringLiteral("\u00a3");
    // Only the first character of the locale's decimal point is kept; an empty one falls back to
    // '.'.
    f.decimalPoint = locale.decimalPoint().isEmpty() ? QLatin1Char('.') : locale.decimalPoint().at(0);
    // Qt does not expose a currency's minor digits; derive them from its own formatting.
    const QString sample = locale.toCurrencyString(1.0, QStringLiteral("X"));
    // Counts the digits after the last decimal point of a sample such as "X1.00", giving 2; a
    // sample with no point gives 0 decimals.
    const int dp = sample.lastIndexOf(f.decimalPoint);
    f.decimals = 0;
    if (dp >= 0) {
        for (int i = dp + 1; i < sample.size() && sample.at(i).isDigit(); ++i)
            ++f.decimals;
    }
    return f;
}

QString CurrencyText(Currency amount, const CurrencyFormat& fmt) {
    // unit is 10^(4 - decimals): with 2 decimals it is 100, so 15 000 becomes 150 minor units and
    // reads 1.50; with 4 or more decimals it stays 1.
    qint64 unit = 1;
    for (int i = fmt.decimals; i < 4; ++i)
        unit *= 10;
    const qint64 scaled = DivRoundHalfEven(amount, unit); // amount in minor units
    qint64 minorPerMajor = 1;
    for (int i = 0; i < fmt.decimals; ++i)
        minorPerMajor *= 10;
    const bool negative = scaled < 0;
    const qint64 absval = negative ? -scaled : scaled;
    QString text = fmt.symbol;
    // The minus goes before the symbol and the digits come from the magnitude: -2 500 gives -25
    // minor units, shown as -£0.25.
    if (negative)
        text = QLatin1Char('-') + text;
    text += QString::number(absval / minorPerMajor);
    if (fmt.decimals > 0)
        text += fmt.decimalPoint +
                QString::number(absval % minorPerMajor).rightJustified(fmt.decimals, QLatin1Char('0'));
    return text;
}

std::optional<Currency> ParseCurrencyText(const QString& text, const CurrencyFormat& fmt) {
    // The symbol's length is skipped whatever those characters are; spaces around the amount are
    // then trimmed.
    QString rest = text.mid(fmt.symbol.size()).trimmed();
    if (rest.isEmpty())
        return std::nullopt;
    bool negative = false;
    if (rest.startsWith(QLatin1Char('-'))) {
        negative = true;
        rest = rest.mid(1);
    }
    const int dp = rest.indexOf(fmt.decimalPoint);
    const QString whole = dp < 0 ? rest : rest.left(dp);
    QString frac = dp < 0 ? QString() : rest.mid(dp + 1);
    auto allDigits = [](const QString& s) {
        for (QChar c : s)
            if (!c.isDigit())
                return false;
        return true;
    };
    // "1." and ".5" are accepted; a bare point, a second sign, spaces or grouping marks are
    // refused.
    if ((whole.isEmpty() && frac.isEmpty()) || !allDigits(whole) || !allDigits(frac))
        return std::nullopt;
    // Keep 4 decimals exactly, round the remainder half-to-even.
    QString digits = (whole.isEmpty() ? QStringLiteral("0") : whole) + frac.left(4).leftJustified(4, QLatin1Char('0'));
    bool ok = false;
    qint64 value = digits.toLongLong(&ok);
    // toLongLong fails when the digits overflow qint64, and the text is then refused.
    if (!ok)
        return std::nullopt;
    // Rounds on the dropped digits: "0.00005" has tail "5" with nothing after it and an even value
    // 0, so it stays 0; "0.00015" has the odd value 1, so it becomes 2.
    if (frac.size() > 4) {
        const QString tail = frac.mid(4);
        const int first = tail.at(0).digitValue();
        const bool more = tail.mid(1).contains(QRegularExpression(QStringLiteral("[1-9]")));
        if (first > 5 || (first == 5 && (more || value % 2 != 0)))
            ++value;
    }
    // The sign is applied after rounding, so negative amounts round the same way as positive ones.
    return negative ? -value : value;
}

QString MinutesText(int minutes, int* hours, int* remaining) {
    const int h = minutes / 60;
    const int m = minutes % 60;
    if (hours)
        *hours = h;
    if (remaining)
        *remaining = m;
    // Negative minutes stay below 60 and read as, for example, "-5 mins".
    if (minutes < 60)
        return minutes == 1 ? QStringLiteral("%1 min").arg(minutes)
                            : QStringLiteral("%1 mins").arg(minutes);
    return QStringLiteral("%1h %2m").arg(h).arg(m);
}

QByteArray Scramble(const QByteArray& bytes) {
    QByteArray out(bytes.size(), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        out[i] = static_cast<char>(255 - static_cast<unsigned char>(bytes.at(i)));
    return out;
}

QVariant NullDefault(const QVariant& value, const QVariant& def) {
    // A value with a type that still holds null also yields def.
    return (value.isNull() || !value.isValid()) ? def : value;
}

// Day and month always have two digits and the year four, so every stem is eight characters long.
QString LogDateStem(const QDate& d) { return d.toString(QStringLiteral("ddMMyyyy")); }

} // namespace orbalin
