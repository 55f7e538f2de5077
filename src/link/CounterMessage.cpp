/*
 * Converts counter-message text to and from a record's UTF-8 text field and sends such a message
 * to a PC. The field is cut only between whole characters, and bytes that fail UTF-8 decoding are
 * read through the record's Windows-1252 reader.
 */
#include "CounterMessage.h"

#include <QStringDecoder>
#include <QTcpSocket>

namespace orbalin {

void SetCounterMessageText(WireRecord& m, const QString& text) {
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > WireRecord::TextSize) {
        int cut = WireRecord::TextSize;
        // A UTF-8 continuation byte matches 10xxxxxx. If a three-byte character starts at
        // TextSize-1, the byte at TextSize is a continuation byte, so the cut moves back to
        // TextSize-1 and that character is dropped whole.
        while (cut > 0 && (quint8(bytes[cut]) & 0xC0) == 0x80) // a continuation byte: step back
            --cut;
        bytes.truncate(cut);
    }
    m.Text = bytes;
}

QString CounterMessageText(const WireRecord& m) {
    const int z = m.Text.indexOf('\0');
    const QByteArray bytes = z < 0 ? m.Text.left(WireRecord::TextSize) : m.Text.left(qMin(z, WireRecord::TextSize));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    // Invalid UTF-8 falls back to the record's Windows-1252 text.
    if (!utf8.hasError())
        return decoded;
    return m.text();
}

void SendCounterMessage(QTcpSocket* socket, const QString& text) {
    // A closed socket or a full output drops the message without notice.
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || OutputFull(socket))
        return;
    WireRecord m;
    m.Command = cmCommand;
    m.Sub = scMessage;
    SetCounterMessageText(m, text);
    socket->write(m.pack());
}

} // namespace orbalin
