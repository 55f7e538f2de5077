#include "OrbalinDb.h"

#include <atomic>

#include "OrbalinErrors.h"

#include <QHash>
#include <QSqlError>

namespace orbalin {

QSqlDatabase OpenOrbalinDatabase(const QString& path, const QString& connectionName) {
    QSqlDatabase db = QSqlDatabase::contains(connectionName)
                          ? QSqlDatabase::database(connectionName, false)
                          : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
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

void RunInTransaction(QSqlDatabase db, const std::function<void()>& work) {
    int& depth = depths()[db.connectionName()];
    if (depth == 0 && !db.transaction())
        throw EDatabaseError(QStringLiteral("Cannot start a transaction: %1")
                                 .arg(db.lastError().text()));
    ++depth;
    try {
        work();
    } catch (...) {
        if (--depth == 0)
            db.rollback();
        throw;
    }
    if (--depth == 0 && !db.commit()) {
        const QString err = db.lastError().text();
        db.rollback();
        throw EDatabaseError(QStringLiteral("Cannot commit: %1").arg(err));
    }
}

QSqlQuery ExecSql(QSqlDatabase db, const QString& sql, const QVariantList& values) {
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw EDatabaseError(QStringLiteral("%1\n%2").arg(q.lastError().text(), sql));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw EDatabaseError(QStringLiteral("%1\n%2").arg(q.lastError().text(), sql));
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
