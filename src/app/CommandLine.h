#pragma once

#include <QHostAddress>
#include <optional>

namespace orbalin {

class Registry;

// The options that need no display: --help, --version, --reset-admin-password (which
// asks for the new password twice on the terminal), and --port N and --listen ADDRESS
// (which store the port and the listen address in the installation's settings, creating its
// data file when there is none yet). When argv holds one of them it is carried out and the
// program's exit code is returned; otherwise nothing, and the console starts as usual.
std::optional<int> RunCommandLine(int argc, char** argv);

// The listen address stored with --listen; nothing when none (or an unreadable one) is
// stored, and the console listens on every address.
std::optional<QHostAddress> StoredListenAddress(const Registry& registry);

} // namespace orbalin
