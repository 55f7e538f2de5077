/*
 * Backs the data-store session hooks. Tariffs are read from custtypes, rates and zones, and cached
 * per (profile, weekday) until the store's TariffRevision moves. Extras are offered at the
 * profile's own price where one is set. A PC's orders are collected and deleted at the session's
 * end. Last status and the latest log entry's LogValue2 are written. Install binds each of these
 * to a hook through lambdas that capture this, so the object must outlive the hooks it fills.
 */
#include "SessionData.h"

#include "ActivityLog.h"
#include "DataStore.h"
#include "TableDef.h"

#include <QSqlQuery>
#include <QVariant>

namespace orbalin {

const DayTariff* SessionData::Tariff(qint32 profileId) { return TariffOn(profileId, m_db.CurrentDay); }

const DayTariff* SessionData::TariffOn(qint32 profileId, int weekday) {
    // A revision other than the one the cache was filled at drops every entry, so a profile editor
    // write is seen at the next lookup without an explicit Invalidate().
    if (m_tariffRevision != m_db.TariffRevision) {
        m_tariffs.clear();
        m_tariffRevision = m_db.TariffRevision;
    }
    const auto key = std::make_pair(profileId, weekday);
    auto it = m_tariffs.find(key);
    // Misses are cached too: a missing profile is stored with ProfileExists false and returns null
    // without a new query until the cache is cleared.
    if (it != m_tariffs.end())
        return it->second.ProfileExists ? &it->second : nullptr;

    DayTariff t;
    QSqlQuery p = m_db.Query(QStringLiteral("SELECT 1 FROM custtypes WHERE ID = ?"), {profileId});
    t.ProfileExists = p.next();
    // Only an existing profile gets the rate and zone queries; one without a rate row for that
    // weekday still returns a tariff, with Rate left unset.
    if (t.ProfileExists) {
        QSqlQuery r = m_db.Query(
            QStringLiteral("SELECT CostPerHour, UseFlatRate, UseTimeZones, FlatRateCharge, "
                           "FlatRateMins, UseMinCharge, MinCharge, Blocks FROM rates "
                           "WHERE ID = ? AND DayOfWeek = ?"),
            {profileId, weekday});
        // Only the first row matching the profile and weekday is read.
        if (r.next()) {
            DayRateRow row;
            row.CostPerHour = r.value(0).toLongLong();
            row.UseFlatRate = r.value(1).toInt() != 0;
            row.UseTimeZones = r.value(2).toInt() != 0;
            // A NULL FlatRateCharge stays empty, while NULL FlatRateMins or MinCharge read as 0
            // through QVariant's conversion.
            if (!r.value(3).isNull())
                row.FlatRateCharge = r.value(3).toLongLong();
            row.FlatRateMins = r.value(4).toInt();
            row.UseMinCharge = r.value(5).toInt() != 0;
            row.MinCharge = r.value(6).toLongLong();
            // A NULL Blocks counts as 1 block.
            row.Blocks = r.value(7).isNull() ? 1 : r.value(7).toInt();
            t.Rate = row;
        }
        QSqlQuery z = m_db.Query(QStringLiteral("SELECT StartTime, EndTime, HourlyRate FROM zones "
                                                "WHERE ID = ? AND DayOfWeek = ? ORDER BY StartTime"),
                                 {profileId, weekday});
        // Zones arrive in StartTime order from the ORDER BY, which is the order the tariff keeps
        // them in.
        while (z.next())
            t.Zones.push_back(TimeZoneRow::fromTimes(z.value(0).toInt(), z.value(1).toInt(),
                                                     z.value(2).toLongLong()));
    }
    // The key was not found above, so emplace always inserts here.
    it = m_tariffs.emplace(key, std::move(t)).first;
    return it->second.ProfileExists ? &it->second : nullptr;
}

std::vector<ExtraOffer> SessionData::ExtrasOffer(qint32 profileId) const {
    std::vector<ExtraOffer> out;
    // COALESCE takes the profile's own price from extraprices when the LEFT JOIN finds one, else
    // the extra's DefaultPrice; only extras with OrderRemote = 1 are offered.
    QSqlQuery q = m_db.Query(
        QStringLiteral("SELECT e.ID, COALESCE(p.CustomerPrice, e.DefaultPrice), e.Description "
                       "FROM extras e LEFT JOIN extraprices p "
                       "ON p.ExtraID = e.ID AND p.CustomerID = ? "
                       "WHERE e.OrderRemote = 1 ORDER BY e.SortOrder, e.ID"),
        {profileId});
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toLongLong(), q.value(2).toString()});
    return out;
}

std::vector<SessionOrder> SessionData::TakeOrders(const QString& address, DateTimeMs sessionId) {
    std::vector<SessionOrder> out;
    // Only the session's own orders and those of no session (taken at the counter while the
    // PC had none) are billed; every order of the PC goes, so none reaches a later session.
    QSqlQuery q = m_db.Query(
        QStringLiteral("SELECT \"When\", Quantity, Description, PriceEach, ShortCode, Delivered "
                       "FROM orders WHERE IPAddress = ? AND (SessionID IS NULL OR SessionID = ?) "
                       "ORDER BY IPAddress, ExtraID, \"When\""),
        {address, sessionId});
    while (q.next())
        out.push_back({q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString(),
                       q.value(3).toLongLong(), q.value(4).toString(), q.value(5).toInt() != 0});
    m_db.RunSQL(QStringLiteral("DELETE FROM orders WHERE IPAddress = ?"), {address});
    return out;
}

void SessionData::WriteLastStatus(const LastStatusRow& row) {
    // The address is cut to 15 characters and the profile and unlocker to 50; an empty profile or
    // unlocker is stored as "Unknown".
    m_db.RunSQL(QStringLiteral("INSERT OR REPLACE INTO laststatus (IPAddress, LastMins, LastCost, "
                               "LastProfile, LastUnlockedBy, LastUnlockedAt) VALUES (?, ?, ?, ?, ?, ?)"),
                {row.IPAddress.left(15), row.LastMins, row.LastCost,
                 row.LastProfile.isEmpty() ? QStringLiteral("Unknown") : row.LastProfile.left(50),
                 row.LastUnlockedBy.isEmpty() ? QStringLiteral("Unknown") : row.LastUnlockedBy.left(50),
                 row.LastUnlockedAt});
}

void SessionData::ReplaceLastLogValue2(Currency value) {
    // The log table's name comes from the activity log, so it is quoted as an identifier; the row
    // updated is the store's LastLogID.
    m_db.RunSQL(QStringLiteral("UPDATE %1 SET LogValue2 = ? WHERE ID = ?").arg(QuoteIdent(m_log.LogName())),
                {value, m_db.LastLogID});
}

void SessionData::Install(SessionHooks& h, const ClientRoster* roster) {
    h.tariff = [this](qint32 id) { return Tariff(id); };
    h.tariffOn = [this](qint32 id, int weekday) { return TariffOn(id, weekday); };
    h.extrasOffer = [this](qint32 id) { return ExtrasOffer(id); };
    // The session that ends is the one running on the PC of that address.
    h.takeOrders = [this, roster](const QString& a) {
        // With no roster, or an address not in it, the session id passed is 0.
        const int i = roster ? roster->FindClient(a) : -1;
        return TakeOrders(a, i >= 0 ? roster->client(i).FirstStart : 0);
    };
    h.writeLastStatus = [this](const LastStatusRow& r) { WriteLastStatus(r); };
    h.replaceLastLogValue2 = [this](Currency v) { ReplaceLastLogValue2(v); };
    h.writeLog = [this](int t, const QString& ip, const QString& id, const QString& staff, int v1,
                        Currency v2, const QString& v3, const QString& v4) {
        m_log.WriteLog(t, ip, id, staff, v1, v2, v3, v4);
    };
    h.writeBreakdown = [this](int line, const QString& d, const QString& e, Currency a) {
        m_log.WriteBreakdown(line, d, e, a);
    };
}

} // namespace orbalin
