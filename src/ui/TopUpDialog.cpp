/*
 * Builds the Top Up dialog's form and checks the typed amount when OK is pressed. The constructor
 * lays out the member, balance, amount field and receipt box, with an OK/Cancel box wired to
 * accept and reject. accept parses the field through ParseAmount in the locale's format and closes
 * the dialog, storing m_amount, only when the amount is above 0; otherwise it warns through the
 * prompter and leaves the text selected for retyping.
 */
#include "TopUpDialog.h"

#include "Prompter.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin {

TopUpDialog::TopUpDialog(const QString& member, Currency balance, Prompter& prompter,
                         QWidget* parent)
    : QDialog(parent), m_prompter(prompter) {
    setObjectName(QStringLiteral("frmTopUp"));
    setWindowTitle(QStringLiteral("Top Up"));

    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblMember = new QLabel(member, this);
    lblMember->setObjectName(QStringLiteral("lblMember"));
    QFont bold = lblMember->font();
    bold.setBold(true);
    lblMember->setFont(bold);
    lblBalance = new QLabel(CurrencyText(balance), this);
    lblBalance->setObjectName(QStringLiteral("lblBalance"));
    edtAmount = new QLineEdit(this);
    edtAmount->setObjectName(QStringLiteral("edtAmount"));
    edtAmount->setMaxLength(12);
    edtAmount->setAlignment(Qt::AlignRight);
    // The example shows ten currency units, written the way the balance is.
    edtAmount->setPlaceholderText(CurrencyText(10 * CurrencyScale));
    // Wide enough for a six-digit amount with two decimals, plus 24 pixels for the frame and
    // margins.
    edtAmount->setMinimumWidth(edtAmount->fontMetrics().horizontalAdvance(QStringLiteral("000000.00")) + 24);
    chkPrintReceipt = new QCheckBox(QStringLiteral("Print receipt"), this);
    chkPrintReceipt->setObjectName(QStringLiteral("chkPrintReceipt"));
    form->addRow(QStringLiteral("Member :"), lblMember);
    form->addRow(QStringLiteral("Balance :"), lblBalance);
    form->addRow(QStringLiteral("Amount Paid :"), edtAmount);
    form->addRow(QString(), chkPrintReceipt);
    column->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TopUpDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TopUpDialog::reject);
    column->addWidget(buttons);
    // The size is fixed: at least 300 pixels wide, and as tall as the layout asks.
    setFixedSize(sizeHint().expandedTo(QSize(300, 0)));
    edtAmount->setFocus();
}

std::optional<Currency> TopUpDialog::ParseAmount(const QString& text, const CurrencyFormat& fmt) {
    // One leading "-" is taken off and remembered; a second one is refused. For example, "- 5.00"
    // goes on as "5.00" with negative set, while "--5" becomes "-5" and gives nothing.
    QString t = text.trimmed();
    const bool negative = t.startsWith(QLatin1Char('-'));
    if (negative)
        t = t.mid(1).trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('-')))
        return std::nullopt;
    // Without the symbol, a text that starts with anything else is read as a bare number and fails
    // to parse.
    CurrencyFormat plain = fmt;
    plain.symbol.clear();
    // The symbol may be typed or left out; anything else in front is not an amount.
    const bool symbol = !fmt.symbol.isEmpty() && t.startsWith(fmt.symbol);
    const std::optional<Currency> v = ParseCurrencyText(t, symbol ? fmt : plain);
    // The sign comes only from the "-" taken off above, so a negative value from the parser is
    // refused.
    if (!v || *v < 0)
        return std::nullopt;
    return negative ? -*v : *v;
}

bool TopUpDialog::printReceipt() const { return chkPrintReceipt->isChecked(); }

void TopUpDialog::accept() {
    const std::optional<Currency> amount = ParseAmount(edtAmount->text());
    // A leading "-" parses, but 0 and amounts taken off are refused here: "-5" gives -5 units and
    // is sent back.
    if (!amount || *amount <= 0) {
        m_prompter.message(QStringLiteral("Sorry"), BadAmountText.arg(CurrencyText(10 * CurrencyScale)),
                           MsgIcon::Warning);
        edtAmount->setFocus();
        edtAmount->selectAll();
        return;
    }
    // Set only here, so after Cancel amount() keeps its earlier value.
    m_amount = *amount;
    QDialog::accept();
}

} // namespace orbalin
