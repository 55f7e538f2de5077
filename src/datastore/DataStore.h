#pragma once

#include "StoreGate.h"
#include "Table.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <optional>

namespace orbalin {

class Clock;
class Prompter;
class Registry;
struct ServerSettings;

struct DataStoreOptions {
    // Installation folder; the data folder is its "data" sub-folder.
    QString appFolder;
    // The computer's name; empty means the host name of this machine.
    QString computerName;
    // The Administrator's password in a new store. The application reads it from the
    // registry value "Default Admin Password" under \Software\Orbalin, with this default.
    QString defaultAdminPassword = QStringLiteral("qinmara");
    // How often the kiosk change watch looks for changes while it is switched on.
    int kioskPollMs = 500;
};

// The data store: every table handle of the program, the general-purpose statement runner,
// the row rules that run around posts and deletes, and the kiosk change watch.
// All tables live in one SQLite file (the connection handed in); see docs/datastore.md.
class DataStore : public QObject {
    Q_OBJECT
public:
    // Prepares the data folder, the server name and today's weekday. Tables are opened by
    // OpenTables().
    DataStore(QSqlDatabase db, Prompter& prompter, Clock& clock, Registry& registry,
               DataStoreOptions options, QObject* parent = nullptr);
    ~DataStore() override;

    // --- table handles --------------------------------------------------------------
    Table tblStaff;
    Table tblCustomerTypes;
    Table tblDefaultRates;   // detail of the current profile, filtered by CurrentDay
    Table tblTimeZones;      // detail of the current profile, filtered by CurrentDay
    Table tblSettings;       // detail of the current profile
    Table tblLastStatus;
    Table tblLogFile;        // the day log, pointed at a day by OpenLogTables
    Table tblLogFileBreakdown;
    Table tblExtras;
    Table tblExtraPricing;   // detail of the current extra (SelectExtra)
    Table tblExtrasOrdered;
    Table tblKioskNumbers;
    Table tblKioskNumbersCopy; // the watched handle on kiosk (SetKioskWatch)
    Table tblCentralSync;
    Table tblCentralHolds; // on the central server: which branch holds each ticket it booked
    Table tblMembers;      // member accounts (MemberAccounts keeps their rules)
    Table tblMemberLedger; // every change of a member's balance
    Table tblMemberHolds;  // on the central server: member sessions its branches run
    Table tblMemberSync;   // on a branch: member closes the central server has not acknowledged

    // --- state ----------------------------------------------------------------------
    int CurrentProfileID = 0;
    int CurrentExtraID = 0;
    int LastLogID = 0;
    int LastExtraID = 0;
    int CurrentDay = 0;        // the weekday pricing and the side bar use: today's
    // Moved by every write of a profile, its rates or its zones, so that pricing reloads the
    // tariffs it keeps.
    quint64 TariffRevision = 0;
    QString AppFolder; // ends with a separator
    QString ServerName;
    QString EmailReportsTo;
    QString MailServer;
    QString MailFrom;
    bool KioskOwnPost = false;

    QString DataFolder() const;
    QString DatabaseFile() const;
    QSqlDatabase database() const { return m_db; }
    // Another program's write lock on the store, and the writes that wait for it to go.
    StoreGate& gate() { return m_gate; }
    Registry& registry() { return m_registry; }
    Prompter& prompter() { return m_prompter; }
    Clock& clock() { return m_clock; }

    // Takes over "Server Name" (when present and not blank) and the three mail settings.
    void TakeSettings(const ServerSettings& settings);

    // Opens every permanent table, creating a missing one (with its starting rows) and
    // upgrading an old layout in place. A table that exists but cannot be read or has
    // another layout throws EDatabaseError naming the table and the file; it is never
    // created anew over its rows. Tables already open are left alone.
    void OpenTables();
    // Whether OpenTables() created the staff table with its Administrator in this run.
    bool AdministratorCreated() const { return m_administratorCreated; }

    // Creates (if missing) and opens the day log tables `logName` and `logName_breakdown`.
    void OpenLogTables(const QString& logName);
    static QString BreakdownTableName(const QString& logName);

    // Selects a weekday 1..7 for the rates and zones handles; 0 (or less) shows all days.
    void ChangeDay(int day);

    // Runs one of the program's own statements; every outside value goes in `values`.
    void RunSQL(const QString& statement, const QVariantList& values = {});
    // Runs a query and hands it back positioned before the first row.
    QSqlQuery Query(const QString& statement, const QVariantList& values = {}) const;

    // The current row of the profiles moved (`id` empty: no row). Sets CurrentProfileID and
    // points the rates, zones and settings handles at it.
    void tblCustomerTypesAfterScroll(std::optional<int> id);
    // The current row of the extras moved; points the extra prices handle at it.
    void SelectExtra(std::optional<int> id);

    // --- kiosk change watch ---------------------------------------------------------
    // Switched on while the ticket window exists. While on, a change to the kiosk table made
    // through any other handle, connection or process starts kioskChangeTimer (1 s, one shot), which
    // then emits kioskTableChanged(). A post through tblKioskNumbersCopy does not.
    void SetKioskWatch(bool on);
    bool KioskWatchActive() const { return m_kioskPoll.isActive(); }
    // Looks once for a change; run by the poll timer, public so tests can drive it.
    void PollKioskChanges();
    QTimer& kioskChangeTimer() { return m_kioskChangeTimer; }
    void announceKioskChange();

signals:
    // The kiosk table was changed elsewhere; the ticket window re-reads and recounts.
    void kioskTableChanged();

private:
    void setupEvents();
    void openOrCreate(Table& table, bool& updateBoxShown);
    bool tableExists(const QString& name) const;
    QString checkLayout(const TableDef& def, bool* oldRates, bool* oldKiosk, bool* oldOrders,
                        bool* oldStaff) const;
    void createTable(const TableDef& def);
    void addStartingRows(const TableDef& def);
    void upgrade(Table& table, bool& updateBoxShown);
    void ensureKioskCounter();
    qint64 readKioskCounter() const;
    void noteKioskTableChange();
    [[noreturn]] void unusable(const QString& table, const QString& reason) const;

    QSqlDatabase m_db;
    StoreGate m_gate;
    Prompter& m_prompter;
    Clock& m_clock;
    Registry& m_registry;
    DataStoreOptions m_options;
    QTimer m_kioskChangeTimer;
    QTimer m_kioskPoll;
    bool m_administratorCreated = false;
    qint64 m_kioskSeen = 0;
    bool m_kioskOtherChange = false;
};

} // namespace orbalin
