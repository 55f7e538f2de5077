#pragma once

#include "OrbalinGlobals.h"

#include <QSqlDatabase>
#include <QString>

namespace orbalin {

class Prompter;
struct StaffPermissions;

struct BackupResult {
    QString file;  // the copy written (set also when it failed: the name it was meant to have)
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// The backups folder of an installation: <installation folder>/data/backups.
QString BackupFolder(const QString& appFolder);

// Writes a consistent copy of the open database `db` into `folder` (created when missing),
// named orbalin-yyyy-MM-dd-hhmmss.db after `when`; a name taken already gets "-2", "-3" ….
// The copy is taken by the database engine itself (VACUUM INTO), so it is whole even while
// sessions write to the database; nothing existing is overwritten.
BackupResult BackUpDatabase(const QSqlDatabase& db, const QString& folder, DateTimeMs when);

// "Back Up Data" of the File menu: needs the server-settings permission; copies the database
// into the backups folder and says where it went, or why it did not.
void BackUpData(const StaffPermissions& perms, const QSqlDatabase& db, const QString& appFolder,
                DateTimeMs when, Prompter& prompter);

} // namespace orbalin
