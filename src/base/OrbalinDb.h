#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>
#include <functional>

namespace orbalin {

class EStoreLocked;

// How long a statement of the console's own connection waits for another program's write
// lock before it gives up (EStoreLocked): the event loop never stands still longer on it.
constexpr int kStoreBusyWaitMs = 100;

// Opens (creating if needed) the SQLite file at `path` under the given connection name,
// in WAL mode with synchronous=FULL so that every commit is on disk when it returns.
// Throws EDatabaseError when the file cannot be opened or is not a database.
QSqlDatabase OpenOrbalinDatabase(const QString& path, const QString& connectionName);

// Runs `work` inside one transaction of `db`. Nested calls on the same connection join the
// outermost transaction; an exception rolls the whole transaction back and is rethrown.
// The outermost call takes the write lock first (BEGIN IMMEDIATE): when another program
// holds it, EStoreLocked is thrown before `work` runs; likewise while the connection's
// StoreGate holds waiting writes (they go first, from the gate's own retry).
void RunInTransaction(QSqlDatabase db, const std::function<void()>& work);

// Prepares and runs one statement with bound values; throws EDatabaseError on failure,
// EStoreLocked when another program holds the lock it needs.
QSqlQuery ExecSql(QSqlDatabase db, const QString& sql, const QVariantList& values = {});

// Whether a RunInTransaction of `db` is under way.
bool InTransaction(const QSqlDatabase& db);

// Whether an error of the engine means that another connection holds a lock (busy/locked).
bool IsLockError(const QSqlError& error);
// The exception for a write that found the store of `db` locked; tells its StoreGate.
EStoreLocked StoreLockedError(const QSqlDatabase& db);

// For a worker thread: opens a read-only connection of the calling thread's own to the
// SQLite file at `path` (a name no other connection in the process has), runs `work` on it
// and closes and removes it. `work` gets the connection even when it did not open (its
// reads then fail); db.isOpen() tells.
void WithReadOnlyConnection(const QString& path, const QString& namePrefix,
                            const std::function<void(QSqlDatabase&)>& work);
} // namespace orbalin
