#pragma once

#include "MemberAccounts.h"

#include <QDialog>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

namespace orbalin {

// A member's history: every change of the balance (the ledger, oldest first) and, apart,
// the sessions paid from it.
class MemberHistoryDialog : public QDialog {
    Q_OBJECT
public:
    MemberHistoryDialog(const MemberAccount& account, const std::vector<LedgerEntry>& ledger,
                        QWidget* parent = nullptr);

    // How a ledger row's kind reads in the history.
    static QString KindText(LedgerKind kind);

    QLabel* lblSummary = nullptr;
    QTableWidget* grdLedger = nullptr;
    QTableWidget* grdSessions = nullptr;
    QPushButton* btnClose = nullptr;
};

} // namespace orbalin
