#pragma once

#include "TableDef.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <optional>

namespace orbalin {

// One row: field name → value. Text is a QString, Short/Long/AutoInc an int, Logical a
// bool, Money/Time/Timestamp a qint64 (Currency, ms since midnight, DateTimeMs); an empty
// field is an invalid QVariant.
using TableRow = QVariantMap;

// A handle on one table of the store. It keeps no rows in memory: every read goes to the
// database, so a handle always shows what is on disk. A handle may be restricted to a range
// (its master link: field = the master's key) and a filter (field = value); reads honour
// both. Every write is one transaction of its own, or part of the caller's when it runs
// inside RunInTransaction, and is on disk when the outermost transaction commits.
class Table {
public:
    Table(QSqlDatabase db, TableDef def);
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const TableDef& def() const { return m_def; }
    QString tableName() const { return m_def.name; }
    // Points the handle at another table of the same layout (the day log tables); closes it.
    void setTableName(const QString& name);

    bool active() const { return m_active; }
    void setActive(bool on) { m_active = on; }

    void setRange(const QString& field, const QVariant& value);
    void clearRange();
    void setFilter(const QString& field, const QVariant& value);
    void clearFilter();

    // A new row with every field empty, then the handle's new-row defaults.
    TableRow newRecord();
    // Inserts `row`. Returns false when the before-post check cancelled it (the row is then
    // untouched, so the caller can keep editing it). Fills in an autoinc field.
    bool post(TableRow& row);
    // Changes the row with primary key `key` to hold `changes` (other fields kept). Returns
    // false when the before-post check cancelled it or no such row exists.
    bool update(const QVariantList& key, const TableRow& changes);
    // Deletes the row with primary key `key`. Returns false when the before-delete check
    // cancelled it or no such row exists.
    bool remove(const QVariantList& key);
    // Removes every row of the table, regardless of range and filter.
    void emptyTable();

    // Rows visible through the handle, in primary key order unless fields are given.
    QList<TableRow> rows(const QStringList& orderBy = {}) const;
    std::optional<TableRow> findKey(const QVariantList& key) const;
    std::optional<TableRow> locate(const QString& field, const QVariant& value) const;
    int recordCount() const;

    // Row events, set by the data module that owns the handle.
    std::function<void(TableRow&)> onNewRecord;
    std::function<bool(TableRow&)> onBeforePost;            // false cancels the post silently
    std::function<void(const TableRow&)> onAfterWrite;      // inside the write's transaction
    std::function<void(const TableRow&)> onAfterPost;       // after a successful post
    std::function<void()> onPostFailed;                 // a post let through by onBeforePost failed
    std::function<bool(const TableRow&)> onBeforeDelete;    // false cancels the delete silently
    std::function<void(const TableRow&)> onDeleteCascade;   // inside the delete's transaction

    // The stored form of a value of field `f`: text cut to size, empty text as NULL, numbers
    // range-checked. Throws EDatabaseError for a value the field cannot hold.
    QVariant toStored(const FieldDef& f, const QVariant& value) const;
    QVariant fromStored(const FieldDef& f, const QVariant& value) const;

private:
    struct Cond {
        QString field;
        QVariant value;
    };
    void requireActive() const;
    const FieldDef& requireField(const QString& name) const;
    QString whereClause(QVariantList& binds, const QList<Cond>& extra) const;
    QList<Cond> keyConds(const QVariantList& key) const;
    TableRow rowOf(const QSqlQuery& q) const;
    std::optional<TableRow> readOne(const QList<Cond>& conds, bool restricted) const;
    [[noreturn]] void fail(const QString& what, const QString& detail) const;
    QSqlQuery exec(const QString& sql, const QVariantList& binds) const;

    QSqlDatabase m_db;
    TableDef m_def;
    QSqlQuery& insertQuery(bool numbered);

    bool m_active = false;
    std::optional<QSqlQuery> m_insertNumbered; // without the autoinc field
    std::optional<QSqlQuery> m_insertFull;
    std::optional<Cond> m_range;
    std::optional<Cond> m_filter;
};

} // namespace orbalin
