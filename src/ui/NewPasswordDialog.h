#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace orbalin {

// "New Password": a member's new password, typed twice so that a typing slip cannot lock
// the member out. OK keeps the dialog open while a field is blank (with the system beep) or
// the two differ (saying so).
class NewPasswordDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString MismatchText =
        QStringLiteral("Password and Confirmation do not match.");

    // `name`: the member whose password is changed.
    explicit NewPasswordDialog(const QString& name, QWidget* parent = nullptr);

    QLineEdit* edtPassword() const { return m_edtPassword; }
    QLineEdit* edtConfirm() const { return m_edtConfirm; }
    QLabel* lblProblem() const { return m_lblProblem; }
    std::function<void()> beep; // default: the system beep

    // Shows the dialog modally: the new password, or nothing when cancelled.
    static std::optional<QString> Ask(const QString& name, QWidget* parent);

    void accept() override;

private:
    QLineEdit* m_edtPassword = nullptr;
    QLineEdit* m_edtConfirm = nullptr;
    QLabel* m_lblProblem = nullptr;
};

} // namespace orbalin
