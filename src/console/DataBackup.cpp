/*
 * Makes backup copies of the SQLite database file. BackUpDatabase picks a free name in the chosen
 * folder, has the engine write the copy with VACUUM INTO under a ".part" name, flushes it and only
 * then renames it. DataBackup runs that function on a std::thread, keeps the single copy under way
 * in m_running, polls the folder every 200 ms to emit progress(), and hands the outcome back
 * through a queued finish() on its own thread, or at once through Wait(). BackUpData is the menu
 * command: it checks the permission and any running copy, asks for the folder, remembers it and
 * starts the runner with a callback that reports the result.
 */
#include "DataBackup.h"

#include "OrbalinDb.h"
#include "Prompter.h"
#include "Registry.h"
#include "ServerSettings.h"
#include "StaffPermissions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace orbalin {

namespace {
// Numbering stops here: with the plain name and "-2" to "-100" all taken, the backup fails rather
// than searching on.
constexpr int kMaxSameName = 100;
// A ".part" or journal unchanged for longer than this is taken as left by a cut-off copy; a
// younger one may belong to a copy still writing.
constexpr qint64 kStalePartSecs = 10 * 60;
constexpr int kProgressMs = 200;
const QString kPart = QStringLiteral(".part");

// Flushes a file's (or a folder's) contents to the disk.
bool syncToDisk(const QString& path, bool folder) {
    // Opening a folder with O_DIRECTORY and fsync-ing it flushes its entries, so a rename inside
    // it is on the disk too.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          folder ? (O_RDONLY | O_DIRECTORY) : O_RDONLY);
    if (fd < 0)
        return false;
    // The descriptor is closed whatever fsync returned; the result is fsync's alone.
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// What SQLite leaves beside a copy it was writing: its rollback journal.
const QString kPartJournal = kPart + QStringLiteral("-journal");

// Removes a copy under way and the journal SQLite keeps beside it.
void removePart(const QString& part) {
    // Each removal on its own; a file that is not there simply fails to be removed, which is
    // ignored.
    QFile::remove(part);
    QFile::remove(part + QStringLiteral("-journal"));
}

// Copies left by a copy that was cut off (a kill, a power cut, a full disk) are no
// backups, and neither are their journals.
void removeStaleParts(const QDir& dir) {
    // Both times are taken in UTC, so the age is measured on one scale.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Only this program's copy names match; other files in a chosen folder are never touched.
    for (const QFileInfo& f : dir.entryInfoList(
             {QStringLiteral("orbalin-*.db") + kPart, QStringLiteral("orbalin-*.db") + kPartJournal},
             QDir::Files))
        if (f.lastModified().toUTC().secsTo(now) > kStalePartSecs)
            QFile::remove(f.absoluteFilePath());
}
} // namespace

// Relative to the installation folder given, not to the working directory.
QString BackupFolder(const QString& appFolder) {
    return QDir(appFolder).filePath(QStringLiteral("data/backups"));
}

QString RememberedBackupFolder(const Registry& registry, const QString& appFolder) {
    const QString chosen =
        registry.stringOr(RegRoot::LocalMachine, kOrbalinKey, kBackupFolderValue, QString());
    // A stored value that is blank or only spaces counts as no choice.
    return chosen.trimmed().isEmpty() ? BackupFolder(appFolder) : chosen;
}

BackupResult BackUpDatabase(const QString& databaseFile, const QString& folder, DateTimeMs when) {
    BackupResult result;
    // The name has one-second resolution, so two backups in the same second collide and the
    // numbering below decides.
    const QString stem = QStringLiteral("orbalin-") +
                         ToQDateTime(when).toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
    QDir dir(folder);
    result.file = dir.filePath(stem + QStringLiteral(".db"));
    // mkpath(".") creates the folder and any missing parents; on failure result.file already holds
    // the intended name.
    if (!dir.mkpath(QStringLiteral("."))) {
        result.error = QStringLiteral("The folder %1 cannot be created.")
                           .arg(QDir::toNativeSeparators(folder));
        return result;
    }
    // Cleared before the name search, so a stale ".part" no longer holds its name.
    removeStaleParts(dir);
    // A name is taken when the copy or its ".part" exists. Example: with X.db present, X-2.db is
    // tried next, then X-3.db; once n would reach 101 the backup fails.
    for (int n = 2; QFileInfo::exists(result.file) || QFileInfo::exists(result.file + kPart); ++n) {
        if (n > kMaxSameName) {
            result.error = QStringLiteral("Too many backups named %1.").arg(stem);
            return result;
        }
        result.file = dir.filePath(QStringLiteral("%1-%2.db").arg(stem).arg(n));
    }
    // An absolute, cleaned path is used for the ".part", the rename and the message.
    result.file = QDir::cleanPath(QFileInfo(result.file).absoluteFilePath());
    const QString part = result.file + kPart;
    // Every failure inside the callback lands in result.error, which gates each step after it.
    WithReadOnlyConnection(databaseFile, QStringLiteral("orbalin-backup"), [&](QSqlDatabase& db) {
        if (!db.isOpen()) {
            result.error = QStringLiteral("Cannot open %1: %2").arg(databaseFile, db.lastError().text());
            return;
        }
        // The file name goes in as a bound value, never as text of the statement.
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("VACUUM INTO ?"))) {
            result.error = q.lastError().text();
            return;
        }
        q.addBindValue(part);
        if (!q.exec())
            result.error = q.lastError().text();
    });
    if (result.ok() && !syncToDisk(part, false))
        result.error = QStringLiteral("The copy could not be written to the disk.");
    if (result.ok() && !QFile::rename(part, result.file))
        result.error = QStringLiteral("The copy could not be given its name.");
    // After any failure the ".part" and its journal go, while result.file keeps the name the copy
    // would have had.
    if (!result.ok()) {
        removePart(part); // a half-written copy is no backup
        return result;
    }
    // Its result is ignored: the copy is complete and named already.
    syncToDisk(dir.absolutePath(), true); // the new name itself reaches the disk
    return result;
}

// --- the copy on its own thread -------------------------------------------------------

// The copy under way. The thread writes `result` only; it is read after the thread was
// joined.
struct DataBackup::Job {
    // Lets finish() tell this copy from a later one, so a queued call that arrives late does
    // nothing.
    quint64 id = 0;
    QString databaseFile;
    QString folder;
    Done done;
    // The size estimate progress() reports against.
    qint64 total = 0;
    std::thread thread;
    BackupResult result;
};

DataBackup::DataBackup(QObject* parent) : QObject(parent) {
    // The timer runs only while a copy is under way.
    m_poll.setInterval(kProgressMs);
    connect(&m_poll, &QTimer::timeout, this, &DataBackup::poll);
}

DataBackup::~DataBackup() {
    m_poll.stop();
    // The Job is then destroyed with m_running, so its done callback is never called.
    if (m_running && m_running->thread.joinable())
        m_running->thread.join();
}

bool DataBackup::Running() const { return bool(m_running); }

bool DataBackup::Start(const QString& databaseFile, const QString& folder, DateTimeMs when,
                       Done done) {
    // Only one copy at a time; the caller learns it from the false result.
    if (m_running)
        return false;
    auto r = std::make_unique<Job>();
    r->id = m_nextId++;
    r->databaseFile = databaseFile;
    r->folder = folder;
    r->done = std::move(done);
    // The database with its write-ahead log: what the copy will hold, at most.
    r->total = QFileInfo(databaseFile).size() + QFileInfo(databaseFile + QStringLiteral("-wal")).size();
    // The raw pointer stays valid for the thread: m_running is reset only in finish(), after the
    // thread was joined.
    Job* run = r.get();
    m_running = std::move(r);
    run->thread = std::thread([this, run, databaseFile, folder, when] {
        run->result = BackUpDatabase(databaseFile, folder, when);
        const quint64 id = run->id;
        // Queued, so finish() runs on this object's thread; the id lets it ignore a job Wait()
        // handled already.
        QMetaObject::invokeMethod(this, [this, id] { finish(id); }, Qt::QueuedConnection);
    });
    m_poll.start();
    // Lets the window show the bar at once, before the first poll.
    Q_EMIT progress(0, run->total);
    return true;
}

void DataBackup::poll() {
    if (!m_running)
        return;
    // The folder's ".part" files of this copy's name: the copy as far as it has come.
    qint64 written = 0;
    const QDir dir(m_running->folder);
    for (const QFileInfo& f :
         dir.entryInfoList({QStringLiteral("orbalin-*.db") + kPart}, QDir::Files))
        written = qMax(written, f.size());
    Q_EMIT progress(qMin(written, m_running->total), m_running->total);
}

void DataBackup::Wait() {
    // A loop, because done may start another copy from finish(); that one is waited for as well.
    while (m_running) {
        if (m_running->thread.joinable())
            m_running->thread.join();
        finish(m_running->id);
    }
}

void DataBackup::finish(quint64 id) {
    if (!m_running || m_running->id != id)
        return; // already taken by Wait()
    if (m_running->thread.joinable())
        m_running->thread.join();
    m_poll.stop();
    // Taken out before done runs, so Running() is false inside the callback and done may call
    // Start again.
    const std::unique_ptr<Job> done = std::move(m_running);
    // The bar ends full whether the copy succeeded or failed.
    Q_EMIT progress(done->total, done->total);
    if (done->done)
        done->done(done->result);
}

// --- the command ------------------------------------------------------------------------

void BackUpData(const StaffPermissions& perms, DataBackup& runner, const QString& databaseFile,
                Registry& registry, const QString& appFolder, DateTimeMs when, Prompter& prompter,
                BackupHooks hooks) {
    if (!perms.has(Permission::ServerSettings)) {
        prompter.message(QStringLiteral("Sorry"),
                         QStringLiteral("You do not have the correct security for this option."),
                         MsgIcon::Warning);
        return;
    }
    // Start() would refuse anyway; checking first shows why before the folder is asked for.
    if (runner.Running()) {
        prompter.message(QStringLiteral("Sorry"),
                         QStringLiteral("A backup is being made already; please wait until it "
                                        "is done."),
                         MsgIcon::Information);
        return;
    }
    const QString folder = prompter.chooseFolder(
        QStringLiteral("Back Up Data - Choose the Backup Folder"),
        RememberedBackupFolder(registry, appFolder));
    if (folder.isEmpty())
        return; // cancelled
    // The cleaned absolute path is both remembered and used, so the two never differ.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // Remembered for the next backup; a store that cannot take it now only loses the choice.
    try {
        registry.writeString(RegRoot::LocalMachine, kOrbalinKey, kBackupFolderValue, clean);
    } catch (const std::exception&) {
    }
    if (hooks.busy)
        hooks.busy(true, QStringLiteral("Backing up the data to %1 …")
                             .arg(QDir::toNativeSeparators(clean)));
    // prompter is captured by reference and must outlive the copy; hooks and the folder go in as
    // copies.
    runner.Start(databaseFile, clean, when, [&prompter, hooks, clean](const BackupResult& r) {
        if (hooks.busy)
            hooks.busy(false, QString());
        if (!r.ok()) {
            prompter.message(QStringLiteral("Error"),
                             QStringLiteral("The data could not be backed up to %1:\n%2")
                                 .arg(QDir::toNativeSeparators(r.file), r.error),
                             MsgIcon::Error);
            return;
        }
        const MsgAnswer open = prompter.message(
            QStringLiteral("Message"),
            QStringLiteral("The data was backed up to\n%1\n\nOpen the backup folder now?")
                .arg(QDir::toNativeSeparators(r.file)),
            MsgIcon::Information, MsgButtons::YesNo);
        // The folder is opened only on "Yes" and when a window supplied the hook.
        if (open == MsgAnswer::Yes && hooks.openFolder)
            hooks.openFolder(clean);
    });
}

} // namespace orbalin
