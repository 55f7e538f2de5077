#pragma once

#include "CostCalc.h"
#include "SessionManager.h"

#include <map>
#include <utility>

namespace orbalin {

class DataStore;
class ActivityLog;

// What the sessions read from and write to the data store: the day's tariff of a profile
// (kept until the profile's rows change or the day changes), the extras a PC may order, the
// orders billed at a session's end and the PCs' last status.
class SessionData {
public:
    SessionData(DataStore& db, ActivityLog& log) : m_db(db), m_log(log) {}

    // The tariff of `profileId` for the data store's current day; null when the profile
    // does not exist. Loaded once and reused until Invalidate(), a change of day or
    // a write of the profile editor (the store's TariffRevision).
    const DayTariff* Tariff(qint32 profileId);
    // The same for a weekday (WeekdayNumber) other than the store's current one.
    const DayTariff* TariffOn(qint32 profileId, int weekday);
    // Forgets every loaded tariff; called when a profile's rates or zones were edited.
    void Invalidate() { m_tariffs.clear(); }

    std::vector<ExtraOffer> ExtrasOffer(qint32 profileId) const;
    // The orders of the PC's session `sessionId` (its start) and those of no session, in key
    // order; every order of the PC is removed from the order book.
    std::vector<SessionOrder> TakeOrders(const QString& address, DateTimeMs sessionId);
    void WriteLastStatus(const LastStatusRow& row);
    // Replaces LogValue2 of the entry written last.
    void ReplaceLastLogValue2(Currency value);

    // Fills the session hooks that read or write the data store.
    // `roster` tells which session runs on a PC whose orders are billed.
    void Install(SessionHooks& hooks, const ClientRoster* roster = nullptr);

private:
    DataStore& m_db;
    ActivityLog& m_log;
    std::map<std::pair<qint32, int>, DayTariff> m_tariffs;
    quint64 m_tariffRevision = 0; // the store's TariffRevision the tariffs were read at
};

} // namespace orbalin
