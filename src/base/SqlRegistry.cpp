#include "SqlRegistry.h"

#include "OrbalinDb.h"

#include <QSqlQuery>

namespace orbalin {

namespace {
// The default value's name is the empty text; a null string must not be bound as NULL.
QString nameOf(const QString& name) { return name.isNull() ? QStringLiteral("") : name; }

// The columns every read selects after the value's type: the value, whether it is stored as
// text, and its stored bytes.
const char* const kValueColumns = "value, typeof(value) = 'text', CAST(value AS BLOB)";

// A stored value as the reads hand it back, from the columns kValueColumns at `at`: a String
// as its text, an Integer as a qint32, a Binary as its bytes; nothing for a null value or an
// Integer that is no number. A text is read from its stored UTF-8: SQLite's own reading as
// UTF-16 turns U+FFFE and U+FFFF into U+FFFD, so such a string would not read back as written.
std::optional<QVariant> decoded(RegType type, const QSqlQuery& q, int at) {
    const QVariant raw = q.value(at);
    if (raw.isNull())
        return std::nullopt;
    switch (type) {
    case RegType::String:
        return QVariant(q.value(at + 1).toBool() ? QString::fromUtf8(q.value(at + 2).toByteArray())
                                                  : raw.toString());
    case RegType::Integer: {
        bool ok = false;
        const qlonglong n = raw.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return QVariant(static_cast<qint32>(n));
    }
    case RegType::Binary:
        return QVariant(raw.toByteArray());
    case RegType::None:
        break;
    }
    return std::nullopt;
}

RegType typeOf(int stored) {
    switch (stored) {
    case 1: return RegType::String;
    case 3: return RegType::Binary;
    case 4: return RegType::Integer;
    default: return RegType::None;
    }
}

// What the typed writes store for a value: a null text or byte array as an empty one.
QVariant storedForm(RegType type, const QVariant& value) {
    switch (type) {
    case RegType::String: {
        const QString s = value.toString();
        return s.isNull() ? QString(QLatin1String("")) : s;
    }
    case RegType::Integer:
        return value.toInt();
    case RegType::Binary: {
        const QByteArray b = value.toByteArray();
        return b.isNull() ? QByteArray("") : b;
    }
    case RegType::None:
        break;
    }
    return {};
}
} // namespace

SqlRegistry::SqlRegistry(QSqlDatabase db) : m_db(std::move(db)) {
    ExecSql(m_db, QStringLiteral(
                      "CREATE TABLE IF NOT EXISTS registry ("
                      " root INTEGER NOT NULL,"
                      " key TEXT NOT NULL COLLATE NOCASE,"
                      " name TEXT NOT NULL COLLATE NOCASE,"
                      " type INTEGER NOT NULL,"
                      " value,"
                      " PRIMARY KEY (root, key, name))"));
}

QString SqlRegistry::normaliseKey(const QString& key) {
    // The root's own key is "", never a null string: that would be bound as NULL and the
    // write refused by the table.
    const QString k = key.split(QLatin1Char('\\'), Qt::SkipEmptyParts).join(QLatin1Char('\\'));
    return k.isNull() ? QStringLiteral("") : k;
}

QSqlQuery* SqlRegistry::runPrepared(const QString& statement, const QVariantList& values) const {
    auto it = m_prepared.find(statement);
    if (it == m_prepared.end()) {
        QSqlQuery q(m_db);
        if (!q.prepare(statement))
            return nullptr;
        it = m_prepared.insert(statement, q);
    }
    for (qsizetype i = 0; i < values.size(); ++i)
        it->bindValue(int(i), values[i]);
    if (it->exec())
        return &*it;
    m_prepared.erase(it);
    return nullptr;
}

void SqlRegistry::execPrepared(const QString& statement, const QVariantList& values) {
    if (QSqlQuery* q = runPrepared(statement, values)) {
        q->finish();
        return;
    }
    // The ordinary way says why (the store held by another program …), or succeeds.
    ExecSql(m_db, statement, values);
}

bool SqlRegistry::keyExists(RegRoot root, const QString& key) const {
    const QString k = normaliseKey(key);
    const QString statement = QStringLiteral("SELECT 1 FROM registry WHERE root = ? AND (key = ? OR "
                                             "lower(substr(key, 1, ?)) = lower(?)) LIMIT 1");
    const QVariantList values{int(root), k, int(k.size() + 1), k + QLatin1Char('\\')};
    if (QSqlQuery* q = runPrepared(statement, values)) {
        const bool exists = q->next();
        q->finish();
        return exists;
    }
    return ExecSql(m_db, statement, values).next();
}

void SqlRegistry::createKey(RegRoot root, const QString& key) {
    execPrepared(QStringLiteral("INSERT OR IGNORE INTO registry (root, key, name, type, value) "
                                "VALUES (?, ?, '', 0, NULL)"),
                 {int(root), normaliseKey(key)});
}

void SqlRegistry::deleteKey(RegRoot root, const QString& key) {
    const QString k = normaliseKey(key);
    execPrepared(QStringLiteral("DELETE FROM registry WHERE root = ? AND (key = ? OR "
                                "lower(substr(key, 1, ?)) = lower(?))"),
                 {int(root), k, int(k.size() + 1), k + QLatin1Char('\\')});
}

QStringList SqlRegistry::subKeys(RegRoot root, const QString& key) const {
    const QString k = normaliseKey(key);
    const QString prefix = k.isEmpty() ? QString() : k + QLatin1Char('\\');
    QSqlQuery q = ExecSql(m_db,
                          QStringLiteral("SELECT DISTINCT key FROM registry WHERE root = ? AND "
                                         "lower(substr(key, 1, ?)) = lower(?)"),
                          {int(root), int(prefix.size()), prefix});
    QStringList out;
    while (q.next()) {
        const QString rest = q.value(0).toString().mid(prefix.size());
        const QString child = rest.section(QLatin1Char('\\'), 0, 0);
        if (!child.isEmpty() && !out.contains(child, Qt::CaseInsensitive))
            out << child;
    }
    return out;
}

QStringList SqlRegistry::valueNames(RegRoot root, const QString& key) const {
    QSqlQuery q = ExecSql(m_db,
                          QStringLiteral("SELECT name FROM registry WHERE root = ? AND key = ? AND "
                                         "name <> '' AND type <> 0"),
                          {int(root), normaliseKey(key)});
    QStringList out;
    while (q.next())
        out << q.value(0).toString();
    return out;
}

RegType SqlRegistry::valueType(RegRoot root, const QString& key, const QString& name) const {
    QSqlQuery q = ExecSql(
        m_db, QStringLiteral("SELECT type FROM registry WHERE root = ? AND key = ? AND name = ?"),
        {int(root), normaliseKey(key), nameOf(name)});
    if (!q.next())
        return RegType::None;
    return typeOf(q.value(0).toInt());
}

std::optional<QVariant> SqlRegistry::read(RegRoot root, const QString& key, const QString& name,
                                          RegType type) const {
    QSqlQuery* q = runPrepared(
        QStringLiteral("SELECT type, %1 FROM registry WHERE root = ? AND key = ? AND name = ?")
            .arg(QLatin1String(kValueColumns)),
        {int(root), normaliseKey(key), nameOf(name)});
    // An unreadable store reads as missing values, so the console starts with defaults.
    if (!q)
        return std::nullopt;
    std::optional<QVariant> value;
    if (q->next() && q->value(0).toInt() == int(type))
        value = decoded(type, *q, 1);
    q->finish();
    return value;
}

std::optional<QList<RegValue>> SqlRegistry::readKey(RegRoot root, const QString& key) const {
    QSqlQuery* q = runPrepared(
        QStringLiteral("SELECT name, type, %1 FROM registry WHERE root = ? AND key = ?")
            .arg(QLatin1String(kValueColumns)),
        {int(root), normaliseKey(key)});
    // The store could not be read this way: the ordinary way says why, or reads it.
    if (!q)
        return Registry::readKey(root, key);
    bool rows = false;
    QList<RegValue> out;
    while (q->next()) {
        rows = true;
        const QString name = q->value(0).toString();
        const RegType type = typeOf(q->value(1).toInt());
        if (name.isEmpty() || type == RegType::None)
            continue;
        if (auto v = decoded(type, *q, 2))
            out << RegValue{name, type, *v};
    }
    q->finish();
    // A key with no row of its own may still exist as the parent of another.
    if (!rows && !keyExists(root, key))
        return std::nullopt;
    return out;
}

void SqlRegistry::writeValues(RegRoot root, const QString& key, const QList<RegValue>& values) {
    // The root and each value's type are numbers the statement holds; the key, the name
    // and the value are bound.
    QStringList rows;
    QVariantList bound;
    const QString k = normaliseKey(key);
    for (const RegValue& v : values) {
        if (v.type == RegType::None)
            continue;
        rows << QStringLiteral("(%1, ?, ?, %2, ?)").arg(int(root)).arg(int(v.type));
        bound << k << nameOf(v.name) << storedForm(v.type, v.value);
    }
    atomically([&] {
        createKey(root, key);
        if (!rows.isEmpty())
            execPrepared(QStringLiteral("INSERT OR REPLACE INTO registry (root, key, name, type, value) "
                                        "VALUES ") + rows.join(QStringLiteral(", ")),
                         bound);
    });
}

std::optional<QString> SqlRegistry::readString(RegRoot root, const QString& key,
                                               const QString& name) const {
    auto v = read(root, key, name, RegType::String);
    if (!v)
        return std::nullopt;
    return v->toString();
}

std::optional<qint32> SqlRegistry::readInteger(RegRoot root, const QString& key,
                                               const QString& name) const {
    auto v = read(root, key, name, RegType::Integer);
    if (!v)
        return std::nullopt;
    return v->toInt();
}

std::optional<QByteArray> SqlRegistry::readBinary(RegRoot root, const QString& key,
                                                  const QString& name) const {
    auto v = read(root, key, name, RegType::Binary);
    if (!v)
        return std::nullopt;
    return v->toByteArray();
}

void SqlRegistry::write(RegRoot root, const QString& key, const QString& name, RegType type,
                        const QVariant& value) {
    execPrepared(QStringLiteral("INSERT OR REPLACE INTO registry (root, key, name, type, value) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {int(root), normaliseKey(key), nameOf(name), int(type), value});
}

void SqlRegistry::writeString(RegRoot root, const QString& key, const QString& name,
                              const QString& value) {
    write(root, key, name, RegType::String, storedForm(RegType::String, value));
}

void SqlRegistry::writeInteger(RegRoot root, const QString& key, const QString& name,
                               qint32 value) {
    write(root, key, name, RegType::Integer, value);
}

void SqlRegistry::writeBinary(RegRoot root, const QString& key, const QString& name,
                              const QByteArray& value) {
    write(root, key, name, RegType::Binary, storedForm(RegType::Binary, value));
}

void SqlRegistry::deleteValue(RegRoot root, const QString& key, const QString& name) {
    atomically([&] {
        ExecSql(m_db,
                QStringLiteral("DELETE FROM registry WHERE root = ? AND key = ? AND name = ?"),
                {int(root), normaliseKey(key), nameOf(name)});
        // The key itself stays, as a registry key outlives its values.
        createKey(root, key);
    });
}

void SqlRegistry::atomically(const std::function<void()>& work) { RunInTransaction(m_db, work); }

} // namespace orbalin
