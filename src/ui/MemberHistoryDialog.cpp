/*
 * Shows one member's balance history in two read-only tables, built from the ledger rows the
 * caller passes in. Each ledger row becomes one line of "Balance Changes". Session charges are
 * also copied to "Sessions" with the sign of the amount flipped. The local helpers make a table
 * and add rows to it, and KindText gives the text for a row's kind.
 */
#include "MemberHistoryDialog.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace orbalin {

namespace {
// Day first with a 24-hour clock; the summary line and every row use this format.
const QString kTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm");

// The number of columns comes from the headers and rows are added later by addRow. Cells cannot be
// edited, and a click selects the whole row.
QTableWidget* grid(QWidget* parent, const char* name, const QStringList& headers) {
    auto* g = new QTableWidget(0, int(headers.size()), parent);
    g->setObjectName(QLatin1String(name));
    g->setHorizontalHeaderLabels(headers);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setWordWrap(false);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// Adds one row at the bottom. Cells whose column index is in rightAligned (the money columns here)
// are aligned to the right.
void addRow(QTableWidget* g, const QStringList& cells, const QList<int>& rightAligned) {
    const int r = g->rowCount();
    g->insertRow(r);
    for (int c = 0; c < cells.size(); ++c) {
        auto* item = new QTableWidgetItem(cells[c]);
        if (rightAligned.contains(c))
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        g->setItem(r, c, item);
    }
}
} // namespace

QString MemberHistoryDialog::KindText(LedgerKind kind) {
    switch (kind) {
    case LedgerKind::TopUp:
        return QStringLiteral("Top Up");
    case LedgerKind::SessionCharge:
        return QStringLiteral("Session");
    case LedgerKind::Correction:
        return QStringLiteral("Correction");
    case LedgerKind::ExtrasCharge:
        return QStringLiteral("Extras");
    }
    // A kind outside the four named ones falls through the switch and shows as its number, so a
    // value of 9 reads "9".
    return QString::number(int(kind));
}

MemberHistoryDialog::MemberHistoryDialog(const MemberAccount& account,
                                         const std::vector<LedgerEntry>& ledger, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmMemberHistory"));
    setWindowTitle(QStringLiteral("History of %1").arg(account.Name));

    auto* column = new QVBoxLayout(this);
    lblSummary = new QLabel(QStringLiteral("%1: balance %2, member since %3")
                                .arg(account.Name, CurrencyText(account.Balance),
                                     ToQDateTime(account.Created).toString(kTimeFormat)),
                            this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    column->addWidget(lblSummary);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabHistory"));
    grdLedger = grid(tabs, "grdLedger",
                     {QStringLiteral("Time"), QStringLiteral("Kind"), QStringLiteral("Amount"),
                      QStringLiteral("Balance After"), QStringLiteral("Staff"),
                      QStringLiteral("PC"), QStringLiteral("Note")});
    grdSessions = grid(tabs, "grdSessions",
                       {QStringLiteral("Time"), QStringLiteral("PC"), QStringLiteral("Charge"),
                        QStringLiteral("Balance After"), QStringLiteral("Details")});
    // Rows keep the order in which the ledger gives them; the newest is therefore last.
    for (const LedgerEntry& e : ledger) {
        const QString time = ToQDateTime(e.Time).toString(kTimeFormat);
        addRow(grdLedger,
               {time, KindText(e.Kind), CurrencyText(e.Amount), CurrencyText(e.BalanceAfter),
                e.Staff, e.Pc, e.Note},
               {2, 3});
        // Session rows appear in both tabs; the Sessions tab drops the kind, staff and sign.
        if (e.Kind == LedgerKind::SessionCharge)
            addRow(grdSessions,
                   {time, e.Pc, CurrencyText(-e.Amount), CurrencyText(e.BalanceAfter), e.Note},
                   {2, 3});
    }
    // Runs after every row is added, so the columns fit the widest cell.
    for (QTableWidget* g : {grdLedger, grdSessions}) {
        g->resizeColumnsToContents();
        g->scrollToBottom(); // the latest at hand
    }
    tabs->addTab(grdLedger, QStringLiteral("Balance Changes"));
    tabs->addTab(grdSessions, QStringLiteral("Sessions"));
    column->addWidget(tabs, 1);

    auto* buttons = new QDialogButtonBox(this);
    btnClose = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    // Sets only the starting size; the window can still be resized, and the tabs take the extra
    // height (stretch 1).
    resize(720, 420);
}

} // namespace orbalin
