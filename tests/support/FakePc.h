#pragma once

#include "WireRecord.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpSocket>
#include <vector>

namespace orbalin::test {

// A client PC on its own loopback address that records every record it receives.
class FakePc {
public:
    explicit FakePc(const QString& source) { socket.bind(QHostAddress(source), 0); }
    void connectTo(quint16 port) { socket.connectToHost(QHostAddress::LocalHost, port); }
    void send(quint8 cmd, qint32 v1 = 0, const QString& text = {}) {
        WireRecord m;
        m.Command = cmd;
        m.Value1 = v1;
        m.setText(text);
        socket.write(m.pack());
        socket.flush();
    }
    void sendRecord(const WireRecord& m) {
        socket.write(m.pack());
        socket.flush();
    }
    // Takes in what has arrived.
    void pump() {
        QCoreApplication::processEvents();
        if (socket.bytesAvailable())
            for (auto& m : reader.feed(socket.readAll()))
                received.push_back(m);
    }
    // The records received with command `cmd` (and sub-code `sub` unless it is negative).
    std::vector<WireRecord> of(quint8 cmd, int sub = -1) const {
        std::vector<WireRecord> out;
        for (auto& m : received)
            if (m.Command == cmd && (sub < 0 || m.Sub == sub))
                out.push_back(m);
        return out;
    }
    bool got(quint8 cmd) const { return !of(cmd).empty(); }

    QTcpSocket socket;
    WireRecordReader reader;
    std::vector<WireRecord> received;
};

} // namespace orbalin::test
