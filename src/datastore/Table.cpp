/*
 * Table handles read and write one SQLite table through Qt SQL, keeping no rows between calls.
 * Each call checks field names with requireField against the TableDef, converts values with
 * toStored on the way in and fromStored on the way out, and builds its WHERE from conditions: the
 * given key or field, plus the handle's range and filter for restricted reads. Writes go through
 * RunInTransaction and call the row hooks in a fixed order: onBeforePost or onBeforeDelete outside
 * the transaction, onAfterWrite or onDeleteCascade inside it, and onAfterPost after it. Every read
 * and write needs the handle switched active first.
 */
#include "Table.h"

#include "OrbalinDb.h"
#include "OrbalinErrors.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <limits>

namespace orbalin {

Table::Table(QSqlDatabase db, TableDef def) : m_db(std::move(db)), m_def(std::move(def)) {}

// Both cached insert statements name the old table, so they are dropped here and rebuilt by
// insertQuery on the next post; the handle stays closed until setActive(true).
void Table::setTableName(const QString& name) {
    m_active = false;
    m_def.name = name;
    m_insertNumbered.reset();
    m_insertFull.reset();
}

// The condition keeps the field's defined spelling, so setRange("dayofweek", 3) filters on
// "DayOfWeek"; the value is converted only when a query is built.
void Table::setRange(const QString& field, const QVariant& value) {
    m_range = Cond{requireField(field).name, value};
}
void Table::clearRange() { m_range.reset(); }
void Table::setFilter(const QString& field, const QVariant& value) {
    m_filter = Cond{requireField(field).name, value};
}
void Table::clearFilter() { m_filter.reset(); }

// Builds the message from the action, the table name, the connection's database name and the
// detail, and throws it as EDatabaseError.
void Table::fail(const QString& what, const QString& detail) const {
    throw EDatabaseError(QStringLiteral("%1 in the table \"%2\" of %3: %4")
                             .arg(what, m_def.name, m_db.databaseName(), detail));
}

void Table::requireActive() const {
    if (!m_active)
        fail(QStringLiteral("Cannot use the table"), QStringLiteral("the table is not open"));
}

const FieldDef& Table::requireField(const QString& name) const {
    const FieldDef* f = m_def.field(name);
    if (!f)
        fail(QStringLiteral("Unknown field"), QStringLiteral("there is no field \"%1\"").arg(name));
    return *f;
}

// Values are bound by position in list order, so callers must append binds in the order of the ?
// marks. A lock error is thrown as StoreLockedError instead of EDatabaseError, so callers can tell
// a busy store from a failed statement.
QSqlQuery Table::exec(const QString& sql, const QVariantList& binds) const {
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        fail(QStringLiteral("Cannot prepare a statement"), q.lastError().text());
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        if (IsLockError(q.lastError()))
            throw StoreLockedError(m_db);
        fail(QStringLiteral("Cannot read or write"), q.lastError().text());
    }
    return q;
}

QVariant Table::toStored(const FieldDef& f, const QVariant& value) const {
    // An empty or null value becomes a typed null: a null QString for text fields and a null
    // qint64 for all others.
    if (!value.isValid() || value.isNull())
        return QVariant(f.type == FieldType::Text ? QMetaType(QMetaType::QString)
                                                    : QMetaType(QMetaType::LongLong));
    // Throws when the value does not convert to a whole number, as with the text "abc", or when it
    // falls outside lo..hi.
    auto number = [&](qint64 lo, qint64 hi) -> QVariant {
        bool ok = false;
        const qint64 n = value.toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("Invalid value"),
                 QStringLiteral("\"%1\" is not a number for the field %2")
                     .arg(value.toString(), f.name));
        if (n < lo || n > hi)
            fail(QStringLiteral("Value out of range"),
                 QStringLiteral("%1 does not fit the field %2").arg(n).arg(f.name));
        return QVariant(n);
    };
    switch (f.type) {
    case FieldType::Text: {
        const QString s = value.toString();
        // An empty string is stored as NULL and reads back as an empty field, not "". A longer
        // text is cut, so "ABCDEFGHIJKL" in a size-10 ShortCode is stored as "ABCDEFGHIJ".
        if (s.isEmpty())
            return QVariant(QMetaType(QMetaType::QString));
        return QVariant(s.left(f.size));
    }
    case FieldType::Short:
        // Short accepts -32768..32767; 40000 throws Value out of range.
        return number(std::numeric_limits<qint16>::min(), std::numeric_limits<qint16>::max());
    case FieldType::Long:
    case FieldType::AutoInc:
        return number(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
    case FieldType::Logical:
        return QVariant(qint64(value.toBool() ? 1 : 0));
    case FieldType::Money:
    case FieldType::Timestamp:
        return number(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    case FieldType::Time:
        // Milliseconds since midnight: 0 is 00:00:00.000 and 86399999 is 23:59:59.999; 86400000
        // throws.
        return number(0, 86'400'000 - 1);
    }
    return value;
}

QVariant Table::fromStored(const FieldDef& f, const QVariant& value) const {
    // A NULL column and a missing value both come back as an invalid QVariant, which is the empty
    // field of a TableRow.
    if (!value.isValid() || value.isNull())
        return {};
    switch (f.type) {
    case FieldType::Text: return value.toString();
    case FieldType::Short:
    case FieldType::Long:
    case FieldType::AutoInc: return value.toInt();
    // Any non-zero stored number reads as true.
    case FieldType::Logical: return value.toLongLong() != 0;
    case FieldType::Money:
    case FieldType::Time:
    case FieldType::Timestamp: return value.toLongLong();
    }
    return value;
}

// Each value goes through toStored first, so a null or empty text produces IS NULL instead of a
// bind. For example, {ID=5, FlatRateMins empty} gives WHERE "ID" = ? AND "FlatRateMins" IS NULL
// with binds [5]. New binds are appended after any the caller already holds, and an empty list
// gives no WHERE at all.
QString Table::whereClause(QVariantList& binds, const QList<Cond>& extra) const {
    QStringList parts;
    auto add = [&](const Cond& c) {
        const FieldDef& f = requireField(c.field);
        const QVariant v = toStored(f, c.value);
        if (v.isNull()) {
            parts << QuoteIdent(f.name) + QStringLiteral(" IS NULL");
        } else {
            parts << QuoteIdent(f.name) + QStringLiteral(" = ?");
            binds << v;
        }
    };
    for (const Cond& c : extra)
        add(c);
    return parts.isEmpty() ? QString() : QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

// Pairs the key values with the primary key fields in order. Rates needs two values for {ID,
// DayOfWeek}, so passing only one throws Invalid key.
QList<Table::Cond> Table::keyConds(const QVariantList& key) const {
    if (key.size() != m_def.primaryKey.size())
        fail(QStringLiteral("Invalid key"),
             QStringLiteral("%1 key values given, %2 expected").arg(key.size()).arg(m_def.primaryKey.size()));
    QList<Cond> conds;
    for (int i = 0; i < key.size(); ++i)
        conds << Cond{m_def.primaryKey[i], key[i]};
    return conds;
}

// Every field is present as an empty value, so onNewRecord only has to set the defaults that
// differ.
TableRow Table::newRecord() {
    TableRow row;
    for (const FieldDef& f : m_def.fields)
        row.insert(f.name, QVariant());
    if (onNewRecord)
        onNewRecord(row);
    return row;
}

// Two statements are cached per handle. The numbered one leaves out the autoinc column so SQLite
// assigns the number; the full one writes a number the caller gave. For a table without autoinc,
// both get the same column list.
QSqlQuery& Table::insertQuery(bool numbered) {
    std::optional<QSqlQuery>& cached = numbered ? m_insertNumbered : m_insertFull;
    if (!cached) {
        const QString autoInc = m_def.autoIncField();
        QStringList cols, marks;
        for (const FieldDef& f : m_def.fields) {
            if (numbered && f.name == autoInc)
                continue;
            cols << QuoteIdent(f.name);
            marks << QStringLiteral("?");
        }
        QSqlQuery q(m_db);
        if (!q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                           .arg(QuoteIdent(m_def.name), cols.join(QStringLiteral(", ")),
                                marks.join(QStringLiteral(", ")))))
            fail(QStringLiteral("Cannot prepare a statement"), q.lastError().text());
        cached = std::move(q);
    }
    return *cached;
}

bool Table::post(TableRow& row) {
    requireActive();
    // Unknown field names throw before any hook runs.
    for (auto it = row.cbegin(); it != row.cend(); ++it)
        requireField(it.key());
    // The hook and the write work on a copy, so a cancelled or failed post leaves the caller's row
    // as it was.
    TableRow candidate = row;
    if (onBeforePost && !onBeforePost(candidate))
        return false;

    const QString autoInc = m_def.autoIncField();
    const QVariant given = autoInc.isEmpty() ? QVariant() : candidate.value(autoInc);
    // A new number is drawn only when the autoinc field is empty; a number the caller gave is
    // inserted as it stands.
    const bool numbered = !autoInc.isEmpty() && (!given.isValid() || given.isNull());
    QVariantList stored;
    stored.reserve(m_def.fields.size());
    for (const FieldDef& f : m_def.fields)
        stored << toStored(f, candidate.value(f.name));

    // The insert statement is prepared once per handle and table; a log entry is written
    // often and this keeps its cost close to that of the commit itself.
    QSqlQuery& q = insertQuery(numbered);
    int pos = 0;
    // pos counts only the columns that are bound, so after the skipped autoinc column the
    // positions still match the ? marks of the numbered statement.
    for (int i = 0; i < m_def.fields.size(); ++i)
        if (!(numbered && m_def.fields[i].name == autoInc))
            q.bindValue(pos++, stored[i]);
    auto write = [&] {
        if (!q.exec()) {
            const QSqlError err = q.lastError();
            // finish() resets the cached statement before the error leaves, just as it does after
            // a successful write at the end of this lambda.
            q.finish();
            if (IsLockError(err))
                throw StoreLockedError(m_db);
            fail(QStringLiteral("Cannot write"), err.text());
        }
        // Hand back the row as it was stored: texts cut, empty texts empty, the new number.
        for (int i = 0; i < m_def.fields.size(); ++i)
            candidate.insert(m_def.fields[i].name, fromStored(m_def.fields[i], stored[i]));
        if (numbered)
            candidate.insert(autoInc, q.lastInsertId().toInt());
        q.finish();
        if (onAfterWrite)
            onAfterWrite(candidate);
    };
    // Always a transaction (joining the caller's when there is one): it takes the write lock
    // without waiting long for another program, and writes kept while the store was locked
    // are made before this one. A failed post tells its handle (the kiosk watch forgets its
    // own post then).
    try {
        RunInTransaction(m_db, write);
    } catch (...) {
        if (onPostFailed)
            onPostFailed();
        throw;
    }
    // The caller's row changes only after RunInTransaction has returned without an exception.
    row = candidate;
    if (onAfterPost)
        onAfterPost(row);
    return true;
}

bool Table::update(const QVariantList& key, const TableRow& changes) {
    requireActive();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        requireField(it.key());
    const QList<Cond> conds = keyConds(key);
    // The current row is read without range and filter, so a key outside the handle's range can
    // still be updated; findKey would not find that same row.
    std::optional<TableRow> current = readOne(conds, false);
    if (!current)
        return false;
    TableRow candidate = *current;
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        candidate.insert(requireField(it.key()).name, it.value());
    if (onBeforePost && !onBeforePost(candidate))
        return false;

    QStringList sets;
    QVariantList binds;
    for (const FieldDef& f : m_def.fields) {
        sets << QuoteIdent(f.name) + QStringLiteral(" = ?");
        binds << toStored(f, candidate.value(f.name));
    }
    // The SET binds are already in `binds`, and whereClause appends the key binds after them,
    // which matches the order of the ? marks.
    const QString sql = QStringLiteral("UPDATE %1 SET %2").arg(QuoteIdent(m_def.name), sets.join(QStringLiteral(", ")));
    try {
        RunInTransaction(m_db, [&] {
            exec(sql + whereClause(binds, conds), binds);
            for (const FieldDef& f : m_def.fields)
                candidate.insert(f.name, fromStored(f, toStored(f, candidate.value(f.name))));
            if (onAfterWrite)
                onAfterWrite(candidate);
        });
    } catch (...) {
        if (onPostFailed)
            onPostFailed();
        throw;
    }
    if (onAfterPost)
        onAfterPost(candidate);
    return true;
}

bool Table::remove(const QVariantList& key) {
    requireActive();
    const QList<Cond> conds = keyConds(key);
    std::optional<TableRow> current = readOne(conds, false);
    if (!current)
        return false;
    // The question is asked before the transaction starts, so no write lock is held while
    // the dialog is open.
    if (onBeforeDelete && !onBeforeDelete(*current))
        return false;
    RunInTransaction(m_db, [&] {
        // The cascade runs before the row's own DELETE, inside the same RunInTransaction call.
        if (onDeleteCascade)
            onDeleteCascade(*current);
        QVariantList binds;
        exec(QStringLiteral("DELETE FROM %1").arg(QuoteIdent(m_def.name)) + whereClause(binds, conds), binds);
        // onAfterWrite receives the row as it was read before the delete.
        if (onAfterWrite)
            onAfterWrite(*current);
    });
    return true;
}

void Table::emptyTable() {
    requireActive();
    // Runs as a single statement, outside RunInTransaction, and calls no hooks.
    exec(QStringLiteral("DELETE FROM %1").arg(QuoteIdent(m_def.name)), {});
}

TableRow Table::rowOf(const QSqlQuery& q) const {
    TableRow row;
    const QSqlRecord rec = q.record();
    // Values are picked by column name, so the order of the columns on disk does not matter.
    for (const FieldDef& f : m_def.fields)
        row.insert(f.name, fromStored(f, rec.value(f.name)));
    return row;
}

std::optional<TableRow> Table::readOne(const QList<Cond>& conds, bool restricted) const {
    QList<Cond> all = conds;
    // Writes pass false so they can reach any row; findKey passes true.
    if (restricted) {
        if (m_range)
            all << *m_range;
        if (m_filter)
            all << *m_filter;
    }
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT * FROM %1").arg(QuoteIdent(m_def.name)) +
                        whereClause(binds, all) + QStringLiteral(" LIMIT 1");
    QSqlQuery q = exec(sql, binds);
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

QList<TableRow> Table::rows(const QStringList& orderBy) const {
    requireActive();
    QList<Cond> conds;
    if (m_range)
        conds << *m_range;
    if (m_filter)
        conds << *m_filter;
    QVariantList binds;
    QStringList order;
    // The order fields go through requireField, so a name the layout lacks throws before the query
    // runs.
    for (const QString& f : orderBy.isEmpty() ? m_def.primaryKey : orderBy)
        order << QuoteIdent(requireField(f).name);
    const QString sql = QStringLiteral("SELECT * FROM %1").arg(QuoteIdent(m_def.name)) +
                        whereClause(binds, conds) + QStringLiteral(" ORDER BY ") +
                        order.join(QStringLiteral(", "));
    QSqlQuery q = exec(sql, binds);
    QList<TableRow> out;
    while (q.next())
        out << rowOf(q);
    return out;
}

std::optional<TableRow> Table::findKey(const QVariantList& key) const {
    requireActive();
    return readOne(keyConds(key), true);
}

std::optional<TableRow> Table::locate(const QString& field, const QVariant& value) const {
    requireActive();
    // The first match in primary key order.
    QList<Cond> conds{Cond{requireField(field).name, value}};
    if (m_range)
        conds << *m_range;
    if (m_filter)
        conds << *m_filter;
    QVariantList binds;
    QStringList order;
    for (const QString& f : m_def.primaryKey)
        order << QuoteIdent(f);
    QSqlQuery q = exec(QStringLiteral("SELECT * FROM %1").arg(QuoteIdent(m_def.name)) +
                           whereClause(binds, conds) + QStringLiteral(" ORDER BY ") +
                           order.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT 1"),
                       binds);
    if (!q.next())
        return std::nullopt;
    return rowOf(q);
}

int Table::recordCount() const {
    requireActive();
    QList<Cond> conds;
    if (m_range)
        conds << *m_range;
    if (m_filter)
        conds << *m_filter;
    QVariantList binds;
    QSqlQuery q = exec(QStringLiteral("SELECT count(*) FROM %1").arg(QuoteIdent(m_def.name)) +
                           whereClause(binds, conds),
                       binds);
    // count(*) always returns one row; the 0 is returned only if no row comes back.
    return q.next() ? q.value(0).toInt() : 0;
}

} // namespace orbalin
