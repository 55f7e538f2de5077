/*
 * Opens, creates and upgrades the console's SQLite tables, attaches the rules that run when their
 * rows are created, posted or deleted, and watches the kiosk ticket table for changes made by
 * anyone else. The constructor sets the folders and the profile, extra and day filters. OpenTables
 * then creates the change counter, checks each table's layout or creates it with its starting
 * rows, and adds the triggers that bump the counter. SetKioskWatch starts a poll that compares the
 * counter with the last value seen. Writes made through the watched handle are suppressed, and
 * other changes are announced one second after the last of them.
 */
#include "DataStore.h"

#include "Clock.h"
#include "OrbalinDb.h"
#include "OrbalinErrors.h"
#include "OrbalinGlobals.h"
#include "Prompter.h"
#include "Registry.h"
#include "SecretHash.h"
#include "ServerSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <limits>

namespace orbalin {

namespace {

// Same names and order as the Permission enum; a new staff row gets each of them granted.
const QStringList kPermissionFields{
    QStringLiteral("ExitSoftware"),      QStringLiteral("ActivityReports"),
    QStringLiteral("HelpMenu"),          QStringLiteral("ServerSettings"),
    QStringLiteral("ClientConnections"), QStringLiteral("StaffProfiles"),
    QStringLiteral("ChargingProfiles"),  QStringLiteral("EndSession"),
    QStringLiteral("StartSession"),      QStringLiteral("CloseClient"),
    QStringLiteral("RebootClient"),      QStringLiteral("ShutdownClient"),
    QStringLiteral("Extras"),            QStringLiteral("Tickets"),
    QStringLiteral("Members")};

// The prepaid tickets a new store starts with: 60 minutes each, enabled, never expiring,
// numbered "ZZZ" and seven digits drawn from the system's secure random source, so that no
// two installations share them and nobody can know them from the program.
constexpr int kBuiltInTicketCount = 10;
// Values below 10 000 000 are zero-padded to seven digits.
constexpr int kBuiltInTicketDigits = 7;

QStringList builtInTicketNumbers() {
    QSet<QString> seen;
    QStringList out;
    while (out.size() < kBuiltInTicketCount) {
        // Uniform over 0 … 9 999 999 (rejection keeps every value equally likely).
        constexpr quint32 range = 10'000'000;
        // top is the largest multiple of range that fits: 4 294 967 295 - 4 967 295 = 4 290 000
        // 000, which is exactly 429 full ranges, so values at or above it are drawn again.
        constexpr quint32 top = std::numeric_limits<quint32>::max() -
                                std::numeric_limits<quint32>::max() % range;
        quint32 v = 0;
        do {
            v = QRandomGenerator::system()->generate();
        } while (v >= top);
        // Example: v = 4 290 004 205 is rejected; v = 1 230 004 205 gives 4 205, stored as
        // "ZZZ0004205".
        const QString number = QStringLiteral("ZZZ%1").arg(v % range, kBuiltInTicketDigits, 10,
                                                           QLatin1Char('0'));
        // A repeated number is drawn again, so the list ends with exactly kBuiltInTicketCount
        // distinct numbers.
        if (!seen.contains(number)) {
            seen.insert(number);
            out << number;
        }
    }
    return out;
}

// Compared without regard to case, so the capitals here don't matter.
const QStringList kReservedShortCodes{QStringLiteral("admin 1"), QStringLiteral("Admin 2"),
                                      QStringLiteral("kiosk")};

// Fields copied from an old-layout table into the new one.
const QStringList kOldRatesFields{
    QStringLiteral("ID"),           QStringLiteral("DayOfWeek"),      QStringLiteral("CostPerHour"),
    QStringLiteral("UseFlatRate"),  QStringLiteral("UseTimeZones"),   QStringLiteral("FlatRateCharge"),
    QStringLiteral("FlatRateMins"), QStringLiteral("UseMinCharge"),   QStringLiteral("MinCharge")};

const QString kKioskCounterTable = QStringLiteral("changecount");

// Quotes each name and joins them with ", ", for the column lists of the upgrade's INSERT …
// SELECT.
QString joinIdents(const QStringList& names) {
    QStringList q;
    for (const QString& n : names)
        q << QuoteIdent(n);
    return q.join(QStringLiteral(", "));
}

} // namespace

// The two log handles start with an empty table name; OpenLogTables sets the real one before they
// are opened.
DataStore::DataStore(QSqlDatabase db, Prompter& prompter, Clock& clock, Registry& registry,
                       DataStoreOptions options, QObject* parent)
    : QObject(parent),
      tblStaff(db, schema::Staff()),
      tblCustomerTypes(db, schema::CustomerTypes()),
      tblDefaultRates(db, schema::Rates()),
      tblTimeZones(db, schema::Zones()),
      tblSettings(db, schema::Settings()),
      tblLastStatus(db, schema::LastStatus()),
      tblLogFile(db, schema::DayLog(QString())),
      tblLogFileBreakdown(db, schema::DayLogBreakdown(QString())),
      tblExtras(db, schema::Extras()),
      tblExtraPricing(db, schema::ExtraPrices()),
      tblExtrasOrdered(db, schema::Orders()),
      tblKioskNumbers(db, schema::Kiosk()),
      tblKioskNumbersCopy(db, schema::Kiosk()),
      tblCentralSync(db, schema::CentralSync()),
      tblCentralHolds(db, schema::CentralHolds()),
      tblMembers(db, schema::Members()),
      tblMemberLedger(db, schema::MemberLedger()),
      tblMemberHolds(db, schema::MemberHolds()),
      tblMemberSync(db, schema::MemberSync()),
      m_db(std::move(db)),
      m_gate(m_db),
      m_prompter(prompter),
      m_clock(clock),
      m_registry(registry),
      m_options(std::move(options)) {
    // TakeSettings may replace this name later, but only with a non-blank one.
    ServerName = m_options.computerName.isEmpty() ? QSysInfo::machineHostName()
                                                  : m_options.computerName;
    const QString app = m_options.appFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                      : m_options.appFolder;
    // cleanPath drops any trailing slash, so exactly one '/' ends AppFolder, and DataFolder
    // appends "data" after it.
    AppFolder = QDir::cleanPath(app) + QLatin1Char('/');
    QDir().mkpath(DataFolder()); // an existing folder is fine; a failure shows on first use
    KioskOwnPost = false;

    // noteKioskTableChange restarts this single-shot timer, so a burst of changes is announced
    // once, one second after the last of them.
    m_kioskChangeTimer.setSingleShot(true);
    m_kioskChangeTimer.setInterval(1000);
    connect(&m_kioskChangeTimer, &QTimer::timeout, this, &DataStore::announceKioskChange);
    m_kioskPoll.setInterval(m_options.kioskPollMs);
    connect(&m_kioskPoll, &QTimer::timeout, this, &DataStore::PollKioskChanges);

    // With no profile and no extra selected, the profile and extra-price tables are scoped to ID
    // 0. The rates and zones are filtered to today's weekday.
    setupEvents();
    tblCustomerTypesAfterScroll(std::nullopt);
    SelectExtra(std::nullopt);
    ChangeDay(WeekdayNumber(m_clock.now()));
}

DataStore::~DataStore() {
    m_kioskPoll.stop();
    m_kioskChangeTimer.stop();
}

QString DataStore::DataFolder() const { return AppFolder + QStringLiteral("data"); }
QString DataStore::DatabaseFile() const { return m_db.databaseName(); }

void DataStore::TakeSettings(const ServerSettings& settings) {
    // A missing, empty or whitespace-only name keeps the current ServerName.
    if (settings.ServerName && !settings.ServerName->trimmed().isEmpty())
        ServerName = *settings.ServerName;
    EmailReportsTo = settings.EmailReportsTo;
    MailServer = settings.MailServer;
    MailFrom = settings.MailFrom;
}

// --- row rules ----------------------------------------------------------------------

void DataStore::setupEvents() {
    tblStaff.onNewRecord = [](TableRow& row) {
        for (const QString& f : kPermissionFields)
            row.insert(f, true);
    };
    // Only Yes lets the delete go ahead; No and Cancel both keep the row.
    tblStaff.onBeforeDelete = [this](const TableRow& row) {
        return m_prompter.message(QStringLiteral("Confirm"),
                                  QStringLiteral("Delete Staff Member %1\nAre You Sure ?")
                                      .arg(row.value(QStringLiteral("Name")).toString()),
                                  MsgIcon::Question, MsgButtons::YesNoCancel) == MsgAnswer::Yes;
    };

    tblCustomerTypes.onBeforePost = [this](TableRow& row) {
        // The check sees the code as it will be stored (cut to the field's size).
        const QString code = row.value(QStringLiteral("ShortCode")).toString().left(10);
        for (const QString& reserved : kReservedShortCodes) {
            // The match ignores case, so "KIOSK" or "ADMIN 1" are refused as well.
            if (code.compare(reserved, Qt::CaseInsensitive) == 0) {
                m_prompter.message(
                    QStringLiteral("Sorry"),
                    QStringLiteral("You cannot use the reserved Short Codes Admin 1, Admin 2 or Kiosk"),
                    MsgIcon::Warning, MsgButtons::Ok);
                return false;
            }
        }
        return true;
    };
    tblCustomerTypes.onAfterPost = [this](const TableRow& row) {
        tblCustomerTypesAfterScroll(row.value(QStringLiteral("ID")).toInt());
    };
    tblCustomerTypes.onBeforeDelete = [this](const TableRow& row) {
        return m_prompter.message(QStringLiteral("Confirm"),
                                  QStringLiteral("Delete Customer Profile %1\nAre You Sure ?")
                                      .arg(row.value(QStringLiteral("Description")).toString()),
                                  MsgIcon::Question, MsgButtons::YesNoCancel) == MsgAnswer::Yes;
    };
    // Removes everything stored under the profile's ID: its rates, zones and settings, and its
    // prices for extras.
    tblCustomerTypes.onDeleteCascade = [this](const TableRow& row) {
        // Runs in the same transaction as the delete of the profile itself.
        const QVariantList id{row.value(QStringLiteral("ID")).toInt()};
        RunSQL(QStringLiteral("DELETE FROM rates WHERE ID = ?"), id);
        RunSQL(QStringLiteral("DELETE FROM zones WHERE ID = ?"), id);
        RunSQL(QStringLiteral("DELETE FROM settings WHERE ID = ?"), id);
        RunSQL(QStringLiteral("DELETE FROM extraprices WHERE CustomerID = ?"), id);
    };

    // New rates and zones belong to the selected profile and day; Blocks 1 is also the value the
    // upgrade gives old rate rows.
    tblDefaultRates.onNewRecord = [this](TableRow& row) {
        row.insert(QStringLiteral("ID"), CurrentProfileID);
        row.insert(QStringLiteral("DayOfWeek"), CurrentDay);
        row.insert(QStringLiteral("UseFlatRate"), false);
        row.insert(QStringLiteral("UseTimeZones"), false);
        row.insert(QStringLiteral("UseMinCharge"), false);
        row.insert(QStringLiteral("Blocks"), 1);
    };
    tblTimeZones.onNewRecord = [this](TableRow& row) {
        row.insert(QStringLiteral("ID"), CurrentProfileID);
        row.insert(QStringLiteral("DayOfWeek"), CurrentDay);
    };
    tblSettings.onNewRecord = [this](TableRow& row) {
        row.insert(QStringLiteral("ID"), CurrentProfileID);
        // Every option of a new settings row starts off.
        for (const char* f : {"ClearCookies", "ClearURLS", "ClearHistory", "CloseApplications",
                              "AutoClose", "Banner"})
            row.insert(QString::fromLatin1(f), false);
    };

    tblLogFile.onAfterPost = [this](const TableRow& row) {
        LastLogID = row.value(QStringLiteral("ID")).toInt();
    };
    tblExtras.onAfterPost = [this](const TableRow& row) {
        LastExtraID = row.value(QStringLiteral("ID")).toInt();
    };

    // Writes through the watched handle are its own: they are counted as seen inside their
    // transaction, so the watch does not report them. A change by anyone else that had not
    // been seen yet is remembered and reported by the next poll.
    tblKioskNumbersCopy.onBeforePost = [this](TableRow&) {
        // Set before the write and cleared after it, or when the post fails, so that
        // noteKioskTableChange ignores a change while the handle's own post is under way.
        KioskOwnPost = true;
        return true;
    };
    tblKioskNumbersCopy.onAfterWrite = [this](const TableRow&) {
        // One own write bumps the counter by one. Example: seen 5, counter now 6 means nothing
        // else happened; counter 7 means another writer got in too, so the next poll reports it.
        const qint64 n = readKioskCounter();
        if (n - 1 != m_kioskSeen)
            m_kioskOtherChange = true;
        m_kioskSeen = n;
    };
    tblKioskNumbersCopy.onAfterPost = [this](const TableRow&) { KioskOwnPost = false; };
    // A post that failed changed nothing: the flag must not swallow the next outside change.
    tblKioskNumbersCopy.onPostFailed = [this] { KioskOwnPost = false; };
}

// A day of 0 or less removes the weekday filter, and all days show.
void DataStore::ChangeDay(int day) {
    CurrentDay = day;
    for (Table* t : {&tblTimeZones, &tblDefaultRates}) {
        t->clearFilter();
        if (day > 0)
            t->setFilter(QStringLiteral("DayOfWeek"), day);
    }
}

// No ID selects profile 0, so the dependent tables show only rows with ID 0.
void DataStore::tblCustomerTypesAfterScroll(std::optional<int> id) {
    CurrentProfileID = id.value_or(0);
    for (Table* t : {&tblDefaultRates, &tblTimeZones, &tblSettings})
        t->setRange(QStringLiteral("ID"), CurrentProfileID);
}

void DataStore::SelectExtra(std::optional<int> id) {
    CurrentExtraID = id.value_or(0);
    tblExtraPricing.setRange(QStringLiteral("ExtraID"), CurrentExtraID);
}

// RunSQL drops the result; Query hands the executed query back for reading.
void DataStore::RunSQL(const QString& statement, const QVariantList& values) {
    ExecSql(m_db, statement, values);
}

QSqlQuery DataStore::Query(const QString& statement, const QVariantList& values) const {
    return ExecSql(m_db, statement, values);
}

// --- opening, creating, upgrading ---------------------------------------------------

void DataStore::unusable(const QString& table, const QString& reason) const {
    // Always throws; callers rely on it never returning.
    throw EDatabaseError(
        QStringLiteral("The table \"%1\" in %2 cannot be used: %3.\nIt has been left as it is. "
                       "Close any other program that holds the file, or repair the table or "
                       "restore the file from a backup, then start Orbalin again.")
            .arg(table, DatabaseFile(), reason));
}

bool DataStore::tableExists(const QString& name) const {
    // The name is matched without regard to case, as SQLite matches names. An index or view with
    // that name makes the table unusable rather than missing.
    QSqlQuery q = ExecSql(m_db,
                          QStringLiteral("SELECT type FROM sqlite_master WHERE lower(name) = lower(?)"),
                          {name});
    if (!q.next())
        return false;
    if (q.value(0).toString() != QLatin1String("table"))
        unusable(name, QStringLiteral("a %1 of that name is in the way").arg(q.value(0).toString()));
    return true;
}

// Returns an empty string when the table fits the definition. A missing field is tolerated only
// for the single field an upgrade adds (Blocks, SessionID, Members), and then the matching old
// flag is set only if nothing else is wrong.
QString DataStore::checkLayout(const TableDef& def, bool* oldRates, bool* oldKiosk,
                               bool* oldOrders, bool* oldStaff) const {
    struct Col {
        QString name, type;
        int pk;
    };
    QList<Col> cols;
    QSqlQuery q = ExecSql(m_db, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?)"),
                          {def.name});
    while (q.next())
        cols << Col{q.value(0).toString(), q.value(1).toString(), q.value(2).toInt()};

    QStringList problems;
    bool missingBlocks = false;
    bool missingSessionId = false;
    bool missingMembers = false;
    for (const FieldDef& f : def.fields) {
        auto it = std::find_if(cols.cbegin(), cols.cend(), [&](const Col& c) {
            return c.name.compare(f.name, Qt::CaseInsensitive) == 0;
        });
        if (it == cols.cend()) {
            if (def.name == schema::Rates().name && f.name == QLatin1String("Blocks"))
                missingBlocks = true;
            else if (def.name == schema::Orders().name && f.name == QLatin1String("SessionID"))
                missingSessionId = true;
            else if (def.name == schema::Staff().name && f.name == QLatin1String("Members"))
                missingMembers = true;
            else
                problems << QStringLiteral("the field %1 is missing").arg(f.name);
        } else if (!DeclaredTypeFits(f.type, it->type)) {
            problems << QStringLiteral("the field %1 has the type \"%2\"").arg(f.name, it->type);
        }
    }
    // Columns the definition lacks are problems too, so an upgrade never silently drops data.
    for (const Col& c : cols)
        if (!def.field(c.name))
            problems << QStringLiteral("the field %1 does not belong to it").arg(c.name);

    QList<Col> pkCols;
    for (const Col& c : cols)
        if (c.pk > 0)
            pkCols << c;
    std::sort(pkCols.begin(), pkCols.end(), [](const Col& a, const Col& b) { return a.pk < b.pk; });
    QStringList pk;
    for (const Col& c : pkCols)
        pk << c.name;
    if (pk.join(QLatin1Char(',')).compare(def.primaryKey.join(QLatin1Char(',')), Qt::CaseInsensitive) != 0)
        problems << QStringLiteral("its primary key is (%1) instead of (%2)")
                        .arg(pk.join(QStringLiteral(", ")), def.primaryKey.join(QStringLiteral(", ")));

    if (problems.isEmpty() && missingBlocks)
        *oldRates = true;
    if (problems.isEmpty() && missingSessionId)
        *oldOrders = true;
    if (problems.isEmpty() && missingMembers)
        *oldStaff = true;
    if (problems.isEmpty() && def.name == schema::Kiosk().name) {
        // Old when no index covers exactly TicketValue, whatever its name.
        bool found = false;
        QSqlQuery idx = ExecSql(m_db, QStringLiteral("SELECT name FROM pragma_index_list(?)"), {def.name});
        // Stops at the first index whose only column is TicketValue.
        while (idx.next() && !found) {
            QSqlQuery info = ExecSql(m_db, QStringLiteral("SELECT name FROM pragma_index_info(?)"),
                                     {idx.value(0).toString()});
            QStringList idxCols;
            while (info.next())
                idxCols << info.value(0).toString();
            found = idxCols.size() == 1 &&
                    idxCols.first().compare(QLatin1String("TicketValue"), Qt::CaseInsensitive) == 0;
        }
        *oldKiosk = !found;
    }
    return problems.join(QStringLiteral("; "));
}

void DataStore::createTable(const TableDef& def) {
    ExecSql(m_db, def.createTableSql());
    for (const QString& sql : def.createIndexSql())
        ExecSql(m_db, sql);
}

// Staff starts with an Administrator holding the hashed default password, and kiosk with the
// built-in tickets. Every other table starts empty.
void DataStore::addStartingRows(const TableDef& def) {
    if (def.name == schema::Staff().name) {
        // newRecord runs the staff onNewRecord rule, so the Administrator gets every permission.
        TableRow admin = tblStaff.newRecord();
        admin.insert(QStringLiteral("Name"), QStringLiteral("Administrator"));
        admin.insert(QStringLiteral("Password"), HashSecret(m_options.defaultAdminPassword));
        tblStaff.post(admin);
        m_administratorCreated = true;
    } else if (def.name == schema::Kiosk().name) {
        const DateTimeMs now = m_clock.now();
        for (const QString& number : builtInTicketNumbers()) {
            TableRow t = tblKioskNumbers.newRecord();
            t.insert(QStringLiteral("TicketNumber"), number);
            t.insert(QStringLiteral("TicketType"), 1);
            t.insert(QStringLiteral("TicketValue"), 60);
            t.insert(QStringLiteral("Created"), now);
            t.insert(QStringLiteral("Updated"), now);
            t.insert(QStringLiteral("InUse"), false);
            t.insert(QStringLiteral("Enabled"), true);
            tblKioskNumbers.post(t);
        }
    }
}

void DataStore::openOrCreate(Table& table, bool& updateBoxShown) {
    const TableDef& def = table.def();
    // The handle is made active before the starting rows are posted through it. If anything
    // throws, the transaction is undone and the handle is deactivated again before the error goes
    // on.
    if (!tableExists(def.name)) {
        // The table and its starting rows land together: a crash never leaves, say, a staff
        // table without its Administrator.
        try {
            RunInTransaction(m_db, [&] {
                createTable(def);
                table.setActive(true);
                addStartingRows(def);
            });
        } catch (...) {
            table.setActive(false);
            throw;
        }
        return;
    }
    try {
        // A probe read. Its first error line becomes the reason reported by unusable.
        ExecSql(m_db, QStringLiteral("SELECT * FROM %1 LIMIT 1").arg(QuoteIdent(def.name)));
    } catch (const EDatabaseError& e) {
        unusable(def.name, e.message().section(QLatin1Char('\n'), 0, 0));
    }
    bool oldRates = false, oldKiosk = false, oldOrders = false, oldStaff = false;
    const QString problem = checkLayout(def, &oldRates, &oldKiosk, &oldOrders, &oldStaff);
    if (!problem.isEmpty())
        unusable(def.name, QStringLiteral("it does not have the expected layout (%1)").arg(problem));
    // An upgrade creates the new table with createTable, which builds its indexes itself.
    if (oldRates || oldKiosk || oldOrders || oldStaff)
        upgrade(table, updateBoxShown);
    else
        for (const QString& sql : def.createIndexSql()) // a lost secondary index is rebuilt
            ExecSql(m_db, sql);
    table.setActive(true);
}

// Shows the update notice only once per opening pass through the shared flag, then moves the table
// aside, creates the new layout and copies the rows across.
void DataStore::upgrade(Table& table, bool& updateBoxShown) {
    if (!updateBoxShown) {
        m_prompter.message(QStringLiteral("Data Update"),
                           QStringLiteral("One of your data files needs to be updated to reflect "
                                          "the updated features of Orbalin.\nYou will not lose any "
                                          "data, but the update may take some time depending on "
                                          "the size of your data."),
                           MsgIcon::Information, MsgButtons::Ok);
        updateBoxShown = true;
    }
    const TableDef& def = table.def();
    const bool rates = def.name == schema::Rates().name;
    const bool orders = def.name == schema::Orders().name;
    const bool staff = def.name == schema::Staff().name;
    // The only other table that checkLayout marks as old is kiosk.
    const QString oldName = rates    ? QStringLiteral("OldRates")
                            : orders ? QStringLiteral("OldOrders")
                            : staff  ? QStringLiteral("OldStaff")
                                     : QStringLiteral("OldKiosk");
    // Rates copy their fixed old field list. The others copy every defined field except the one
    // the old layout lacks; kiosk copies all of them, since only its index changes.
    QStringList fields;
    if (rates) {
        fields = kOldRatesFields;
    } else {
        for (const FieldDef& f : def.fields)
            if ((!orders || f.name != QLatin1String("SessionID")) &&
                (!staff || f.name != QLatin1String("Members")))
                fields << f.name;
    }
    // The field an old layout lacks gets the value that keeps its rows meaning what they
    // did: one block per rate; orders of no known session (billed at the PC's next end).
    // Member accounts are new: only the Administrator may manage them until the owner
    // grants the permission to others.
    QString target = joinIdents(fields);
    QString source = joinIdents(fields);
    QVariantList values;
    if (rates) {
        target += QStringLiteral(", \"Blocks\"");
        source += QStringLiteral(", 1");
    } else if (orders) {
        target += QStringLiteral(", \"SessionID\"");
        source += QStringLiteral(", NULL");
    } else if (staff) {
        target += QStringLiteral(", \"Members\"");
        // The SQL comparison yields 1 for the Administrator's row and 0 for every other, which
        // fills Members.
        source += QStringLiteral(", \"Name\" = ?");
        values << QStringLiteral("Administrator");
    }

    // One transaction: a failure anywhere leaves the old table exactly as it was.
    RunInTransaction(m_db, [&] {
        RunSQL(QStringLiteral("DROP TABLE IF EXISTS %1").arg(QuoteIdent(oldName))); // left-over
        RunSQL(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QuoteIdent(def.name), QuoteIdent(oldName)));
        // Secondary indexes move with the renamed table under their old names; drop them so
        // the new table can have its own.
        QStringList oldIndexes;
        // origin 'c' selects indexes made by CREATE INDEX; the ones SQLite builds for the primary
        // key are left to go with the table.
        QSqlQuery idx = Query(QStringLiteral("SELECT name FROM pragma_index_list(?) WHERE origin = 'c'"), {oldName});
        while (idx.next())
            oldIndexes << idx.value(0).toString();
        for (const QString& name : oldIndexes)
            RunSQL(QStringLiteral("DROP INDEX %1").arg(QuoteIdent(name)));
        createTable(def);
        // Example for staff: INSERT INTO "staff" (…, "Members") SELECT …, "Name" = ? FROM
        // "OldStaff", with ? bound to "Administrator".
        RunSQL(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4")
                   .arg(QuoteIdent(def.name), target, source, QuoteIdent(oldName)),
               values);
        RunSQL(QStringLiteral("DROP TABLE %1").arg(QuoteIdent(oldName)));
    });
}

// The counter table comes first because the triggers below update it. Tables already active are
// skipped, and one flag keeps the update notice to a single showing.
void DataStore::OpenTables() {
    bool updateBoxShown = false;
    ensureKioskCounter();
    for (Table* t : {&tblStaff, &tblCustomerTypes, &tblDefaultRates, &tblTimeZones, &tblSettings,
                      &tblLastStatus, &tblExtras, &tblExtraPricing, &tblExtrasOrdered,
                      &tblCentralSync, &tblKioskNumbers, &tblCentralHolds, &tblMembers,
                      &tblMemberLedger, &tblMemberHolds, &tblMemberSync})
        if (!t->active())
            openOrCreate(*t, updateBoxShown);

    // Every change to kiosk, by any handle or program, bumps its counter.
    for (const char* op : {"INSERT", "UPDATE", "DELETE"})
        RunSQL(QStringLiteral("CREATE TRIGGER IF NOT EXISTS \"kiosk_count_%1\" AFTER %2 ON kiosk "
                              "BEGIN UPDATE changecount SET n = n + 1 WHERE name = 'kiosk'; END")
                   .arg(QString::fromLatin1(op).toLower(), QString::fromLatin1(op)));

    if (!tblKioskNumbersCopy.active()) {
        // A failed probe is swallowed, and the copy handle stays inactive.
        try { // without it the ticket window works, only without change notification
            ExecSql(m_db, QStringLiteral("SELECT * FROM kiosk LIMIT 1"));
            tblKioskNumbersCopy.setActive(true);
        } catch (const EDatabaseError&) {
        }
    }
}

// Example: "daylog" gives "daylog_breakdown".
QString DataStore::BreakdownTableName(const QString& logName) {
    return logName + QStringLiteral("_breakdown");
}

void DataStore::OpenLogTables(const QString& logName) {
    bool noBox = true; // log tables are never upgraded
    // The names are set first, so openOrCreate checks or creates the tables of this log.
    tblLogFile.setTableName(logName);
    tblLogFileBreakdown.setTableName(BreakdownTableName(logName));
    openOrCreate(tblLogFile, noBox);
    openOrCreate(tblLogFileBreakdown, noBox);
}

// --- kiosk change watch -------------------------------------------------------------

void DataStore::ensureKioskCounter() {
    // INSERT OR IGNORE keeps the count an existing row already has.
    RunInTransaction(m_db, [&] {
        RunSQL(QStringLiteral("CREATE TABLE IF NOT EXISTS changecount "
                              "(name TEXT PRIMARY KEY NOT NULL, n INTEGER NOT NULL)"));
        RunSQL(QStringLiteral("INSERT OR IGNORE INTO changecount (name, n) VALUES ('kiosk', 0)"));
    });
}

qint64 DataStore::readKioskCounter() const {
    QSqlQuery q = ExecSql(m_db, QStringLiteral("SELECT n FROM changecount WHERE name = 'kiosk'"));
    // A missing row reads as 0.
    return q.next() ? q.value(0).toLongLong() : 0;
}

void DataStore::SetKioskWatch(bool on) {
    if (on) {
        // The current count becomes the baseline, so changes made before the watch started are not
        // reported.
        m_kioskSeen = readKioskCounter();
        m_kioskOtherChange = false;
        KioskOwnPost = false;
        m_kioskPoll.start();
    } else {
        // Stopping also drops an announcement still waiting on the delay timer.
        m_kioskPoll.stop();
        m_kioskChangeTimer.stop();
    }
}

void DataStore::PollKioskChanges() {
    if (!m_kioskPoll.isActive())
        return; // the watch is off
    qint64 n = 0;
    try {
        n = readKioskCounter();
    } catch (const EDatabaseError&) {
        return; // busy or unreadable for a moment: look again on the next round
    }
    // Reports when the counter moved since it was last seen, or when the handle's own write found
    // another writer's change folded into it.
    if (n != m_kioskSeen || m_kioskOtherChange) {
        m_kioskSeen = n;
        m_kioskOtherChange = false;
        noteKioskTableChange();
    }
}

void DataStore::noteKioskTableChange() {
    // During the handle's own post the change is not announced; the flag is cleared either way, so
    // the next change counts.
    if (!KioskOwnPost)
        m_kioskChangeTimer.start();
    KioskOwnPost = false;
}

void DataStore::announceKioskChange() {
    m_kioskChangeTimer.stop();
    // Handles read from the database every time, so the re-read is the window's recount.
    emit kioskTableChanged();
}

} // namespace orbalin
