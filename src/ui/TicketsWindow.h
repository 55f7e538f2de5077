#pragma once

#include "TicketAdmin.h"

#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableView;
class QTimeEdit;

namespace orbalin {

class NewTicketDialog;
class TicketAdminModel;

// "Kiosk Tickets": the list of every prepaid ticket with its totals, the current ticket's
// details and buttons, generation, entry by hand, import and purge. Changes made elsewhere
// (bookings, closings, other programs) refresh the list while the window is open.
class TicketsWindow : public QDialog {
    Q_OBJECT
public:
    // `env.progress` is supplied by the window.
    explicit TicketsWindow(TicketAdminEnv env, QWidget* parent = nullptr);
    ~TicketsWindow() override;

    void SetPrefix(const QString& prefix);
    TicketAdmin& admin() { return *m_admin; }
    TicketAdminModel* model() const { return m_model; }
    // The ticket of the current row, or empty.
    QString CurrentTicket() const;
    void SelectTicket(const QString& number);

    // Shows the manual entry dialog; tests replace it to type entries.
    std::function<void(NewTicketDialog&)> execNewTicket;

    void CountTickets();
    void Refresh();
    void filterInUse();
    void updateTicketButtons();
    void resetInUse();
    void discontinueTicket();
    void updateExpiryFields();
    void generateTickets();
    void openManualEntry();
    void importTickets();
    void exportTickets();
    void addMinutes();
    void removeMinutes();
    void updatePurgeButton();
    void purgeTickets();
    void updateLengthLabel();
    void sortByColumn(int column);
    std::optional<DateTimeMs> GenerationExpiry() const;
    void reject() override;

    QTableView* DBGrid1 = nullptr;
    QLabel* pnlTotalCards = nullptr;
    QPushButton* btnInUse = nullptr;
    // Current ticket
    QLineEdit* edtCurNumber = nullptr;
    QLineEdit* edtCurCreated = nullptr;
    QLineEdit* edtCurUpdated = nullptr;
    QLineEdit* edtCurExpires = nullptr;
    QLineEdit* edtCurMinutes = nullptr;
    QCheckBox* chkCurInUse = nullptr;
    QCheckBox* chkCurEnabled = nullptr;
    QPushButton* btnResetInUse = nullptr;
    QPushButton* btnDiscontinue = nullptr;
    QPushButton* btnAddMins = nullptr;
    QPushButton* btnDelMins = nullptr;
    // Generation
    QLineEdit* edtNumTickets = nullptr;
    QLineEdit* edtMinutes = nullptr;
    QRadioButton* optNever = nullptr;
    QRadioButton* optExpires = nullptr;
    QDateEdit* dtpDate = nullptr;
    QTimeEdit* dtpTime = nullptr;
    QLabel* lblLengthPrefix = nullptr;
    QSpinBox* edtTicketLength = nullptr;
    QLabel* lblLength = nullptr;
    QPushButton* btnGenerate = nullptr;
    QPushButton* btnManualEntry = nullptr;
    // Purge
    QCheckBox* chkRemoveExpired = nullptr;
    QCheckBox* chkRemoveTimeExpired = nullptr;
    QCheckBox* chkRemoveDisabled = nullptr;
    QPushButton* btnPurge = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnClose = nullptr;

private:
    void buildGrid();
    QWidget* buildCurrentBox();
    QWidget* buildGenerationBox();
    QWidget* buildPurgeBox();
    void reloadKeeping(const QString& number);
    bool progress(const QString& label, qint64 done, qint64 total);
    void endProgress();
    // Runs a command; an error is shown and the list re-read, so the window stays true.
    void guarded(const std::function<void()>& work);

    TicketAdminEnv m_env;
    std::unique_ptr<TicketAdmin> m_admin;
    TicketAdminModel* m_model = nullptr;
    QProgressDialog* m_progress = nullptr;
    bool m_watching = false;
    bool m_busy = false;
};

} // namespace orbalin
