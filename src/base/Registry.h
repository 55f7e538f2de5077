#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

namespace orbalin {

enum class RegRoot { LocalMachine = 1, CurrentUser = 2 };

// Registry value types, numbered as the classic registry numbers them.
enum class RegType { None = 0, String = 1, Binary = 3, Integer = 4 };

// One value of a key as readKey hands it back and writeValues takes it: a String holds a
// QString, an Integer a qint32, a Binary a QByteArray.
struct RegValue {
    QString name;
    RegType type = RegType::None;
    QVariant value;
};

// A hierarchical, typed key/value store with the shape of the classic registry. Key paths
// use "\" as separator; leading and trailing separators are ignored; key and value names
// compare without regard to letter case. The empty value name is the key's default value.
// A read of a value of another type than asked for yields nothing, as if it were missing.
class Registry {
public:
    virtual ~Registry() = default;

    virtual bool keyExists(RegRoot root, const QString& key) const = 0;
    virtual void createKey(RegRoot root, const QString& key) = 0;
    // Deletes the key, its values and all its sub-keys.
    virtual void deleteKey(RegRoot root, const QString& key) = 0;
    virtual QStringList subKeys(RegRoot root, const QString& key) const = 0;
    // Names of the key's values (not its default value), in no particular order.
    virtual QStringList valueNames(RegRoot root, const QString& key) const = 0;

    virtual RegType valueType(RegRoot root, const QString& key, const QString& name) const = 0;
    bool valueExists(RegRoot root, const QString& key, const QString& name) const {
        return valueType(root, key, name) != RegType::None;
    }
    virtual std::optional<QString> readString(RegRoot root, const QString& key,
                                              const QString& name) const = 0;
    virtual std::optional<qint32> readInteger(RegRoot root, const QString& key,
                                              const QString& name) const = 0;
    virtual std::optional<QByteArray> readBinary(RegRoot root, const QString& key,
                                                 const QString& name) const = 0;

    // Writing a value creates its key if needed and replaces a value of any type.
    virtual void writeString(RegRoot root, const QString& key, const QString& name,
                             const QString& value) = 0;
    virtual void writeInteger(RegRoot root, const QString& key, const QString& name,
                              qint32 value) = 0;
    virtual void writeBinary(RegRoot root, const QString& key, const QString& name,
                             const QByteArray& value) = 0;
    virtual void deleteValue(RegRoot root, const QString& key, const QString& name) = 0;

    // The key's values (not its default value, not its sub-keys) in one look, in no
    // particular order; nothing when the key does not exist. A value reads as the typed
    // reads above would read it; one they would find missing is left out.
    virtual std::optional<QList<RegValue>> readKey(RegRoot root, const QString& key) const;
    // Writes all `values` under `key` (made if missing) together, as one change. Meant for
    // a key's few values (a session's snapshot holds 23): a store may write them in one
    // statement.
    virtual void writeValues(RegRoot root, const QString& key, const QList<RegValue>& values);

    // Runs `work` so that all its writes land together or not at all. Nested calls join
    // the outer one. An exception from `work` rolls back and is rethrown.
    virtual void atomically(const std::function<void()>& work) = 0;

    // Convenience reads with a default.
    QString stringOr(RegRoot root, const QString& key, const QString& name,
                     const QString& def) const {
        return readString(root, key, name).value_or(def);
    }
    qint32 integerOr(RegRoot root, const QString& key, const QString& name, qint32 def) const {
        return readInteger(root, key, name).value_or(def);
    }
    bool boolOr(RegRoot root, const QString& key, const QString& name, bool def) const {
        auto v = readInteger(root, key, name);
        return v ? *v != 0 : def;
    }
};

} // namespace orbalin
