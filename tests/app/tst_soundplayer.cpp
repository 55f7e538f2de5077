// The sound player's last sound before the program ends: played and waited for, but never
// longer than its bound, whether or not the machine has an audio device.
#include "QtSoundPlayer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace orbalin;

namespace {
// A PCM wave file of `seconds` of silence, 8 kHz mono 8-bit.
bool writeSilence(const QString& path, int seconds) {
    const quint32 samples = 8000u * quint32(seconds);
    QByteArray b;
    auto u32 = [&b](quint32 v) {
        char x[4];
        qToLittleEndian(v, x);
        b.append(x, 4);
    };
    auto u16 = [&b](quint16 v) {
        char x[2];
        qToLittleEndian(v, x);
        b.append(x, 2);
    };
    b += "RIFF";
    u32(36 + samples);
    b += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    b += "data";
    u32(samples);
    b.append(QByteArray(int(samples), char(0x80)));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}
} // namespace

class TestSoundPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lastSoundIsBounded_data() {
        QTest::addColumn<QString>("file"); // "" none, "long" 20 s of silence, "broken"
        QTest::newRow("long sound") << "long";
        QTest::newRow("not a wave file") << "broken";
        QTest::newRow("no file") << "";
        QTest::newRow("missing file") << "missing";
    }
    void lastSoundIsBounded() {
        QFETCH(QString, file);
        QTemporaryDir dir;
        QString path;
        if (!file.isEmpty())
            path = dir.filePath(file + QStringLiteral(".wav"));
        if (file == QLatin1String("long"))
            QVERIFY(writeSilence(path, 20));
        if (file == QLatin1String("broken")) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a sound");
        }
        QtSoundPlayer player([path](const QString&) { return path; });
        QElapsedTimer t;
        t.start();
        player.playAndWait(QStringLiteral("Close"), 300);
        // Well below the sound's own 20 seconds: the bound holds.
        QVERIFY2(t.elapsed() < 10'000, qPrintable(QString::number(t.elapsed())));
    }
};

QTEST_MAIN(TestSoundPlayer)
#include "tst_soundplayer.moc"
