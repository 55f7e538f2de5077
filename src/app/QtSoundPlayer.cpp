#include "QtSoundPlayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace orbalin {

QtSoundPlayer::QtSoundPlayer(std::function<QString(const QString&)> fileOf)
    : m_fileOf(std::move(fileOf)) {}

QtSoundPlayer::~QtSoundPlayer() = default;

void QtSoundPlayer::play(const QString& event) {
    const QString file = m_fileOf ? m_fileOf(event) : QString();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    std::shared_ptr<QSoundEffect>& effect = m_effects[file];
    if (!effect) {
        effect = std::make_shared<QSoundEffect>();
        effect->setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    }
    // Asynchronous; a file that cannot be decoded simply never plays.
    effect->play();
}

void QtSoundPlayer::playAndWait(const QString& event, int maxMs) {
    const QString file = m_fileOf ? m_fileOf(event) : QString();
    if (file.isEmpty() || !QFileInfo(file).isFile())
        return;
    QElapsedTimer clock;
    clock.start();
    QSoundEffect effect;
    effect.setSource(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    bool started = false;
    // The main event loop may have ended already: events are handed out here until the sound
    // has played, failed to load, or the time is up.
    while (clock.elapsed() < maxMs) {
        if (effect.status() == QSoundEffect::Error)
            break;
        if (!started && effect.status() == QSoundEffect::Ready) {
            effect.play();
            started = true;
        }
        if (started && !effect.isPlaying() && clock.elapsed() > 50)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void QtSoundPlayer::beep() {
    QApplication::beep();
}

} // namespace orbalin
