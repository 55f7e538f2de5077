/*
 * Loads the ticket table into a vector of KioskTicket and serves it, read-only, to a Qt item view.
 * SetSortColumn and SetInUseOnly only store settings. Reload turns those settings into one SELECT,
 * reads every row into a local vector and then swaps it in inside a model reset, so attached views
 * query again. data and headerData map the Column enum to cell and header text, while FieldOf maps
 * the same columns to the field names used for ordering.
 */
#include "TicketAdminModel.h"

#include "OrbalinErrors.h"
#include "TableDef.h"

#include <QSqlError>
#include <QSqlQuery>

namespace orbalin {

TicketAdminModel::TicketAdminModel(QSqlDatabase db, QString table, QObject* parent)
    : QAbstractTableModel(parent), m_db(std::move(db)), m_table(std::move(table)) {}

// colNumber and any column outside the enum, including the -1 that SetSortColumn stores, fall
// through to TicketNumber.
QString TicketAdminModel::FieldOf(int column) {
    switch (column) {
    case colInUse: return QStringLiteral("InUse");
    case colMinutesLeft: return QStringLiteral("TicketValue");
    case colCreated: return QStringLiteral("Created");
    case colUpdated: return QStringLiteral("Updated");
    case colExpires: return QStringLiteral("Expires");
    case colEnabled: return QStringLiteral("Enabled");
    default: break;
    }
    return QStringLiteral("TicketNumber");
}

QString TicketAdminModel::DateTimeText(DateTimeMs t) { return ticketfile::DateTimeText(t); }

void TicketAdminModel::SetSortColumn(int column) {
    // An out-of-range value such as 7 (ColumnCount) or -5 becomes -1, which FieldOf then turns
    // into ordering by ticket number.
    m_sortColumn = (column >= 0 && column < ColumnCount) ? column : -1;
}

void TicketAdminModel::SetInUseOnly(bool on) {
    m_inUseOnly = on;
}

void TicketAdminModel::Reload() {
    // The order of the table's index on the field, ticket number within equal values.
    QString order = QuoteIdent(FieldOf(m_sortColumn));
    // A second key keeps equal values in a stable order; for example, column 2 orders by the
    // quoted TicketValue and then by TicketNumber. colNumber (0) and -1 need no second key.
    if (m_sortColumn > colNumber)
        order += QStringLiteral(", TicketNumber");
    // Only identifiers built by QuoteIdent and a fixed WHERE clause go into the text, so there is
    // nothing to bind.
    const QString sql =
        QStringLiteral("SELECT TicketNumber, TicketType, TicketValue, Created, Updated, Expires, "
                       "InUse, Enabled FROM %1%2 ORDER BY %3")
            .arg(QuoteIdent(m_table), m_inUseOnly ? QStringLiteral(" WHERE InUse = 1") : QString(), order);
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    // m_rows has not been touched at this point, so after the throw the view still shows the rows
    // from the last successful read.
    if (!q.exec(sql))
        throw EDatabaseError(QStringLiteral("The tickets cannot be read: %1").arg(q.lastError().text()));
    // Rows collect in a local vector so that the model reset below covers only the swap, not the
    // whole read.
    std::vector<KioskTicket> rows;
    while (q.next()) {
        KioskTicket t;
        t.TicketNumber = q.value(0).toString();
        t.TicketType = q.value(1).toInt();
        t.TicketValue = q.value(2).toInt();
        t.Created = q.value(3).toLongLong();
        t.Updated = q.value(4).toLongLong();
        const QVariant e = q.value(5);
        // A NULL Expires leaves the optional empty, which means the ticket never expires; data
        // shows it as an empty cell.
        if (!e.isNull())
            t.Expires = e.toLongLong();
        // Any nonzero stored value counts as true, for example 2 or -1.
        t.InUse = q.value(6).toLongLong() != 0;
        t.Enabled = q.value(7).toLongLong() != 0;
        rows.push_back(std::move(t));
    }
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

// Linear scan that returns the first match, so each call costs time in proportion to the number of
// rows.
int TicketAdminModel::RowOf(const QString& number) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].TicketNumber == number)
            return int(i);
    return -1;
}

int TicketAdminModel::rowCount(const QModelIndex& parent) const {
    // A flat table has children only under the invalid root index.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TicketAdminModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TicketAdminModel::data(const QModelIndex& index, int role) const {
    // An index that is invalid or past the current rows, for example one held from before a
    // Reload, yields an empty value.
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const KioskTicket& t = m_rows[size_t(index.row())];
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == colMinutesLeft)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    auto logical = [](bool b) { return b ? QStringLiteral("Yes") : QStringLiteral("No"); };
    switch (index.column()) {
    case colNumber: return t.TicketNumber;
    case colInUse: return logical(t.InUse);
    // Returned as an int rather than text, so the view formats and right-aligns it as a number.
    case colMinutesLeft: return t.TicketValue;
    case colCreated: return DateTimeText(t.Created);
    case colUpdated: return DateTimeText(t.Updated);
    case colExpires: return t.Expires ? DateTimeText(*t.Expires) : QString();
    case colEnabled: return logical(t.Enabled);
    default: break;
    }
    return {};
}

QVariant TicketAdminModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers and other roles fall back to the base class defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case colNumber: return QStringLiteral("Number");
    case colInUse: return QStringLiteral("In Use");
    case colMinutesLeft: return QStringLiteral("Minutes Left");
    case colCreated: return QStringLiteral("Created");
    case colUpdated: return QStringLiteral("Updated");
    case colExpires: return QStringLiteral("Expires");
    case colEnabled: return QStringLiteral("Enabled");
    default: break;
    }
    return {};
}

} // namespace orbalin
