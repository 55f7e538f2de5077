#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace orbalin::client {

// What the PC does to itself on the console's word: the real one asks logind through
// systemctl, a test's one records the call.
class SystemActions {
public:
    virtual ~SystemActions() = default;
    virtual void reboot() = 0;
    virtual void powerOff() = 0;
    virtual void openSystemMonitor() = 0;
    virtual void quit() = 0;
};

// The programs a session starts (start page, programs to launch) and their end.
class SessionPrograms {
public:
    virtual ~SessionPrograms() = default;
    virtual void openUrl(const QUrl& url) = 0;
    // A program with its arguments, or a document, to start for the session.
    virtual void launch(const QString& commandOrDocument) = 0;
    // Carries out the clean-up bits of the session's end (CleanupBit).
    virtual void cleanUp(int bits) = 0;
};

// The clean-up bits the console sends with the end of a session.
enum CleanupBit {
    CloseApplications = 1,
    ClearUrls = 2,
    ClearHistory = 4,
    ClearCookies = 8,
    AllCleanup = 15,
};

// A monotonic millisecond count (QElapsedTimer in the program, a number in tests).
using MonotonicMs = std::function<qint64()>;

} // namespace orbalin::client
