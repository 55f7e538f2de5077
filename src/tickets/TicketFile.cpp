#include "TicketFile.h"

#include "OrbalinErrors.h"
#include "Windows1252.h"

#include <QStringConverter>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orbalin {

namespace ticketfile {

QString DateTimeText(DateTimeMs t) {
    return ToQDateTime(t).toString(kDateTimeFormat);
}

std::optional<DateTimeMs> ParseDateTime(const QString& text) {
    const QString s = text.simplified();
    if (s.isEmpty())
        return std::nullopt;
    // One- or two-digit days, months and hours, with or without seconds, or a date alone.
    static const char* const kFormats[] = {"d/M/yyyy H:mm", "d/M/yyyy H:mm:ss", "d/M/yyyy"};
    for (const char* f : kFormats) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
        if (dt.isValid())
            return FromQDateTime(dt);
    }
    return std::nullopt;
}

QString LineText(const QString& number, int minutes, std::optional<DateTimeMs> expires) {
    const QString expiry = expires ? DateTimeText(*expires) : QStringLiteral("0");
    // One multi-argument call, so that a "%" in a ticket number is never taken as a marker.
    return QStringLiteral("\"%1\",%2,\"%3\"").arg(number, QString::number(minutes), expiry);
}

namespace {
// The first and last characters go when the field starts with a double quote.
QString unquote(const QString& field) {
    if (field.startsWith(QLatin1Char('"')))
        return field.mid(1, qMax(0, field.size() - 2));
    return field;
}
} // namespace

ParsedLine ParseLine(const QString& line) {
    ParsedLine out;
    QString numberField = line, minutesField, expiryField;
    const qsizetype c1 = line.indexOf(QLatin1Char(','));
    if (c1 >= 0) {
        numberField = line.left(c1);
        const QString rest = line.mid(c1 + 1);
        const qsizetype c2 = rest.indexOf(QLatin1Char(','));
        minutesField = c2 >= 0 ? rest.left(c2) : rest;
        expiryField = c2 >= 0 ? rest.mid(c2 + 1) : QString();
    }
    out.number = unquote(numberField.trimmed());
    bool ok = false;
    const qint64 m = minutesField.trimmed().toLongLong(&ok);
    if (ok)
        out.minutes = m;
    const QString expiry = unquote(expiryField.trimmed());
    if (expiry != QLatin1String("0"))
        out.expires = ParseDateTime(expiry); // unreadable: never
    return out;
}

QStringList DecodeLines(const QByteArray& bytes) {
    QString text;
    if (auto bom = QStringConverter::encodingForData(bytes)) {
        QStringDecoder dec(*bom);
        text = dec.decode(bytes);
    } else {
        // Without a mark: NUL bytes in every other place are UTF-16 without its mark.
        qsizetype evenZeros = 0, oddZeros = 0;
        const qsizetype probe = qMin<qsizetype>(bytes.size(), 4096);
        for (qsizetype i = 0; i < probe; ++i)
            if (bytes[i] == '\0')
                (i % 2 ? oddZeros : evenZeros)++;
        if (oddZeros > probe / 4 && evenZeros == 0) {
            text = QStringDecoder(QStringConverter::Utf16LE).decode(bytes);
        } else if (evenZeros > probe / 4 && oddZeros == 0) {
            text = QStringDecoder(QStringConverter::Utf16BE).decode(bytes);
        } else {
            QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
            text = utf8.decode(bytes);
            // Not UTF-8: the 8-bit code page the PCs themselves send, so "€" or "Š" typed
            // at a PC and written by a Windows program read as the same ticket.
            if (utf8.hasError())
                text = FromWindows1252(bytes);
        }
    }
    // A byte-order mark that the decoder kept.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace ticketfile

TicketFileWriter::TicketFileWriter(const QString& path, bool append) : m_file(path) {
    // Unbuffered: a write that fails has then left nothing waiting in Qt's buffer that a
    // later flush or close could still add to the file.
    const QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Unbuffered |
                                     (append ? QIODevice::Append : QIODevice::Truncate);
    if (!m_file.open(mode))
        fail(QStringLiteral("cannot be opened for writing"));
}

TicketFileWriter::~TicketFileWriter() {
    try {
        Close();
    } catch (const EOrbalinError&) {
        // Closing after an earlier error: that error is the one reported.
    }
}

void TicketFileWriter::fail(const QString& what) const {
    throw EOrbalinError(QStringLiteral("The ticket file %1 %2: %3")
                            .arg(m_file.fileName(), what, m_file.errorString()));
}

void TicketFileWriter::WriteLine(const QString& number, int minutes,
                                 std::optional<DateTimeMs> expires) {
    m_pending += ticketfile::LineText(number, minutes, expires).toUtf8();
    m_pending += "\r\n";
}

void TicketFileWriter::Flush() {
    if (m_pending.isEmpty() || !m_file.isOpen())
        return;
    const QByteArray lines = std::exchange(m_pending, QByteArray());
    const qint64 before = m_file.size();
    errno = 0;
    if (m_file.write(lines) != lines.size() || !m_file.flush()) {
        const int err = errno;
        // A line cut off by a full disk is no ticket: the file goes back to its last whole
        // line, and the error says why.
#ifdef Q_OS_UNIX
        if (::ftruncate(m_file.handle(), before) != 0)
            m_file.resize(before);
#else
        m_file.resize(before);
#endif
        QString cause = err != 0 ? QString::fromLocal8Bit(std::strerror(err)) : m_file.errorString();
        if (err == ENOSPC)
            cause += QStringLiteral(" (the disk is full)");
        throw EOrbalinError(QStringLiteral("The ticket file %1 cannot be written: %2").arg(m_file.fileName(), cause));
    }
    // Handed to the disk, not only to the system's cache: a power cut keeps the lines.
#ifdef Q_OS_UNIX
    if (::fsync(m_file.handle()) != 0)
        fail(QStringLiteral("cannot be written to the disk"));
#endif
}

void TicketFileWriter::Close() {
    if (!m_file.isOpen())
        return;
    Flush();
    m_file.close();
}

} // namespace orbalin
