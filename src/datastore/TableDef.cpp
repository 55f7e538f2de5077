/*
 * Table layouts of the store and the SQL built from them. Each permanent layout is a
 * function-local static, built on its first call and then shared by reference; day log layouts are
 * built fresh for each table name. createTableSql and createIndexSql produce the statements that
 * create a table and its indexes. QuoteIdent quotes every name put into that SQL, and
 * DeclaredTypeFits checks a column type found on disk against a field type. Every field is stored
 * as either TEXT or INTEGER.
 */
#include "TableDef.h"

namespace orbalin {

namespace {
using T = FieldType;

// The arguments run name, type, required, size, while the FieldDef initializer takes name, type,
// size, required; every non-text field gets size 0.
FieldDef F(const char* name, FieldType type, bool required, int size = 0) {
    return {QString::fromLatin1(name), type, size, required};
}
// size is the most characters stored; toStored cuts longer text down to it.
FieldDef Text(const char* name, int size, bool required) {
    return F(name, T::Text, required, size);
}

// Logical, Money, Time and Timestamp fields are all INTEGER columns; the field type alone decides
// how values are converted.
QString sqlType(const FieldDef& f) {
    return f.type == T::Text ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
}
} // namespace

const FieldDef* TableDef::field(const QString& fieldName) const {
    for (const FieldDef& f : fields) // the usual case first: the name as defined
        if (f.name == fieldName)
            return &f;
    // With no exact match, the first field that is equal ignoring case wins, so "dayofweek" finds
    // "DayOfWeek".
    for (const FieldDef& f : fields)
        if (f.name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return &f;
    return nullptr;
}

bool TableDef::hasAutoInc() const { return !autoIncField().isEmpty(); }

// Returns the first AutoInc field, or an empty string when the layout has none; post and
// createTableSql both rely on this.
QString TableDef::autoIncField() const {
    for (const FieldDef& f : fields)
        if (f.type == T::AutoInc)
            return f.name;
    return {};
}

// For example, table "extras" and field "SortOrder" give "extras_SortOrder".
QString TableDef::indexName(const QString& fieldName) const {
    return name + QLatin1Char('_') + fieldName;
}

// For custtypes this gives CREATE TABLE "custtypes" ("ID" INTEGER PRIMARY KEY AUTOINCREMENT NOT
// NULL, "ShortCode" TEXT NOT NULL, "Description" TEXT NOT NULL).
QString TableDef::createTableSql() const {
    QStringList cols;
    for (const FieldDef& f : fields) {
        if (f.type == T::AutoInc) {
            // An autoinc field is the whole primary key in every table that has one.
            cols << QuoteIdent(f.name) + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL");
            continue;
        }
        QString col = QuoteIdent(f.name) + QLatin1Char(' ') + sqlType(f);
        if (f.required)
            col += QStringLiteral(" NOT NULL");
        cols << col;
    }
    // Without an autoinc field, the key comes from primaryKey, for example PRIMARY KEY ("ID",
    // "DayOfWeek") for rates; when there is one, primaryKey is not used here.
    if (!hasAutoInc()) {
        QStringList pk;
        for (const QString& k : primaryKey)
            pk << QuoteIdent(k);
        cols << QStringLiteral("PRIMARY KEY (%1)").arg(pk.join(QStringLiteral(", ")));
    }
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(QuoteIdent(name), cols.join(QStringLiteral(", ")));
}

// One index per listed field; IF NOT EXISTS makes running these again on an existing table
// harmless.
QStringList TableDef::createIndexSql() const {
    QStringList out;
    for (const QString& f : indexes)
        out << QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                   .arg(QuoteIdent(indexName(f)), QuoteIdent(name), QuoteIdent(f));
    return out;
}

// Embedded double quotes are doubled, so a"b becomes "a""b". Quoting also lets SQL keywords such
// as When serve as column names.
QString QuoteIdent(const QString& name) {
    QString inner = name;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

bool DeclaredTypeFits(FieldType type, const QString& declaredType) {
    // SQLite's own affinity rules, in their order.
    const QString d = declaredType.toUpper();
    // The INT test comes first, so declared types such as "BIGINT" or "INTEGER" fit every non-text
    // field.
    if (d.contains(QLatin1String("INT")))
        return type != T::Text;
    if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("CLOB")) ||
        d.contains(QLatin1String("TEXT")))
        return type == T::Text;
    // Any other declared type, such as REAL, BLOB or none at all, fits no field type.
    return false;
}

namespace schema {

// Keyed by Name; after the name and the password hash come fifteen Logical fields, all required.
const TableDef& Staff() {
    static const TableDef d{
        QStringLiteral("staff"),
        {Text("Name", 20, true), Text("Password", kPasswordHashSize, true),
         F("ExitSoftware", T::Logical, true), F("ActivityReports", T::Logical, true),
         F("HelpMenu", T::Logical, true), F("ServerSettings", T::Logical, true),
         F("ClientConnections", T::Logical, true), F("StaffProfiles", T::Logical, true),
         F("ChargingProfiles", T::Logical, true), F("EndSession", T::Logical, true),
         F("StartSession", T::Logical, true), F("CloseClient", T::Logical, true),
         F("RebootClient", T::Logical, true), F("ShutdownClient", T::Logical, true),
         F("Extras", T::Logical, true), F("Tickets", T::Logical, true),
         F("Members", T::Logical, true)},
        {QStringLiteral("Name")},
        {}};
    return d;
}

const TableDef& CustomerTypes() {
    static const TableDef d{QStringLiteral("custtypes"),
                             {F("ID", T::AutoInc, true), Text("ShortCode", 10, true),
                              Text("Description", 50, true)},
                             {QStringLiteral("ID")},
                             {}};
    return d;
}

// Keyed by ID and DayOfWeek, so each ID has at most one row per weekday value; only those two
// fields are required.
const TableDef& Rates() {
    static const TableDef d{
        QStringLiteral("rates"),
        {F("ID", T::Long, true), F("DayOfWeek", T::Short, true), F("CostPerHour", T::Money, false),
         F("UseFlatRate", T::Logical, false), F("UseTimeZones", T::Logical, false),
         F("FlatRateCharge", T::Money, false), F("FlatRateMins", T::Long, false),
         F("UseMinCharge", T::Logical, false), F("MinCharge", T::Money, false),
         F("Blocks", T::Long, false)},
        {QStringLiteral("ID"), QStringLiteral("DayOfWeek")},
        {}};
    return d;
}

// StartTime is part of the key, so one ID and day can hold several zones, each starting at a
// different millisecond-of-day value.
const TableDef& Zones() {
    static const TableDef d{QStringLiteral("zones"),
                             {F("ID", T::Long, true), F("DayOfWeek", T::Short, true),
                              F("StartTime", T::Time, true), F("EndTime", T::Time, true),
                              F("HourlyRate", T::Money, true)},
                             {QStringLiteral("ID"), QStringLiteral("DayOfWeek"),
                              QStringLiteral("StartTime")},
                             {}};
    return d;
}

// One row per ID; every field except ID may be empty.
const TableDef& Settings() {
    static const TableDef d{
        QStringLiteral("settings"),
        {F("ID", T::Long, true), Text("StartURL", 200, false), Text("StartLaunch", 200, false),
         F("ClearCookies", T::Logical, false), F("ClearURLS", T::Logical, false),
         F("ClearHistory", T::Logical, false), F("CloseApplications", T::Logical, false),
         F("DisplayTime", T::Long, false), F("AutoClose", T::Logical, false),
         F("Banner", T::Logical, false)},
        {QStringLiteral("ID")},
        {}};
    return d;
}

// Keyed by IPAddress, whose 15 characters fit the longest dotted IPv4 address.
const TableDef& LastStatus() {
    static const TableDef d{QStringLiteral("laststatus"),
                             {Text("IPAddress", 15, true), F("LastMins", T::Long, true),
                              F("LastCost", T::Money, true), Text("LastProfile", 50, true),
                              Text("LastUnlockedBy", 50, true),
                              F("LastUnlockedAt", T::Timestamp, true)},
                             {QStringLiteral("IPAddress")},
                             {}};
    return d;
}

// The AutoInc ID is the whole key, and SortOrder gets its own index.
const TableDef& Extras() {
    static const TableDef d{QStringLiteral("extras"),
                             {F("ID", T::AutoInc, true), F("SortOrder", T::Long, true),
                              Text("ShortCode", 10, true), Text("Description", 50, true),
                              F("OrderRemote", T::Logical, true),
                              F("DefaultPrice", T::Money, true)},
                             {QStringLiteral("ID")},
                             {QStringLiteral("SortOrder")}};
    return d;
}

// One CustomerPrice per pair of ExtraID and CustomerID.
const TableDef& ExtraPrices() {
    static const TableDef d{QStringLiteral("extraprices"),
                             {F("ExtraID", T::Long, true), F("CustomerID", T::Long, true),
                              F("CustomerPrice", T::Money, true)},
                             {QStringLiteral("ExtraID"), QStringLiteral("CustomerID")},
                             {}};
    return d;
}

// Keyed by IPAddress, ExtraID and When, so a second order of the same extra from the same address
// with the same When collides on the key.
const TableDef& Orders() {
    static const TableDef d{
        QStringLiteral("orders"),
        {Text("IPAddress", 15, true), F("ExtraID", T::Long, true), F("When", T::Timestamp, true),
         Text("ShortCode", 10, true), Text("Description", 50, true),
         F("PriceEach", T::Money, true), F("Quantity", T::Long, true),
         F("Delivered", T::Logical, true), F("SessionID", T::Timestamp, false)},
        {QStringLiteral("IPAddress"), QStringLiteral("ExtraID"), QStringLiteral("When")},
        {}};
    return d;
}

// Keyed by TicketNumber; createIndexSql adds six indexes, one for each field listed.
const TableDef& Kiosk() {
    static const TableDef d{
        QStringLiteral("kiosk"),
        {Text("TicketNumber", 20, true), F("TicketType", T::Short, true),
         F("TicketValue", T::Long, true), F("Created", T::Timestamp, true),
         F("Updated", T::Timestamp, true), F("Expires", T::Timestamp, false),
         F("InUse", T::Logical, true), F("Enabled", T::Logical, true)},
        {QStringLiteral("TicketNumber")},
        {QStringLiteral("InUse"), QStringLiteral("TicketValue"), QStringLiteral("Created"),
         QStringLiteral("Updated"), QStringLiteral("Expires"), QStringLiteral("Enabled")}};
    return d;
}

const TableDef& CentralSync() {
    static const TableDef d{QStringLiteral("centralsync"),
                             {Text("TicketNumber", 20, true), F("Minutes", T::Long, true)},
                             {QStringLiteral("TicketNumber")},
                             {}};
    return d;
}

const TableDef& CentralHolds() {
    static const TableDef d{QStringLiteral("centralholds"),
                             {Text("TicketNumber", 20, true), Text("Branch", 15, true)},
                             {QStringLiteral("TicketNumber")},
                             {}};
    return d;
}

const TableDef& Members() {
    // NameKey is the name case-folded: the primary key, so that "Ann" and "ANN" are one
    // member. The balance is kept here and is always the sum of the member's ledger rows.
    static const TableDef d{
        QStringLiteral("members"),
        {Text("NameKey", kMemberKeySize, true), Text("Name", kMemberNameSize, true),
         Text("Password", kPasswordHashSize, true), F("Balance", T::Money, true),
         F("ProfileID", T::Long, true), F("Active", T::Logical, true),
         F("Locked", T::Logical, true), F("Created", T::Timestamp, true),
         F("LastVisit", T::Timestamp, false)},
        {QStringLiteral("NameKey")},
        {}};
    return d;
}

// The AutoInc ID is the key, with separate indexes on Member and on Time.
const TableDef& MemberLedger() {
    static const TableDef d{
        QStringLiteral("memberledger"),
        {F("ID", T::AutoInc, true), Text("Member", kMemberNameSize, true),
         F("Time", T::Timestamp, true), F("Kind", T::Short, true), F("Amount", T::Money, true),
         F("BalanceAfter", T::Money, true), Text("Staff", 50, false), Text("Pc", 15, false),
         Text("Note", 200, false)},
        {QStringLiteral("ID")},
        {QStringLiteral("Member"), QStringLiteral("Time")}};
    return d;
}

const TableDef& MemberHolds() {
    // On the central server: the member sessions its branches run, one per member.
    static const TableDef d{
        QStringLiteral("memberholds"),
        {Text("NameKey", kMemberKeySize, true), Text("Member", kMemberNameSize, true),
         Text("Branch", 15, true), Text("Pc", 15, true), Text("PcName", 50, false),
         F("HoldID", T::Long, true), F("Since", T::Timestamp, true)},
        {QStringLiteral("NameKey")},
        {}};
    return d;
}

const TableDef& MemberSync() {
    // On a branch: closes of member sessions held by the central server, until it has
    // acknowledged each one.
    static const TableDef d{
        QStringLiteral("membersync"),
        {F("HoldID", T::Long, true), Text("Member", kMemberNameSize, true),
         F("Charge", T::Money, true), F("Minutes", T::Long, true)},
        {QStringLiteral("HoldID")},
        {}};
    return d;
}

// Not static: each day log has its own table name, so a new layout is built on every call.
// LogValue2 is the only required LogValue field.
TableDef DayLog(const QString& name) {
    return {name,
            {F("ID", T::AutoInc, true), Text("ClientIP", 15, true), Text("ClientID", 50, true),
             F("Time", T::Time, true), Text("Staff", 50, false), F("Type", T::Short, true),
             F("LogValue1", T::Short, false), F("LogValue2", T::Money, true),
             Text("LogValue3", 10, false), Text("LogValue4", 50, false)},
            {QStringLiteral("ID")},
            {}};
}

// Keyed by ID and Line, so one log ID can hold several numbered lines.
TableDef DayLogBreakdown(const QString& name) {
    return {name,
            {F("ID", T::Long, true), F("Line", T::Short, true), Text("Extra", 10, false),
             Text("Description", 200, true), F("Amount", T::Money, true)},
            {QStringLiteral("ID"), QStringLiteral("Line")},
            {}};
}

// Sixteen layouts, one for each permanent table; the day log layouts are left out because they are
// built per name.
QList<const TableDef*> PermanentTables() {
    return {&Staff(),  &CustomerTypes(), &Rates(),  &Zones(),       &Settings(), &LastStatus(),
            &Extras(), &ExtraPrices(),   &Orders(), &CentralSync(), &Kiosk(),
            &CentralHolds(), &Members(), &MemberLedger(), &MemberHolds(), &MemberSync()};
}

} // namespace schema
} // namespace orbalin
