#pragma once

#include "OrbalinGlobals.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace orbalin {

class Prompter;
class Registry;
struct StaffPermissions;

struct BackupResult {
    QString file;  // the copy written (set also when it failed: the name it was meant to have)
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// The backups folder an installation starts with: <installation folder>/data/backups.
QString BackupFolder(const QString& appFolder);
// Registry value (under \Software\Orbalin) that remembers the folder staff chose last.
inline const QString kBackupFolderValue = QStringLiteral("Backup Folder");
// The folder staff chose last, or BackupFolder() when none was chosen yet.
QString RememberedBackupFolder(const Registry& registry, const QString& appFolder);

// Writes a consistent copy of the database file `databaseFile` into `folder` (created when
// missing), named orbalin-yyyy-MM-dd-hhmmss.db after `when`; a name taken already gets "-2",
// "-3" …. Safe on any thread: the copy is taken by the database engine (VACUUM INTO) through
// a read-only connection of the calling thread's own, so it is whole while sessions write to
// the database and never waits for them. It is written under the name + ".part", flushed to
// disk, and only then renamed to its name: a copy under a backup's name is always complete.
// Nothing existing is overwritten; ".part" files left by an interrupted copy more than ten
// minutes ago are removed.
BackupResult BackUpDatabase(const QString& databaseFile, const QString& folder, DateTimeMs when);

// Makes one backup at a time on a thread of its own (the event loop goes on meanwhile) and
// hands its outcome to `done` on the thread that owns this object, by a queued call. While
// it runs, progress() tells how far the copy has come (bytes of the copy against the size
// of the database file, a little above what the copy will hold).
class DataBackup : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const BackupResult&)>;

    explicit DataBackup(QObject* parent = nullptr);
    // Waits for a copy under way (its outcome is dropped), so no half copy is left behind
    // by closing.
    ~DataBackup() override;

    // Starts the copy; false (nothing started) while another one runs.
    bool Start(const QString& databaseFile, const QString& folder, DateTimeMs when, Done done);
    bool Running() const;
    // Waits for the copy under way and hands its outcome on now. Runs no event loop.
    void Wait();

Q_SIGNALS:
    void progress(qint64 written, qint64 total);

private:
    struct Job;
    void finish(quint64 id);
    void poll();

    std::unique_ptr<Job> m_running;
    quint64 m_nextId = 1;
    QTimer m_poll;
};

// What "Back Up Data" asks of the windows.
struct BackupHooks {
    // Shows that a copy runs (with the text to show) or is done.
    std::function<void(bool running, const QString& text)> busy;
    // Opens the folder in the desktop's file manager.
    std::function<void(const QString& folder)> openFolder;
};

// "Back Up Data" of the File menu: needs the server-settings permission. Asks for the
// folder (starting at the one chosen last, remembered in the registry), starts the copy on
// `runner` and returns; when it is done, says where the copy went and offers to open the
// folder, or says why it failed.
void BackUpData(const StaffPermissions& perms, DataBackup& runner, const QString& databaseFile,
                Registry& registry, const QString& appFolder, DateTimeMs when, Prompter& prompter,
                BackupHooks hooks);

} // namespace orbalin
