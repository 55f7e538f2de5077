#pragma once

#include "Registry.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace orbalin {

// The registry kept in the table `registry` of the program's SQLite file:
//   registry(root INTEGER, key TEXT NOCASE, name TEXT NOCASE, type INTEGER, value)
// root 1 = the machine's settings, 2 = the user's (sound events); key without leading or
// trailing "\"; name "" = the key's default value; type 1 string (TEXT), 3 binary (BLOB),
// 4 32-bit number (INTEGER), 0 = a key that exists with no default value.
class SqlRegistry : public Registry {
public:
    explicit SqlRegistry(QSqlDatabase db); // creates the table if missing

    bool keyExists(RegRoot root, const QString& key) const override;
    void createKey(RegRoot root, const QString& key) override;
    void deleteKey(RegRoot root, const QString& key) override;
    QStringList subKeys(RegRoot root, const QString& key) const override;
    QStringList valueNames(RegRoot root, const QString& key) const override;

    RegType valueType(RegRoot root, const QString& key, const QString& name) const override;
    std::optional<QString> readString(RegRoot root, const QString& key,
                                      const QString& name) const override;
    std::optional<qint32> readInteger(RegRoot root, const QString& key,
                                      const QString& name) const override;
    std::optional<QByteArray> readBinary(RegRoot root, const QString& key,
                                         const QString& name) const override;

    void writeString(RegRoot root, const QString& key, const QString& name,
                     const QString& value) override;
    void writeInteger(RegRoot root, const QString& key, const QString& name,
                      qint32 value) override;
    void writeBinary(RegRoot root, const QString& key, const QString& name,
                     const QByteArray& value) override;
    void deleteValue(RegRoot root, const QString& key, const QString& name) override;
    // One statement each: a session's snapshot is written and read back whole.
    std::optional<QList<RegValue>> readKey(RegRoot root, const QString& key) const override;
    void writeValues(RegRoot root, const QString& key, const QList<RegValue>& values) override;
    void atomically(const std::function<void()>& work) override;

    static QString normaliseKey(const QString& key);

private:
    std::optional<QVariant> read(RegRoot root, const QString& key, const QString& name,
                                 RegType type) const;
    void write(RegRoot root, const QString& key, const QString& name, RegType type,
               const QVariant& value);
    // The statements run for every value (a session's snapshot is 25 of them) are prepared
    // once for this connection and kept, so that SQLite parses each only once. Runs one with
    // `values`: the query, active for a SELECT until the caller calls finish(); null when it
    // could not be prepared or run (the statement is then dropped and prepared again next
    // time).
    QSqlQuery* runPrepared(const QString& statement, const QVariantList& values) const;
    // runPrepared for a statement that returns no rows; on failure it runs once more the
    // ordinary way (ExecSql), which throws as every other statement does.
    void execPrepared(const QString& statement, const QVariantList& values);
    QSqlDatabase m_db;
    mutable QHash<QString, QSqlQuery> m_prepared;
};

} // namespace orbalin
