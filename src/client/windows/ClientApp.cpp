/*
 * Wires the link, core and windows together: link events and records drive the core, the core
 * sends through the link, and a one-second timer calls tick. Nothing runs until start().
 */
#include "ClientApp.h"

namespace orbalin::client {

ClientApp::ClientApp(const ClientSettings& settings, SystemActions& system, SessionPrograms& programs,
                     QObject* parent)
    : QObject(parent), m_link(settings.server, settings.port),
      m_core(settings, system, programs, [this] { return m_clock.elapsed(); },
             [this](const WireRecord& m) { m_link.send(m); }),
      m_windows(m_core, settings.windowed) {
    // The clock runs before any tick or link event, so the core's elapsed-time callback always
    // reads a started timer.
    m_clock.start();
    if (!settings.bindAddress.isEmpty())
        m_link.setBindAddress(QHostAddress(settings.bindAddress));
    connect(&m_link, &ClientLink::connected, &m_core, &ClientCore::linkUp);
    connect(&m_link, &ClientLink::disconnected, &m_core, &ClientCore::linkDown);
    connect(&m_link, &ClientLink::received, &m_core, &ClientCore::handle);
    connect(&m_tick, &QTimer::timeout, &m_core, &ClientCore::tick);
    m_tick.setInterval(1000);
}

void ClientApp::start() {
    m_tick.start();
    m_link.start();
}

} // namespace orbalin::client
