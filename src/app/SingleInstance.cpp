/*
 * Keeps one console per user, display and installation folder through a local socket named by
 * hashing those three. start first connects to an existing socket and, when one answers, sends the
 * raise line and reports false. Otherwise it listens itself, clearing a socket left behind when
 * the first listen fails. From then on it emits raiseRequested whenever a connected peer sends
 * data containing "raise".
 */
#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <unistd.h>

namespace orbalin {

namespace {
const QByteArray kRaise = QByteArrayLiteral("raise\n");
}

SingleInstance::SingleInstance(const QString& installFolder, QObject* parent)
    : QObject(parent), m_name(socketName(installFolder)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketName(const QString& installFolder) {
    QFileInfo folder(installFolder);
    const QString where =
        folder.exists() ? folder.canonicalFilePath() : QDir::cleanPath(folder.absoluteFilePath());
    // Newlines keep the parts apart, so two desktops of one user, or two folders, give different
    // names; only 24 hex digits of the SHA-256 are kept, so the name has a fixed length whatever
    // the path.
    QByteArray key = QByteArray::number(getuid()) + '\n' + qgetenv("USER") + '\n';
    key += qgetenv("DISPLAY") + '\n' + qgetenv("WAYLAND_DISPLAY") + '\n' + where.toUtf8();
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("orbalin-") + hash);
}

bool SingleInstance::askRunningToRaise() {
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(2000))
        return false;
    socket.write(kRaise);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::start() {
    if (askRunningToRaise())
        return false;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_name)) {
        // Either another start won the race, or a crashed console left its socket behind.
        if (askRunningToRaise())
            return false;
        // Reached only when listening failed and nothing answered, so the name is taken to be a
        // leftover and removed before the second try.
        QLocalServer::removeServer(m_name);
        if (!m_server->listen(m_name))
            return true; // no guard possible; run unguarded rather than not at all
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* s = m_server->nextPendingConnection()) {
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QLocalSocket::readyRead, this, [this, s] {
                if (s->readAll().contains(kRaise.trimmed()))
                    Q_EMIT raiseRequested();
            });
        }
    });
    return true;
}

} // namespace orbalin
