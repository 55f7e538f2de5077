/*
 * Builds the New Password dialog and checks its two fields when OK is pressed. accept lets the
 * dialog close only when the first field holds more than whitespace and both fields match exactly.
 * Ask runs the dialog modally and returns the first field's text, or nothing on cancel.
 */
#include "NewPasswordDialog.h"

#include "TableDef.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin {

NewPasswordDialog::NewPasswordDialog(const QString& name, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmNewPassword"));
    setWindowTitle(QStringLiteral("New Password"));
    // beep is a public member, so it can be replaced after construction; accept checks that it is
    // set before calling it.
    beep = [] { QApplication::beep(); };

    auto* column = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Type the new password for %1 twice.").arg(name), this);
    intro->setObjectName(QStringLiteral("lblIntro"));
    column->addWidget(intro);
    auto* form = new QFormLayout;
    auto secret = [this](const char* objectName) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(objectName));
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(schema::kPasswordMaxLength);
        e->setMinimumWidth(180);
        return e;
    };
    m_edtPassword = secret("edtPassword");
    m_edtConfirm = secret("edtConfirm");
    form->addRow(QStringLiteral("New Password :"), m_edtPassword);
    form->addRow(QStringLiteral("Confirm :"), m_edtConfirm);
    column->addLayout(form);
    m_lblProblem = new QLabel(this);
    m_lblProblem->setObjectName(QStringLiteral("lblProblem"));
    m_lblProblem->setStyleSheet(QStringLiteral("color: #b00000;"));
    m_lblProblem->setText(MismatchText); // sized for its text, shown when it applies
    column->addWidget(m_lblProblem);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &NewPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewPasswordDialog::reject);
    column->addWidget(buttons);
    // The fixed size is taken while the label still holds MismatchText, so a later mismatch
    // message fits. Clearing the label afterwards hides it until accept finds a mismatch.
    setFixedSize(sizeHint());
    m_lblProblem->setText(QString());
    m_edtPassword->setFocus();
}

void NewPasswordDialog::accept() {
    // Only the first field is tested for blankness, and a password of spaces alone counts as
    // blank. A password with surrounding spaces is kept as typed, because the comparison below and
    // Ask both use the untrimmed text.
    if (m_edtPassword->text().trimmed().isEmpty()) {
        if (beep)
            beep();
        m_edtPassword->setFocus();
        return;
    }
    if (m_edtPassword->text() != m_edtConfirm->text()) {
        m_lblProblem->setText(MismatchText);
        // Only the confirmation is cleared, so it is retyped against the password still in the
        // first field. The message is not cleared again by accept.
        m_edtConfirm->clear();
        m_edtConfirm->setFocus();
        return;
    }
    QDialog::accept();
}

std::optional<QString> NewPasswordDialog::Ask(const QString& name, QWidget* parent) {
    NewPasswordDialog dlg(name, parent);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    // The dialog is a local object that still exists after exec returns, so its field can be read
    // here.
    return dlg.edtPassword()->text();
}

} // namespace orbalin
