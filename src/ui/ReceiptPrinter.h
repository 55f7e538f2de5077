#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QFont;
class QPainter;
class QPrinter;

namespace orbalin {

class Prompter;

// Everything a receipt prints, as the summary window shows it.
struct ReceiptText {
    QString ClientName; // for the job title
    QString Heading;    // the "Receipt Heading" setting
    QString Date;       // today as short date text
    QString Profile, Staff, Start, Cost, Length;
    QStringList Lines; // the breakdown lines
    // A member's session: the member and the balance left after the charge (else empty).
    QString Member, BalanceLeft;
};

// A receipt for money paid into a member's balance at the counter.
struct TopUpReceiptText {
    QString Heading;  // the "Receipt Heading" setting: the café's name on its receipts
    QString DateTime; // when the money was paid
    QString Member, AmountPaid, BalanceAfter, Staff;
};

// One line of text on the receipt: its top edge `y` in multiples of the line step.
struct ReceiptRow {
    int Step = 0; // y = Step * line step
    QString Text;
    bool Bold = false;
    bool Underline = false;
    bool Centred = false;
};

// The rows of a receipt, top to bottom.
std::vector<ReceiptRow> ReceiptRows(const ReceiptText& receipt);
std::vector<ReceiptRow> TopUpReceiptRows(const TopUpReceiptText& receipt);
// The line step for a text height h: 1.5 h rounded to a whole number, ties to even.
int ReceiptLineStep(int textHeight);
QString ReceiptJobTitle(const QString& clientName);

// Prints session receipts. One instance serves every summary window, so that the printer
// chosen for one receipt stays chosen for the next, as a printer selection does.
class ReceiptPrinter {
public:
    explicit ReceiptPrinter(Prompter& prompter);
    virtual ~ReceiptPrinter();

    // The known text, then where the printer is chosen.
    static inline const QString kNoPrinterText =
        QStringLiteral("Cannot Print Receipt, no Printer has been specified.\nChoose one as "
                       "\"Receipt Printer :\" in == Administration == \u2192 Server Settings.");
    static inline const QString kPrinterGoneText =
        QStringLiteral("Cannot Print Receipt, Specified Printer is no longer available.");

    // Prints the receipt on the installed printer named `printerName` (letter case ignored;
    // the last of several matches). When none matches, the printer selected before is used,
    // at first the system's default. Refuses with a message when no printer name is given or
    // no printer can be selected. True when a job was sent.
    bool Print(const QString& printerName, const ReceiptText& receipt);
    // The same for a top-up receipt.
    bool Print(const QString& printerName, const TopUpReceiptText& receipt);

    // The printer the last receipt went to (empty before the first).
    QString SelectedPrinter() const { return m_selected; }

    // Position of the last installed printer whose name equals `name` without regard to
    // letter case; -1 when there is none.
    static int FindPrinter(const QStringList& installed, const QString& name);

    // Draws the receipt as one print job on a printer that is set up (name or output file).
    // False when the job could not be started.
    static bool Render(QPrinter& printer, const ReceiptText& receipt);
    // Draws any receipt's rows as one job named `jobTitle`.
    static bool Render(QPrinter& printer, const QString& jobTitle,
                       const std::vector<ReceiptRow>& rows);
    // The same job written to a PDF file, for previews and tests.
    static bool PrintToPdf(const QString& fileName, const ReceiptText& receipt);
    static bool PrintToPdf(const QString& fileName, const TopUpReceiptText& receipt);
    // The font receipts are printed in (before bold and underline).
    static QFont ReceiptFont();

protected:
    // The system's printers; virtual so tests can stand in for the print system.
    virtual QStringList InstalledPrinters() const;
    virtual QString DefaultPrinter() const;
    // Points the job at the installed printer `name`.
    virtual void Target(QPrinter& printer, const QString& name);

private:
    bool print(const QString& printerName, const QString& jobTitle,
               const std::vector<ReceiptRow>& rows);

    Prompter& m_prompter;
    QString m_selected;
};

} // namespace orbalin
