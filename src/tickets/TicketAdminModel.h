#pragma once

#include "TicketAdmin.h"

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <vector>

namespace orbalin {

// The ticket list of the ticket window: the kiosk table read in one pass into a compact
// array (a café may hold a hundred thousand tickets), ordered by the chosen column and
// optionally only the tickets in use. Read-only; Reload() re-reads after a change.
class TicketAdminModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { colNumber, colInUse, colMinutesLeft, colCreated, colUpdated, colExpires,
                  colEnabled, ColumnCount };

    TicketAdminModel(QSqlDatabase db, QString table, QObject* parent = nullptr);

    // The column whose field orders the list; -1 orders by ticket number. This and the
    // in-use filter take effect with the next Reload().
    void SetSortColumn(int column);
    int SortColumn() const { return m_sortColumn; }
    void SetInUseOnly(bool on);
    bool InUseOnly() const { return m_inUseOnly; }
    // Reads the table again; throws EDatabaseError when it cannot be read.
    void Reload();

    const KioskTicket& ticket(int row) const { return m_rows[size_t(row)]; }
    // The row of that ticket number, or -1.
    int RowOf(const QString& number) const;

    static QString FieldOf(int column);
    static QString DateTimeText(DateTimeMs t);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QSqlDatabase m_db;
    QString m_table;
    int m_sortColumn = -1;
    bool m_inUseOnly = false;
    std::vector<KioskTicket> m_rows;
};

} // namespace orbalin
