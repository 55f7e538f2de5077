/*
 * Reads the ended sessions of one day log and turns them into the data of the usage report.
 * UsageQueryText left-joins each entry of types 7 and 8 to its breakdown lines, so a session with
 * n lines yields n rows, and one with none yields a single row with null breakdown columns.
 * ReadUsage runs that statement and copies each row into a UsageLogRow. BuildUsageTree walks those
 * rows in query order and depends on the rows of one PC, and of one entry, being adjacent. The
 * remaining functions give column titles, widths and the sort rule, and decide which report
 * commands are enabled and which roster index they report.
 */
#include "UsageReport.h"

#include "OrbalinDb.h"
#include "DataStore.h"
#include "TableDef.h"

#include <QSqlQuery>
#include <QTime>

namespace orbalin {

namespace {
constexpr int kTypeEndedAtConsole = 7;
constexpr int kTypeEndedAtPc = 8;

// Five digits, zero-padded: 7 gives "00007". The hidden sequence column therefore sorts as text in
// the order rows were added, for up to 99999 rows.
QString sequenceText(int seq) { return QStringLiteral("%1").arg(seq, 5, 10, QLatin1Char('0')); }

QString timeText(qint64 msOfDay) {
    // The modulo keeps a time of MsPerDay or more within the day: MsPerDay + 60000 shows as 00:01.
    return QTime::fromMSecsSinceStartOfDay(int(msOfDay % MsPerDay)).toString(QStringLiteral("hh:mm"));
}
} // namespace

QString UsageQueryText(const QString& logName, bool onePc) {
    QString sql = QStringLiteral(
        "SELECT M.\"Time\", M.ID, M.ClientIP, M.ClientID, M.Staff, M.Type, M.LogValue1, "
        "M.LogValue2, M.LogValue3, M.LogValue4, BD.ID, BD.Line, BD.Description, BD.Amount AS BDA ");
    // Both table names are quoted with QuoteIdent; only the PC address is passed as a bound value.
    sql += QStringLiteral("FROM %1 M ").arg(QuoteIdent(logName));
    sql += QStringLiteral("LEFT OUTER JOIN %1 BD ")
               .arg(QuoteIdent(DataStore::BreakdownTableName(logName)));
    sql += QStringLiteral("ON (M.ID = BD.ID) ");
    sql += QStringLiteral("WHERE (M.Type = %1 OR M.Type = %2) ")
               .arg(kTypeEndedAtConsole)
               .arg(kTypeEndedAtPc);
    // Ordering by M.ID and then BD.Line keeps each session's lines together and in order; for
    // every PC, ClientID comes first so that each PC's sessions sit next to each other.
    if (onePc)
        sql += QStringLiteral("AND (M.ClientIP = ?) ORDER BY M.ID, BD.Line");
    else
        sql += QStringLiteral("ORDER BY M.ClientID, M.ID, BD.Line");
    return sql;
}

std::vector<UsageLogRow> ReadUsage(const DataStore& db, const QString& logName,
                                   const std::optional<QString>& clientIP) {
    return ReadUsage(db.database(), logName, clientIP);
}

std::vector<UsageLogRow> ReadUsage(QSqlDatabase connection, const QString& logName,
                                   const std::optional<QString>& clientIP) {
    QVariantList values;
    // For every PC the list stays empty, which matches the statement's lack of a placeholder.
    if (clientIP)
        values << *clientIP;
    QSqlQuery q = ExecSql(connection, UsageQueryText(logName, clientIP.has_value()), values);
    std::vector<UsageLogRow> rows;
    while (q.next()) {
        UsageLogRow r;
        r.TimeMs = q.value(0).toLongLong();
        r.ID = q.value(1).toInt();
        r.ClientIP = q.value(2).toString();
        r.ClientID = q.value(3).toString();
        r.Staff = q.value(4).toString();
        r.Type = q.value(5).toInt();
        r.LogValue1 = q.value(6).toInt();
        r.LogValue2 = q.value(7).toLongLong();
        r.LogValue3 = q.value(8).toString();
        r.LogValue4 = q.value(9).toString();
        // Column 10, the breakdown's own ID, is not read. When a session has no line, the null
        // columns read as 0 and as an empty string, and that empty Description is what marks it.
        r.Line = q.value(11).toInt();
        r.Description = q.value(12).toString();
        r.Amount = q.value(13).toLongLong();
        rows.push_back(std::move(r));
    }
    return rows;
}

UsageColour ColourOf(UsageRowKind kind) {
    switch (kind) {
    case UsageRowKind::Client:
        return UsageColour::Default;
    case UsageRowKind::Session:
        return UsageColour::Blue;
    case UsageRowKind::Breakdown:
        return UsageColour::Navy;
    case UsageRowKind::Total:
        return UsageColour::Red;
    }
    return UsageColour::Default;
}

UsageTree BuildUsageTree(const std::vector<UsageLogRow>& rows, const CurrencyFormat& fmt) {
    UsageTree tree;
    QString lastIP;
    int lastID = -1;
    int sessionNo = 0;
    Currency total = 0;
    int seq = 0;

    // Every node of any kind takes the next sequence number, so RowCount ends equal to the last
    // number given.
    auto add = [&](std::vector<UsageNode>& into, UsageRowKind kind) -> UsageNode& {
        UsageNode& n = into.emplace_back();
        n.Kind = kind;
        n.Text[ucSequence] = sequenceText(++seq);
        return n;
    };
    // A PC whose sessions total zero or less gets no Total row and its branch stays collapsed.
    auto closeClient = [&] {
        if (tree.Clients.empty() || total <= 0)
            return;
        UsageNode& pc = tree.Clients.back();
        pc.Expanded = true;
        UsageNode& t = add(pc.Children, UsageRowKind::Total);
        t.Text[ucClient] = QStringLiteral("Total");
        t.Text[ucCost] = CurrencyText(total, fmt);
        t.Cost = total;
    };

    for (const UsageLogRow& r : rows) {
        // A branch starts at each change of address, so one address that appears in two separate
        // runs gets two branches.
        if (tree.Clients.empty() || r.ClientIP != lastIP) {
            closeClient();
            lastIP = r.ClientIP;
            UsageNode& pc = add(tree.Clients, UsageRowKind::Client);
            pc.Text[ucClient] = r.ClientID;
            sessionNo = 0;
            total = 0;
        }
        UsageNode& pc = tree.Clients.back();
        // A session is counted once however many breakdown rows it spans. Its own charge,
        // LogValue2, goes into the PC's total; the breakdown amounts do not.
        if (r.ID != lastID) {
            ++sessionNo;
            total += r.LogValue2;
            lastID = r.ID;
            UsageNode& s = add(pc.Children, UsageRowKind::Session);
            s.Text[ucClient] = QString::number(sessionNo);
            s.Text[ucTime] = timeText(r.TimeMs);
            s.Text[ucStaff] = r.Staff;
            s.Text[ucProfile] = r.LogValue3;
            s.Text[ucUsed] = QString::number(r.LogValue1) + QStringLiteral(" Mins");
            s.Text[ucCost] = CurrencyText(r.LogValue2, fmt);
            s.Text[ucDescription] = r.LogValue4;
            s.Used = r.LogValue1;
            s.Cost = r.LogValue2;
        }
        // Lines hang under the latest session node. For "09:15 1h 30m at £1.50", the first five
        // characters, "09:15", fill the time column, and the text from index 6 on, "1h 30m at
        // £1.50", fills the description, capped at 100 characters.
        if (!r.Description.isEmpty() && !pc.Children.empty()) {
            UsageNode& b = add(pc.Children.back().Children, UsageRowKind::Breakdown);
            b.Text[ucTime] = r.Description.left(5);
            b.Text[ucCost] = CurrencyText(r.Amount, fmt);
            b.Text[ucDescription] = r.Description.mid(6, 100);
            b.Cost = r.Amount;
        }
    }
    closeClient();
    tree.RowCount = seq;
    return tree;
}

QString UsageColumnTitle(int column) {
    static const char* const titles[UsageColumnCount] = {
        "Client", "Time", "Staff", "Profile", "Used", "Cost", "Breakdown Description", ""};
    return column >= 0 && column < UsageColumnCount ? QString::fromLatin1(titles[column]) : QString();
}

int UsageColumnWidth(int column) {
    static const int widths[UsageColumnCount] = {80, 50, 80, 80, 50, 50, 200, 50};
    return column >= 0 && column < UsageColumnCount ? widths[column] : 0;
}

// Time through Cost can be sorted; Client, Breakdown Description and the hidden sequence column
// cannot.
bool UsageColumnSortable(int column) { return column >= ucTime && column <= ucCost; }

bool UsageCommandEnabled(UsageCommand command, const UsageCommandState& state) {
    // Without the permission, or on the central server, every command is disabled.
    if (!state.activityReports || state.centralServerMode)
        return false;
    switch (command) {
    case UsageCommand::ClientActivity:
        return state.selectedCount == 1;
    case UsageCommand::ClientReport:
    case UsageCommand::SystemReport:
    case UsageCommand::SystemActivity:
        return true;
    }
    return false;
}

// Unlike UsageCommandEnabled, this ignores the permission and the mode. ClientReport with
// selection {4} gives 4; with {} or {2, 5} it gives nullopt.
std::optional<int> UsageCommandIndex(UsageCommand command, const QList<int>& selected) {
    switch (command) {
    case UsageCommand::SystemReport:
    case UsageCommand::SystemActivity:
        return -1;
    case UsageCommand::ClientReport:
    case UsageCommand::ClientActivity:
        if (selected.size() == 1)
            return selected.front();
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace orbalin
