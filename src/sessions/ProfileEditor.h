#pragma once

#include "OrbalinGlobals.h"
#include "ProfileCopy.h"
#include "Table.h"

#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace orbalin {

class DataStore;

// One charging profile as the editor lists it.
struct ProfileEntry {
    int ID = 0;
    QString ShortCode;
    QString Description;
};

// A profile's rate row for one weekday. Empty money or minute fields stay empty.
struct ProfileRates {
    std::optional<Currency> FlatRateCharge;
    std::optional<qint32> FlatRateMins;
    bool UseFlatRate = false;
    bool UseTimeZones = false;
    std::optional<Currency> CostPerHour;
    std::optional<Currency> MinCharge;
    bool UseMinCharge = false;
    std::optional<qint32> Blocks;
    bool operator==(const ProfileRates&) const = default;
};

// A profile's session settings.
struct ProfileSettings {
    QString StartURL;
    QString StartLaunch;
    std::optional<qint32> DisplayTime;
    bool Banner = false;
    bool AutoClose = false;
    bool CloseApplications = false;
    bool ClearURLS = false;
    bool ClearHistory = false;
    bool ClearCookies = false;
    bool operator==(const ProfileSettings&) const = default;
};

// One time zone on the day grid: cells of 15 minutes, from StartCell to EndCell (exclusive),
// 0 … 96.
struct ZoneBlock {
    int StartCell = 0;
    int EndCell = 0;
    Currency HourlyRate = 0;
    bool operator==(const ZoneBlock&) const = default;
};

constexpr int ZoneCellCount = 96;
constexpr int ZoneCellMinutes = 15;

// A stored time of day (ms since midnight) as a grid cell; `isEnd` turns 00:00 into 96.
int ZoneCellOfTime(qint64 msOfDay, bool isEnd);
// A grid cell as a stored time of day; cell 96 (the end of the day) is 00:00.
qint64 ZoneTimeOfCell(int cell);
// "hh:mm" of a cell boundary, 96 being "24:00".
QString ZoneCellText(int cell);

// Reads and writes what the charging profile editor shows for the data store's current
// profile and the editor's own day: the profile list, the rate row, the settings row and the
// time zones. The editor's day is its own (it starts on today's weekday by the store's clock):
// switching it never changes the day that pricing and the side bar read. Every write moves
// the store's TariffRevision, so pricing uses saved rates at once. Profile rows go through
// the profile table, so its rules (reserved short codes, the question and cascade before a
// delete) apply.
class ProfileEditor {
public:
    explicit ProfileEditor(DataStore& db);

    DataStore& databases() { return m_db; }

    // Every profile in table order.
    QList<ProfileEntry> Profiles() const;
    // Makes a profile current (0: none); the rates, zones and settings follow it.
    void SelectProfile(int id);
    int CurrentProfile() const;
    // The editor's day, 1 = Monday … 7 = Sunday.
    int CurrentDay() const { return m_day; }
    void ChangeDay(int day);
    // Today's weekday by the store's clock.
    int Today() const;
    // Whether profile `id` has a rate row with an hourly cost on `day`: what the side bar
    // needs to offer the profile on that day.
    bool HasRates(int id, int day) const;
    // Copies rates, zones or both between profiles and days (see CopyProfile).
    void Copy(const ProfileCopyRequest& request);

    // A new profile; its number, or nothing when a table rule refused it (the rule said why).
    std::optional<int> AddProfile(const QString& shortCode, const QString& description);
    bool UpdateProfile(int id, const QString& shortCode, const QString& description);
    // The table asks first; false when the answer was not Yes.
    bool DeleteProfile(int id);

    // The current profile's rate row for the current day, if it has one.
    std::optional<ProfileRates> LoadRates() const;
    // The defaults of a new rate row.
    ProfileRates NewRates();
    // Writes the current profile's rate row for the current day, adding it when missing.
    void SaveRates(const ProfileRates& rates);

    std::optional<ProfileSettings> LoadSettings() const;
    ProfileSettings NewSettings();
    void SaveSettings(const ProfileSettings& settings);

    // The zones of the current profile and day, in start order.
    std::vector<ZoneBlock> LoadZones() const;
    // Replaces the zones of the current profile and day with `blocks`, in one transaction.
    // Each rate is stored as its currency text reads back (the locale's decimals).
    void SaveZones(const std::vector<ZoneBlock>& blocks,
                   const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

private:
    Table& rates() const;
    Table& zones() const;
    void changed();

    DataStore& m_db;
    int m_day = 1;
    // The editor's own handles on rates and zones, pointed at its profile and day; the
    // store's handles stay on the day pricing uses.
    mutable Table m_rates;
    mutable Table m_zones;
};

} // namespace orbalin
