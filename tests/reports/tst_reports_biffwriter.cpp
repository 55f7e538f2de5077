// The Excel 5.0/95 writer: formula tokens, sheet names, and workbooks read back by xlrd and
// gnumeric (formats, widths, window and print settings, recalculated formulas).
#include "BiffFormula.h"
#include "OrbalinErrors.h"
#include "BiffWriter.h"
#include "TestSupport.h"
#include "XlsProbe.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Turns hex text into bytes; the compiler joins adjacent string literals, so one expected token
// stream can be split over several lines.
QByteArray hex(const char* h) {
    return QByteArray::fromHex(h);
}

// A workbook that uses every named format, with formulas whose stored results are wrong on
// purpose, so that a recalculating reader shows it really evaluated them.
void writeSample(const QString& file) {
    // The Write calls take the column and then the row, both from 0: WriteNumber(1, 1, …) lands in
    // B2, which readByXlrd checks as 2.25.
    BiffWriter w;
    w.SetCurrencySymbol(QStringLiteral("£"));
    w.SetSheetNames({QStringLiteral("Usage"), QStringLiteral("O'Brien's"), QStringLiteral("Last")});
    w.SetFileName(file);
    // Sheet names and the file name are set before Open, which checks both (see openRefuses).
    w.Open();
    int row = 0;
    // Column A gets each format's name written in that format, one per row from A1, so a format
    // can be looked up by its row; the unknown name lands right after them, in A11.
    for (const QString& f : BiffWriter::FormatNames())
        w.WriteText(0, row++, f, f);
    w.WriteText(0, row++, QStringLiteral("unknown format"), QStringLiteral("fmtNoSuch"));
    w.WriteNumber(1, 0, 1.5, QStringLiteral("fmtCurrency"));
    w.WriteNumber(1, 1, 2.25, QStringLiteral("fmtCurrency"));
    w.WriteNumber(2, 0, 3, QStringLiteral("fmtNumber"));
    w.WriteNumber(2, 1, 4, QStringLiteral("fmtNumber"));
    // The fourth argument is the stored result. D1 stores 0 but sums B1 1.5 and C1 3 to 4.5; D3
    // stores 7 but evaluates 2*(4-3)/4 = 0.5; D2 and D4 evaluate to 10.75 and 4.
    w.WriteFormula(3, 0, QStringLiteral("$B$1+$C$1"), 0, QStringLiteral("fmtCurrency"));
    w.WriteFormula(3, 1, QStringLiteral("Sum(B1:C2)"), 0, QStringLiteral("fmtCurrencyTotals"));
    w.WriteFormula(3, 2, QStringLiteral("2*(C2-C1)/4"), 7, QStringLiteral("fmtNumberTotals"));
    w.WriteFormula(3, 3, QStringLiteral("max(B1,C2,1)"), 0, QStringLiteral("fmtNumber"));
    // One call covers column A alone and the other covers columns E to F; xlrd reads them back as
    // 7000 and 4000.
    w.SetColumnWidth(0, 0, 7000, QStringLiteral("fmtGeneral"));
    w.SetColumnWidth(4, 5, 4000, QStringLiteral("fmtGeneral"));
    w.NextSheet();
    // Ω is outside Windows-1252, and xlrd reads it back as "?"; the 300-character text comes back
    // as 255 characters.
    w.WriteText(0, 0, QStringLiteral("£5 café €2 Ω"), QString());
    w.WriteText(1, 0, QString(300, QLatin1Char('x')), QString());
    w.WriteNumber(0, 16383, 1, QString()); // the last row a sheet has
    w.NextSheet();                         // stays empty
    // Only Close puts the file in place (see replacesOnlyWhenClosed).
    w.Close();
}
} // namespace

class TestBiffWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    // --- formulas --------------------------------------------------------------------
    void formulaTokens_data() {
        QTest::addColumn<QString>("formula");
        QTest::addColumn<QByteArray>("tokens");
        // Operands of operators are values (0x44 ref, 0x45 area); a function's lone
        // arguments are references (0x24, 0x25). Rows carry the relative flags in bits 15/14.
        QTest::newRow("absolute sum of two cells") << "$D$4+$E$4" << hex("440300034403000403");
        QTest::newRow("relative ref") << "B4" << hex("4403c001");
        QTest::newRow("mixed refs") << "$B4-C$4"
                                    << hex("4403800144034002"
                                           "04");
        QTest::newRow("sum of a column range") << "Sum(B4:B5)"
                                               << hex("2503c004c00101"
                                                      "42010400");
        QTest::newRow("sum with several args, leading =") << "=SUM(A1,$B$2:C3)"
                                                          << hex("2400c000"
                                                                 "25010002c00102"
                                                                 "42020400");
        QTest::newRow("precedence and parentheses")
            << "2*(A1-1.5)"
            << (hex("1e0200"
                    "4400c000"
                    "1f") +
                QByteArray::fromRawData("\0\0\0\0\0\0\xf8\x3f", 8) +
                hex("04"
                    "15"
                    "05"));
        QTest::newRow("unary minus, lower-case function") << "-max(A1)"
                                                          << hex("2400c000"
                                                                 "42010700"
                                                                 "13");
        QTest::newRow("last column and row") << "$IV$16384" << hex("44ff3fff");
    }
    void formulaTokens() {
        QFETCH(QString, formula);
        QFETCH(QByteArray, tokens);
        // Both sides are compared as hex text, so a mismatch prints readable bytes.
        QCOMPARE(CompileBiffFormula(formula).toHex(), tokens.toHex());
    }

    void badFormulas_data() {
        QTest::addColumn<QString>("formula");
        // Each input breaks one rule: it is empty, ends in an operator, has an unclosed or empty
        // call, names an unknown function, uses row 0, a column past IV or a row past 16384, has
        // two references with no operator, gives half a range or a whole-row range, or uses ";"
        // between arguments.
        for (const char* f : {"", "B4+", "Sum(", "Sum()", "Foo(A1)", "A0", "IW1", "A16385", "B4 B5",
                              "B4:", "4:5", "Sum(A1;A2)"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void badFormulas() {
        QFETCH(QString, formula);
        QVERIFY_THROWS_EXCEPTION(EOrbalinError, CompileBiffFormula(formula));
    }

    // --- sheet names -----------------------------------------------------------------
    void sheetNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "Usage" << true;
        QTest::newRow("inner apostrophe") << "O'Brien's" << true;
        // 31 characters is the longest name accepted; 32 is refused.
        QTest::newRow("31 chars") << QString(31, QLatin1Char('a')) << true;
        QTest::newRow("32 chars") << QString(32, QLatin1Char('a')) << false;
        QTest::newRow("empty") << "" << false;
        // Each forbidden character sits between two letters, so only the character itself can make
        // the name invalid.
        for (const char* c : {":", "\\", "/", "?", "*", "[", "]"})
            QTest::newRow(c) << QStringLiteral("a%1b").arg(QLatin1String(c)) << false;
        QTest::newRow("leading apostrophe") << "'a" << false;
        QTest::newRow("trailing apostrophe") << "a'" << false;
        QTest::newRow("outside Windows-1252") << QStringLiteral("Ωmega") << false;
        // The euro sign is in Windows-1252, so it passes where Ω does not.
        QTest::newRow("Windows-1252 euro") << QStringLiteral("€ rate") << true;
    }
    void sheetNames() {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(BiffWriter::IsValidSheetName(name), valid);
    }

    void openRefuses_data() {
        QTest::addColumn<QStringList>("sheets");
        QTest::addColumn<QString>("file"); // relative to a temporary folder
        QTest::addColumn<QString>("message");
        QTest::newRow("no sheets") << QStringList{} << "a.xls"
                                   << "at least one sheet";
        QTest::newRow("empty sheet name") << QStringList{"Usage", ""} << "a.xls"
                                          << "empty";
        QTest::newRow("repeated, other case") << QStringList{"Usage", "USAGE"} << "a.xls"
                                              << "used twice";
        QTest::newRow("invalid name") << QStringList{"a:b"} << "a.xls"
                                      << "cannot be a sheet name";
        QTest::newRow("missing folder") << QStringList{"Usage"} << "no/such/a.xls"
                                        << "cannot be created";
        QTest::newRow("file is a folder") << QStringList{"Usage"} << "dir.xls"
                                          << "cannot be created";
    }
    void openRefuses() {
        QFETCH(QStringList, sheets);
        QFETCH(QString, file);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The folder is made for every row so that the "file is a folder" row finds a directory at
        // dir.xls; the other rows never use it.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir.xls")));
        BiffWriter w;
        w.SetSheetNames(sheets);
        w.SetFileName(dir.filePath(file));
        try {
            w.Open();
            // Reached only if Open returned normally.
            QFAIL("Open() accepted it");
        } catch (const EOrbalinError& e) {
            // The message only needs to contain the expected phrase; the whole message is printed
            // on failure.
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
        }
        // A refused Open must leave the writer closed.
        QVERIFY(!w.IsOpen());
    }

    // An abandoned workbook leaves the earlier file alone; a closed one replaces it.
    void replacesOnlyWhenClosed() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.xls"));
        {
            // The inner scope closes the file, so "old" is on disk before the writer starts.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        {
            BiffWriter w;
            w.SetSheetNames({QStringLiteral("A")});
            w.SetFileName(file);
            w.Open();
            w.WriteText(0, 0, QStringLiteral("x"), QString());
        } // destroyed without Close
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The writer dropped without Close has left the earlier file untouched.
        QCOMPARE(f.readAll(), QByteArray("old"));
        // Closed so the same QFile can be opened again once the new workbook is written.
        f.close();

        BiffWriter w;
        w.SetSheetNames({QStringLiteral("A")});
        w.SetFileName(file);
        w.Open();
        w.Close();
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.read(8).toHex(), QByteArray("d0cf11e0a1b11ae1")); // compound file signature
    }

    void cellsBeyondTheSheetAreLeftOut() {
        QTemporaryDir dir;
        BiffWriter w;
        w.SetSheetNames({QStringLiteral("A")});
        w.SetFileName(dir.filePath(QStringLiteral("big.xls")));
        w.Open();
        // kMaxRows - 1 is the last row kept; row kMaxRows, column kMaxCols and row -1 are each
        // dropped and counted, giving 3.
        w.WriteNumber(0, BiffWriter::kMaxRows - 1, 1, QString());
        w.WriteNumber(0, BiffWriter::kMaxRows, 1, QString());
        w.WriteText(BiffWriter::kMaxCols, 0, QStringLiteral("x"), QString());
        w.WriteFormula(0, -1, QStringLiteral("A1"), 0, QString());
        QCOMPARE(w.DroppedCells(), 3);
        // Only one sheet was named, so there is no next sheet to move to.
        QVERIFY_THROWS_EXCEPTION(EOrbalinError, w.NextSheet());
        w.Close();
    }

    // --- read back by tools written elsewhere ----------------------------------------
    void readByXlrd() {
        // Without python3-xlrd the test is skipped with the reason instead of failing.
        if (const QString why = ProbeMissing(QStringLiteral("xlrd")); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sample.xls"));
        writeSample(file);
        const QJsonObject book = Probe(QStringLiteral("xlrd"), file);
        QVERIFY2(!book.contains(QStringLiteral("error")),
                 qPrintable(book.value("error").toString()));
        // Either of the two version numbers xlrd may report for this file format is accepted.
        QVERIFY(book.value("biff_version").toInt() == 50 ||
                book.value("biff_version").toInt() == 70);
        QCOMPARE(SheetNames(book), (QStringList{"Usage", "O'Brien's", "Last"}));

        const QJsonObject usage = SheetNamed(book, QStringLiteral("Usage"));
        // Gridlines and headings are on, although writeSample never sets them.
        QVERIFY(usage.value("gridlines").toBool());
        QVERIFY(usage.value("headings").toBool());
        const QJsonObject cells = usage.value("cells").toObject();
        // Stored results come back as they were written.
        QCOMPARE(cells.value("D1").toObject().value("v").toDouble(), 0.0);
        QCOMPARE(cells.value("D3").toObject().value("v").toDouble(), 7.0);
        QCOMPARE(cells.value("B2").toObject().value("v").toDouble(), 2.25);
        QCOMPARE(usage.value("widths").toObject().value("A").toInt(), 7000);
        QCOMPARE(usage.value("widths").toObject().value("E").toInt(), 4000);
        // E and F both at 4000 shows that the width call covers its whole column range.
        QCOMPARE(usage.value("widths").toObject().value("F").toInt(), 4000);

        const QJsonObject other =
            SheetNamed(book, QStringLiteral("O'Brien's")).value("cells").toObject();
        QCOMPARE(other.value("A1").toObject().value("v").toString(),
                 QStringLiteral("£5 café €2 ?"));
        QCOMPARE(other.value("B1").toObject().value("v").toString(),
                 QString(255, QLatin1Char('x')));
        // Row index 16383 in writeSample is the 1-based row 16384.
        QCOMPARE(other.value("A16384").toObject().value("v").toDouble(), 1.0);
        // Nothing was written to the third sheet, and it has no cells.
        QVERIFY(SheetNamed(book, QStringLiteral("Last")).value("cells").toObject().isEmpty());
    }

    void formatsAsXlrdSeesThem_data() {
        QTest::addColumn<QString>("cell"); // on sheet Usage, column A names the format
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<int>("underline"); // 0 none, 1 single, 0x22 double accounting
        QTest::addColumn<int>("colour");    // 0x7FFF automatic (black)
        QTest::addColumn<bool>("currency");
        QTest::addColumn<int>("halign"); // 0 general, 1 left, 2 centre, 3 right
        // fmtCurrency … fmtColumnTitlesC in rows 1 … 10; row 11 has an unknown name.
        QTest::newRow("fmtCurrency") << "A1" << 10 << false << 0 << 0x7FFF << true << 3;
        QTest::newRow("fmtTitle") << "A2" << 14 << true << 1 << 0x7FFF << false << 0;
        QTest::newRow("fmtNumber") << "A3" << 10 << false << 0 << 0x7FFF << false << 3;
        QTest::newRow("fmtColumnTitlesR") << "A4" << 10 << true << 1 << 0x7FFF << false << 3;
        QTest::newRow("fmtUsageTitle") << "A5" << 10 << true << 0 << 0x7FFF << false << 0;
        QTest::newRow("fmtCurrencyTotals") << "A6" << 10 << true << 0x22 << 55 << true << 3;
        QTest::newRow("fmtNumberTotals") << "A7" << 10 << true << 0x22 << 55 << false << 3;
        QTest::newRow("fmtGeneral") << "A8" << 10 << false << 0 << 0x7FFF << false << 0;
        QTest::newRow("fmtColumnTitlesL") << "A9" << 10 << true << 1 << 0x7FFF << false << 1;
        QTest::newRow("fmtColumnTitlesC") << "A10" << 10 << true << 1 << 0x7FFF << false << 2;
        QTest::newRow("unknown: default cell format")
            << "A11" << 10 << false << 0 << 0x7FFF << false << 0;
    }
    void formatsAsXlrdSeesThem() {
        if (const QString why = ProbeMissing(QStringLiteral("xlrd")); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, cell);
        QFETCH(int, size);
        QFETCH(bool, bold);
        QFETCH(int, underline);
        QFETCH(int, colour);
        QFETCH(bool, currency);
        QFETCH(int, halign);
        // Static, so the sample is written and probed once for all data rows, and the directory
        // lives as long as the file is needed. If the probe fails, book holds only "error" and is
        // not empty, so it is not probed again and every row fails at the empty-cell check.
        static QJsonObject book;
        static QTemporaryDir dir;
        if (book.isEmpty()) {
            writeSample(dir.filePath(QStringLiteral("formats.xls")));
            book = Probe(QStringLiteral("xlrd"), dir.filePath(QStringLiteral("formats.xls")));
        }
        const QJsonObject c = SheetNamed(book, QStringLiteral("Usage"))
                                  .value("cells")
                                  .toObject()
                                  .value(cell)
                                  .toObject();
        QVERIFY2(!c.isEmpty(), qPrintable(cell));
        QCOMPARE(c.value("font").toString(), QStringLiteral("Arial"));
        QCOMPARE(c.value("size").toInt(), size);
        QCOMPARE(c.value("bold").toBool(), bold);
        QCOMPARE(c.value("underline").toInt(), underline);
        QCOMPARE(c.value("colour").toInt(), colour);
        // The currency format carries the £ given to SetCurrencySymbol; every other format is
        // General.
        QCOMPARE(c.value("fmt").toString(), currency
                                                ? QStringLiteral("\"£\"#,##0.00;-\"£\"#,##0.00")
                                                : QStringLiteral("General"));
        QCOMPARE(c.value("halign").toInt(), halign);
        // Vertical alignment and locking are checked only for named formats; the default format
        // used for the unknown name is not held to them.
        const bool named = cell != QLatin1String("A11");
        if (named) {
            QCOMPARE(c.value("valign").toInt(), 0); // top
            QCOMPARE(c.value("locked").toInt(), 0);
        }
        QCOMPARE(c.value("wrap").toInt(), 0);
    }

    void recalculatedByGnumeric() {
        if (const QString why = ProbeMissing(QStringLiteral("gnumeric")); !why.isEmpty())
            QSKIP(qPrintable(why));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("sample.xls"));
        writeSample(file);
        const QJsonObject book = Probe(QStringLiteral("gnumeric"), file);
        QVERIFY2(!book.contains(QStringLiteral("error")),
                 qPrintable(book.value("error").toString()));
        QCOMPARE(SheetNames(book), (QStringList{"Usage", "O'Brien's", "Last"}));
        const QJsonObject usage = SheetNamed(book, QStringLiteral("Usage"));
        // gnumeric shows function names in lower case.
        const QJsonObject formulas = usage.value("formulas").toObject();
        QCOMPARE(formulas.value("D1").toString(), QStringLiteral("=$B$1+$C$1"));
        QCOMPARE(formulas.value("D2").toString(), QStringLiteral("=sum(B1:C2)"));
        QCOMPARE(formulas.value("D3").toString(), QStringLiteral("=2*(C2-C1)/4"));
        QCOMPARE(formulas.value("D4").toString(), QStringLiteral("=max(B1,C2,1)"));
        // Its CSV export shows the recalculated values, unformatted.
        const QJsonObject cells = usage.value("cells").toObject();
        QCOMPARE(cells.value("D1").toString(), QStringLiteral("4.5"));   // 1.5 + 3
        QCOMPARE(cells.value("D2").toString(), QStringLiteral("10.75")); // 1.5 + 2.25 + 3 + 4
        // 2*(C2-C1)/4 = 2*(4-3)/4; the stored 7 is ignored.
        QCOMPARE(cells.value("D3").toString(), QStringLiteral("0.5"));
        // max(1.5, 4, 1).
        QCOMPARE(cells.value("D4").toString(), QStringLiteral("4"));
        // Both are compared as the text gnumeric reports for the sheet's page setup.
        QCOMPARE(usage.value("scale").toString(), QStringLiteral("46"));
        QCOMPARE(usage.value("orientation").toString(), QStringLiteral("portrait"));
    }
};

QTEST_GUILESS_MAIN(TestBiffWriter)
#include "tst_reports_biffwriter.moc"
