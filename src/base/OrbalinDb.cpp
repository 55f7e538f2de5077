#include "OrbalinDb.h"

#include <atomic>

#include "OrbalinErrors.h"
#include "StoreGate.h"

#include <QHash>
#include <QSqlError>

namespace orbalin {

QSqlDatabase OpenOrbalinDatabase(const QString& path, const QString& connectionName) {
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
                          ? QSqlDatabase::database(connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kStoreBusyWaitMs));
    if (!db.isOpen() && !db.open())
        throw EDatabaseError(QStringLiteral("Cannot open the database %1: %2")
                                 .arg(path, db.lastError().text()));
    // A file that is not a database shows itself on the first statement.
    ExecSql(db, QStringLiteral("PRAGMA journal_mode=WAL"));
    ExecSql(db, QStringLiteral("PRAGMA synchronous=FULL"));
    return db;
}

namespace {
QHash<QString, int>& depths() {
    static QHash<QString, int> d; // one UI thread: no lock needed
    return d;
}
} // namespace

bool InTransaction(const QSqlDatabase& db) { return depths().value(db.connectionName()) > 0; }

bool IsLockError(const QSqlError& error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6) with their extended codes.
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

EStoreLocked StoreLockedError(const QSqlDatabase& db) {
    if (StoreGate* gate = StoreGate::of(db))
        gate->NoteLocked();
    return EStoreLocked(QStringLiteral("The data store %1 is held by another program; the change "
                                       "was not made.")
                            .arg(db.databaseName()));
}

void RunInTransaction(QSqlDatabase db, const std::function<void()>& work) {
    const QString name = db.connectionName();
    if (depths().value(name) == 0) {
        // Writes kept while the store was locked come first, in their order, run by the
        // gate's own retry from the event loop (never from inside another handler's change,
        // whose state they could disturb): until then a new change is refused.
        StoreGate* gate = StoreGate::of(db);
        if (gate && gate->Locked() && !gate->Flushing() &&
            (gate->Waiting() > 0 || !gate->TryFlush()))
            throw StoreLockedError(db);
        ExecSql(db, QStringLiteral("BEGIN IMMEDIATE"));
    }
    ++depths()[name];
    try {
        work();
    } catch (...) {
        if (--depths()[name] == 0)
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    if (--depths()[name] == 0) {
        QSqlQuery commit(db);
        if (!commit.exec(QStringLiteral("COMMIT"))) {
            const QSqlError err = commit.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            if (IsLockError(err))
                throw StoreLockedError(db);
            throw EDatabaseError(QStringLiteral("Cannot commit: %1").arg(err.text()));
        }
    }
}

QSqlQuery ExecSql(QSqlDatabase db, const QString& sql, const QVariantList& values) {
    QSqlQuery q(db);
    bool ok = q.prepare(sql);
    if (ok) {
        for (const QVariant& v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok) {
        if (IsLockError(q.lastError()))
            throw StoreLockedError(db);
        throw EDatabaseError(QStringLiteral("%1\n%2").arg(q.lastError().text(), sql));
    }
    return q;
}

void WithReadOnlyConnection(const QString& path, const QString& namePrefix,
                            const std::function<void(QSqlDatabase&)>& work) {
    // Connection names are process-wide, also when two consoles live in one process (tests).
    static std::atomic<quint64> connections{0};
    const QString name = QStringLiteral("%1-%2").arg(namePrefix).arg(++connections);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        db.open();
        try {
            work(db);
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace orbalin
