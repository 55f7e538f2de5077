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

} // namespace orbalin
