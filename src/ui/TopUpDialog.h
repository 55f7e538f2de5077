#pragma once

#include "OrbalinGlobals.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orbalin {

class Prompter;

// "Top Up": money paid into a member's balance at the counter. The amount is typed as the
// other money fields take it (with or without the currency symbol); OK refuses an amount
// that is not a number or not above 0 and keeps the dialog open.
class TopUpDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString BadAmountText =
        QStringLiteral("Please enter the amount paid, more than 0 (for example %1).");

    TopUpDialog(const QString& member, Currency balance, Prompter& prompter,
                QWidget* parent = nullptr);

    // A money field's text as an amount: the locale's currency format, the symbol optional,
    // a leading "-" for an amount taken off. Nothing when it is not a number.
    static std::optional<Currency> ParseAmount(const QString& text,
                                               const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

    // The accepted amount (valid after OK).
    Currency amount() const { return m_amount; }
    bool printReceipt() const;

    void accept() override;

    QLabel* lblMember = nullptr;
    QLabel* lblBalance = nullptr;
    QLineEdit* edtAmount = nullptr;
    QCheckBox* chkPrintReceipt = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    Prompter& m_prompter;
    Currency m_amount = 0;
};

} // namespace orbalin
