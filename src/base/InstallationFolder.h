#pragma once

#include <QString>

namespace orbalin {

// Where the console keeps its data/ folder and finds its shared files.
//
// Run from the build tree, the installation folder is the program's own folder, as it always
// was. A program installed from the Debian package lives in <prefix>/bin, which the user cannot
// write to; the package marks such a copy with <prefix>/share/orbalin/installed, and its
// installation folder is then a per-user folder (~/.local/share/Orbalin). ORBALIN_HOME, when
// set, overrides both.

// <programFolder>/../share/orbalin: the guide, the package's marker. In the build tree the
// build copies the guide there too.
QString SharedFilesFolder(const QString& programFolder);

// True when the program at `programFolder` was installed from the package.
bool IsInstalledProgram(const QString& programFolder);

// The rule above. `envHome` is ORBALIN_HOME (empty when unset); `userDataFolder` is the per-user
// place for installed copies. The result is an absolute, clean path; it need not exist yet.
QString ResolveInstallationFolder(const QString& envHome, const QString& programFolder,
                                  const QString& userDataFolder);

// The per-user folder for installed copies: $XDG_DATA_HOME/Orbalin, by default
// ~/.local/share/Orbalin.
QString UserDataFolder();

} // namespace orbalin
