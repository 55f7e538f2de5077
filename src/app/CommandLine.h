#pragma once

#include <optional>

namespace orbalin {

// The options that need no display: --help, --version and --reset-admin-password (which
// asks for the new password twice on the terminal). When argv holds one of them it is
// carried out and the program's exit code is returned; otherwise nothing, and the console
// starts as usual.
std::optional<int> RunCommandLine(int argc, char** argv);

} // namespace orbalin
