#include "Registry.h"

namespace orbalin {

// What every store can do with its own reads and writes, one value at a time; a store that
// can do it in one statement does so.
std::optional<QList<RegValue>> Registry::readKey(RegRoot root, const QString& key) const {
    if (!keyExists(root, key))
        return std::nullopt;
    QList<RegValue> out;
    for (const QString& name : valueNames(root, key)) {
        RegValue v{name, valueType(root, key, name), {}};
        switch (v.type) {
        case RegType::String:
            if (auto s = readString(root, key, name))
                v.value = *s;
            break;
        case RegType::Integer:
            if (auto n = readInteger(root, key, name))
                v.value = *n;
            break;
        case RegType::Binary:
            if (auto b = readBinary(root, key, name))
                v.value = *b;
            break;
        case RegType::None:
            break;
        }
        if (v.value.isValid())
            out << v;
    }
    return out;
}

void Registry::writeValues(RegRoot root, const QString& key, const QList<RegValue>& values) {
    atomically([&] {
        createKey(root, key);
        for (const RegValue& v : values) {
            switch (v.type) {
            case RegType::String: writeString(root, key, v.name, v.value.toString()); break;
            case RegType::Integer: writeInteger(root, key, v.name, v.value.toInt()); break;
            case RegType::Binary: writeBinary(root, key, v.name, v.value.toByteArray()); break;
            case RegType::None: break;
            }
        }
    });
}

} // namespace orbalin
