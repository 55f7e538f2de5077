#pragma once

#include "OrbalinGlobals.h"

#include <QSqlDatabase>
#include <QString>
#include <QList>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

namespace orbalin {

class DataStore;

// One ended session of the day log joined with one of its breakdown lines (or with none).
struct UsageLogRow {
    qint64 TimeMs = 0; // the entry's time of day, milliseconds since midnight
    int ID = 0;
    QString ClientIP, ClientID, Staff;
    int Type = 0;
    int LogValue1 = 0;    // minutes used
    Currency LogValue2 = 0; // charge of the session
    QString LogValue3;    // profile short code or ticket number
    QString LogValue4;    // profile name
    int Line = 0;         // 0 when the session has no breakdown line
    QString Description;  // empty when the session has no breakdown line
    Currency Amount = 0;  // the breakdown line's amount
};

// The statement that reads the ended sessions (types 7 and 8) of the log `logName` with their
// breakdown lines; with `onePc` it takes the PC's address as its one bound value.
QString UsageQueryText(const QString& logName, bool onePc);

// Runs that statement on the store: for the PC at `clientIP`, or for every PC when none is
// given. Throws EDatabaseError when the log tables cannot be read.
std::vector<UsageLogRow> ReadUsage(const DataStore& db, const QString& logName,
                                   const std::optional<QString>& clientIP);
// The same through another connection to the database file (see UsageReader).
std::vector<UsageLogRow> ReadUsage(QSqlDatabase connection, const QString& logName,
                                   const std::optional<QString>& clientIP);

// --- the report's tree -------------------------------------------------------------------

enum UsageColumn {
    ucClient = 0,
    ucTime,
    ucStaff,
    ucProfile,
    ucUsed,
    ucCost,
    ucDescription,
    ucSequence, // hidden: the order in which the rows were added
    UsageColumnCount
};

enum class UsageRowKind { Client, Session, Breakdown, Total };
// Text colours of the rows; the window maps them to real colours.
enum class UsageColour { Default, Blue, Navy, Red };
UsageColour ColourOf(UsageRowKind kind);

struct UsageNode {
    UsageRowKind Kind = UsageRowKind::Client;
    std::array<QString, UsageColumnCount> Text;
    // Numbers behind the texts of "Used" (minutes) and "Cost" (currency), for sorting.
    qint64 Used = 0;
    Currency Cost = 0;
    bool Expanded = false;
    std::vector<UsageNode> Children;
};

struct UsageTree {
    std::vector<UsageNode> Clients; // one per run of consecutive rows with the same address
    int RowCount = 0;               // every row of the tree, the last sequence number
    bool empty() const { return Clients.empty(); }
};

// Builds the tree from the rows in query order: a branch for each change of address, a session
// row for each change of entry, a breakdown row for each line, and a "Total" row after the
// sessions of a PC whose sessions cost more than nothing (that branch is shown expanded).
UsageTree BuildUsageTree(const std::vector<UsageLogRow>& rows,
                         const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

// Column headers and widths at creation.
QString UsageColumnTitle(int column);
int UsageColumnWidth(int column);
bool UsageColumnSortable(int column);

// --- the commands that open it ------------------------------------------------------------

enum class UsageCommand {
    ClientReport,   // side bar, "== Administration =="
    SystemReport,   // side bar
    ClientActivity, // main menu "Reports"
    SystemActivity  // main menu "Reports"
};

struct UsageCommandState {
    int selectedCount = 0;          // PCs selected in the client list
    bool centralServerMode = false; // the console runs as the central server
    bool activityReports = false;   // the logged-in staff member may see activity reports
};

// Whether the command's item is enabled. The side-bar items follow the permission alone (they
// are not built in central-server mode); the menu items also need exactly one selected PC
// ("Client Activity") and a console that is not the central server.
bool UsageCommandEnabled(UsageCommand command, const UsageCommandState& state);

// The roster position to report when the command is clicked: -1 for every PC, the selected
// PC for the client commands, nothing when a client command finds other than one PC selected.
std::optional<int> UsageCommandIndex(UsageCommand command, const QList<int>& selected);

} // namespace orbalin
