/*
 * Copies rate rows, time zones and session settings from one charging profile and day to another
 * in the database. Each copy selects the source rows and maps each row's day through targetDays.
 * For each target day it runs an UPDATE keyed like the source row, falling back to an INSERT when
 * no row changed. ProfileCopyAllowed and ProfileCopySettingsAllowed decide what the screen offers;
 * CopyProfile repeats only the basic range checks and runs the chosen copies in one transaction.
 */
#include "ProfileCopy.h"

#include "OrbalinDb.h"
#include "DataStore.h"

#include <QSqlQuery>
#include <QVariant>
#include <vector>

namespace orbalin {

namespace {

bool isDay(int d) { return d >= 1 && d <= 7; }
// Everyday (8) is a valid choice in the lists but not a day of its own.
bool isChoice(int d) { return isDay(d) || d == CopyEveryday; }

// The days a source row of day `rowDay` lands on.
std::vector<int> targetDays(int fromDay, int toDay, int rowDay) {
    // A single target day takes every source row; Everyday onto Everyday keeps each row's day; a
    // single source day onto Everyday lands on all seven days. Everyday onto a single day would
    // write every row onto the same day, the last one read winning.
    if (isDay(toDay))
        return {toDay};
    if (fromDay == CopyEveryday)
        return {rowDay};
    return {1, 2, 3, 4, 5, 6, 7};
}

// Reads every row of a query into lists of values.
std::vector<QVariantList> allRows(QSqlQuery q, int columns) {
    std::vector<QVariantList> out;
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < columns; ++i)
            row << q.value(i);
        out.push_back(row);
    }
    return out;
}

// Changes the row that `where` finds, or adds one when there is none.
void updateOrInsert(DataStore& db, const QString& update, const QVariantList& updateValues,
                    const QString& insert, const QVariantList& insertValues) {
    // numRowsAffected gives 0 when nothing matched, and -1 when the driver cannot tell; either way
    // the row is inserted.
    QSqlQuery q = db.Query(update, updateValues);
    if (q.numRowsAffected() <= 0)
        db.RunSQL(insert, insertValues);
}

void copyRates(DataStore& db, const ProfileCopyRequest& r) {
    QString select = QStringLiteral(
        "SELECT DayOfWeek, CostPerHour, UseFlatRate, UseTimeZones, FlatRateCharge, FlatRateMins, "
        "UseMinCharge, MinCharge, Blocks FROM rates WHERE ID = ?");
    QVariantList binds{r.FromProfile};
    // Everyday selects the source rows of every day.
    if (isDay(r.FromDay)) {
        select += QStringLiteral(" AND DayOfWeek = ?");
        binds << r.FromDay;
    }
    select += QStringLiteral(" ORDER BY ID, DayOfWeek");
    for (const QVariantList& row : allRows(db.Query(select, binds), 9)) {
        // The eight values after DayOfWeek follow the same column order as the UPDATE's SET list
        // and the INSERT's list after ID and DayOfWeek; changing one column list means changing
        // all three.
        const QVariantList fields = row.mid(1);
        for (int c : targetDays(r.FromDay, r.ToDay, row.at(0).toInt())) {
            updateOrInsert(
                db,
                QStringLiteral("UPDATE rates SET CostPerHour = ?, UseFlatRate = ?, UseTimeZones = ?, "
                               "FlatRateCharge = ?, FlatRateMins = ?, UseMinCharge = ?, "
                               "MinCharge = ?, Blocks = ? WHERE ID = ? AND DayOfWeek = ?"),
                fields + QVariantList{r.ToProfile, c},
                QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, UseFlatRate, "
                               "UseTimeZones, FlatRateCharge, FlatRateMins, UseMinCharge, "
                               "MinCharge, Blocks) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                QVariantList{r.ToProfile, c} + fields);
        }
    }
}

void copyZones(DataStore& db, const ProfileCopyRequest& r) {
    QString select =
        QStringLiteral("SELECT DayOfWeek, StartTime, EndTime, HourlyRate FROM zones WHERE ID = ?");
    QVariantList binds{r.FromProfile};
    if (isDay(r.FromDay)) {
        select += QStringLiteral(" AND DayOfWeek = ?");
        binds << r.FromDay;
    }
    select += QStringLiteral(" ORDER BY ID, DayOfWeek, StartTime");
    for (const QVariantList& row : allRows(db.Query(select, binds), 4)) {
        // Zones match on start time, so a target zone with another start is left as it is.
        const QVariant start = row.at(1);
        for (int c : targetDays(r.FromDay, r.ToDay, row.at(0).toInt())) {
            updateOrInsert(db,
                           QStringLiteral("UPDATE zones SET EndTime = ?, HourlyRate = ? "
                                          "WHERE ID = ? AND DayOfWeek = ? AND StartTime = ?"),
                           {row.at(2), row.at(3), r.ToProfile, c, start},
                           QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, "
                                          "HourlyRate) VALUES (?, ?, ?, ?, ?)"),
                           {r.ToProfile, c, start, row.at(2), row.at(3)});
        }
    }
}

void copySettings(DataStore& db, const ProfileCopyRequest& r) {
    const std::vector<QVariantList> rows = allRows(
        db.Query(QStringLiteral("SELECT StartURL, StartLaunch, ClearCookies, ClearURLS, "
                                "ClearHistory, CloseApplications, DisplayTime, AutoClose "
                                "FROM settings WHERE ID = ?"),
                 {r.FromProfile}),
        8);
    // A source profile without a settings row copies no settings.
    if (rows.empty())
        return;
    const QVariantList& s = rows.front();
    // The banner setting stays the target's own; a new row starts without banners.
    updateOrInsert(db,
                   QStringLiteral("UPDATE settings SET StartURL = ?, StartLaunch = ?, "
                                  "ClearCookies = ?, ClearURLS = ?, ClearHistory = ?, "
                                  "CloseApplications = ?, DisplayTime = ?, AutoClose = ? "
                                  "WHERE ID = ?"),
                   s + QVariantList{r.ToProfile},
                   QStringLiteral("INSERT INTO settings (ID, StartURL, StartLaunch, ClearCookies, "
                                  "ClearURLS, ClearHistory, CloseApplications, DisplayTime, "
                                  "AutoClose, Banner) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                   QVariantList{r.ToProfile} + s);
}

} // namespace

bool ProfileCopySettingsAllowed(const ProfileCopyRequest& r) {
    return r.FromProfile > 0 && r.ToProfile > 0 && r.FromProfile != r.ToProfile;
}

bool ProfileCopyAllowed(const ProfileCopyRequest& r, bool ratesEditing) {
    if (r.Kind == ProfileCopyKind::None || r.FromProfile <= 0 || r.ToProfile <= 0 ||
        !isChoice(r.FromDay) || !isChoice(r.ToDay) || ratesEditing)
        return false;
    // The same profile on another day, or another profile on the same day, is allowed.
    if (r.FromProfile == r.ToProfile && r.FromDay == r.ToDay)
        return false;
    // Every day of the week onto one day would leave only the last of them.
    return !(r.FromDay == CopyEveryday && r.ToDay != CopyEveryday);
}

void CopyProfile(DataStore& db, const ProfileCopyRequest& r) {
    // Kind None copies no rates or zones but can still copy settings; same source and target and
    // the editing state are not checked here.
    if (r.FromProfile <= 0 || r.ToProfile <= 0 || !isChoice(r.FromDay) || !isChoice(r.ToDay))
        return;
    // Each part reads all its source rows before writing any, so copying a profile onto itself
    // reads no row it has just written.
    RunInTransaction(db.database(), [&] {
        if (r.Kind == ProfileCopyKind::Rates || r.Kind == ProfileCopyKind::Both)
            copyRates(db, r);
        if (r.Kind == ProfileCopyKind::Zones || r.Kind == ProfileCopyKind::Both)
            copyZones(db, r);
        // Settings are per profile, not per day, so they are copied only between different
        // profiles.
        if (r.IncludeSettings && ProfileCopySettingsAllowed(r))
            copySettings(db, r);
    });
}

} // namespace orbalin
