#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace orbalin {

// Field types of the store and how each is kept in SQLite:
//   Text      TEXT, cut to the field's size on write; an empty text is stored as NULL
//   Short     INTEGER, -32768 … 32767
//   Long      INTEGER, 32-bit signed
//   AutoInc   INTEGER PRIMARY KEY AUTOINCREMENT (1, 2, 3 … per table, never reused)
//   Logical   INTEGER 0 / 1
//   Money     INTEGER, the amount times 10 000 (Currency)
//   Time      INTEGER, milliseconds since midnight
//   Timestamp INTEGER, milliseconds since 30 Dec 1899 00:00 local time (DateTimeMs)
enum class FieldType { Text, Short, Long, AutoInc, Logical, Money, Time, Timestamp };

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0; // characters, Text only
    bool required = false;
};

// One table's layout: fields in order, primary key fields, and single-field secondary
// indexes (ascending, not unique), each named "<table>_<field>" in the database.
struct TableDef {
    QString name;
    QList<FieldDef> fields;
    QStringList primaryKey;
    QStringList indexes;

    const FieldDef* field(const QString& fieldName) const; // case-insensitive
    bool hasAutoInc() const;
    QString autoIncField() const;
    QString indexName(const QString& fieldName) const;

    // The CREATE TABLE statement and the CREATE INDEX statements of this layout.
    QString createTableSql() const;
    QStringList createIndexSql() const;
};

// An SQL identifier in double quotes, inner quotes doubled: safe for any table name.
QString QuoteIdent(const QString& name);

// Whether a declared SQLite column type has the storage class this field type needs.
bool DeclaredTypeFits(FieldType type, const QString& declaredType);

// The layouts of the store.
namespace schema {
const TableDef& Staff();
const TableDef& CustomerTypes();
const TableDef& Rates();
const TableDef& Zones();
const TableDef& Settings();
const TableDef& LastStatus();
const TableDef& Extras();
const TableDef& ExtraPrices();
const TableDef& Orders();
const TableDef& Kiosk();
const TableDef& CentralSync();
// The branch that booked each shared ticket a branch holds (on the central server).
const TableDef& CentralHolds();
// Member accounts and every change of their balances (see MemberAccounts).
const TableDef& Members();
const TableDef& MemberLedger();
const TableDef& MemberHolds();
const TableDef& MemberSync();
// The day log pair; `name` is the table's name (log name, or log name + "_breakdown").
TableDef DayLog(const QString& name);
TableDef DayLogBreakdown(const QString& name);

// The permanent tables, in the order they are opened.
QList<const TableDef*> PermanentTables();

// Length of the Password field: a salted hash (see SecretHash.h) is stored there, not the
// password itself, and that is longer than the 20 characters a password may have.
constexpr int kPasswordHashSize = 100;
constexpr int kPasswordMaxLength = 20;
// A member's name, and the case-folded form it is looked up by (folding may lengthen it).
constexpr int kMemberNameSize = 20;
constexpr int kMemberKeySize = 40;
} // namespace schema

} // namespace orbalin
