#pragma once

#include <QString>

namespace orbalin {

// Plays the wave file of a named sound event ("Client Connect", "Session Ended" …)
// asynchronously, and the simple system beep. Every failure is silent.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual void play(const QString& event) = 0;
    // Plays the event's sound and returns when it has ended, at the latest after `maxMs`
    // (for the last sound before the program ends, which would never be heard otherwise).
    virtual void playAndWait(const QString& event, int maxMs) {
        Q_UNUSED(maxMs);
        play(event);
    }
    virtual void beep() = 0;
};

} // namespace orbalin
