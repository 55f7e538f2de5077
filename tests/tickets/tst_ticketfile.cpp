// Ticket files: the line format, its cleaning rules, encodings and line ends, and the
// import with its stop at the first bad line, its duplicates and its result box.
#include "TicketAdminFixture.h"
#include "OrbalinErrors.h"
#include "TicketFile.h"

#include <QStringEncoder>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Turns a calendar date and a clock time, with seconds always zero, into the DateTimeMs form
// through FromQDateTime, so expected expiries compare directly with ParsedLine::expires and the
// stored Expires field.
DateTimeMs at(int y, int m, int d, int hh, int mm) {
    return FromQDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm)));
}
} // namespace

class TestTicketFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all test functions, so every row below is read and written under the locale
    // PinLocale fixes rather than the machine's own.
    void initTestCase() { PinLocale(); }

    // The number is written quoted and unchanged, so "%2B" is not decoded. Minutes are written
    // bare. The expiry is quoted: "0" when there is none, otherwise day/month/year hour:minute
    // with two-digit day and month, so 31 Dec 2025 23:59 becomes "31/12/2025 23:59".
    void lineText() {
        QCOMPARE(ticketfile::LineText("ABCxy1", 60, std::nullopt), QStringLiteral("\"ABCxy1\",60,\"0\""));
        QCOMPARE(ticketfile::LineText("A%2B", 7, std::nullopt), QStringLiteral("\"A%2B\",7,\"0\""));
        QCOMPARE(ticketfile::LineText("ABC1", 5, at(2025, 12, 31, 23, 59)),
                 QStringLiteral("\"ABC1\",5,\"31/12/2025 23:59\""));
    }

    // Each row gives one raw line and the fields ParseLine must return; an invalid QVariant in
    // minutes or expires means that optional must be empty.
    void parseLine_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QVariant>("minutes");
        QTest::addColumn<QVariant>("expires");
        const QVariant never;
        QTest::newRow("quoted, never") << "\"ABC1\",30,\"0\"" << "ABC1" << QVariant(30) << never;
        // Blanks outside the quotes and around the commas are trimmed away before the fields are
        // read.
        QTest::newRow("blanks around") << "  \"ABC1\" , 30 , \"0\"  " << "ABC1" << QVariant(30) << never;
        // Quotes are optional, and ParseLine keeps the number's case; upper-casing happens only at
        // import, as the "ab7" import row shows.
        QTest::newRow("unquoted") << "abc1,45,0" << "abc1" << QVariant(45) << never;
        QTest::newRow("dated") << "\"A\",5,\"01/04/2025 09:05\"" << "A" << QVariant(5)
                               << QVariant(at(2025, 4, 1, 9, 5));
        // One-digit day, month and hour and trailing seconds are accepted and give the same
        // instant as the "dated" row.
        QTest::newRow("one-digit day and seconds") << "\"A\",5,\"1/4/2025 9:05:00\"" << "A" << QVariant(5)
                                                   << QVariant(at(2025, 4, 1, 9, 5));
        // An unreadable expiry does not make the line bad; it just yields no expiry, the same as
        // "0".
        QTest::newRow("unreadable date is never") << "\"A\",5,\"soon\"" << "A" << QVariant(5) << never;
        // With no comma only the number is read and minutes stays empty, which the import reports
        // as invalid minutes.
        QTest::newRow("no commas") << "\"A\"" << "A" << QVariant() << never;
        // "3O" ends in a letter O, so it is not a number and minutes stays empty instead of
        // becoming 3.
        QTest::newRow("letters for minutes") << "\"A\",3O,\"0\"" << "A" << QVariant() << never;
        // A lone quote leaves an empty number, yet the fields after it are still read.
        QTest::newRow("number is a lone quote") << "\",5,\"0\"" << "" << QVariant(5) << never;
    }
    void parseLine() {
        QFETCH(QString, line);
        QFETCH(QString, number);
        QFETCH(QVariant, minutes);
        QFETCH(QVariant, expires);
        const ticketfile::ParsedLine p = ticketfile::ParseLine(line);
        QCOMPARE(p.number, number);
        // Presence is compared first, and the value only when one is expected, so an empty
        // optional is never dereferenced.
        QCOMPARE(p.minutes.has_value(), minutes.isValid());
        if (minutes.isValid())
            QCOMPARE(*p.minutes, minutes.toLongLong());
        QCOMPARE(p.expires.has_value(), expires.isValid());
        if (expires.isValid())
            QCOMPARE(*p.expires, expires.toLongLong());
    }

    // Every row holds the same two tickets in another encoding or line end, and the import must
    // find both whichever form it gets.
    void encodingsAndLineEnds_data() {
        QTest::addColumn<QByteArray>("bytes");
        // The non-ASCII "Æ" makes any wrong decoding show up as a different stored number.
        const QString text = QStringLiteral("\"Ære1\",30,\"0\"\n\"B2\",40,\"0\"\n");
        // The encoder writes a byte order mark only when bom is true.
        auto encode = [&](QStringConverter::Encoding e, bool bom, const QString& t) {
            QStringEncoder enc(e, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
            return QByteArray(enc.encode(t));
        };
        QTest::newRow("utf-8, LF") << encode(QStringConverter::Utf8, false, text);
        QTest::newRow("utf-8 with mark, CRLF")
            << encode(QStringConverter::Utf8, true, QString(text).replace("\n", "\r\n"));
        QTest::newRow("latin-1, CR") << QString(text).replace("\n", "\r").toLatin1();
        // chopped(2) removes the final CRLF, so the last line must still be read without a line
        // end.
        QTest::newRow("latin-1, CRLF, no last line end")
            << QString(text).replace("\n", "\r\n").chopped(2).toLatin1();
        QTest::newRow("utf-16 LE with mark") << encode(QStringConverter::Utf16LE, true, text);
        QTest::newRow("utf-16 BE with mark, CRLF")
            << encode(QStringConverter::Utf16BE, true, QString(text).replace("\n", "\r\n"));
        // UTF-16 without a mark must still be recognised and not read as single bytes.
        QTest::newRow("utf-16 LE without mark") << encode(QStringConverter::Utf16LE, false, text);
        // Trailing empty and blank-only lines must not count as bad lines or as tickets.
        QTest::newRow("blank lines at the end") << (text + "\r\n\r\n  \r\n").toUtf8();
    }
    void encodingsAndLineEnds() {
        QFETCH(QByteArray, bytes);
        TicketAdminFixture f;
        const QString path = f.filePath("in.csv");
        f.writeFile(path, bytes);
        const auto r = f.admin->ImportFile(path);
        // An empty report means no line was rejected.
        QCOMPARE(r.report, QString());
        QCOMPARE(r.imported, 2);
        // Numbers are stored in upper case, so "Ære1" is found as "ÆRE1".
        QCOMPARE(f.numbers(), (QStringList{QStringLiteral("B2"), QStringLiteral("ÆRE1")}));
        // The TicketValue field holds the line's minutes.
        QCOMPARE(f.field(QStringLiteral("ÆRE1"), "TicketValue").toInt(), 30);
    }

    // Each row gives the file's bytes, the numbers expected in the table afterwards, the expected
    // duplicate count and the exact text of the final warning box.
    void import_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("tickets");
        QTest::addColumn<int>("duplicates");
        QTest::addColumn<QString>("box");
        QTest::newRow("letters for minutes on line 3")
            << QByteArray("\"T1\",10,\"0\"\r\n\"T2\",20,\"0\"\r\n\"T3\",abc,\"0\"\r\n\"T4\",40,\"0\"\r\n")
            << QStringList{"T1", "T2"} << 0
            << "Invalid Number of Minutes found on line 3\r\n\r\nImported 2 tickets.";
        QTest::newRow("empty number on line 2")
            << QByteArray("\"T1\",10,\"0\"\r\n\"\",20,\"0\"\r\n\"T3\",30,\"0\"\r\n")
            << QStringList{"T1"} << 0 << "Invalid Ticket Number found on line 2\r\n\r\nImported 1 ticket";
        // Zero minutes also ends the import, but the box has no error line, only the blank line
        // before the count.
        QTest::newRow("zero minutes stop without a report")
            << QByteArray("\"T1\",10,\"0\"\r\n\"T2\",0,\"0\"\r\n\"T3\",30,\"0\"\r\n")
            << QStringList{"T1"} << 0 << "\r\n\r\nImported 1 ticket";
        QTest::newRow("minutes beyond what a ticket holds")
            << QByteArray("\"T1\",99999,\"0\"\r\n") << QStringList{} << 0
            << "Invalid Number of Minutes found on line 1\r\n\r\nImported 0 tickets.";
        // "ab7" is stored as AB7, and the next two lines match it ignoring case, so they count as
        // duplicates while the import goes on.
        QTest::newRow("lower case duplicate of a ticket")
            << QByteArray("\"ab7\",10,\"0\"\r\n\"AB7\",10,\"0\"\r\n\"Ab7\",10,\"0\"\r\n")
            << QStringList{"AB7"} << 2 << "\r\n\r\nImported 1 ticket\r\n\r\nIgnored 2 duplicate tickets.";
        // "zzzstored" matches the ZZZSTORED ticket the test function adds first, so it counts as a
        // duplicate of a stored ticket.
        QTest::newRow("one duplicate of a stored ticket")
            << QByteArray("\"zzzstored\",10,\"0\"\r\n\"N1\",10,\"0\"\r\n\"N2\",10,\"0\"\r\n")
            << QStringList{"N1", "N2"} << 1 << "\r\n\r\nImported 2 tickets.\r\n\r\nIgnored 1 duplicate ticket";
        // Longer than the field's 20 characters: a bad line, not a number cut short (two
        // such numbers sharing their first 20 characters would become one ticket).
        QTest::newRow("number longer than the field on line 2")
            << QByteArray("\"A1234567890123456789\",10,\"0\"\r\n\"A12345678901234567890\",10,\"0\"\r\n"
                          "\"A12345678901234567891\",10,\"0\"\r\n")
            << QStringList{"A1234567890123456789"} << 0
            << "Invalid Ticket Number found on line 2\r\n\r\nImported 1 ticket";
        // Even after its blanks are trimmed, the 24-character number is too long, so nothing is
        // imported and B1 after it is never read.
        QTest::newRow("number longer than the field on line 1")
            << QByteArray("\"  A12345678901234567890XYZ \",10,\"0\"\r\n\"B1\",10,\"0\"\r\n")
            << QStringList{} << 0 << "Invalid Ticket Number found on line 1\r\n\r\nImported 0 tickets.";
        // Not UTF-8: read as Windows-1252, as the PCs send their texts (0x80 is "€", 0x8A "Š",
        // 0x9C "œ"), not as Latin-1's control characters.
        QTest::newRow("windows-1252 number")
            << QByteArray("\"\x80\x8A\x9C" "a1\",10,\"0\"\r\n\"\xC6x\",10,\"0\"\r\n")
            << QStringList{QStringLiteral("\u00C6X"), QStringLiteral("\u20AC\u0160\u0152A1")} << 0
            << "\r\n\r\nImported 2 tickets.";
        // An empty file is not an error: zero tickets and no error line.
        QTest::newRow("empty file") << QByteArray() << QStringList{} << 0 << "\r\n\r\nImported 0 tickets.";
    }
    void import() {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, tickets);
        QFETCH(int, duplicates);
        QFETCH(QString, box);
        TicketAdminFixture f;
        f.addTicket(QStringLiteral("ZZZSTORED"), 60); // not listed by numbers()
        const QString path = f.filePath("import.csv");
        f.writeFile(path, file);
        // The fake prompter answers the file dialog with this path, so Import reads it without
        // user input.
        f.prompter.files = {path};
        const auto r = f.admin->Import();
        QVERIFY(r);
        // The first prompt is the file dialog and the last is the result box, which is always a
        // warning, even when nothing failed.
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Select CSV File to Import"));
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Orbalin"));
        QCOMPARE(int(f.prompter.last()->icon), int(MsgIcon::Warning));
        QCOMPARE(f.prompter.last()->text, box);
        QCOMPARE(f.numbers(), tickets);
        QCOMPARE(r->duplicates, duplicates);
        // Each stored ticket has one creation log entry; its third value is either a listed number
        // or else 10 characters long.
        const QList<QVariantList> logged = f.logEntries(ltTicketCreated);
        QCOMPARE(logged.size(), tickets.size());
        for (const QVariantList& e : logged)
            QVERIFY(tickets.contains(e[2].toString()) || e[2].toString().size() == 10);
    }

    void neverAfterDated() {
        // A "0" expiry means never, also right after a line with a date.
        TicketAdminFixture f;
        const QString path = f.filePath("mixed.csv");
        // The dated line comes first, so an expiry carried over from D1 would show up on N1.
        f.writeFile(path, "\"D1\",30,\"01/04/2025 09:05\"\r\n\"N1\",30,\"0\"\r\n");
        QCOMPARE(f.admin->ImportFile(path).imported, 2);
        QCOMPARE(f.field("D1", "Expires").toLongLong(), at(2025, 4, 1, 9, 5));
        // A null Expires means the ticket never expires.
        QVERIFY(f.field("N1", "Expires").isNull());
        // Imported tickets are enabled and not in use.
        QCOMPARE(f.field("N1", "Enabled").toInt(), 1);
        QCOMPARE(f.field("N1", "InUse").toInt(), 0);
    }

    void cancelledImport() {
        TicketAdminFixture f;
        QByteArray big;
        for (int i = 0; i < 6000; ++i)
            big += "\"IMP" + QByteArray::number(i) + "\",15,\"0\"\r\n";
        const QString path = f.filePath("big.csv");
        f.writeFile(path, big);
        // The progress callback returning false asks the import to stop, and it halts partway
        // through the 6000 lines.
        f.progress = [](const QString&, qint64, qint64) { return false; };
        const auto r = f.admin->ImportFile(path);
        QVERIFY(r.cancelled);
        QVERIFY(r.imported > 0 && r.imported < 6000);
        // Stored tickets and log entries both equal the count reported, so no ticket is
        // half-written at the stop.
        QCOMPARE(int(f.numbers().size()), r.imported);
        QCOMPARE(int(f.logEntries(ltTicketCreated).size()), r.imported);
        // The line named equals the imported count, because every line before the stop was good.
        QCOMPARE(r.report, QStringLiteral("The import was stopped after line %1.").arg(r.imported));
    }

    // A file that cannot be opened raises EOrbalinError instead of returning a result with a
    // report.
    void unreadableFileIsAnError() {
        TicketAdminFixture f;
        QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.admin->ImportFile(f.filePath("missing.csv")));
    }
};

QTEST_MAIN(TestTicketFile)
#include "tst_ticketfile.moc"
