#pragma once

#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace orbalin {

class Prompter;
class Table;

// "Staff Profiles": edits the staff table row by row. While browsing, "Name :" chooses the
// row; while a row is edited or added it is a text field. Passwords are never shown: both
// fields start empty, and leaving them empty on an existing row keeps its password.
class StaffDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Browse, Edit, Insert };

    StaffDialog(Table& staff, Prompter& prompter, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    QString currentName() const { return m_current; }

    // The navigator.
    void startNew();
    void deleteSelected();
    void editSelected();
    // False when the row stays in editing (a message said why).
    bool saveChanges();
    void cancelEdit();
    // Moves to the row of that name.
    void MoveTo(const QString& name);

    void reject() override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void reload(const QString& select);
    void showRow();
    void setMode(Mode mode);
    void startEditing();

    Table& m_staff;
    Prompter& m_prompter;
    Mode m_mode = Mode::Browse;
    QString m_current;
    bool m_filling = false;

    QStackedWidget* m_nameStack = nullptr;
    QComboBox* cboName = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtPassword = nullptr;
    QLineEdit* edtConfirm = nullptr;
    std::array<QCheckBox*, 14> chk{};
    QPushButton* btnNew = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnClose = nullptr;
};

} // namespace orbalin
