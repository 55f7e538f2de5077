/*
 * Checks the fixed 278-byte wire record and the helpers around it: the byte offsets and
 * little-endian integers written by pack(), the truncation of the 256-byte text field, its
 * Windows-1252 and UTF-8 encodings, the stream reader that rebuilds records from arbitrary chunks,
 * and sending over a real local socket. Most slots build a WireRecord, pack it, compare bytes at
 * fixed offsets, then unpack and compare fields, so both directions are covered.
 */
#include "CounterMessage.h"
#include "WireRecord.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace orbalin;

class TestMessage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void orderRecordLayout() {
        WireRecord m;
        m.Command = cmOrder;
        m.Value1 = 7;
        m.Value2 = 3;
        // The amount is checked below as 983A000000000000, which is 15000 = 0x3A98 written low
        // byte first in an eight-byte field at offset 14.
        m.Amount = 15000; // 3 items at 1.50 each
        m.setText(QStringLiteral("Coffee"));
        const QByteArray b = m.pack();
        // 278 is 22 header bytes plus the 256-byte text field that starts at offset 22; byte 0
        // holds the command, and the 32-bit values sit at offsets 2, 6 and 10.
        QCOMPARE(b.size(), 278);
        QCOMPARE(quint8(b[0]), quint8(16));
        QCOMPARE(b.mid(2, 4), QByteArray::fromHex("07000000"));
        QCOMPARE(b.mid(6, 4), QByteArray::fromHex("03000000"));
        QCOMPARE(b.mid(14, 8), QByteArray::fromHex("983A000000000000"));
        QCOMPARE(b.mid(22, 7), QByteArray("Coffee\0", 7));
        const WireRecord back = WireRecord::unpack(b);
        QCOMPARE(back.Command, quint8(cmOrder));
        QCOMPARE(back.Value2, 3);
        QCOMPARE(back.Amount, qint64(15000));
        QCOMPARE(back.text(), QStringLiteral("Coffee"));
    }

    void negativeValuesAreTwosComplement() {
        WireRecord m;
        m.Value3 = -1;
        m.Amount = -2;
        const QByteArray b = m.pack();
        QCOMPARE(b.mid(10, 4), QByteArray::fromHex("FFFFFFFF"));
        // -2 as a 64-bit two's-complement value is 0xFFFFFFFFFFFFFFFE, so little-endian order puts
        // FE first and then seven FF bytes.
        QCOMPARE(b.mid(14, 8), QByteArray::fromHex("FEFFFFFFFFFFFFFF"));
        QCOMPARE(WireRecord::unpack(b).Value3, -1);
    }

    void textLengths_data() {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("readBack");
        // Covers both sides of the field edge: 255 characters leave the last byte zero, 256 fill
        // the field so unpack must stop at its end, and 300 are cut to 256.
        QTest::newRow("255 keeps a terminator") << 255 << 255;
        QTest::newRow("256 fills the field, no terminator") << 256 << 256;
        QTest::newRow("300 is cut to 256") << 300 << 256;
    }
    void textLengths() {
        QFETCH(int, length);
        QFETCH(int, readBack);
        QString text;
        for (int i = 0; i < length; ++i)
            text += QChar(QLatin1Char('a' + i % 26));
        WireRecord m;
        m.setText(text);
        const QByteArray b = m.pack();
        QCOMPARE(b.size(), 278);
        if (length == 255)
            QCOMPARE(b.at(22 + 255), '\0');
        QCOMPARE(WireRecord::unpack(b).text(), text.left(readBack));
    }

    void readerReassemblesSplitAndJoinedRecords() {
        WireRecord a, b, c;
        a.Command = cmPingReply;
        b.Command = cmLogin;
        b.setText(QStringLiteral("ZZZ1234567"));
        c.Command = cmBannerClicks;
        c.Value1 = 4;
        const QByteArray one = b.pack();
        WireRecordReader r;
        // The 278-byte record arrives as 100, 100 and 78 bytes; the reader keeps partial input and
        // returns nothing until the record is whole.
        QVERIFY(r.feed(one.left(100)).empty());
        QVERIFY(r.feed(one.mid(100, 100)).empty());
        auto got = r.feed(one.mid(200));
        QCOMPARE(got.size(), size_t(1));
        QCOMPARE(got[0].text(), QStringLiteral("ZZZ1234567"));
        QCOMPARE(r.pending(), 0);

        // Three whole records plus the first 10 bytes of a fourth in one chunk: three come out and
        // 10 bytes stay pending for the next feed.
        const QByteArray three = a.pack() + b.pack() + c.pack() + a.pack().left(10);
        got = r.feed(three);
        QCOMPARE(got.size(), size_t(3));
        QCOMPARE(got[0].Command, quint8(cmPingReply));
        QCOMPARE(got[1].Command, quint8(cmLogin));
        QCOMPARE(got[2].Value1, 4);
        QCOMPARE(r.pending(), 10);
    }

    void splitPipeKeepsLaterBars() {
        // Only the first bar separates the parts, so a bar inside the second part survives.
        auto [a, b] = SplitPipe(QStringLiteral("10.0.0.5|Sorry|really"));
        QCOMPARE(a, QStringLiteral("10.0.0.5"));
        QCOMPARE(b, QStringLiteral("Sorry|really"));
    }

    // The PCs' texts are Windows-1252: the euro sign and the other characters of
    // 0x80-0x9F must travel both ways, not turn into "?" or control characters.
    void textIsWindows1252_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("readBack");
        QTest::newRow("euro") << QStringLiteral("\u20AC1.50") << QByteArray("\x80" "1.50")
                              << QStringLiteral("\u20AC1.50");
        QTest::newRow("pound") << QStringLiteral("\u00A3" "2") << QByteArray("\xA3" "2")
                               << QStringLiteral("\u00A3" "2");
        QTest::newRow("quotes and dash")
            << QStringLiteral("\u2018Hi\u2019 \u2013 \u201Cok\u201D\u2122")
            << QByteArray("\x91Hi\x92 \x96 \x93ok\x94\x99")
            << QStringLiteral("\u2018Hi\u2019 \u2013 \u201Cok\u201D\u2122");
        // A check mark has no Windows-1252 byte and is sent as a question mark, so it cannot come
        // back as the original.
        QTest::newRow("not in the code page") << QStringLiteral("a\u2713b") << QByteArray("a?b")
                                              << QStringLiteral("a?b");
        // 0x81 has no character in the code page, yet it must map to U+0081 and back unchanged.
        QTest::newRow("unassigned byte") << QString(QChar(0x81)) << QByteArray("\x81")
                                         << QString(QChar(0x81));
    }
    void textIsWindows1252() {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, readBack);
        WireRecord m;
        m.Command = cmLogin;
        m.setText(text);
        const QByteArray wire = m.pack();
        QCOMPARE(wire.mid(WireRecord::TextOffset, bytes.size()), bytes);
        QCOMPARE(wire.at(WireRecord::TextOffset + bytes.size()), '\0');

        // The record is built by hand, so decoding is tested apart from setText.
        QByteArray in(WireRecord::Size, '\0');
        in[0] = char(cmLogin);
        in.replace(WireRecord::TextOffset, bytes.size(), bytes);
        QCOMPARE(WireRecord::unpack(in).text(), readBack);
    }

    // Counter messages carry UTF-8, cut at 256 bytes between characters; bytes that are not
    // UTF-8 (an older console's Windows-1252) still read as Windows-1252.
    void counterMessageIsUtf8_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("readBack");
        // A, r and the space take one byte each, ğ and ı two each, and each CJK character three:
        // 1+2+1+2+1+3+3 = 13.
        QTest::newRow("any script") << QStringLiteral("Ağrı 日本") << 13
                                    << QStringLiteral("Ağrı 日本");
        const QString cjk = QString(100, QChar(0x65E5)); // 300 bytes
        // At three bytes each, 85 characters take 255 bytes; an 86th would need 258, so the cut
        // falls before it rather than through it.
        QTest::newRow("cut between characters") << cjk << 255 << QString(85, QChar(0x65E5));
        QTest::newRow("exactly 256 bytes") << QString(256, QLatin1Char('x')) << 256 << QString(256, QLatin1Char('x'));
    }
    void counterMessageIsUtf8() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QFETCH(QString, readBack);
        WireRecord m;
        SetCounterMessageText(m, text);
        // Text holds the encoded bytes, so its size is the byte count, not the character count.
        QCOMPARE(int(m.Text.size()), bytes);
        QCOMPARE(CounterMessageText(WireRecord::unpack(m.pack())), readBack);
    }
    void oldConsolesMessageReadsAsWindows1252() {
        WireRecord m;
        // setText writes é as 0xE9 and the euro sign as 0x80, which are not valid UTF-8, so
        // CounterMessageText has to fall back to Windows-1252.
        m.setText(QStringLiteral("Caf\u00E9 \u20AC1.50"));
        QCOMPARE(CounterMessageText(WireRecord::unpack(m.pack())), QStringLiteral("Caf\u00E9 \u20AC1.50"));
    }

    void sendWritesOneRecordAndIgnoresDeadSockets() {
        SendClientMessage(nullptr, cmPing); // no connection: nothing happens
        QTcpSocket unconnected;
        SendClientMessage(&unconnected, cmPing);
        // Nothing is queued on a socket that never connected.
        QCOMPARE(unconnected.bytesToWrite(), qint64(0));

        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(server.waitForNewConnection(5000));
        QTcpSocket* peer = server.nextPendingConnection();
        QVERIFY(client.waitForConnected(5000));
        SendClientMessage(peer, cmStatus, 0, 12, 60, 0, 0,
                          QStringLiteral("Current Charge : £0.50"));
        QVERIFY(peer->waitForBytesWritten(5000));
        WireRecordReader r;
        std::vector<WireRecord> got;
        // The record may arrive in several reads, so the loop keeps feeding the reader until it
        // returns a complete record.
        while (got.empty() && client.waitForReadyRead(5000))
            got = r.feed(client.readAll());
        QCOMPARE(got.size(), size_t(1));
        QCOMPARE(got[0].Command, quint8(cmStatus));
        QCOMPARE(got[0].Value1, 12);
        QCOMPARE(got[0].Value2, 60);
    }
};

// The sockets need the core event loop that this macro sets up, but no GUI.
QTEST_GUILESS_MAIN(TestMessage)
#include "tst_message.moc"
