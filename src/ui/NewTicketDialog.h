#pragma once

#include "OrbalinGlobals.h"
#include "TicketAdmin.h"

#include <QDialog>
#include <functional>
#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;

namespace orbalin {

// "Manual Ticket Entry": one ticket number typed at a time after the installation's prefix,
// with its minutes, expiry and whether it is enabled. OK hands a checked entry on and shows
// the answer below; the dialog stays open for the next entry until it is closed.
class NewTicketDialog : public QDialog {
    Q_OBJECT
public:
    struct Entry {
        QString number; // as typed
        int minutes = 0;
        std::optional<DateTimeMs> expires;
        bool enabled = true;
    };
    using EntryFn = std::function<TicketAdmin::ManualResult(const Entry&)>;

    NewTicketDialog(const QString& prefix, int defaultMinutes, DateTimeMs now, EntryFn onEntry,
                  QWidget* parent = nullptr);

    // The OK button: checks the fields and hands the entry on.
    void submitEntry();
    void updateExpiryFields();
    std::optional<DateTimeMs> Expiry() const;

    QLineEdit* edtTicketNumber = nullptr;
    QLabel* pnlPrefix = nullptr;
    QLineEdit* edtMinutes = nullptr;
    QRadioButton* optNever = nullptr;
    QRadioButton* optExpires = nullptr;
    QDateEdit* dtpDate = nullptr;
    QTimeEdit* dtpTime = nullptr;
    QCheckBox* chkEnabled = nullptr;
    QLabel* lblMessage = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    EntryFn m_onEntry;
    QDate m_today;
};

} // namespace orbalin
