#pragma once

// The real orbalin-client program on an Xvfb display (xcb, full screen and grabbed, as the
// kiosk session starts it, in a dry run) against a small fake console in the test process
// that records what the PC sends and sends it what a console would.

#include "WireRecord.h"
#include "XDisplay.h"

#include <QDir>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <signal.h>

namespace orbalin::test {

inline bool WaitUntil(const std::function<bool()>& cond, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (cond())
            return true;
        QTest::qWait(50);
    }
    return cond();
}

class XClient {
public:
    XDisplay x;
    QTemporaryDir home;
    QTcpServer console;
    QPointer<QTcpSocket> pc;
    WireRecordReader reader;
    std::vector<WireRecord> received;
    QProcess program;
    QByteArray output;

    ~XClient() { stop(); }

    // Starts Xvfb, the fake console and the client; false with `why` when the X tests
    // cannot run here (a missing tool), QFAIL-worthy problems are reported by QVERIFY.
    bool start(QString* why, const QStringList& extraArgs = {}) {
        *why = XDisplay::missingTools();
        if (!why->isEmpty())
            return false;
        QString error;
        if (!x.start(&error)) {
            *why = error;
            return false;
        }
        if (!console.isListening())
            console.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&console, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = console.nextPendingConnection()) {
                pc = s;
                reader.clear();
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    for (const WireRecord& m : reader.feed(s->readAll()))
                        received.push_back(m);
                });
            }
        });
        launch(extraArgs);
        return true;
    }

    void launch(const QStringList& extraArgs = {}) {
        QProcessEnvironment env = x.environment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), QDir(home.path()).filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&program, &QProcess::readyRead, [this] {
            const QByteArray more = program.readAll();
            output += more;
            if (qEnvironmentVariableIsSet("ORBALIN_X_TEST_VERBOSE"))
                fprintf(stderr, "%s", more.constData());
        });
        program.start(QDir(qEnvironmentVariable("ORBALIN_BIN")).filePath(QStringLiteral("orbalin-client")),
                      QStringList{QStringLiteral("--server"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                  QString::number(console.serverPort()), QStringLiteral("--dry-run")} +
                          extraArgs);
    }

    void stop() {
        if (program.state() != QProcess::NotRunning) {
            ::kill(pid_t(program.processId()), SIGCONT);
            program.kill();
            program.waitForFinished(5000);
        }
    }

    // The client connected and was accepted; its lock screen is up and holds the keyboard.
    bool accepted() {
        if (!WaitUntil([this] { return pc && pc->state() == QAbstractSocket::ConnectedState; }))
            return false;
        send(cmAccepted);
        return lockHeld();
    }

    void send(quint8 cmd, quint8 sub = 0, qint32 v1 = 0, qint32 v2 = 0, const QString& text = {}) {
        if (!pc)
            return;
        SendClientMessage(pc, cmd, sub, v1, v2, 0, 0, text);
        pc->flush();
    }

    // Waits for a record `cmd` whose text is `text` (any text when null) after `from`.
    bool got(quint8 cmd, const QString& text = {}, size_t from = 0, int ms = 10000) {
        return WaitUntil([&] {
            for (size_t i = from; i < received.size(); ++i)
                if (received[i].Command == cmd && (text.isNull() || received[i].text() == text))
                    return true;
            return false;
        }, ms);
    }

    // The lock screen is on top (a corner no notice covers) and the keyboard is grabbed.
    bool lockHeld(int ms = 5000) {
        return WaitUntil([this] {
            return x.windowAt(QPoint(10, 758)).name == QLatin1String("Orbalin Client") && x.keyboardGrabbed();
        }, ms);
    }
    XDisplay::Window notice(const QString& title) const { return x.window(title); }

    // Keeps the screen as build/gallery/x11_<name>.png.
    void keep(const char* name) const {
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
        x.screenshot().save(QStringLiteral(ORBALIN_GALLERY_DIR "/x11_%1.png").arg(QLatin1String(name)));
    }

    // Types `text` and Return on whatever holds the keyboard; true when the console got it
    // as a log-in.
    bool typeCode(const QString& text) {
        const size_t from = received.size();
        return x.type(text) && x.key(QStringLiteral("Return")) && got(cmLogin, text, from, 5000);
    }
};

} // namespace orbalin::test
