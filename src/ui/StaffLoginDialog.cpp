/*
 * Builds and runs a modal password prompt: an optional bold name above a masked password field of
 * at most 20 characters, with OK and Cancel buttons wired to accept and reject. OK closes the
 * dialog only once the field holds something other than whitespace; otherwise the beep hook runs
 * and focus returns to the field. Ask creates the dialog, runs it, and returns the typed text when
 * accepted or nothing when cancelled.
 */
#include "StaffLoginDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin {

StaffLoginDialog::StaffLoginDialog(QWidget* parent, const QString& name) : QDialog(parent) {
    setObjectName(QStringLiteral("frmStaffLogin"));
    setWindowTitle(QStringLiteral("Staff Login"));
    // The hook defaults to the system beep; it is a public member, so it can be replaced or
    // cleared, and accept checks it before calling.
    beep = [] { QApplication::beep(); };

    auto* column = new QVBoxLayout(this);
    // With an empty name no label is added and the dialog opens straight on the password row.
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
    connect(buttons, &QDialogButtonBox::accepted, this, &StaffLoginDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StaffLoginDialog::reject);
    column->addWidget(buttons);
    // The size is taken from the hint after every widget is in place, so the dialog cannot be
    // resized.
    setFixedSize(sizeHint());
    m_edtPassword->setFocus();
}

void StaffLoginDialog::accept() {
    // Trimming only decides blankness: three spaces count as blank, but " ab " is returned by Ask
    // with its spaces kept.
    if (m_edtPassword->text().trimmed().isEmpty()) {
        if (beep)
            beep();
        m_edtPassword->setFocus();
        return;
    }
    QDialog::accept();
}

std::optional<QString> StaffLoginDialog::Ask(QWidget* parent, const QString& name) {
    StaffLoginDialog dlg(parent, name);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.edtPassword()->text();
}

} // namespace orbalin
