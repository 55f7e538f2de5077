/*
 * Decides where the console keeps its data: ORBALIN_HOME first, then the per-user folder for a
 * package-installed copy, and otherwise the program's own folder, each made absolute and clean.
 */
#include "InstallationFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orbalin {

namespace {
QString cleanAbsolute(const QString& path) {
    const QFileInfo info(path);
    // A path that exists has its symbolic links resolved; one not yet made is only made absolute
    // and tidied, since canonicalFilePath returns empty for it.
    return info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
}
} // namespace

QString SharedFilesFolder(const QString& programFolder) {
    return QDir::cleanPath(programFolder + QStringLiteral("/../share/orbalin"));
}

bool IsInstalledProgram(const QString& programFolder) {
    return QFileInfo::exists(SharedFilesFolder(programFolder) + QStringLiteral("/installed"));
}

QString ResolveInstallationFolder(const QString& envHome, const QString& programFolder,
                                  const QString& userDataFolder) {
    if (!envHome.isEmpty())
        return cleanAbsolute(envHome);
    if (IsInstalledProgram(programFolder) && !userDataFolder.isEmpty())
        return cleanAbsolute(userDataFolder);
    return cleanAbsolute(programFolder);
}

QString UserDataFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/Orbalin");
}

} // namespace orbalin
