/*
 * Builds the "Correction" form (member name in bold, current balance, a signed amount and a
 * reason) and checks it when OK is pressed. accept() drops a leading "+", parses the rest with
 * TopUpDialog::ParseAmount and refuses an unreadable or zero amount or a blank reason through the
 * Prompter, keeping the dialog open with focus on the field at fault. Only when both checks pass
 * is the amount stored and the dialog closed as accepted, so callers read delta() and reason()
 * after exec() returns Accepted.
 */
#include "CorrectionDialog.h"

#include "Prompter.h"
#include "TopUpDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin {

CorrectionDialog::CorrectionDialog(const QString& member, Currency balance, Prompter& prompter,
                                   QWidget* parent)
    : QDialog(parent), m_prompter(prompter) {
    setObjectName(QStringLiteral("frmCorrection"));
    setWindowTitle(QStringLiteral("Correction"));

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
    edtAmount->setMaxLength(13);
    edtAmount->setAlignment(Qt::AlignRight);
    edtAmount->setPlaceholderText(QStringLiteral("+/-"));
    edtReason = new QLineEdit(this);
    edtReason->setObjectName(QStringLiteral("edtReason"));
    edtReason->setMaxLength(ReasonSize);
    edtReason->setMinimumWidth(260);
    form->addRow(QStringLiteral("Member :"), lblMember);
    form->addRow(QStringLiteral("Balance :"), lblBalance);
    form->addRow(QStringLiteral("Amount (+/-) :"), edtAmount);
    form->addRow(QStringLiteral("Reason :"), edtReason);
    column->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CorrectionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CorrectionDialog::reject);
    column->addWidget(buttons);
    // Runs after every row and button has been added, so the dialog is fixed at the size of the
    // finished layout and cannot be resized.
    setFixedSize(sizeHint());
    edtAmount->setFocus();
}

// simplified() trims the ends and folds inner runs of whitespace into single spaces, so a reason
// made only of spaces is empty and accept() refuses it.
QString CorrectionDialog::reason() const { return edtReason->text().simplified(); }

void CorrectionDialog::accept() {
    QString typed = edtAmount->text().trimmed();
    // The sign is dropped and the rest trimmed again, so "+ 5" is parsed as "5".
    if (typed.startsWith(QLatin1Char('+')))
        typed = typed.mid(1).trimmed();
    const std::optional<Currency> delta = TopUpDialog::ParseAmount(typed);
    // A zero amount is refused as well as an unreadable one, since it would change nothing.
    if (!delta || *delta == 0) {
        // The example amount in the message is CurrencyText(CurrencyScale), shown once plain and
        // once with a leading "-".
        m_prompter.message(QStringLiteral("Sorry"), BadAmountText.arg(CurrencyText(CurrencyScale)),
                           MsgIcon::Warning);
        edtAmount->setFocus();
        edtAmount->selectAll();
        return;
    }
    if (reason().isEmpty()) {
        m_prompter.message(QStringLiteral("Sorry"), NoReasonText, MsgIcon::Warning);
        edtReason->setFocus();
        return;
    }
    // m_delta is written only here, after both checks pass, so it stays 0 for a dialog that was
    // cancelled.
    m_delta = *delta;
    QDialog::accept();
}

} // namespace orbalin
