#include "DataBackup.h"

#include "Prompter.h"
#include "StaffPermissions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace orbalin {

namespace {
constexpr int kMaxSameName = 100;
} // namespace

QString BackupFolder(const QString& appFolder) {
    return QDir(appFolder).filePath(QStringLiteral("data/backups"));
}

BackupResult BackUpDatabase(const QSqlDatabase& db, const QString& folder, DateTimeMs when) {
    BackupResult result;
    const QString stem = QStringLiteral("orbalin-") +
                         ToQDateTime(when).toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QDir dir(folder);
    result.file = dir.filePath(stem + QStringLiteral(".db"));
    if (!dir.mkpath(QStringLiteral("."))) {
        result.error = QStringLiteral("The folder %1 cannot be created.")
                           .arg(QDir::toNativeSeparators(folder));
        return result;
    }
    for (int n = 2; QFileInfo::exists(result.file); ++n) {
        if (n > kMaxSameName) {
            result.error = QStringLiteral("Too many backups named %1.").arg(stem);
            return result;
        }
        result.file = dir.filePath(QStringLiteral("%1-%2.db").arg(stem).arg(n));
    }
    result.file = QDir::cleanPath(QFileInfo(result.file).absoluteFilePath());
    // The file name goes in as a bound value, never as text of the statement.
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
        result.error = q.lastError().text();
        return result;
    }
    q.addBindValue(result.file);
    if (!q.exec()) {
        result.error = q.lastError().text();
        QFile::remove(result.file); // a half-written copy is no backup
        return result;
    }
    return result;
}

void BackUpData(const StaffPermissions& perms, const QSqlDatabase& db, const QString& appFolder,
                DateTimeMs when, Prompter& prompter) {
    if (!perms.has(Permission::ServerSettings)) {
        prompter.message(QStringLiteral("Sorry"),
                         QStringLiteral("You do not have the correct security for this option."),
                         MsgIcon::Warning);
        return;
    }
    const BackupResult r = BackUpDatabase(db, BackupFolder(appFolder), when);
    if (r.ok())
        prompter.message(QStringLiteral("Message"),
                         QStringLiteral("The data was backed up to\n%1")
                             .arg(QDir::toNativeSeparators(r.file)),
                         MsgIcon::Information);
    else
        prompter.message(QStringLiteral("Error"),
                         QStringLiteral("The data could not be backed up to %1:\n%2")
                             .arg(QDir::toNativeSeparators(r.file), r.error),
                         MsgIcon::Error);
}

} // namespace orbalin
