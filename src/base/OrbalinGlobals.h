#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>
#include <optional>

namespace orbalin {

// An instant: local wall-clock time in whole milliseconds since 30 Dec 1899 00:00.
// 0 means "none" wherever a field says so (not connected, no session).
using DateTimeMs = qint64;
// A span of time in whole milliseconds.
using SpanMs = qint64;
// Money: the amount times 10 000, in a signed 64-bit integer.
using Currency = qint64;

constexpr qint64 MsPerMinute = 60'000;
constexpr qint64 MsPerDay = 86'400'000;
constexpr Currency CurrencyScale = 10'000;

// --- date-time -----------------------------------------------------------------------
// The stored float form: days since 30 Dec 1899, the fraction being the time of day.
double DateTimeToFloat(DateTimeMs t);
// Rounds to the nearest millisecond, so values written by DateTimeToFloat come back exactly.
DateTimeMs FloatToDateTime(double days);
DateTimeMs FromQDateTime(const QDateTime& dt); // wall-clock fields, zone ignored
QDateTime ToQDateTime(DateTimeMs t);           // local time with the same wall-clock fields
DateTimeMs FromDate(const QDate& d);
QDate DateOf(DateTimeMs t);
// Whole minutes in a span, truncated toward zero.
qint64 SpanMinutes(SpanMs span);
// Monday = 1 … Sunday = 7.
int WeekdayNumber(const QDate& d);
int WeekdayNumber(DateTimeMs t);
// "MONDAY" … "SUNDAY" for 1 … 7.
QString WeekdayNameUpper(int weekday);

// --- currency -----------------------------------------------------------------------
// num / den rounded to the nearest integer, ties to the even neighbour (den > 0).
qint64 DivRoundHalfEven(qint64 num, qint64 den);
// Converts a decimal amount (e.g. 1.5) to currency, rounding half-to-even at 1/10 000.
Currency CurrencyFromDouble(double amount);
double CurrencyToDouble(Currency c);

// How the system writes money: symbol, number of decimals and the decimal point.
struct CurrencyFormat {
    QString symbol;
    int decimals = 2;
    QChar decimalPoint = QLatin1Char('.');
    static CurrencyFormat fromLocale(const QLocale& locale = QLocale());
};

// Symbol immediately followed by the amount with the format's decimals, no thousands
// separators, rounded half-to-even: £1.50, -£0.25.
QString CurrencyText(Currency amount, const CurrencyFormat& fmt = CurrencyFormat::fromLocale());
// Drops as many leading characters as the symbol has and reads the rest as a decimal
// amount. Nothing when the rest is not a number.
std::optional<Currency> ParseCurrencyText(const QString& text,
                                          const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

// --- texts --------------------------------------------------------------------------
// "1 min", "0 mins", "59 mins", "1h 0m", "2h 5m"; hands back hours and remaining minutes.
QString MinutesText(int minutes, int* hours = nullptr, int* remaining = nullptr);

// Every byte c becomes 255 - c; its own inverse.
QByteArray Scramble(const QByteArray& bytes);

// A null (or invalid) value yields the default, any other value itself.
QVariant NullDefault(const QVariant& value, const QVariant& def);

// "ddmmyyyy" of a date, the stem of a day's log names.
QString LogDateStem(const QDate& d);

} // namespace orbalin
