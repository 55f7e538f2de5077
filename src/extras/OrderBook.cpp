/*
 * Records and manages the extras orders of the PCs in the orders table. Prices come from extras
 * joined with extraprices for a profile, falling back to the extra's default price. Both ways of
 * ordering, RecordClientOrder for a PC's record and AddOrder at the counter, build an OrderLine
 * and hand it to append, which checks quantity, address and the per-PC limit and moves the time to
 * a free key before posting. An order is keyed by address, extra and time, the triple that
 * SetDelivered and RemoveOrder take.
 */
#include "OrderBook.h"

#include "Clock.h"
#include "WireRecord.h"
#include "ClientEntry.h"
#include "DataStore.h"

#include <QSqlQuery>

namespace orbalin {


// For a counter order the description already holds the price, giving for example "14:05 2 x
// Coffee - 1.50 Each".
QString OrderLine::Text() const {
    return ToQDateTime(When).toString(QStringLiteral("HH:mm")) + QLatin1Char(' ') +
           QString::number(Quantity) + QStringLiteral(" x ") + Description + QStringLiteral(" Each");
}

std::optional<Currency> OrderBook::PriceOf(qint32 extraId, qint32 profileId) const {
    // The LEFT JOIN keeps the extra when the profile has no price row, and COALESCE then takes
    // DefaultPrice, as it does for a stored NULL price; no row comes back only when the extra ID
    // does not exist.
    QSqlQuery q = m_db.Query(QStringLiteral("SELECT COALESCE(p.CustomerPrice, e.DefaultPrice) "
                                            "FROM extras e LEFT JOIN extraprices p "
                                            "ON p.ExtraID = e.ID AND p.CustomerID = ? WHERE e.ID = ?"),
                             {profileId, extraId});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

std::vector<ExtraChoice> OrderBook::ExtrasList(qint32 profileId, const CurrencyFormat& fmt) const {
    std::vector<ExtraChoice> out;
    // The same join for every extra, in the catalogue grid's order.
    QSqlQuery q = m_db.Query(
        QStringLiteral("SELECT e.ID, e.Description, COALESCE(p.CustomerPrice, e.DefaultPrice), "
                       "e.ShortCode FROM extras e LEFT JOIN extraprices p "
                       "ON p.ExtraID = e.ID AND p.CustomerID = ? ORDER BY e.SortOrder, e.ID"),
        {profileId});
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toString(),
                       CurrencyText(q.value(2).toLongLong(), fmt), q.value(3).toString()});
    return out;
}

std::vector<OrderLine> OrderBook::Orders(const QString& address) const {
    std::vector<OrderLine> out;
    // "When" is quoted because WHEN is an SQL keyword; the column order must match OrderLine's
    // member order for the brace initialisation below.
    QSqlQuery q = m_db.Query(
        QStringLiteral("SELECT IPAddress, ExtraID, \"When\", ShortCode, Description, PriceEach, "
                       "Quantity, Delivered, SessionID FROM orders WHERE IPAddress = ? "
                       "ORDER BY ExtraID, \"When\""),
        {address});
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toInt(), q.value(2).toLongLong(),
                       q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong(),
                       q.value(6).toInt(), q.value(7).toInt() != 0, q.value(8).toLongLong()});
    return out;
}

int OrderBook::OrderCount(const QString& address) const {
    QSqlQuery q = m_db.Query(QStringLiteral("SELECT COUNT(*) FROM orders WHERE IPAddress = ?"),
                             {address});
    // Every stored line of the address counts, delivered or not.
    return q.next() ? q.value(0).toInt() : 0;
}

bool OrderBook::append(OrderLine line) {
    // A PC holding 100 lines is refused its 101st, whatever the quantity.
    if (line.Quantity < MinQuantity || line.Quantity > MaxQuantity || line.IPAddress.isEmpty() ||
        OrderCount(line.IPAddress) >= MaxOrdersPerPc)
        return false;
    // Two orders of one extra within the same millisecond would share a key: the later one
    // moves on to the next free millisecond.
    while (m_db.tblExtrasOrdered.findKey({line.IPAddress, line.ExtraID, line.When}))
        ++line.When;
    TableRow row = m_db.tblExtrasOrdered.newRecord();
    row.insert(QStringLiteral("IPAddress"), line.IPAddress);
    row.insert(QStringLiteral("ExtraID"), line.ExtraID);
    row.insert(QStringLiteral("When"), line.When);
    row.insert(QStringLiteral("ShortCode"), line.ShortCode);
    row.insert(QStringLiteral("Description"), line.Description);
    row.insert(QStringLiteral("PriceEach"), line.PriceEach);
    row.insert(QStringLiteral("Quantity"), line.Quantity);
    row.insert(QStringLiteral("Delivered"), false);
    // A SessionID of 0 is stored as NULL.
    row.insert(QStringLiteral("SessionID"), line.SessionID != 0 ? QVariant(line.SessionID) : QVariant());
    return m_db.tblExtrasOrdered.post(row);
}

QString OrderBook::RefusalText(Refusal r) {
    switch (r) {
    case Refusal::None: return QString();
    case Refusal::NoSession: return QStringLiteral("no session runs on the PC");
    case Refusal::RemoteOrderOff: return QStringLiteral("remote ordering is off on the PC");
    case Refusal::NotOffered: return QStringLiteral("the extra is not offered to PCs");
    case Refusal::Quantity: return QStringLiteral("quantity out of range");
    case Refusal::Full: return QStringLiteral("too many open orders");
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

OrderBook::Refusal OrderBook::RecordClientOrder(const ClientEntry& pc, const WireRecord& m) {
    // An order without a session would be billed to whoever sits down next; one for an
    // extra the PC was never offered is for staff to take at the counter.
    if (pc.SessionStart == 0)
        return Refusal::NoSession;
    if (!pc.RemoteOrder)
        return Refusal::RemoteOrderOff;
    if (m.Value2 < MinQuantity || m.Value2 > MaxQuantity)
        return Refusal::Quantity;
    const std::optional<TableRow> extra = m_db.tblExtras.findKey({m.Value1});
    if (!extra || !extra->value(QStringLiteral("OrderRemote")).toBool())
        return Refusal::NotOffered;
    OrderLine line;
    line.IPAddress = pc.IPAddress;
    line.ExtraID = m.Value1;
    // The time comes from the server's clock, not from the PC.
    line.When = m_clock.now();
    line.Quantity = m.Value2;
    // FirstStart, the session's start, is what ties the order to that session for billing.
    line.SessionID = pc.FirstStart;
    // The ID decides the item: what is stored, shown, printed and billed is the catalogue's,
    // whatever name the PC sent with it.
    line.ShortCode = extra->value(QStringLiteral("ShortCode")).toString();
    // Cut to 50 characters, as the counter path also does.
    line.Description = extra->value(QStringLiteral("Description")).toString().left(50);
    // If the extra vanished between the two lookups, the line is priced at 0.
    line.PriceEach = PriceOf(m.Value1, pc.ProfileID).value_or(0);
    // An empty short code becomes "Extras", and a blank description takes the short code.
    if (line.ShortCode.isEmpty())
        line.ShortCode = QStringLiteral("Extras");
    if (line.Description.trimmed().isEmpty())
        line.Description = line.ShortCode;
    // append's quantity and address checks have already passed here, so the per-PC limit or a
    // failed post is what gets reported as Full.
    return append(line) ? Refusal::None : Refusal::Full;
}

bool OrderBook::AddOrder(const QString& address, const ExtraChoice& extra, int quantity,
                          const CurrencyFormat& fmt) {
    OrderLine line;
    line.IPAddress = address;
    line.ExtraID = extra.ID;
    line.When = m_clock.now();
    line.ShortCode = extra.ShortCode;
    // The description is the list line, "description - price", cut to 50 characters.
    line.Description = extra.Text().left(50);
    // The price is read back from its text, and 0 when it no longer parses; the quantity is
    // checked only in append.
    line.PriceEach = ParseCurrencyText(extra.PriceText, fmt).value_or(0);
    line.Quantity = quantity;
    return append(line);
}

bool OrderBook::SetDelivered(const QString& address, qint32 extraId, DateTimeMs when,
                              bool delivered) {
    TableRow changes;
    changes.insert(QStringLiteral("Delivered"), delivered);
    // The update is keyed by the same triple append posted, so a billed or removed line gives
    // false.
    return m_db.tblExtrasOrdered.update({address, extraId, when}, changes);
}

bool OrderBook::RemoveOrder(const QString& address, qint32 extraId, DateTimeMs when) {
    return m_db.tblExtrasOrdered.remove({address, extraId, when});
}

} // namespace orbalin
