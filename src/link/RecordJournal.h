#pragma once

#include "OrbalinGlobals.h"
#include "WireRecord.h"

#include <QString>
#include <vector>

namespace orbalin {

// One record a PC sent that changes money or a session (its end) and that could not be
// stored when it came: who sent it, when (wall clock), the session it ends (by its first
// start), and the record itself.
struct JournalEntry {
    quint64 id = 0;
    QString address;
    DateTimeMs wallAt = 0;
    DateTimeMs firstStart = 0; // the session's first start (kept through midnight splits)
    WireRecord record;
};

// An append-only file beside the store (data/held-records.journal) that keeps such records
// across a kill or a power cut until they are stored: each line is written and fsync'ed
// before append() returns, and rewritten without the entries removed. A start-up reads it
// back in order. A last line cut off by a crash is ignored. Kept outside the store because
// the store is exactly what could not be written.
class RecordJournal {
public:
    explicit RecordJournal(QString path = QString());
    // Reads the file at `path` (entries kept from an earlier run).
    void open(const QString& path);
    QString path() const { return m_path; }

    // Adds an entry and makes it durable; returns its id. Throws EOrbalinError when the file
    // cannot be written (the entry is still kept in memory).
    quint64 append(const QString& address, DateTimeMs wallAt, DateTimeMs firstStart,
                   const WireRecord& record);
    // Forgets an entry (stored at last, or no longer needed). Never throws: a file that
    // cannot be rewritten keeps the entry, which is then found done at the next start.
    void remove(quint64 id);
    const std::vector<JournalEntry>& entries() const { return m_entries; }
    bool isEmpty() const { return m_entries.empty(); }

private:
    void rewrite() const;
    QString m_path;
    std::vector<JournalEntry> m_entries;
    quint64 m_next = 1;
};

} // namespace orbalin
