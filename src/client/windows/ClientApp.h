#pragma once

#include "ClientCore.h"
#include "ClientLink.h"
#include "ClientWindows.h"

#include <QElapsedTimer>
#include <QTimer>

namespace orbalin::client {

// The whole client program but main(): the link to the console, the core, the windows and
// the one-second tick, with the PC's actions behind the two seams.
class ClientApp : public QObject {
    Q_OBJECT
public:
    ClientApp(const ClientSettings& settings, SystemActions& system, SessionPrograms& programs,
              QObject* parent = nullptr);
    void start();

    ClientLink& link() { return m_link; }
    ClientCore& core() { return m_core; }
    ClientWindows& windows() { return m_windows; }

private:
    QElapsedTimer m_clock;
    ClientLink m_link;
    ClientCore m_core;
    ClientWindows m_windows;
    QTimer m_tick;
};

} // namespace orbalin::client
