// Receipts: which printer a receipt goes to, the refusals, the job's title, and where every
// line lands on the page (printed to PDF and read back with poppler's pdftotext).
#include "FakeReceiptPrinter.h"
#include "TestSupport.h"

#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// A fixed receipt with three charge lines; its length ends in CR LF and is printed on the cost
// row.
ReceiptText receipt() {
    ReceiptText r;
    r.ClientName = QStringLiteral("PC 07");
    r.Heading = QStringLiteral("Net Corner Cafe");
    r.Date = QStringLiteral("12/03/2025");
    r.Profile = QStringLiteral("Standard");
    r.Staff = QStringLiteral("Maren");
    r.Start = QStringLiteral("11/03/2025 23:10:00");
    r.Cost = QStringLiteral("£2.10");
    r.Length = QStringLiteral("1h 30m\r\n");
    r.Lines = {QStringLiteral("23:10 Initial Charge for 30 Minutes = £1.00"),
               QStringLiteral("23:40 Default Rate for 20 Minutes @ £1.50 per hour = £0.50"),
               QStringLiteral("00:05 2 x Cola Each = £0.60")};
    return r;
}

// A line of text on the page as pdftotext places it, in points from the page's top left.
struct PdfLine {
    // The words of one line, joined by single spaces.
    QString text;
    // The left edge of the first word, the right edge of the last word, and the top of the line,
    // all in points.
    double xMin, xMax, yMin;
};

// Runs pdftotext with -bbox, which writes each word and its box as HTML, then joins the words into
// lines; it returns an empty list if the tool fails or runs longer than 30 seconds, and the
// row-count check then reports that.
QList<PdfLine> readLines(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    // Compatibility forms undo the typographic ligatures ("fi") of the PDF's text.
    const QString html =
        QString::fromUtf8(p.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
    // Captures each word's left, top and right edges and its text; the bottom edge is matched but
    // not kept.
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)</word>)re"));
    QList<PdfLine> lines;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble(),
                     x1 = m.captured(3).toDouble();
        // A word whose top is within half a point of the previous line's top continues that line
        // and moves its right edge; this relies on pdftotext listing words in reading order.
        if (!lines.isEmpty() && qAbs(lines.last().yMin - y0) < 0.5) {
            lines.last().text += QLatin1Char(' ') + m.captured(4);
            lines.last().xMax = x1;
        } else {
            lines.append({m.captured(4), x0, x1, y0});
        }
    }
    return lines;
}

// Runs pdfinfo and returns the trimmed value after "field:", or an empty string if the field is
// absent or the tool printed nothing.
QString pdfInfo(const QString& pdf, const QString& field) {
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {pdf});
    p.waitForFinished(30000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split('\n'))
        if (line.startsWith(field + QLatin1Char(':')))
            return line.mid(field.size() + 1).trimmed();
    return {};
}
} // namespace

class TestReceipt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    void lineStep_data() {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("step");
        // Each expected step is one and a half times the height, with halves rounded to the even
        // neighbour: 12 gives 18 exactly, 11 gives 16.5 and so 16, 13 gives 19.5 and so 20, and 3
        // gives 4.5 and so 4.
        QTest::newRow("even height") << 12 << 18;
        QTest::newRow("half rounds down to even") << 11 << 16;
        QTest::newRow("half rounds up to even") << 13 << 20;
        QTest::newRow("small, half up") << 1 << 2;
        QTest::newRow("small, half down") << 3 << 4;
        // A height at printer resolution, 194, gives 291 exactly.
        QTest::newRow("printer resolution") << 194 << 291;
    }
    void lineStep() {
        QFETCH(int, height);
        QFETCH(int, step);
        QCOMPARE(ReceiptLineStep(height), step);
    }

    void findPrinter_data() {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("index");
        QTest::newRow("same name") << QStringList{"Office", "Receipts"} << "Receipts" << 1;
        // Matching ignores letter case but needs the whole name; when several match, the last
        // index is returned, and -1 means none matched.
        QTest::newRow("other letter case") << QStringList{"Office", "RECEIPTS"} << "receipts" << 1;
        QTest::newRow("last of several") << QStringList{"receipts", "Office", "Receipts", "X"}
                                         << "RECEIPTS" << 2;
        QTest::newRow("none") << QStringList{"Office"} << "Receipts" << -1;
        QTest::newRow("longer name is no match") << QStringList{"Receipts 2"} << "Receipts" << -1;
    }
    void findPrinter() {
        QFETCH(QStringList, installed);
        QFETCH(QString, name);
        QFETCH(int, index);
        QCOMPARE(ReceiptPrinter::FindPrinter(installed, name), index);
    }

    void choosesThePrinter_data() {
        QTest::addColumn<QString>("before");  // a receipt printed first on this printer, if any
        QTest::addColumn<QString>("setting"); // the "Receipt Printer" setting
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("systemDefault");
        QTest::addColumn<QString>("printedOn"); // empty: refused
        QTest::addColumn<QString>("message");
        const QStringList three = {"Office", "Laser", "RECEIPTS"};
        // In order, the rows check that a set name is found whatever its letter case, that the
        // last match wins, that an unknown name falls back first to the printer used before and
        // then to the system default, and that the default must itself be installed.
        QTest::newRow("letter case differs") << "" << "Receipts" << three << "Office" << "RECEIPTS" << "";
        QTest::newRow("last match") << "" << "receipts" << QStringList{"Receipts", "Office", "RECEIPTS"}
                                    << "Office" << "RECEIPTS" << "";
        QTest::newRow("unknown name: system default") << "" << "Gone" << three << "Laser" << "Laser" << "";
        QTest::newRow("unknown name: printer used before") << "Office" << "Gone" << three << "Laser"
                                                           << "Office" << "";
        QTest::newRow("unknown name, no default") << "" << "Gone" << three << "" << ""
                                                  << ReceiptPrinter::kPrinterGoneText;
        QTest::newRow("unknown name, default removed") << "" << "Gone" << three << "Old" << ""
                                                       << ReceiptPrinter::kPrinterGoneText;
        QTest::newRow("no printers at all") << "" << "Receipts" << QStringList() << "" << ""
                                            << ReceiptPrinter::kPrinterGoneText;
        // An empty setting is refused with its own message, even though a system default exists.
        QTest::newRow("no printer set") << "" << "" << three << "Office" << ""
                                        << ReceiptPrinter::kNoPrinterText;
    }
    void choosesThePrinter() {
        QFETCH(QString, before);
        QFETCH(QString, setting);
        QFETCH(QStringList, installed);
        QFETCH(QString, systemDefault);
        QFETCH(QString, printedOn);
        QFETCH(QString, message);
        ScriptedPrompter prompter;
        FakeReceiptPrinter printer(prompter);
        printer.installed = installed;
        printer.defaultPrinter = systemDefault;
        // A first print on "before" makes that the printer used before; its target is then
        // cleared, so only the second print is checked.
        if (!before.isEmpty()) {
            QVERIFY(printer.Print(before, receipt()));
            printer.targeted.clear();
        }
        // Print returns true exactly when a printer was chosen.
        QCOMPARE(printer.Print(setting, receipt()), !printedOn.isEmpty());
        if (printedOn.isEmpty()) {
            QVERIFY(printer.targeted.isEmpty());
            // A refusal shows one message, captioned "Sorry", and targets no printer.
            QCOMPARE(int(prompter.shown.size()), 1);
            QCOMPARE(prompter.last()->caption, QStringLiteral("Sorry"));
            QCOMPARE(prompter.last()->text, message);
        } else {
            QCOMPARE(printer.targeted, QStringList{printedOn});
            QCOMPARE(printer.SelectedPrinter(), printedOn);
            QVERIFY(prompter.shown.empty());
        }
    }

    // A job that cannot be started is not passed over in silence.
    void jobThatCannotStart() {
        ScriptedPrompter prompter;
        FakeReceiptPrinter printer(prompter);
        printer.installed = {QStringLiteral("Receipts")};
        // The fake's job start fails even though the printer was found.
        printer.jobFails = true;
        QVERIFY(!printer.Print(QStringLiteral("Receipts"), receipt()));
        QCOMPARE(int(prompter.shown.size()), 1);
        // A job that fails to start reports the same message as a missing printer.
        QCOMPARE(prompter.last()->text, ReceiptPrinter::kPrinterGoneText);
    }

    void layoutOnThePage() {
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("receipt.pdf"));
        const ReceiptText r = receipt();
        QVERIFY(ReceiptPrinter::PrintToPdf(pdf, r));
        // The job title, read back from the PDF's metadata, names the client.
        QCOMPARE(pdfInfo(pdf, QStringLiteral("Title")), QStringLiteral("Orbalin Receipt PC 07"));

        // The step between rows, from the height of "I" as a painter on the same kind of
        // printer measures it, in points.
        QPrinter printer(QPrinter::HighResolution);
        // A second high-resolution PDF printer is used only to measure the font, so the step
        // matches what a painter on the receipt's kind of printer sees.
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(dir.filePath(QStringLiteral("measure.pdf")));
        int h = 0;
        {
            QPainter painter(&printer);
            painter.setFont(ReceiptPrinter::ReceiptFont());
            h = painter.fontMetrics().size(Qt::TextSingleLine, QStringLiteral("I")).height();
        }
        // Printer resolution is in dots per inch and a point is 1/72 inch, so this factor turns
        // printer units into the points that pdftotext reports.
        const double toPoints = 72.0 / printer.resolution();
        const double step = ReceiptLineStep(h) * toPoints;
        // The printable area, in points, gives the left margin and the centre that rows are
        // aligned to.
        const QRectF printable = printer.pageLayout().paintRect(QPageLayout::Point);

        const QList<PdfLine> lines = readLines(pdf);
        const std::vector<ReceiptRow> rows = ReceiptRows(r);
        // Each receipt row must come back as exactly one line of text.
        QCOMPARE(lines.size(), qsizetype(rows.size()));
        // Rows are placed by their top edge; compare with the first plain row, "Profile".
        const double top = lines[3].yMin - 3 * step;
        for (size_t i = 0; i < rows.size(); ++i) {
            const PdfLine& l = lines[qsizetype(i)];
            const ReceiptRow& row = rows[i];
            QCOMPARE(l.text, row.Text);
            const double tolerance = row.Bold ? 0.6 : 0.2; // bold faces have their own ascent
            // Each row's top must lie at the step-0 top plus its step times the step height.
            if (qAbs(l.yMin - (top + row.Step * step)) > tolerance)
                QFAIL(qPrintable(QStringLiteral("\"%1\" at y %2, expected %3")
                                     .arg(row.Text).arg(l.yMin).arg(top + row.Step * step)));
            // A centred row's middle must be within 1 point of the printable area's centre; other
            // rows must start within 0.2 point of its left edge.
            if (row.Centred)
                QVERIFY2(qAbs((l.xMin + l.xMax) / 2 - printable.center().x()) < 1.0,
                         qPrintable(row.Text));
            else
                QVERIFY2(qAbs(l.xMin - printable.left()) < 0.2, qPrintable(row.Text));
        }
        // The top row starts at the top of the printable area (its text cell, not its ink).
        QVERIFY(lines[0].yMin >= printable.top() - 1 && lines[0].yMin < printable.top() + step / 2);
        // The cost and the length share one row, and the CR LF that ends the length does not reach
        // the page.
        QCOMPARE(lines[6].text, QStringLiteral("Cost : £2.10 1h 30m"));
        // Row 6, the cost row, sits at step 7 and row 7 at step 9, leaving step 8 blank; with
        // three charge lines the last row lands on step 13.
        QCOMPARE(rows[6].Step, 7);
        QCOMPARE(rows[7].Step, 9);
        QCOMPARE(rows.back().Step, 13);
    }
};

QTEST_MAIN(TestReceipt)
#include "tst_receipt.moc"
