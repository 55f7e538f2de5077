/*
 * Converts WireRecord to and from its fixed-size little-endian byte layout. Also holds text
 * helpers, the unsent-bytes check, the send helper, and a reader that cuts a byte stream into
 * whole records.
 */
#include "WireRecord.h"

#include "Windows1252.h"

#include <QTcpSocket>
#include <QtEndian>

namespace orbalin {

QByteArray WireRecord::pack() const {
    // The buffer starts zero-filled, so a short text leaves zeros after it.
    QByteArray b(Size, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    p[0] = Command;
    p[1] = Sub;
    // Value1 to Value3 take four bytes each at offsets 2, 6 and 10, and Amount takes eight bytes
    // at 14.
    qToLittleEndian<qint32>(Value1, p + 2);
    qToLittleEndian<qint32>(Value2, p + 6);
    qToLittleEndian<qint32>(Value3, p + 10);
    qToLittleEndian<qint64>(Amount, p + 14);
    const int n = qMin<int>(Text.size(), TextSize);
    memcpy(p + TextOffset, Text.constData(), n);
    // a shorter text is followed by a zero byte, already there
    return b;
}

WireRecord WireRecord::unpack(const QByteArray& bytes) {
    // Short input is padded with zeros and extra bytes are ignored, so any input yields one
    // record.
    QByteArray b = bytes.left(Size);
    if (b.size() < Size)
        b.append(QByteArray(Size - b.size(), '\0'));
    const auto* p = reinterpret_cast<const uchar*>(b.constData());
    WireRecord m;
    m.Command = p[0];
    m.Sub = p[1];
    m.Value1 = qFromLittleEndian<qint32>(p + 2);
    m.Value2 = qFromLittleEndian<qint32>(p + 6);
    m.Value3 = qFromLittleEndian<qint32>(p + 10);
    m.Amount = qFromLittleEndian<qint64>(p + 14);
    const char* t = b.constData() + TextOffset;
    int len = 0;
    // The text ends at the first zero byte, or after TextSize bytes when there is none.
    while (len < TextSize && t[len] != '\0')
        ++len;
    m.Text = QByteArray(t, len);
    return m;
}

QString WireRecord::text() const {
    const int z = Text.indexOf('\0');
    return FromWindows1252(z < 0 ? Text.left(TextSize) : Text.left(qMin(z, TextSize)));
}

void WireRecord::setText(const QString& s) { Text = ToWindows1252(s.left(TextSize)); }

std::pair<QString, QString> SplitPipe(const QString& text) {
    // Only the first pipe splits, so "A|B|C" gives "A" and "B|C", and text with no pipe gives an
    // empty second part.
    const int i = text.indexOf(QLatin1Char('|'));
    if (i < 0)
        return {text, QString()};
    return {text.left(i), text.mid(i + 1)};
}

bool OutputFull(const QTcpSocket* socket) {
    // True when one more record would push the socket's unsent bytes above kMaxUnsentBytes.
    return socket && socket->bytesToWrite() + WireRecord::Size > kMaxUnsentBytes;
}

void SendClientMessage(QTcpSocket* socket, quint8 command, quint8 sub, qint32 value1,
                       qint32 value2, qint32 value3, qint64 amount, const QString& text) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState || OutputFull(socket))
        return;
    WireRecord m;
    m.Command = command;
    m.Sub = sub;
    m.Value1 = value1;
    m.Value2 = value2;
    m.Value3 = value3;
    m.Amount = amount;
    m.setText(text);
    // A failed write shows up later through the socket's own error and disconnect signals.
    socket->write(m.pack());
}

std::vector<WireRecord> WireRecordReader::feed(const QByteArray& bytes) {
    m_buffer.append(bytes);
    std::vector<WireRecord> out;
    int offset = 0;
    // With 2.5 records' worth of bytes buffered, two records come out. The remaining half stays
    // for the next feed.
    while (m_buffer.size() - offset >= WireRecord::Size) {
        out.push_back(WireRecord::unpack(m_buffer.mid(offset, WireRecord::Size)));
        offset += WireRecord::Size;
    }
    m_buffer.remove(0, offset);
    return out;
}

} // namespace orbalin
