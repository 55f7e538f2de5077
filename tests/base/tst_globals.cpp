/*
 * Checks the shared helpers against fixed expectations: half-to-even rounding of integer division,
 * currency text and its parsing in ten-thousandths of a pound, minute spans as text, date-time day
 * numbers and weekdays, null defaults, and salted secret hashes. Each data-driven check pairs a
 * _data slot that lists rows with a slot that fetches one row and compares, and QtTest runs the
 * second once per row. initTestCase calls test::PinLocale before any other slot runs.
 */
#include "OrbalinGlobals.h"
#include "SecretHash.h"
#include "TestSupport.h"

#include <QtTest>

using namespace orbalin;

class TestGlobals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::PinLocale(); }

    // Ties go to the even neighbour on both signs. For example, -25/10 is -2.5 and goes to -2, not
    // -3. By contrast, 251/100 is just above half and goes up to 3.
    void roundHalfEven_data() {
        QTest::addColumn<qlonglong>("num");
        QTest::addColumn<qlonglong>("den");
        QTest::addColumn<qlonglong>("expected");
        QTest::newRow("2.5 -> 2") << 25LL << 10LL << 2LL;
        QTest::newRow("3.5 -> 4") << 35LL << 10LL << 4LL;
        QTest::newRow("2.51 -> 3") << 251LL << 100LL << 3LL;
        QTest::newRow("-2.5 -> -2") << -25LL << 10LL << -2LL;
        QTest::newRow("-3.5 -> -4") << -35LL << 10LL << -4LL;
        QTest::newRow("exact") << 40LL << 10LL << 4LL;
        QTest::newRow("below half") << 24LL << 10LL << 2LL;
    }
    void roundHalfEven() {
        QFETCH(qlonglong, num);
        QFETCH(qlonglong, den);
        QFETCH(qlonglong, expected);
        QCOMPARE(DivRoundHalfEven(num, den), expected);
    }

    // Amounts count ten-thousandths of a pound, so 15000 is £1.50. Pence are rounded half-to-even:
    // 50 is half a penny and falls to £0.00, and 150 is one and a half pence and rises to £0.02.
    // The minus sign goes before the symbol.
    void currencyText_data() {
        QTest::addColumn<qlonglong>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("one and a half") << 15000LL << QStringLiteral("£1.50");
        QTest::newRow("zero") << 0LL << QStringLiteral("£0.00");
        QTest::newRow("half penny to even (down)") << 50LL << QStringLiteral("£0.00");
        QTest::newRow("1.5 pence to even (up)") << 150LL << QStringLiteral("£0.02");
        QTest::newRow("no thousands separator") << 12345670000LL << QStringLiteral("£1234567.00");
        QTest::newRow("negative") << -2500LL << QStringLiteral("-£0.25");
    }
    void currencyText() {
        QFETCH(qlonglong, amount);
        QFETCH(QString, text);
        QCOMPARE(CurrencyText(amount), text);
    }

    // A locale with a currency gives its own; the C locale (C.UTF-8) gets pounds, not bare
    // numbers.
    void currencyOfTheLocale_data() {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("C") << QLocale::c() << QStringLiteral("£1.50");
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                               << QStringLiteral("£1.50");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << QStringLiteral("$1.50");
    }
    void currencyOfTheLocale() {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // The format is passed explicitly here, so the pinned default locale plays no part, unlike
        // currencyText.
        QCOMPARE(CurrencyText(15000, CurrencyFormat::fromLocale(locale)), text);
    }

    // Parsing scales the number to ten-thousandths, so £3 becomes 30000, and accepts another
    // symbol of the same length. Digits past the fourth decimal round half-to-even: 0.00005 is
    // half a unit and goes to 0, while 0.00015 is one and a half and goes to 2.
    void parseCurrency_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qlonglong>("amount");
        QTest::newRow("pounds") << QStringLiteral("£1.50") << true << 15000LL;
        QTest::newRow("whole") << QStringLiteral("£3") << true << 30000LL;
        QTest::newRow("any symbol of the same length") << QStringLiteral("$2.25") << true << 22500LL;
        QTest::newRow("five decimals, tie to even") << QStringLiteral("£0.00005") << true << 0LL;
        QTest::newRow("five decimals, tie up") << QStringLiteral("£0.00015") << true << 2LL;
        QTest::newRow("not a number") << QStringLiteral("£abc") << false << 0LL;
        QTest::newRow("empty") << QStringLiteral("£") << false << 0LL;
    }
    void parseCurrency() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qlonglong, amount);
        auto v = ParseCurrencyText(text);
        QCOMPARE(v.has_value(), ok);
        if (ok)
            QCOMPARE(*v, amount);
    }

    void minutesText_data() {
        QTest::addColumn<int>("m");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("rest");
        QTest::newRow("0") << 0 << QStringLiteral("0 mins") << 0 << 0;
        QTest::newRow("1") << 1 << QStringLiteral("1 min") << 0 << 1;
        QTest::newRow("59") << 59 << QStringLiteral("59 mins") << 0 << 59;
        QTest::newRow("60") << 60 << QStringLiteral("1h 0m") << 1 << 0;
        QTest::newRow("125") << 125 << QStringLiteral("2h 5m") << 2 << 5;
    }
    void minutesText() {
        QFETCH(int, m);
        QFETCH(QString, text);
        QFETCH(int, h);
        QFETCH(int, rest);
        // Both outputs start at -1, so the check proves MinutesText writes hours and minutes even
        // below 60, where the hours are 0.
        int hh = -1, mm = -1;
        QCOMPARE(MinutesText(m, &hh, &mm), text);
        QCOMPARE(hh, h);
        QCOMPARE(mm, rest);
    }

    void scrambleIsComplementAndSelfInverse() {
        QCOMPARE(Scramble("abc"), QByteArray("\x9e\x9d\x9c"));
        QCOMPARE(Scramble(Scramble("Vosta")), QByteArray("Vosta"));
    }

    // Dates become a count of days held in a double. 1899-12-31 is day 1.0, and the round trip
    // keeps the single millisecond in the time.
    void dateTimeFloatRoundTrip() {
        const DateTimeMs t = FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(13, 30, 0, 1)));
        QCOMPARE(FloatToDateTime(DateTimeToFloat(t)), t);
        QCOMPARE(DateTimeToFloat(FromDate(QDate(1899, 12, 31))), 1.0);
        // 30 minutes stays 30, never 29 through floating point
        const DateTimeMs a = FloatToDateTime(46000.1);
        // 30.0 / 1440.0 is thirty minutes as a fraction of a day.
        const DateTimeMs b = FloatToDateTime(46000.1 + 30.0 / 1440.0);
        QCOMPARE(SpanMinutes(b - a), qint64(30));
    }

    void weekdays() {
        // Numbering runs from Monday 1 to Sunday 7, and WeekdayNameUpper uses the same numbers.
        QCOMPARE(WeekdayNumber(QDate(2026, 12, 14)), 1); // a Monday
        QCOMPARE(WeekdayNumber(QDate(2026, 12, 13)), 7); // a Sunday
        QCOMPARE(WeekdayNameUpper(3), QStringLiteral("WEDNESDAY"));
        // 23:59 on a Saturday still counts as 6, because only the date decides.
        QCOMPARE(WeekdayNumber(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(23, 59)))), 6);
    }

    void nullDefault() {
        // Both an invalid QVariant and one typed as int but holding no value take the default,
        // while a real value is kept.
        QCOMPARE(NullDefault(QVariant(), 5).toInt(), 5);
        QCOMPARE(NullDefault(QVariant(QMetaType::fromType<int>()), 5).toInt(), 5);
        QCOMPARE(NullDefault(3, 5).toInt(), 3);
    }

    // Two hashes of one secret differ, so checks must go through VerifySecret, not a comparison of
    // hashes. With true, verifying ignores letter case; without it, case and inner blanks must
    // match.
    void secretsAreSaltedHashes() {
        const QString h1 = HashSecret(QStringLiteral("Vosta"), true);
        const QString h2 = HashSecret(QStringLiteral("Vosta"), true);
        QVERIFY(h1 != h2);
        QVERIFY(!h1.contains(QStringLiteral("Vosta")));
        QVERIFY(VerifySecret(QStringLiteral("vOSTA"), h1, true));
        QVERIFY(!VerifySecret(QStringLiteral("Vost"), h1, true));
        const QString cs = HashSecret(QStringLiteral("Pass Word"));
        QVERIFY(VerifySecret(QStringLiteral("Pass Word"), cs));
        QVERIFY(!VerifySecret(QStringLiteral("pass word"), cs));
        QVERIFY(!VerifySecret(QStringLiteral("PassWord"), cs));
    }
};

QTEST_GUILESS_MAIN(TestGlobals)
#include "tst_globals.moc"
