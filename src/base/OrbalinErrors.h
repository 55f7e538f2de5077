#pragma once

#include <QString>
#include <stdexcept>

namespace orbalin {

// Base of the program's own exceptions; the application's error report shows what().
class EOrbalinError : public std::runtime_error {
public:
    explicit EOrbalinError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A table or the store itself cannot be read or written.
class EDatabaseError : public EOrbalinError {
public:
    using EOrbalinError::EOrbalinError;
};

// Another program holds the store's write lock: the write was not begun, nothing changed.
// Thrown once the console has waited its short bound (kStoreBusyWaitMs) for the lock.
class EStoreLocked : public EDatabaseError {
public:
    using EDatabaseError::EDatabaseError;
};

} // namespace orbalin
