/*
 * Backs the profile editor screen: lists, adds, changes and deletes charging profiles, and loads
 * and saves one day's rate row, the profile's session settings and the day's time zones as grid
 * cells. The current profile lives in the data store (CurrentProfileID), the edited weekday in
 * m_day; rates() and zones() reapply both to their tables before each use. Helper pairs turn table
 * rows into ProfileRates and ProfileSettings values and back, with empty columns as absent values.
 * Edits to profiles, rates and zones bump the store's TariffRevision.
 */
#include "ProfileEditor.h"

#include "Clock.h"
#include "OrbalinDb.h"
#include "ProfileCopy.h"
#include "DataStore.h"

#include <QTime>
#include <algorithm>

namespace orbalin {

namespace {

// Absent values are written as null, so a cleared field is stored empty rather than 0.
QVariant opt(const std::optional<Currency>& v) { return v ? QVariant(*v) : QVariant(); }
QVariant opt(const std::optional<qint32>& v) { return v ? QVariant(*v) : QVariant(); }
// Both a missing column (invalid) and a null column read as absent.
std::optional<Currency> money(const QVariant& v) {
    return v.isValid() && !v.isNull() ? std::optional<Currency>(v.toLongLong()) : std::nullopt;
}
std::optional<qint32> whole(const QVariant& v) {
    return v.isValid() && !v.isNull() ? std::optional<qint32>(v.toInt()) : std::nullopt;
}
// A missing or null field reads as false.
bool flag(const TableRow& row, const char* field) {
    return row.value(QLatin1String(field)).toBool();
}

// ratesOf and putRates use the same column names, so a loaded row saved back writes the same
// values.
ProfileRates ratesOf(const TableRow& row) {
    ProfileRates r;
    r.FlatRateCharge = money(row.value(QStringLiteral("FlatRateCharge")));
    r.FlatRateMins = whole(row.value(QStringLiteral("FlatRateMins")));
    r.UseFlatRate = flag(row, "UseFlatRate");
    r.UseTimeZones = flag(row, "UseTimeZones");
    r.CostPerHour = money(row.value(QStringLiteral("CostPerHour")));
    r.MinCharge = money(row.value(QStringLiteral("MinCharge")));
    r.UseMinCharge = flag(row, "UseMinCharge");
    r.Blocks = whole(row.value(QStringLiteral("Blocks")));
    return r;
}

void putRates(TableRow& row, const ProfileRates& r) {
    row.insert(QStringLiteral("FlatRateCharge"), opt(r.FlatRateCharge));
    row.insert(QStringLiteral("FlatRateMins"), opt(r.FlatRateMins));
    row.insert(QStringLiteral("UseFlatRate"), r.UseFlatRate);
    row.insert(QStringLiteral("UseTimeZones"), r.UseTimeZones);
    row.insert(QStringLiteral("CostPerHour"), opt(r.CostPerHour));
    row.insert(QStringLiteral("MinCharge"), opt(r.MinCharge));
    row.insert(QStringLiteral("UseMinCharge"), r.UseMinCharge);
    row.insert(QStringLiteral("Blocks"), opt(r.Blocks));
}

ProfileSettings settingsOf(const TableRow& row) {
    ProfileSettings s;
    s.StartURL = row.value(QStringLiteral("StartURL")).toString();
    s.StartLaunch = row.value(QStringLiteral("StartLaunch")).toString();
    s.DisplayTime = whole(row.value(QStringLiteral("DisplayTime")));
    s.Banner = flag(row, "Banner");
    s.AutoClose = flag(row, "AutoClose");
    s.CloseApplications = flag(row, "CloseApplications");
    s.ClearURLS = flag(row, "ClearURLS");
    s.ClearHistory = flag(row, "ClearHistory");
    s.ClearCookies = flag(row, "ClearCookies");
    return s;
}

void putSettings(TableRow& row, const ProfileSettings& s) {
    row.insert(QStringLiteral("StartURL"), s.StartURL);
    row.insert(QStringLiteral("StartLaunch"), s.StartLaunch);
    row.insert(QStringLiteral("DisplayTime"), opt(s.DisplayTime));
    row.insert(QStringLiteral("Banner"), s.Banner);
    row.insert(QStringLiteral("AutoClose"), s.AutoClose);
    row.insert(QStringLiteral("CloseApplications"), s.CloseApplications);
    row.insert(QStringLiteral("ClearURLS"), s.ClearURLS);
    row.insert(QStringLiteral("ClearHistory"), s.ClearHistory);
    row.insert(QStringLiteral("ClearCookies"), s.ClearCookies);
}

} // namespace

int ZoneCellOfTime(qint64 msOfDay, bool isEnd) {
    // The time is clamped into the day and floored to its cell; a time between cell boundaries
    // falls into the cell that contains it.
    const qint64 minute = std::clamp<qint64>(msOfDay, 0, MsPerDay - 1) / MsPerMinute;
    const int cell = int(minute / ZoneCellMinutes);
    // An end at midnight (cell 0) means the end of the day and becomes ZoneCellCount, the same
    // convention as TimeZoneRow's 00:00 end.
    return isEnd && cell == 0 ? ZoneCellCount : cell;
}

qint64 ZoneTimeOfCell(int cell) {
    const int c = std::clamp(cell, 0, ZoneCellCount);
    // The inverse for saving: ZoneCellCount is written back as 0, so an end-of-day zone is stored
    // with an end time of 00:00.
    return c == ZoneCellCount ? 0 : qint64(c) * ZoneCellMinutes * MsPerMinute;
}

QString ZoneCellText(int cell) {
    // ZoneCellCount gives the end-of-grid time rather than wrapping to 00:00.
    const int minutes = std::clamp(cell, 0, ZoneCellCount) * ZoneCellMinutes;
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QList<ProfileEntry> ProfileEditor::Profiles() const {
    QList<ProfileEntry> out;
    for (const TableRow& row : m_db.tblCustomerTypes.rows())
        out << ProfileEntry{row.value(QStringLiteral("ID")).toInt(),
                            row.value(QStringLiteral("ShortCode")).toString(),
                            row.value(QStringLiteral("Description")).toString()};
    return out;
}

ProfileEditor::ProfileEditor(DataStore& db)
    : m_db(db), m_rates(db.database(), schema::Rates()), m_zones(db.database(), schema::Zones()) {
    m_day = Today();
}

int ProfileEditor::Today() const { return WeekdayNumber(m_db.clock().now()); }

Table& ProfileEditor::rates() const {
    // Called before every use, so the view follows the store table's active state, the current
    // profile and m_day even after they change.
    m_rates.setActive(m_db.tblDefaultRates.active());
    m_rates.setRange(QStringLiteral("ID"), m_db.CurrentProfileID);
    m_rates.setFilter(QStringLiteral("DayOfWeek"), m_day);
    return m_rates;
}

Table& ProfileEditor::zones() const {
    m_zones.setActive(m_db.tblTimeZones.active());
    m_zones.setRange(QStringLiteral("ID"), m_db.CurrentProfileID);
    m_zones.setFilter(QStringLiteral("DayOfWeek"), m_day);
    return m_zones;
}

// Every change to profiles, rates or zones ends here, raising the store's TariffRevision by one.
void ProfileEditor::changed() { ++m_db.TariffRevision; }

void ProfileEditor::SelectProfile(int id) {
    // An ID of 0 or less selects no profile.
    m_db.tblCustomerTypesAfterScroll(id > 0 ? std::optional<int>(id) : std::nullopt);
}

int ProfileEditor::CurrentProfile() const { return m_db.CurrentProfileID; }
// Out-of-range days are pinned: 0 becomes 1 and 9 becomes 7.
void ProfileEditor::ChangeDay(int day) { m_day = std::clamp(day, 1, 7); }

bool ProfileEditor::HasRates(int id, int day) const {
    // A row with an empty hourly rate does not count as rates.
    return m_db.Query(QStringLiteral("SELECT 1 FROM rates WHERE ID = ? AND DayOfWeek = ? "
                                      "AND CostPerHour IS NOT NULL"), {id, day})
        .next();
}

void ProfileEditor::Copy(const ProfileCopyRequest& request) {
    CopyProfile(m_db, request);
    // Bumped even when CopyProfile rejected the request and wrote nothing.
    changed();
}

std::optional<int> ProfileEditor::AddProfile(const QString& shortCode, const QString& description) {
    TableRow row = m_db.tblCustomerTypes.newRecord();
    row.insert(QStringLiteral("ShortCode"), shortCode);
    row.insert(QStringLiteral("Description"), description);
    if (!m_db.tblCustomerTypes.post(row))
        return std::nullopt;
    changed();
    return row.value(QStringLiteral("ID")).toInt();
}

bool ProfileEditor::UpdateProfile(int id, const QString& shortCode, const QString& description) {
    TableRow changes;
    changes.insert(QStringLiteral("ShortCode"), shortCode);
    changes.insert(QStringLiteral("Description"), description);
    const bool done = m_db.tblCustomerTypes.update({id}, changes);
    // The revision is bumped whether or not the update found the row.
    changed();
    return done;
}

bool ProfileEditor::DeleteProfile(int id) {
    const bool done = m_db.tblCustomerTypes.remove({id});
    changed();
    return done;
}

std::optional<ProfileRates> ProfileEditor::LoadRates() const {
    if (m_db.CurrentProfileID <= 0)
        return std::nullopt;
    // Looked up by profile and current day; no profile or no row gives nullopt, and NewRates
    // supplies defaults for a fresh row.
    const std::optional<TableRow> row = rates().findKey({m_db.CurrentProfileID, m_day});
    return row ? std::optional<ProfileRates>(ratesOf(*row)) : std::nullopt;
}

ProfileRates ProfileEditor::NewRates() { return ratesOf(m_db.tblDefaultRates.newRecord()); }

void ProfileEditor::SaveRates(const ProfileRates& values) {
    if (m_db.CurrentProfileID <= 0)
        return;
    const QVariantList key{m_db.CurrentProfileID, m_day};
    Table& table = rates();
    // An existing row of this profile and day is changed in place; otherwise a new row is posted.
    if (table.findKey(key)) {
        TableRow changes;
        putRates(changes, values);
        table.update(key, changes);
    } else {
        TableRow row = m_db.tblDefaultRates.newRecord(); // the store's defaults of a new row
        putRates(row, values);
        row.insert(QStringLiteral("ID"), m_db.CurrentProfileID);
        row.insert(QStringLiteral("DayOfWeek"), m_day);
        table.post(row);
    }
    changed();
}

std::optional<ProfileSettings> ProfileEditor::LoadSettings() const {
    if (m_db.CurrentProfileID <= 0)
        return std::nullopt;
    const std::optional<TableRow> row = m_db.tblSettings.findKey({m_db.CurrentProfileID});
    return row ? std::optional<ProfileSettings>(settingsOf(*row)) : std::nullopt;
}

ProfileSettings ProfileEditor::NewSettings() { return settingsOf(m_db.tblSettings.newRecord()); }

void ProfileEditor::SaveSettings(const ProfileSettings& settings) {
    if (m_db.CurrentProfileID <= 0)
        return;
    const QVariantList key{m_db.CurrentProfileID};
    // Settings are one row per profile, keyed by ID alone; unlike the rate and zone saves, this
    // does not bump TariffRevision.
    if (m_db.tblSettings.findKey(key)) {
        TableRow changes;
        putSettings(changes, settings);
        m_db.tblSettings.update(key, changes);
    } else {
        TableRow row = m_db.tblSettings.newRecord();
        putSettings(row, settings);
        m_db.tblSettings.post(row);
    }
}

std::vector<ZoneBlock> ProfileEditor::LoadZones() const {
    std::vector<ZoneBlock> out;
    if (m_db.CurrentProfileID <= 0)
        return out;
    for (const TableRow& row : zones().rows()) {
        ZoneBlock b;
        b.StartCell = ZoneCellOfTime(row.value(QStringLiteral("StartTime")).toLongLong(), false);
        b.EndCell = ZoneCellOfTime(row.value(QStringLiteral("EndTime")).toLongLong(), true);
        // A zone that ends where it starts (or before) still gets one cell, so it can be
        // seen and changed on the grid.
        b.EndCell = std::max(b.EndCell, std::min(b.StartCell + 1, ZoneCellCount));
        if (b.StartCell >= ZoneCellCount)
            b.StartCell = ZoneCellCount - 1;
        b.HourlyRate = row.value(QStringLiteral("HourlyRate")).toLongLong();
        out.push_back(b);
    }
    return out;
}

void ProfileEditor::SaveZones(const std::vector<ZoneBlock>& blocks, const CurrencyFormat& fmt) {
    const int id = m_db.CurrentProfileID;
    const int day = m_day;
    if (id <= 0)
        return;
    Table& table = zones();
    RunInTransaction(m_db.database(), [&] {
        // The day's zones are replaced wholesale: every old zone of this profile and day is
        // deleted, then each block posted, so a block removed on the grid disappears from the
        // table.
        m_db.RunSQL(QStringLiteral("DELETE FROM zones WHERE ID = ? AND DayOfWeek = ?"), {id, day});
        for (const ZoneBlock& b : blocks) {
            TableRow row = table.newRecord();
            row.insert(QStringLiteral("ID"), id);
            row.insert(QStringLiteral("DayOfWeek"), day);
            row.insert(QStringLiteral("StartTime"), ZoneTimeOfCell(b.StartCell));
            row.insert(QStringLiteral("EndTime"), ZoneTimeOfCell(b.EndCell));
            // The rate is passed through its display text and parsed back, so the stored value is
            // what the screen shows in this format; if parsing fails the raw value is kept.
            const Currency shown =
                ParseCurrencyText(CurrencyText(b.HourlyRate, fmt), fmt).value_or(b.HourlyRate);
            row.insert(QStringLiteral("HourlyRate"), shown);
            table.post(row);
        }
    });
    changed();
}

} // namespace orbalin
