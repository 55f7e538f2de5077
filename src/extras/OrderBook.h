#pragma once

#include "OrbalinGlobals.h"

#include <QString>
#include <optional>
#include <vector>

namespace orbalin {

class Clock;
class DataStore;
struct WireRecord;
struct ClientEntry;

// One orders row.
struct OrderLine {
    QString IPAddress;
    qint32 ExtraID = 0;
    DateTimeMs When = 0;
    QString ShortCode;
    QString Description;
    Currency PriceEach = 0;
    qint32 Quantity = 0;
    bool Delivered = false;
    // The session the order was made in (its start); 0 for an order taken at the counter
    // while the PC had none, billed with the PC's next session.
    DateTimeMs SessionID = 0;

    // The window's line: long time, quantity, description and " Each".
    QString Text() const;
};

// One extra as offered at the counter for a profile.
struct ExtraChoice {
    qint32 ID = 0;
    QString Description;
    QString PriceText; // currency text of the profile's price
    QString ShortCode;

    // description + " - " + price
    QString Text() const { return Description + QStringLiteral(" - ") + PriceText; }
};

// The orders of the PCs: recorded from a PC's order record or at the counter, marked
// delivered, removed; billed and emptied at the end of the PC's session (by the sessions).
// A PC's own order belongs to the session it was made in and is billed only to it.
class OrderBook {
public:
    static constexpr int MinQuantity = 1;
    static constexpr int MaxQuantity = 100;
    // Open order lines one PC may hold; further orders from it are refused until its
    // session is billed, so that a PC cannot fill the store.
    static constexpr int MaxOrdersPerPc = 100;

    OrderBook(DataStore& db, Clock& clock) : m_db(db), m_clock(clock) {}

    // The price of an extra for a charging profile: the profile's own price when it has one,
    // else the extra's default price; nothing when the extra does not exist. Sessions of
    // tickets and codes (negative profiles) pay default prices.
    std::optional<Currency> PriceOf(qint32 extraId, qint32 profileId) const;

    // Every extra in SortOrder order with its price for the profile.
    std::vector<ExtraChoice> ExtrasList(qint32 profileId,
                                        const CurrencyFormat& fmt = CurrencyFormat::fromLocale()) const;

    // The PC's orders in key order (extra, then time).
    std::vector<OrderLine> Orders(const QString& address) const;
    int OrderCount(const QString& address) const;

    // Why a PC's order record is refused.
    enum class Refusal { None, NoSession, RemoteOrderOff, NotOffered, Quantity, Full };

    // An order record from the PC: extra = Value1, quantity = Value2 (1 to 100). Taken only
    // while the PC runs a session and has switched remote ordering on, and only for an
    // extra offered to PCs (OrderRemote); it is kept with that session. The description and
    // price are the catalogue's for the extra and the session's profile, never the name or
    // amount the PC sent. Refusal::None when recorded.
    Refusal RecordClientOrder(const ClientEntry& pc, const WireRecord& m);
    static QString RefusalText(Refusal r);

    // An order taken at the counter: the chosen line of the extras list as its description,
    // its price read back from the price text. False for a quantity out of range or a full
    // order list.
    bool AddOrder(const QString& address, const ExtraChoice& extra, int quantity,
                  const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

    // Marks the order delivered or not; false when it no longer exists (billed or removed).
    bool SetDelivered(const QString& address, qint32 extraId, DateTimeMs when, bool delivered);
    // Deletes the order; false when it no longer exists.
    bool RemoveOrder(const QString& address, qint32 extraId, DateTimeMs when);

private:
    bool append(OrderLine line);

    DataStore& m_db;
    Clock& m_clock;
};

} // namespace orbalin
