/*
 * Keeps held records in memory and mirrors them to a text file, one tab-separated line per entry.
 * open() reloads that file, append() adds one line and fsyncs it, and remove() rewrites the whole
 * file without the removed entry. An empty path keeps entries in memory only. Ids keep rising past
 * the largest id read back.
 */
#include "RecordJournal.h"

#include "OrbalinErrors.h"

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace orbalin {

namespace {
// The fields are id, the address's UTF-8 as hex, wallAt, firstStart and the packed record as hex.
// Hex keeps tabs and newlines out of the fields.
QByteArray lineOf(const JournalEntry& e) {
    return QByteArray::number(e.id) + '\t' + e.address.toUtf8().toHex() + '\t' +
           QByteArray::number(e.wallAt) + '\t' + QByteArray::number(e.firstStart) + '\t' +
           e.record.pack().toHex() + '\n';
}

// Returns nullopt when the field count is wrong, a number does not parse, or the record is not
// exactly WireRecord::Size bytes. The address is not checked.
std::optional<JournalEntry> parse(const QByteArray& line) {
    const QList<QByteArray> f = line.split('\t');
    if (f.size() != 5)
        return std::nullopt;
    JournalEntry e;
    bool ok1 = false, ok2 = false, ok3 = false;
    e.id = f[0].toULongLong(&ok1);
    e.address = QString::fromUtf8(QByteArray::fromHex(f[1]));
    e.wallAt = f[2].toLongLong(&ok2);
    e.firstStart = f[3].toLongLong(&ok3);
    // Trimming drops trailing whitespace, such as a carriage return, before the hex is decoded.
    const QByteArray bytes = QByteArray::fromHex(f[4].trimmed());
    if (!ok1 || !ok2 || !ok3 || bytes.size() != WireRecord::Size)
        return std::nullopt;
    e.record = WireRecord::unpack(bytes);
    return e;
}
} // namespace

RecordJournal::RecordJournal(QString path) : m_path(std::move(path)) {}

void RecordJournal::open(const QString& path) {
    m_path = path;
    m_entries.clear();
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        if (!line.endsWith('\n'))
            break; // cut off by a crash while it was written: it was never acknowledged
        if (const auto e = parse(line.chopped(1))) {
            m_entries.push_back(*e);
            // m_next is not reset here, so ids only move past both earlier ids and the ids read
            // back.
            m_next = std::max(m_next, e->id + 1);
        }
    }
}

quint64 RecordJournal::append(const QString& address, DateTimeMs wallAt, DateTimeMs firstStart,
                              const WireRecord& record) {
    // The entry goes into memory before the file is touched, so it stays there even when a throw
    // follows.
    JournalEntry e{m_next++, address, wallAt, firstStart, record};
    m_entries.push_back(e);
    if (m_path.isEmpty())
        return e.id;
    QFile f(m_path);
    // errno is cleared so that a nonzero value afterwards comes from the failed write or fsync.
    // When it stays zero, Qt's error string is used instead.
    errno = 0;
    if (!f.open(QIODevice::Append | QIODevice::Unbuffered))
        throw EOrbalinError(QStringLiteral("%1 cannot be opened: %2").arg(m_path, f.errorString()));
    const QByteArray line = lineOf(e);
    const qint64 before = f.size();
    // fsync forces the line to disk before the id is returned.
    if (f.write(line) != line.size() || ::fsync(f.handle()) != 0) {
        const int err = errno;
        // A part line would be read as cut off; it is taken away so the next one is whole.
        if (::ftruncate(f.handle(), before) != 0)
            f.resize(before);
        throw EOrbalinError(QStringLiteral("%1 cannot be written: %2")
                                .arg(m_path, err ? QString::fromLocal8Bit(std::strerror(err))
                                                 : f.errorString()));
    }
    return e.id;
}

void RecordJournal::remove(quint64 id) {
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [id](const JournalEntry& e) { return e.id == id; });
    if (it == m_entries.end())
        return;
    m_entries.erase(it);
    try {
        // A failed rewrite is swallowed. The entry is already gone from memory but stays in the
        // file, so it comes back at the next open.
        rewrite();
    } catch (const std::exception&) {
    }
}

void RecordJournal::rewrite() const {
    if (m_path.isEmpty())
        return;
    // With no entries left, the file is deleted so the next open finds nothing.
    if (m_entries.empty()) {
        QFile::remove(m_path);
        return;
    }
    // A new file under another name, then renamed over the old one: a crash leaves one or
    // the other whole.
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        throw EOrbalinError(f.errorString());
    for (const JournalEntry& e : m_entries)
        f.write(lineOf(e));
    if (!f.commit())
        throw EOrbalinError(f.errorString());
}

} // namespace orbalin
