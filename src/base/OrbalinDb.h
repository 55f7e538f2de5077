#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>
#include <functional>

namespace orbalin {

// Opens (creating if needed) the SQLite file at `path` under the given connection name,
// in WAL mode with synchronous=FULL so that every commit is on disk when it returns.
// Throws EDatabaseError when the file cannot be opened or is not a database.
QSqlDatabase OpenOrbalinDatabase(const QString& path, const QString& connectionName);

// Runs `work` inside one transaction of `db`. Nested calls on the same connection join the
// outermost transaction; an exception rolls the whole transaction back and is rethrown.
void RunInTransaction(QSqlDatabase db, const std::function<void()>& work);

// Prepares and runs one statement with bound values; throws EDatabaseError on failure.
QSqlQuery ExecSql(QSqlDatabase db, const QString& sql, const QVariantList& values = {});

// For a worker thread: opens a read-only connection of the calling thread's own to the
// SQLite file at `path` (a name no other connection in the process has), runs `work` on it
// and closes and removes it. `work` gets the connection even when it did not open (its
// reads then fail); db.isOpen() tells.
void WithReadOnlyConnection(const QString& path, const QString& namePrefix,
                            const std::function<void(QSqlDatabase&)>& work);
} // namespace orbalin
