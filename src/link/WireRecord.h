#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

class QTcpSocket;

namespace orbalin {

// Command codes of the 278-byte record. Server → PC: 1, 3, 4, 5, 9, 11, 13, 15, 17, 18, 19.
// PC → server: 2, 5, 6, 7, 10, 12, 14, 16, 20, 27. Between servers: 1, 2, 3, 11, 21–26, 28–32.
enum ClientCommand : quint8 {
    cmPing = 1,
    cmPingReply = 2,
    cmCommand = 3,
    cmUnlock = 4,
    cmEndSession = 5,       // server → PC
    cmClientEndMinutes = 5, // PC → server
    cmClientEnd = 6,
    cmLogin = 7,
    cmStatus = 9,
    cmRebootRequest = 10,
    cmAccepted = 11,
    cmRemoteOrderOn = 12,
    cmExtraOffer = 13,
    cmOrderFormRequest = 14,
    cmOrderFormAllowed = 15,
    cmOrder = 16,
    cmServerClosing = 17,
    cmLoginRefused = 18,
    cmKioskMode = 19,
    cmBannerClicks = 20,
    cmLockTicket = 21,
    cmCloseTicket = 22,
    cmStaffLogin = 23,
    cmTicketOpened = 24,
    cmTicketRefused = 25,
    // This project's extensions (docs/protocol.md).
    cmTicketClosed = 26,  // central → branch: a close is committed (Text ticket, Value1 minutes)
    cmMemberLogin = 27,   // PC → server: Text member name + "|" + password
    cmOpenMember = 28,    // branch → central: Value1 tag; Text PC address|PC name|member|password
    cmMemberOpened = 29,  // central → branch: Value1 hold, Value2 tag, Amount balance; Text PC address|member
    cmMemberRefused = 30, // central → branch: Value2 tag; Text PC address|reason
    cmCloseMember = 31,   // branch → central: Value1 minutes, Value2 hold, Amount charge; Text member
    cmMemberClosed = 32,  // central → branch: Value1 minutes, Value2 hold, Amount taken; Text member
};

// Sub-codes of cmCommand.
enum CommandSub : quint8 {
    scClose = 1,
    scTimeWarning = 2,
    scReboot = 3,
    scShutdown = 4,
    scStartURL = 5,
    scLaunch = 6,
    scTaskManager = 7,
    scMessage = 8, // a message from the counter to show on the PC (this project's own)
};

// The record exchanged with client PCs and between servers: 278 bytes, packed,
// little-endian, text in Windows-1252, zero-terminated when shorter than 256.
struct WireRecord {
    static constexpr int Size = 278;
    static constexpr int TextSize = 256;
    static constexpr int TextOffset = 22;

    quint8 Command = 0;
    quint8 Sub = 0;
    qint32 Value1 = 0;
    qint32 Value2 = 0;
    qint32 Value3 = 0;
    qint64 Amount = 0;
    QByteArray Text; // raw 8-bit text, at most 256 bytes

    QByteArray pack() const;
    // Reads a record from exactly Size bytes (fewer bytes read as zero).
    static WireRecord unpack(const QByteArray& bytes);

    // Text as a string: up to the first zero byte, at most 256 characters (Windows-1252).
    QString text() const;
    void setText(const QString& s); // cut to 256 characters
};

// Splits a two-part text at its first "|": the second part keeps any later bars.
std::pair<QString, QString> SplitPipe(const QString& text);

// The most bytes a connection may hold unsent (its peer does not read): about 940 records.
constexpr qint64 kMaxUnsentBytes = 256 * 1024;
// True when another record would take the connection's unsent bytes over kMaxUnsentBytes.
bool OutputFull(const QTcpSocket* socket);

// Builds one record and writes its 278 bytes to the connection in one call. Nothing is sent
// without a live connection, nor to one whose output is full (OutputFull: its owner drops
// it); send errors are swallowed.
void SendClientMessage(QTcpSocket* socket, quint8 command, quint8 sub = 0, qint32 value1 = 0,
                       qint32 value2 = 0, qint32 value3 = 0, qint64 amount = 0,
                       const QString& text = {});

// Per-connection reader: collects the byte stream and yields every complete record,
// however the stream was split or joined; a partial record waits for the rest.
class WireRecordReader {
public:
    std::vector<WireRecord> feed(const QByteArray& bytes);
    int pending() const { return int(m_buffer.size()); }
    void clear() { m_buffer.clear(); }

private:
    QByteArray m_buffer;
};

} // namespace orbalin
