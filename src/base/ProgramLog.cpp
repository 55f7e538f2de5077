/*
 * Appends one line stamped with the local time on each call, and keeps a single .1 copy once the
 * file passes its size bound.
 */
#include "ProgramLog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace orbalin {

void ProgramLog::write(const QString& text) const {
    if (m_path.isEmpty())
        return;
    // The size is checked before each write, so the file can pass kMaxBytes by one line; a missing
    // file counts as size 0.
    if (QFileInfo(m_path).size() > kMaxBytes) {
        const QString old = m_path + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(m_path, old);
    }
    QFile f(m_path);
    if (!f.open(QIODevice::Append | QIODevice::Text))
        return;
    QString line = text;
    // Line breaks become spaces, so each message stays on one line.
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    f.write((QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss ")) + line +
             QLatin1Char('\n'))
                .toUtf8());
}

} // namespace orbalin
