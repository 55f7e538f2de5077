#pragma once

#include <QString>

namespace orbalin {

// The console's own log file (data/orbalin.log): what the staff and the owner may need to
// know afterwards about the program itself (the wall clock stepped, a write was retried, a
// mail failed), not the café's activity. Each line starts with the local time. The file is
// kept small: past kMaxBytes it is renamed to orbalin.log.1 (replacing the older one) and
// a new one is started. A line that cannot be written is dropped without a word: this log
// must never stop the console.
class ProgramLog {
public:
    explicit ProgramLog(QString path = QString()) : m_path(std::move(path)) {}
    void setPath(const QString& path) { m_path = path; }
    QString path() const { return m_path; }
    void write(const QString& text) const;
    static constexpr qint64 kMaxBytes = 1024 * 1024;

private:
    QString m_path;
};

} // namespace orbalin
