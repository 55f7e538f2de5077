#pragma once

#include <QString>

namespace orbalin {

// Plays the wave file of a named sound event ("Client Connect", "Session Ended" …)
// asynchronously, and the simple system beep. Every failure is silent.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& event) = 0;
    virtual void beep() = 0;
};

} // namespace orbalin
