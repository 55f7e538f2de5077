#pragma once

#include "OrbalinGlobals.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace orbalin {

class DataStore;

// A charging profile's price column of the catalogue.
struct ExtrasProfileColumn {
    int ID = 0;
    QString Description;
};

// One extra as staff edit it, every value as the grid shows it.
struct ExtrasGridRow {
    int ID = 0; // 0: added while editing, not yet in the table
    QString Description;
    QString ShortCode;
    QString RemoteOrder;  // "Yes" or "No"
    QString DefaultPrice; // currency text
    QStringList Prices;   // one per profile column, currency text; empty = no own price
};

// The extras catalogue with one price column per charging profile: read from the extras,
// extraprices and custtypes tables, edited as a whole, and written back in one transaction.
class ExtrasCatalogue {
public:
    // Grid columns before the profile columns.
    enum Column { colDescription = 0, colShortCode = 1, colRemoteOrder = 2, colDefaultPrice = 3,
                  FirstProfileColumn = 4 };
    static inline const QStringList FixedTitles = {
        QStringLiteral("Description"), QStringLiteral("ShortCode"), QStringLiteral("Remote Order"),
        QStringLiteral("Default Price")};

    QList<ExtrasProfileColumn> Profiles; // custtypes in ID order
    QList<ExtrasGridRow> Rows;           // extras in SortOrder order
    QList<int> Deletes;                  // IDs of stored extras deleted while editing

    // Profiles in key order, extras in SortOrder order with their own prices (prices of
    // profiles that no longer exist are not shown).
    static ExtrasCatalogue Load(DataStore& db,
                                 const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

    // Deletes the deleted extras with their prices, rewrites every row with SortOrder
    // renumbered 1, 2, 3 … and adds, changes or deletes the per-profile prices; all of it or
    // nothing.
    void WriteBack(DataStore& db, const CurrencyFormat& fmt = CurrencyFormat::fromLocale()) const;

    // The "Remote Order" cell after typing: "Yes" or "No", nothing when the text is none of
    // yes, no, y, n (any case).
    static std::optional<QString> RemoteOrderCell(const QString& typed);
    // A price cell after typing: empty stays empty (no own price); otherwise the text read as
    // a plain number, else as currency text, else 0, written back as currency text.
    static QString PriceCell(const QString& typed,
                             const CurrencyFormat& fmt = CurrencyFormat::fromLocale());

    // The first data cell among ShortCode, Remote Order and Default Price (row by row) that
    // is empty, with the text that tells staff about it.
    struct Missing {
        int row = 0;    // index into Rows
        int column = 0; // grid column
        QString text;
    };
    std::optional<Missing> FirstMissing() const;
};

} // namespace orbalin
