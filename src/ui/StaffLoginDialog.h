#pragma once

#include <QDialog>
#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;

namespace orbalin {

// "Staff Login": the password of the member whose button was clicked, named above it.
class StaffLoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit StaffLoginDialog(QWidget* parent = nullptr, const QString& name = QString());

    QLineEdit* edtPassword() const { return m_edtPassword; }
    // Called when OK is pressed with a blank password (default: the system beep).
    std::function<void()> beep;

    // Shows the dialog modally: the password as typed, or nothing when cancelled.
    static std::optional<QString> Ask(QWidget* parent, const QString& name = QString());

    void accept() override;

private:
    QLineEdit* m_edtPassword = nullptr;
};

} // namespace orbalin
