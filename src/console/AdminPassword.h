#pragma once

#include <QSqlDatabase>
#include <QString>

namespace orbalin {

class Registry;

// Sets the password of the staff member "Administrator" in the store `db` (stored as a salted
// hash), for an owner who can no longer log in: whoever can reach the data folder may do so.
// A store whose Administrator was deleted gets it back with every permission. The mark of the
// installation's default password goes, so the next log-in asks nothing. Throws
// EOrbalinError when the store has no staff table (the console never started there) or the
// password is blank or too long.
void ResetAdministratorPassword(QSqlDatabase db, Registry& registry, const QString& password);

} // namespace orbalin
