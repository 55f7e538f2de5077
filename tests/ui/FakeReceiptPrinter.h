#pragma once

#include "ReceiptPrinter.h"

#include <QPrinter>
#include <QStringList>
#include <QTemporaryDir>

namespace orbalin::test {

// A receipt printer on a made-up print system: the installed printers and the default are
// what the test says, and every job goes to a PDF file in a temporary folder.
class FakeReceiptPrinter : public ReceiptPrinter {
public:
    using ReceiptPrinter::ReceiptPrinter;

    QStringList installed;
    QString defaultPrinter;
    QStringList targeted; // the printer of every job, in order
    bool jobFails = false; // the job cannot be started (the PDF cannot be written)
    QTemporaryDir dir;

    QString lastPdf() const { return dir.filePath(QStringLiteral("job%1.pdf").arg(targeted.size())); }

protected:
    QStringList InstalledPrinters() const override { return installed; }
    QString DefaultPrinter() const override { return defaultPrinter; }
    void Target(QPrinter& printer, const QString& name) override {
        targeted << name;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(jobFails ? dir.filePath(QStringLiteral("missing/job.pdf")) : lastPdf());
    }
};

} // namespace orbalin::test
