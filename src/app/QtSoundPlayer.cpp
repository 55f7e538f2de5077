#include "QtSoundPlayer.h"

#include <QApplication>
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

void QtSoundPlayer::beep() {
    QApplication::beep();
}

} // namespace orbalin
