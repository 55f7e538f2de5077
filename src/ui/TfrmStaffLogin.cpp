/*
 * Shows a modal "Staff Login" prompt with an optional bold name label, a masked password field
 * limited to 20 characters and OK and Cancel buttons. accept refuses a blank or whitespace-only
 * entry by calling the beep hook and refocusing the field, and only then lets the dialog close as
 * accepted. The static Ask runs the dialog and gives back the typed password, or an empty optional
 * on cancel.
 */
#include "TfrmStaffLogin.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin {

TfrmStaffLogin::TfrmStaffLogin(QWidget* parent, const QString& name) : QDialog(parent) {
    setObjectName(QStringLiteral("frmStaffLogin"));
    setWindowTitle(QStringLiteral("Staff Login"));
    // The default hook is the system beep; as a public member it may be swapped or set empty,
    // which accept tolerates.
    beep = [] { QApplication::beep(); };

    auto* column = new QVBoxLayout(this);
    // An empty name means no label row at all.
    if (!name.isEmpty()) {
        auto* who = new QLabel(name, this);
        who->setObjectName(QStringLiteral("lblName"));
        QFont bold = who->font();
        bold.setBold(true);
        who->setFont(bold);
        column->addWidget(who);
    }
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Enter Password :"), this));
    m_edtPassword = new QLineEdit(this);
    m_edtPassword->setObjectName(QStringLiteral("edtPassword"));
    m_edtPassword->setEchoMode(QLineEdit::Password);
    m_edtPassword->setMaxLength(20);
    m_edtPassword->setMinimumWidth(160);
    row->addWidget(m_edtPassword, 1);
    column->addLayout(row);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmStaffLogin::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmStaffLogin::reject);
    column->addWidget(buttons);
    // Fixing the size to the finished layout's hint keeps the window from being resized.
    setFixedSize(sizeHint());
    m_edtPassword->setFocus();
}

void TfrmStaffLogin::accept() {
    // Blankness is tested on the trimmed text, yet Ask returns the text untrimmed, so leading or
    // trailing spaces reach the caller.
    if (m_edtPassword->text().trimmed().isEmpty()) {
        if (beep)
            beep();
        m_edtPassword->setFocus();
        return;
    }
    QDialog::accept();
}

std::optional<QString> TfrmStaffLogin::Ask(QWidget* parent, const QString& name) {
    TfrmStaffLogin dlg(parent, name);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.edtPassword()->text();
}

} // namespace orbalin
