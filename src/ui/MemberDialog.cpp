/*
 * Builds the Add and Edit member form and checks it before it may close. The constructor lays out
 * the name, the password pair and the profile box, and hides the passwords when editing. accept()
 * checks the name, the password length and the confirmation (in Add mode only), then checks that a
 * profile is chosen. At the first failure it shows a warning through the Prompter and keeps the
 * dialog open. The caller reads name(), password() and profileId() after exec returns Accepted.
 */
#include "MemberDialog.h"

#include "Prompter.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin {

MemberDialog::MemberDialog(Mode mode, const QString& name, qint32 profileId,
                           const QList<ProfileChoice>& profiles, Prompter& prompter,
                           QWidget* parent)
    : QDialog(parent), m_mode(mode), m_prompter(prompter) {
    setObjectName(QStringLiteral("frmMember"));
    setWindowTitle(mode == Mode::Add ? QStringLiteral("Add Member") : QStringLiteral("Edit Member"));

    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    edtName = new QLineEdit(name, this);
    edtName->setObjectName(QStringLiteral("edtName"));
    // The name can be no longer than the accounts allow, so an over-long name cannot be typed at
    // all.
    edtName->setMaxLength(MemberAccounts::NameSize);
    // When editing, the name picks the account, so it is shown but cannot be changed.
    edtName->setReadOnly(mode == Mode::Edit);
    edtName->setMinimumWidth(200);
    form->addRow(QStringLiteral("Name :"), edtName);
    // Both password fields get the same setup: the text is masked and limited to 64 characters.
    auto secret = [this](const char* objectName) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(objectName));
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(64);
        return e;
    };
    // Both fields are made in either mode, so password() and accept() always have a widget to
    // read; Edit mode only hides them.
    edtPassword = secret("edtPassword");
    edtConfirm = secret("edtConfirm");
    if (mode == Mode::Add) {
        form->addRow(QStringLiteral("Password :"), edtPassword);
        form->addRow(QStringLiteral("Confirm :"), edtConfirm);
    } else {
        edtPassword->hide();
        edtConfirm->hide();
    }
    cboProfile = new QComboBox(this);
    cboProfile->setObjectName(QStringLiteral("cboProfile"));
    for (const ProfileChoice& p : profiles)
        cboProfile->addItem(p.Name, p.ID);
    // findData gives -1 when profileId is not among the choices; when profileId is 0 the index
    // stays -1, nothing is chosen and accept() asks for a profile.
    int at = cboProfile->findData(profileId);
    if (at < 0 && profileId != 0) {
        // The member's profile was deleted: it stays chosen until another is picked.
        cboProfile->addItem(ProfileChoiceName(profiles, profileId), profileId);
        at = cboProfile->count() - 1;
    }
    cboProfile->setCurrentIndex(at);
    form->addRow(QStringLiteral("Charging Profile :"), cboProfile);
    column->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    btnOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &MemberDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MemberDialog::reject);
    column->addWidget(buttons);
    // The size is fixed once the layout is built, because the fields never change after
    // construction.
    setFixedSize(sizeHint());
    if (mode == Mode::Add)
        edtName->setFocus();
    else
        cboProfile->setFocus();
}

// Trimmed, so spaces typed before or after the name are not part of what is checked or stored.
QString MemberDialog::name() const { return edtName->text().trimmed(); }
QString MemberDialog::password() const { return edtPassword->text(); }
qint32 MemberDialog::profileId() const {
    // No selection maps to 0, the "no profile" value that accept() refuses.
    return cboProfile->currentIndex() < 0 ? 0 : cboProfile->currentData().toInt();
}

void MemberDialog::accept() {
    // Shows the warning and, when a field is given, focuses it and selects its text so that it can
    // be typed again at once.
    auto refuse = [this](const QString& text, QLineEdit* field) {
        m_prompter.message(QStringLiteral("Sorry"), text, MsgIcon::Warning);
        if (field) {
            field->setFocus();
            field->selectAll();
        }
    };
    if (m_mode == Mode::Add) {
        // Applies the accounts' own name rule here, so the problem is reported while the dialog is
        // still open.
        if (const QString problem = MemberAccounts::NameProblem(name()); !problem.isEmpty())
            return refuse(problem, edtName);
        if (edtPassword->text().size() < MemberAccounts::MinPasswordSize)
            return refuse(ShortPasswordText.arg(MemberAccounts::MinPasswordSize), edtPassword);
        if (edtPassword->text() != edtConfirm->text()) {
            // Only the confirmation is cleared: the first password is kept and only the second
            // copy has to be typed again.
            edtConfirm->clear();
            return refuse(MismatchText, edtConfirm);
        }
    }
    // Checked in both modes, so an edit cannot leave a member without a profile.
    if (profileId() == 0)
        return refuse(NoProfileText, nullptr);
    // Reached only when every check above has passed; each early return leaves the dialog open.
    QDialog::accept();
}

} // namespace orbalin
