#pragma once

#include "OrbalinGlobals.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace orbalin {

class Prompter;

// "Correction": staff put a member's balance right. The amount is added to the balance
// (a leading "-" takes it off); it may not be 0, and a reason is required, since it stands
// in the member's history and the day's log.
class CorrectionDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString BadAmountText = QStringLiteral(
        "Please enter the amount to add to the balance, or with a leading \"-\" the amount to "
        "take off (for example %1 or -%1).");
    static inline const QString NoReasonText =
        QStringLiteral("Please enter the reason for the correction.");
    static constexpr int ReasonSize = 80;

    CorrectionDialog(const QString& member, Currency balance, Prompter& prompter,
                     QWidget* parent = nullptr);

    Currency delta() const { return m_delta; }
    QString reason() const;

    void accept() override;

    QLabel* lblMember = nullptr;
    QLabel* lblBalance = nullptr;
    QLineEdit* edtAmount = nullptr;
    QLineEdit* edtReason = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    Prompter& m_prompter;
    Currency m_delta = 0;
};

} // namespace orbalin
