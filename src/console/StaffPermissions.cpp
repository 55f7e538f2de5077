/*
 * Names the staff permissions two ways, as store field names and as captions shown to staff, in
 * two fixed lists of the same order. Index i in `granted`, the field name at i and the caption at
 * i all mean the same permission. fromRow and toRow copy the flags between a TableRow and the
 * array by field name; all and any build and test the whole set.
 */
#include "StaffPermissions.h"

namespace orbalin {

const QStringList& PermissionFieldNames() {
    // The order is the index into `granted` and must match PermissionCaptions. The fromRow and
    // toRow loops call at(i) up to PermissionCount, so the list needs at least that many entries;
    // it holds 15.
    static const QStringList names{QStringLiteral("ExitSoftware"),
                                   QStringLiteral("ActivityReports"),
                                   QStringLiteral("HelpMenu"),
                                   QStringLiteral("ServerSettings"),
                                   QStringLiteral("ClientConnections"),
                                   QStringLiteral("StaffProfiles"),
                                   QStringLiteral("ChargingProfiles"),
                                   QStringLiteral("EndSession"),
                                   QStringLiteral("StartSession"),
                                   QStringLiteral("CloseClient"),
                                   QStringLiteral("RebootClient"),
                                   QStringLiteral("ShutdownClient"),
                                   QStringLiteral("Extras"),
                                   QStringLiteral("Tickets"),
                                   QStringLiteral("Members")};
    return names;
}

const QStringList& PermissionCaptions() {
    // Each caption sits at the same index as its field name in PermissionFieldNames.
    static const QStringList captions{QStringLiteral("Exit Server Software"),
                                      QStringLiteral("Access Activity Reports"),
                                      QStringLiteral("Access the Help Menu"),
                                      QStringLiteral("Edit Server Settings"),
                                      QStringLiteral("Edit Client Connections"),
                                      QStringLiteral("Edit Staff Profiles"),
                                      QStringLiteral("Edit Charging Profiles"),
                                      QStringLiteral("End Client Sessions"),
                                      QStringLiteral("Start Client Sessions"),
                                      QStringLiteral("Close Client Software"),
                                      QStringLiteral("Reboot Client"),
                                      QStringLiteral("Shutdown Client"),
                                      QStringLiteral("Edit Extras"),
                                      QStringLiteral("Edit Kiosk Tickets"),
                                      QStringLiteral("Members")};
    return captions;
}

// Granting even one permission is enough to return true.
bool StaffPermissions::any() const {
    for (bool g : granted)
        if (g)
            return true;
    return false;
}

StaffPermissions StaffPermissions::all() {
    StaffPermissions p;
    // Every flag is set, including any added later to the array.
    p.granted.fill(true);
    return p;
}

StaffPermissions StaffPermissions::fromRow(const TableRow& row) {
    StaffPermissions p;
    const QStringList& names = PermissionFieldNames();
    // Each flag is read by its field name through the shared name list, so a reordered list would
    // move values between permissions.
    for (int i = 0; i < PermissionCount; ++i)
        p.granted[size_t(i)] = row.value(names.at(i)).toBool();
    return p;
}

void StaffPermissions::toRow(TableRow& row) const {
    const QStringList& names = PermissionFieldNames();
    for (int i = 0; i < PermissionCount; ++i)
        row.insert(names.at(i), granted[size_t(i)]);
}

} // namespace orbalin
