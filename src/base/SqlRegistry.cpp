#include "SqlRegistry.h"

#include "OrbalinDb.h"

#include <QSqlQuery>

namespace orbalin {

namespace {
// The default value's name is the empty text; a null string must not be bound as NULL.
QString nameOf(const QString& name) { return name.isNull() ? QStringLiteral("") : name; }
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
    ExecSql(m_db,
            QStringLiteral("DELETE FROM registry WHERE root = ? AND (key = ? OR "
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
    switch (q.value(0).toInt()) {
    case 1: return RegType::String;
    case 3: return RegType::Binary;
    case 4: return RegType::Integer;
    default: return RegType::None;
    }
}

std::optional<QVariant> SqlRegistry::read(RegRoot root, const QString& key, const QString& name,
                                          RegType type) const {
    // A text is also read as its stored UTF-8 bytes: SQLite's own reading as UTF-16 turns
    // U+FFFE and U+FFFF into U+FFFD, so such a string would not read back as written.
    QSqlQuery* q = runPrepared(
        QStringLiteral("SELECT type, value, typeof(value) = 'text', CAST(value AS BLOB) FROM registry "
                       "WHERE root = ? AND key = ? AND name = ?"),
        {int(root), normaliseKey(key), nameOf(name)});
    // An unreadable store reads as missing values, so the console starts with defaults.
    if (!q)
        return std::nullopt;
    std::optional<QVariant> value;
    if (q->next() && q->value(0).toInt() == int(type) && !q->value(1).isNull())
        value = type == RegType::String && q->value(2).toBool()
                    ? QVariant(QString::fromUtf8(q->value(3).toByteArray()))
                    : q->value(1);
    q->finish();
    return value;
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
    bool ok = false;
    const qlonglong n = v->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return static_cast<qint32>(n);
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
    write(root, key, name, RegType::String, value.isNull() ? QString(QLatin1String("")) : value);
}

void SqlRegistry::writeInteger(RegRoot root, const QString& key, const QString& name,
                               qint32 value) {
    write(root, key, name, RegType::Integer, value);
}

void SqlRegistry::writeBinary(RegRoot root, const QString& key, const QString& name,
                              const QByteArray& value) {
    write(root, key, name, RegType::Binary, value.isNull() ? QByteArray("") : value);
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
