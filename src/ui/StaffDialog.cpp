/*
 * Edits the staff table in one dialog with three modes. In Browse, the name combo selects a row
 * and the fields show it. Typing a password or toggling a permission switches to Edit, and New
 * switches to Insert using the table's defaults. Save checks the entries, hashes the password,
 * posts or updates the row and reloads in Browse. m_filling is set while fields are filled in
 * code, so those changes do not start editing. Close, Escape and the window's close box are
 * ignored until Save or Cancel returns to Browse.
 */
#include "StaffDialog.h"

#include "OrbalinErrors.h"
#include "Prompter.h"
#include "SecretHash.h"
#include "StaffPermissions.h"
#include "Table.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orbalin {

namespace {
const QString kName = QStringLiteral("Name");
const QString kPassword = QStringLiteral("Password");
const QString kError = QStringLiteral("Error");
} // namespace

StaffDialog::StaffDialog(Table& staff, Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_staff(staff), m_prompter(prompter) {
    setObjectName(QStringLiteral("frmStaff"));
    setWindowTitle(QStringLiteral("Staff Profiles"));
    auto* column = new QVBoxLayout(this);

    auto* nav = new QHBoxLayout;
    auto navButton = [this, nav](QPushButton*& b, const char* name, const char* text) {
        b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QLatin1String(name));
        // Turning off auto-default stops Enter in a field from clicking one of these buttons.
        b->setAutoDefault(false);
        nav->addWidget(b);
    };
    navButton(btnNew, "btnNew", "New");
    navButton(btnDelete, "btnDelete", "Delete");
    navButton(btnEdit, "btnEdit", "Edit");
    navButton(btnSave, "btnSave", "Save");
    navButton(btnCancel, "btnCancel", "Cancel");
    nav->addStretch(1);
    column->addLayout(nav);
    connect(btnNew, &QPushButton::clicked, this, &StaffDialog::startNew);
    connect(btnDelete, &QPushButton::clicked, this, &StaffDialog::deleteSelected);
    connect(btnEdit, &QPushButton::clicked, this, &StaffDialog::editSelected);
    // A lambda is used because saveChanges returns a bool.
    connect(btnSave, &QPushButton::clicked, this, [this] { saveChanges(); });
    connect(btnCancel, &QPushButton::clicked, this, &StaffDialog::cancelEdit);

    auto* form = new QFormLayout;
    m_nameStack = new QStackedWidget(this);
    cboName = new QComboBox(m_nameStack);
    cboName->setObjectName(QStringLiteral("cboName"));
    edtName = new QLineEdit(m_nameStack);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMaxLength(20);
    m_nameStack->addWidget(cboName);
    m_nameStack->addWidget(edtName);
    // A fixed height keeps the form from changing height when the stack switches between combo and
    // line edit.
    m_nameStack->setFixedHeight(edtName->sizeHint().height());
    form->addRow(QStringLiteral("Name :"), m_nameStack);
    // activated fires only on the user's choice, not when showRow sets the index in code.
    connect(cboName, &QComboBox::activated, this, [this](int i) { MoveTo(cboName->itemText(i)); });
    auto secret = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setEchoMode(QLineEdit::Password);
        e->setMaxLength(20);
        return e;
    };
    edtPassword = secret("edtPassword");
    edtConfirm = secret("edtConfirm");
    form->addRow(QStringLiteral("Password :"), edtPassword);
    form->addRow(QStringLiteral("Confirm :"), edtConfirm);
    connect(edtPassword, &QLineEdit::textEdited, this, [this] { startEditing(); });
    connect(edtConfirm, &QLineEdit::textEdited, this, [this] { startEditing(); });
    column->addLayout(form);

    auto* box = new QGroupBox(QStringLiteral("Permissions"), this);
    auto* grid = new QGridLayout(box);
    for (int i = 0; i < PermissionCount; ++i) {
        auto* c = new QCheckBox(PermissionCaptions().at(i), box);
        c->setObjectName(QStringLiteral("chk") + PermissionFieldNames().at(i));
        // Eight permissions per column: for example, permission 10 goes to row 2, column 1.
        grid->addWidget(c, i % 8, i / 8);
        connect(c, &QCheckBox::toggled, this, [this] { startEditing(); });
        chk[size_t(i)] = c;
    }
    column->addWidget(box);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(btnClose);
    column->addLayout(bottom);

    const QList<TableRow> rows = m_staff.rows({kName});
    // Selects the first staff row, or nothing when the table is empty.
    reload(rows.isEmpty() ? QString() : rows.first().value(kName).toString());
}

void StaffDialog::reload(const QString& select) {
    // Clearing and refilling the combo happen under m_filling.
    m_filling = true;
    cboName->clear();
    for (const TableRow& row : m_staff.rows({kName}))
        cboName->addItem(row.value(kName).toString());
    m_filling = false;
    int i = cboName->findText(select);
    // A name that is not found, such as the empty one after a delete, falls back to the first
    // entry. An empty table leaves no current row.
    if (i < 0 && cboName->count() > 0)
        i = 0;
    m_current = i < 0 ? QString() : cboName->itemText(i);
    // Browse mode also calls showRow, which fills the fields.
    setMode(Mode::Browse);
}

void StaffDialog::MoveTo(const QString& name) {
    // Outside Browse the combo is hidden, and the typed changes are kept.
    if (m_mode != Mode::Browse)
        return;
    m_current = name;
    showRow();
}

void StaffDialog::showRow() {
    m_filling = true;
    const std::optional<TableRow> row =
        m_current.isEmpty() ? std::nullopt : m_staff.findKey({m_current});
    // findText gives −1 for a missing name, which clears the combo's selection.
    cboName->setCurrentIndex(cboName->findText(m_current));
    edtName->setText(m_current);
    edtPassword->clear();
    edtConfirm->clear();
    // A stored password is never shown; an empty field keeps it.
    const QString keep = row ? QStringLiteral("(unchanged)") : QString();
    edtPassword->setPlaceholderText(keep);
    edtConfirm->setPlaceholderText(keep);
    const StaffPermissions p = row ? StaffPermissions::fromRow(*row) : StaffPermissions::none();
    for (int i = 0; i < PermissionCount; ++i)
        chk[size_t(i)]->setChecked(p.granted[size_t(i)]);
    m_filling = false;
}

void StaffDialog::setMode(Mode mode) {
    m_mode = mode;
    const bool browsing = mode == Mode::Browse;
    const bool hasRow = !m_current.isEmpty();
    m_nameStack->setCurrentWidget(browsing ? static_cast<QWidget*>(cboName) : edtName);
    btnNew->setEnabled(browsing);
    btnDelete->setEnabled(browsing && hasRow);
    btnEdit->setEnabled(browsing && hasRow);
    btnSave->setEnabled(!browsing);
    btnCancel->setEnabled(!browsing);
    btnClose->setEnabled(browsing);
    // In Browse with no row, the password fields and the permission boxes are disabled.
    edtPassword->setEnabled(browsing ? hasRow : true);
    edtConfirm->setEnabled(browsing ? hasRow : true);
    for (QCheckBox* c : chk)
        c->setEnabled(!browsing || hasRow);
    if (browsing) {
        showRow();
    } else if (!edtPassword->hasFocus() && !edtConfirm->hasFocus()) {
        edtName->setFocus();
    }
}

void StaffDialog::startEditing() {
    if (m_filling || m_mode != Mode::Browse || m_current.isEmpty())
        return;
    m_mode = Mode::Edit; // keep what was typed
    m_filling = true;
    // The name field, hidden in Browse, now shows the name being edited.
    edtName->setText(m_current);
    m_filling = false;
    setMode(Mode::Edit);
}

void StaffDialog::startNew() {
    if (m_mode != Mode::Browse)
        return;
    TableRow fresh = m_staff.newRecord(); // the table's defaults: every permission
    m_filling = true;
    edtName->clear();
    edtPassword->clear();
    edtConfirm->clear();
    // A new member has no stored password, so no "(unchanged)" hint is shown.
    edtPassword->setPlaceholderText(QString());
    edtConfirm->setPlaceholderText(QString());
    const StaffPermissions p = StaffPermissions::fromRow(fresh);
    for (int i = 0; i < PermissionCount; ++i)
        chk[size_t(i)]->setChecked(p.granted[size_t(i)]);
    m_filling = false;
    setMode(Mode::Insert);
}

void StaffDialog::deleteSelected() {
    if (m_mode != Mode::Browse || m_current.isEmpty())
        return;
    // The table asks for confirmation itself.
    if (m_staff.remove({m_current}))
        reload(QString());
}

void StaffDialog::editSelected() {
    if (m_mode == Mode::Browse && !m_current.isEmpty())
        setMode(Mode::Edit);
}

bool StaffDialog::saveChanges() {
    if (m_mode == Mode::Browse)
        return true;
    const QString name = edtName->text();
    // Passwords are trimmed. The name is only trimmed for the emptiness check and is stored as
    // typed.
    const QString password = edtPassword->text().trimmed();
    const QString confirm = edtConfirm->text().trimmed();
    auto fail = [this](const QString& text, QWidget* focus) {
        m_prompter.message(kError, text, MsgIcon::Warning);
        focus->setFocus();
        return false;
    };
    if (name.trimmed().isEmpty())
        return fail(QStringLiteral("Please enter a name."), edtName);
    if (password != confirm)
        return fail(QStringLiteral("Password and Confirmation do not match."), edtPassword);
    // Only Insert requires a password. In Edit, an empty field leaves the stored one, because the
    // row below then carries no Password.
    if (m_mode == Mode::Insert && password.isEmpty())
        return fail(QStringLiteral("Please enter a password."), edtPassword);
    // The duplicate check runs only when the key changes. An edit that keeps the name skips it.
    const bool renamed = m_mode == Mode::Insert || name != m_current;
    if (renamed && m_staff.findKey({name}))
        return fail(QStringLiteral("There is already a staff member called %1.").arg(name),
                    edtName);

    // Insert starts from the table's defaults. Edit starts from an empty row carrying only the
    // fields set here, applied to the row keyed by the old name.
    TableRow row = m_mode == Mode::Insert ? m_staff.newRecord() : TableRow();
    row.insert(kName, name);
    if (!password.isEmpty())
        row.insert(kPassword, HashSecret(password));
    StaffPermissions p;
    for (int i = 0; i < PermissionCount; ++i)
        p.granted[size_t(i)] = chk[size_t(i)]->isChecked();
    p.toRow(row);
    // Update is keyed by m_current, so a changed name renames the row.
    const bool ok = m_mode == Mode::Insert ? m_staff.post(row) : m_staff.update({m_current}, row);
    if (!ok)
        return false; // a table rule refused it; the row stays in editing
    reload(name);
    return true;
}

void StaffDialog::cancelEdit() {
    if (m_mode != Mode::Browse)
        setMode(Mode::Browse);
}

void StaffDialog::reject() {
    // Escape and other rejects are ignored while a row is being edited or inserted.
    if (m_mode == Mode::Browse)
        QDialog::reject();
}

void StaffDialog::closeEvent(QCloseEvent* e) {
    // The window's close box is refused outside Browse, as Escape is.
    if (m_mode == Mode::Browse)
        QDialog::closeEvent(e);
    else
        e->ignore();
}

} // namespace orbalin
