/*
 * Resets or recreates the Administrator staff record directly in the SQLite store, then removes
 * the default-password mark from the registry. The input is checked first, then that a staff table
 * exists; the hash is then written inside one transaction, as an update if the row exists and an
 * insert otherwise.
 */
#include "AdminPassword.h"

#include "OrbalinDb.h"
#include "OrbalinErrors.h"
#include "Registry.h"
#include "SecretHash.h"
#include "ServerSettings.h"
#include "ConsoleAssembly.h"
#include "TableDef.h"

#include <QSqlQuery>
#include <QStringList>

namespace orbalin {

void ResetAdministratorPassword(QSqlDatabase db, Registry& registry, const QString& password) {
    if (password.trimmed().isEmpty())
        throw EOrbalinError(QStringLiteral("The new password must not be blank."));
    // size() counts UTF-16 units, so a character outside the basic plane counts twice against the
    // limit.
    if (password.size() > schema::kPasswordMaxLength)
        throw EOrbalinError(QStringLiteral("The new password may have at most %1 characters.")
                                .arg(schema::kPasswordMaxLength));
    // sqlite_master lists the store's tables; a count of 0 means staff was never created here.
    QSqlQuery exists =
        ExecSql(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                   "AND name = 'staff'"));
    if (!exists.next() || exists.value(0).toInt() == 0)
        throw EOrbalinError(QStringLiteral("There is no staff table in %1: start the console once "
                                           "in this folder first.")
                                .arg(db.databaseName()));
    const QString name = QStringLiteral("Administrator");
    const QString hash = HashSecret(password);
    RunInTransaction(db, [&] {
        QSqlQuery q = ExecSql(db, QStringLiteral("UPDATE staff SET Password = ? WHERE Name = ?"),
                              {hash, name});
        // At least one updated row means Administrator exists, and only its password changes.
        if (q.numRowsAffected() > 0)
            return;
        // Every permission of the staff table is a logical field after Name and Password. A
        // table of an older layout lacks the newer ones until the console upgrades it.
        QStringList present;
        QSqlQuery cols = ExecSql(db, QStringLiteral("SELECT name FROM pragma_table_info('staff')"));
        while (cols.next())
            present << cols.value(0).toString();
        QStringList fields{QStringLiteral("Name"), QStringLiteral("Password")};
        QVariantList values{name, hash};
        for (const FieldDef& f : schema::Staff().fields)
            if (f.type == FieldType::Logical && present.contains(f.name, Qt::CaseInsensitive)) {
                fields << f.name;
                values << 1;
            }
        QStringList marks;
        for (int i = 0; i < fields.size(); ++i)
            marks << QStringLiteral("?");
        ExecSql(db,
                QStringLiteral("INSERT INTO staff (%1) VALUES (%2)")
                    .arg(fields.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                values);
    });
    // Reached only once RunInTransaction returns without throwing.
    registry.deleteValue(RegRoot::LocalMachine, kOrbalinKey,
                         ConsoleAssembly::kDefaultPasswordHashValue);
}

} // namespace orbalin
