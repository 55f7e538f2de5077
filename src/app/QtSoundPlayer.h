#pragma once

#include "SoundPlayer.h"

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

class QSoundEffect;

namespace orbalin {

// Plays sound events through Qt Multimedia. The wave file of an event comes from `fileOf`
// (the console's sound events); a missing or broken file, or no audio device, stays silent.
class QtSoundPlayer : public SoundPlayer {
public:
    explicit QtSoundPlayer(std::function<QString(const QString& event)> fileOf = {});
    ~QtSoundPlayer() override;
    void setFileOf(std::function<QString(const QString& event)> fileOf) {
        m_fileOf = std::move(fileOf);
    }
    void play(const QString& event) override;
    void playAndWait(const QString& event, int maxMs) override;
    void beep() override;

private:
    std::function<QString(const QString&)> m_fileOf;
    QHash<QString, std::shared_ptr<QSoundEffect>> m_effects; // by file
};

} // namespace orbalin
