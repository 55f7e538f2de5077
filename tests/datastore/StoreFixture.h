/*
 * Builds one data store over a temporary installation and gives tests plain SQL access to the same
 * database handle. Tests use that access to arrange tables before the store opens them, and to
 * inspect what opening or writing left behind. The constructor builds the store once. makeStore
 * builds it again over the same files, prompter and clock, which acts as the next start of the
 * program. Every query helper goes through sql.
 */
#pragma once

#include "DataStore.h"
#include "TestSupport.h"

#include <QSqlQuery>
#include <QStringList>
#include <memory>

namespace orbalin::test {

// A temporary installation with its database, scripted prompts, a hand-moved clock
// (Wednesday 12 March 2025, 10:00) and a data store on a computer named COUNTER.
struct StoreFixture {
    TempHome home;
    ScriptedPrompter prompter;
    // A hand-moved clock, so tests can compare stored times with clock.now() exactly.
    ManualClock clock{FromQDateTime(QDateTime(QDate(2025, 3, 12), QTime(10, 0)))};
    // Held by pointer so makeStore can destroy one store and build its successor.
    std::unique_ptr<DataStore> db;

    explicit StoreFixture(DataStoreOptions options = {}) { makeStore(std::move(options)); }

    void makeStore(DataStoreOptions options = {}) {
        // The old store is destroyed before the new one is built, so two stores never exist at
        // once over one database.
        db.reset();
        // appFolder is always overwritten, whatever the caller passed.
        options.appFolder = home.path();
        // An empty name becomes COUNTER; a name the caller gave is kept.
        if (options.computerName.isEmpty())
            options.computerName = QStringLiteral("COUNTER");
        db = std::make_unique<DataStore>(home.db(), prompter, clock, home.registry(), options);
    }

    // Runs a statement on the store's connection; throws on error.
    QSqlQuery sql(const QString& statement, const QVariantList& values = {}) {
        return ExecSql(home.db(), statement, values);
    }
    QVariant scalar(const QString& statement, const QVariantList& values = {}) {
        QSqlQuery q = sql(statement, values);
        // With no row, the result is an invalid QVariant, which converts to 0 or false.
        return q.next() ? q.value(0) : QVariant();
    }
    int count(const QString& table) {
        return scalar(QStringLiteral("SELECT count(*) FROM %1").arg(QuoteIdent(table))).toInt();
    }
    bool tableExists(const QString& name) {
        // The name is compared in lower case on both sides, so "OldKiosk" also finds a table
        // created as "oldkiosk".
        return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                     "AND lower(name) = lower(?)"),
                      {name})
                   .toInt() == 1;
    }
    QStringList columns(const QString& table) {
        // cid order is the declared column order, so tests can compare the layout field by field.
        QSqlQuery q = sql(QStringLiteral("SELECT name FROM pragma_table_info(?) ORDER BY cid"), {table});
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
};

} // namespace orbalin::test
