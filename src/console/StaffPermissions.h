#pragma once

#include "Table.h"

#include <QString>
#include <QStringList>
#include <array>

namespace orbalin {

// The fifteen permissions of a staff member, in the order of the staff table's fields.
enum class Permission : int {
    ExitSoftware,
    ActivityReports,
    HelpMenu,
    ServerSettings,
    ClientConnections,
    StaffProfiles,
    ChargingProfiles,
    EndSession,
    StartSession,
    CloseClient,
    RebootClient,
    ShutdownClient,
    Extras,
    Tickets,
    Members,
};
constexpr int PermissionCount = 15;

// Field names in the staff table, in permission order.
const QStringList& PermissionFieldNames();
// Captions of the permission boxes in the staff editor, in permission order.
const QStringList& PermissionCaptions();

struct StaffPermissions {
    std::array<bool, PermissionCount> granted{};

    bool has(Permission p) const { return granted[size_t(p)]; }
    void set(Permission p, bool on) { granted[size_t(p)] = on; }
    bool any() const;

    static StaffPermissions none() { return {}; }
    static StaffPermissions all();
    // From a staff row; an empty field counts as not granted.
    static StaffPermissions fromRow(const TableRow& row);
    void toRow(TableRow& row) const;
    bool operator==(const StaffPermissions&) const = default;
};

} // namespace orbalin
