/*
 * Turns the text of a session receipt or a top-up receipt into rows with a vertical position, and
 * draws those rows on a printer or into a PDF file. The row builders only decide wording, emphasis
 * and spacing. Render places each row at its Step times a line step derived from the font's
 * height, centring rows that ask for it. Print first resolves a printer: an installed name
 * matching the requested one, else the one chosen last time, else the system default. That choice
 * is remembered in m_selected. Any refusal or failure is reported through the prompter and returns
 * false; the PDF path skips printer selection altogether.
 */
#include "ReceiptPrinter.h"

#include "OrbalinGlobals.h"
#include "Prompter.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace orbalin {

namespace {
// The session length comes with a line break at its end for the window's label.
QString withoutLineBreak(QString text) {
    // Removes every trailing '\n' and '\r', so a "\r\n" ending or several breaks all go; a text
    // without one comes back unchanged.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}
} // namespace

std::vector<ReceiptRow> ReceiptRows(const ReceiptText& r) {
    // Steps are line positions, not indexes: step 6 is never used, which leaves a blank line
    // between the session start and the cost.
    std::vector<ReceiptRow> rows = {
        {0, QStringLiteral("Receipt"), true, true, true},
        {1, r.Heading, true, true, true},
        {2, r.Date, true, false, false},
        {3, QStringLiteral("Profile : ") + r.Profile},
        {4, QStringLiteral("Staff : ") + r.Staff},
        {5, QStringLiteral("Session Start : ") + r.Start},
        {7, QStringLiteral("Cost : ") + r.Cost + QLatin1Char(' ') + withoutLineBreak(r.Length)},
    };
    // Without a member the breakdown heading sits at step 9, leaving step 8 blank. With one, the
    // member and balance take steps 8 and 9 and the heading moves to 11, so one blank line stays
    // before it.
    int step = 9;
    if (!r.Member.isEmpty()) {
        // A member's session was paid from the balance: what is left of it.
        rows.push_back({8, QStringLiteral("Member : ") + r.Member});
        rows.push_back({9, QStringLiteral("Balance Left : ") + r.BalanceLeft, true});
        step = 11;
    }
    rows.push_back({step, QStringLiteral("Breakdown"), false, true, false});
    // Breakdown lines start two steps below their heading, keeping step 10 (or 12) blank, then
    // take one step each; an empty Lines prints the heading alone.
    step += 2;
    for (const QString& line : r.Lines)
        rows.push_back({step++, line});
    return rows;
}

std::vector<ReceiptRow> TopUpReceiptRows(const TopUpReceiptText& r) {
    // Step 5 is skipped, giving a blank line between the staff and the amount paid.
    return {
        {0, QStringLiteral("Receipt"), true, true, true},
        {1, r.Heading, true, true, true},
        {2, r.DateTime, true, false, false},
        {3, QStringLiteral("Member : ") + r.Member},
        {4, QStringLiteral("Staff : ") + r.Staff},
        {6, QStringLiteral("Amount Paid : ") + r.AmountPaid, true},
        {7, QStringLiteral("Balance After : ") + r.BalanceAfter},
    };
}

// Multiplies in 64 bits before halving. For height 13: 39 / 2 = 19.5, which rounds to 20; for
// height 15: 22.5 rounds to 22.
int ReceiptLineStep(int textHeight) { return int(DivRoundHalfEven(3 * qint64(textHeight), 2)); }

QString ReceiptJobTitle(const QString& clientName) {
    return QStringLiteral("Orbalin Receipt ") + clientName;
}

ReceiptPrinter::ReceiptPrinter(Prompter& prompter) : m_prompter(prompter) {}
ReceiptPrinter::~ReceiptPrinter() = default;

int ReceiptPrinter::FindPrinter(const QStringList& installed, const QString& name) {
    // Scans from the end so the last case-insensitive match wins: ["Laser", "LASER"] searched for
    // "laser" gives 1.
    for (int i = int(installed.size()) - 1; i >= 0; --i)
        if (installed[i].compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QFont ReceiptPrinter::ReceiptFont() {
    QFont f(QStringLiteral("Arial"), 10);
    // The style hint lets font matching fall back to a sans-serif face where Arial is not
    // installed.
    f.setStyleHint(QFont::SansSerif);
    return f;
}

bool ReceiptPrinter::Print(const QString& printerName, const ReceiptText& receipt) {
    return print(printerName, ReceiptJobTitle(receipt.ClientName), ReceiptRows(receipt));
}

bool ReceiptPrinter::Print(const QString& printerName, const TopUpReceiptText& receipt) {
    return print(printerName, ReceiptJobTitle(receipt.Member), TopUpReceiptRows(receipt));
}

bool ReceiptPrinter::print(const QString& printerName, const QString& jobTitle,
                           const std::vector<ReceiptRow>& rows) {
    // An empty name is refused before the print system is asked, and m_selected keeps its earlier
    // value.
    if (printerName.isEmpty()) {
        m_prompter.message(QStringLiteral("Sorry"), kNoPrinterText, MsgIcon::Warning);
        return false;
    }
    const QStringList installed = InstalledPrinters();
    const int match = FindPrinter(installed, printerName);
    QString chosen;
    if (match >= 0) {
        // Takes the installed spelling, not the requested one, so letter case matches what the
        // system knows.
        chosen = installed[match];
    } else {
        // The printer selected before stays selected, the system's default at first; it can
        // only be used while it is still installed.
        const QString before = m_selected.isEmpty() ? DefaultPrinter() : m_selected;
        if (!before.isEmpty() && installed.contains(before))
            chosen = before;
    }
    if (chosen.isEmpty()) {
        m_prompter.message(QStringLiteral("Sorry"), kPrinterGoneText, MsgIcon::Warning);
        return false;
    }
    // Remembered as soon as a printer is found, before drawing, so a failed render still leaves it
    // selected for the next receipt.
    m_selected = chosen;

    QPrinter printer(QPrinter::HighResolution);
    Target(printer, chosen);
    // A job that cannot be started gets the same message as a printer that has disappeared.
    if (!Render(printer, jobTitle, rows)) {
        m_prompter.message(QStringLiteral("Sorry"), kPrinterGoneText, MsgIcon::Warning);
        return false;
    }
    return true;
}

bool ReceiptPrinter::Render(QPrinter& printer, const ReceiptText& receipt) {
    return Render(printer, ReceiptJobTitle(receipt.ClientName), ReceiptRows(receipt));
}

bool ReceiptPrinter::Render(QPrinter& printer, const QString& jobTitle,
                            const std::vector<ReceiptRow>& rows) {
    printer.setDocName(jobTitle);
    printer.setFullPage(false); // y = 0 is the top of the printable area
    QPainter p;
    if (!p.begin(&printer))
        return false;
    const QFont base = ReceiptFont();
    p.setFont(base);
    // The height of a single "I" in the base font sets the spacing for every row, bold or not.
    const int h = p.fontMetrics().size(Qt::TextSingleLine, QStringLiteral("I")).height();
    const int step = ReceiptLineStep(h);
    // Device pixels at the printer's resolution, the same units fm measures in, so centring lines
    // up.
    const int pageWidth = p.device()->width();
    for (const ReceiptRow& row : rows) {
        QFont f = base;
        f.setBold(row.Bold);
        f.setUnderline(row.Underline);
        p.setFont(f);
        const QFontMetrics fm = p.fontMetrics();
        const int x = row.Centred ? (pageWidth - fm.horizontalAdvance(row.Text)) / 2 : 0;
        // Rows are placed by their top edge; text is drawn on its base line.
        p.drawText(x, row.Step * step + fm.ascent(), row.Text);
    }
    // The job's result is whether the painter finished cleanly.
    return p.end();
}

bool ReceiptPrinter::PrintToPdf(const QString& fileName, const ReceiptText& receipt) {
    // No name lookup, no remembered selection and no messages here; only the file output is set
    // before drawing.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    return Render(printer, receipt);
}

bool ReceiptPrinter::PrintToPdf(const QString& fileName, const TopUpReceiptText& receipt) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fileName);
    return Render(printer, ReceiptJobTitle(receipt.Member), TopUpReceiptRows(receipt));
}

QStringList ReceiptPrinter::InstalledPrinters() const { return QPrinterInfo::availablePrinterNames(); }

QString ReceiptPrinter::DefaultPrinter() const { return QPrinterInfo::defaultPrinterName(); }

void ReceiptPrinter::Target(QPrinter& printer, const QString& name) {
    // Sets native output explicitly so the job goes to the named printer rather than to a file.
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(name);
}

} // namespace orbalin
