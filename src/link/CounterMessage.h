#pragma once

#include "WireRecord.h"

class QTcpSocket;

namespace orbalin {

// Messages from the counter (cmCommand, scMessage, this project's extension) carry their
// text in UTF-8, so any script arrives whole: at most 256 bytes, cut between characters.
// A text that is not valid UTF-8 (an older console's, in Windows-1252) is read as such.
void SetCounterMessageText(WireRecord& m, const QString& text);
QString CounterMessageText(const WireRecord& m);

// Sends a message from the counter under the same rules as SendClientMessage.
void SendCounterMessage(QTcpSocket* socket, const QString& text);

} // namespace orbalin
