/*
 * Reads one weekday's charging profiles from the store and turns each into the values its side-bar
 * group and sessions use, including the tariff text shown as the group's hint. LoadProfileGroups
 * runs one query joining each profile with that day's rate row, its settings row and a count of
 * its time zones. For each row it fills a ProfileGroupValues and a TariffTextRow, which
 * TariffDescription renders. ProfileUnlockRequest later copies a chosen group's values into the
 * request its session button hands on.
 */
#include "ProfileGroups.h"

#include "DataStore.h"

#include <QSqlQuery>
#include <QVariant>

namespace orbalin {

// The text is built from up to four parts in a fixed order: flat-rate or hourly part, zone note,
// minimum charge. A missing CostPerHour reads as 0. For example, flat charge 1.00 for 30 minutes
// at 2.00 an hour gives the flat amount, " for first 30 mins, ", then the hourly text.
QString TariffDescription(const TariffTextRow& rate, bool hasZones, const CurrencyFormat& fmt) {
    const QString perHour =
        CurrencyText(rate.CostPerHour.value_or(0), fmt) + QStringLiteral(" per hour.");
    QString text;
    // The flat rate is used only when a charge is stored and UseFlatRate is set; a charge without
    // the flag falls back to the hourly text alone.
    if (rate.FlatRateCharge && rate.UseFlatRate) {
        const QString flat = CurrencyText(*rate.FlatRateCharge, fmt);
        const qint32 mins = rate.FlatRateMins.value_or(0);
        // 0 flat-rate minutes, which includes a missing FlatRateMins, means the flat charge stands
        // alone and the hourly rate is left out of the text.
        if (mins == 0)
            text = flat + QStringLiteral(" flat rate.");
        else
            text = flat + QStringLiteral(" for first %1 mins, ").arg(mins) + perHour;
    } else {
        text = perHour;
    }
    // The zone note needs both the rate row's flag and at least one zone on that day; either alone
    // adds nothing.
    if (rate.UseTimeZones && hasZones)
        text += QStringLiteral(" Time Zones in operation.");
    if (rate.UseMinCharge && rate.MinCharge)
        text +=
            QLatin1Char(' ') + CurrencyText(*rate.MinCharge, fmt) + QStringLiteral(" Min Charge.");
    return text.trimmed();
}

namespace {
// A null column stays empty rather than 0, so TariffDescription can tell a missing flat or minimum
// charge from a zero one.
std::optional<Currency> money(const QVariant& v) {
    return v.isNull() ? std::nullopt : std::optional<Currency>(v.toLongLong());
}
} // namespace

std::vector<ProfileGroupValues> LoadProfileGroups(const DataStore& db, int day,
                                                  const CurrencyFormat& fmt) {
    std::vector<ProfileGroupValues> out;
    // The inner join keeps only profiles with a rate row for `day`, and the WHERE clause drops
    // those without an hourly rate. The left join keeps profiles with no settings row; their
    // setting columns come back null and read as false, 0 or empty. The subquery counts zones of
    // the same profile and weekday.
    QSqlQuery q = db.Query(
        QStringLiteral(
            "SELECT c.ID, c.ShortCode, c.Description, r.CostPerHour, r.UseFlatRate, "
            "r.FlatRateCharge, r.FlatRateMins, r.UseTimeZones, r.UseMinCharge, r.MinCharge, "
            "s.AutoClose, s.Banner, s.DisplayTime, s.StartLaunch, s.StartURL, "
            "s.CloseApplications, s.ClearURLS, s.ClearHistory, s.ClearCookies, "
            "(SELECT COUNT(*) FROM zones z WHERE z.ID = c.ID AND z.DayOfWeek = r.DayOfWeek) "
            "FROM custtypes c JOIN rates r ON r.ID = c.ID AND r.DayOfWeek = ? "
            "LEFT JOIN settings s ON s.ID = c.ID "
            "WHERE r.CostPerHour IS NOT NULL ORDER BY c.ID"),
        {day});
    while (q.next()) {
        ProfileGroupValues p;
        p.ProfileID = q.value(0).toInt();
        p.ShortCode = q.value(1).toString();
        p.Caption = q.value(2).toString();
        p.CostPerHour = q.value(3).toLongLong();
        TariffTextRow rate;
        rate.CostPerHour = money(q.value(3));
        rate.UseFlatRate = q.value(4).toInt() != 0;
        rate.FlatRateCharge = money(q.value(5));
        if (!q.value(6).isNull())
            rate.FlatRateMins = q.value(6).toInt();
        rate.UseTimeZones = q.value(7).toInt() != 0;
        rate.UseMinCharge = q.value(8).toInt() != 0;
        rate.MinCharge = money(q.value(9));
        p.AutoClose = q.value(10).toInt() != 0;
        p.Banner = q.value(11).toInt() != 0;
        p.DisplayTime = q.value(12).toInt();
        p.LaunchText = q.value(13).toString();
        p.StartURL = q.value(14).toString();
        // One bit per cleanup setting: close applications 1, clear URLs 2, clear history 4, clear
        // cookies 8. Closing applications and clearing cookies gives 1 | 8 = 9.
        p.CleanupFlags = (q.value(15).toInt() != 0 ? 1 : 0) | (q.value(16).toInt() != 0 ? 2 : 0) |
                         (q.value(17).toInt() != 0 ? 4 : 0) | (q.value(18).toInt() != 0 ? 8 : 0);
        p.Description = TariffDescription(rate, q.value(19).toInt() > 0, fmt);
        out.push_back(std::move(p));
    }
    return out;
}

UnlockRequest ProfileUnlockRequest(const ProfileGroupValues& g, qint32 minutes,
                                   const QString& staffName) {
    UnlockRequest r;
    r.ProfileID = g.ProfileID;
    r.Minutes = minutes;
    r.UnlockedBy = staffName;
    r.ProfileName = g.Caption;
    r.ShortCode = g.ShortCode;
    r.AutoClose = g.AutoClose;
    r.Banner = g.Banner;
    r.DisplayTime = g.DisplayTime;
    r.CostPerHour = g.CostPerHour;
    r.StartURL = g.StartURL;
    r.LaunchText = g.LaunchText;
    r.CleanupFlags = g.CleanupFlags;
    r.Restore = false;
    return r;
}

} // namespace orbalin
