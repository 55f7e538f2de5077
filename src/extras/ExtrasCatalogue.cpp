/*
 * Builds an editable grid of extras with one price column per charging profile, and writes the
 * edited grid back to the store. Load reads custtypes, extras and extraprices in that order,
 * mapping profile IDs to column indexes and extra IDs to row indexes so that each stored price
 * lands in its cell as currency text. WriteBack works inside one transaction: it removes the
 * deleted extras with their prices, updates or inserts every row with SortOrder taken from its
 * grid position, and then brings extraprices in line with each profile cell. RemoteOrderCell,
 * PriceCell and FirstMissing normalise and check the cell text that WriteBack later stores.
 */
#include "ExtrasCatalogue.h"

#include "OrbalinDb.h"
#include "DataStore.h"

#include <QHash>
#include <QSqlQuery>

namespace orbalin {

ExtrasCatalogue ExtrasCatalogue::Load(DataStore& db, const CurrencyFormat& fmt) {
    ExtrasCatalogue c;
    QHash<int, int> columnOf; // profile ID -> index in Profiles
    QSqlQuery p = db.Query(QStringLiteral("SELECT ID, Description FROM custtypes ORDER BY ID"));
    while (p.next()) {
        // The index is taken before push_back, so it is the position the new column gets.
        columnOf.insert(p.value(0).toInt(), int(c.Profiles.size()));
        c.Profiles.push_back({p.value(0).toInt(), p.value(1).toString()});
    }
    QHash<int, int> rowOf; // extra ID -> index in Rows
    QSqlQuery e = db.Query(QStringLiteral("SELECT ID, Description, ShortCode, OrderRemote, "
                                          "DefaultPrice FROM extras ORDER BY SortOrder, ID"));
    while (e.next()) {
        ExtrasGridRow r;
        r.ID = e.value(0).toInt();
        r.Description = e.value(1).toString();
        r.ShortCode = e.value(2).toString();
        r.RemoteOrder = e.value(3).toInt() != 0 ? QStringLiteral("Yes") : QStringLiteral("No");
        r.DefaultPrice = CurrencyText(e.value(4).toLongLong(), fmt);
        // Every row starts with one empty cell per profile, so Prices always has as many entries
        // as Profiles, and an extra without its own price keeps an empty cell.
        for (int k = 0; k < c.Profiles.size(); ++k)
            r.Prices << QString();
        rowOf.insert(r.ID, int(c.Rows.size()));
        c.Rows.push_back(r);
    }
    QSqlQuery x = db.Query(QStringLiteral("SELECT ExtraID, CustomerID, CustomerPrice FROM extraprices "
                                          "WHERE CustomerPrice IS NOT NULL"));
    while (x.next()) {
        // A price whose extra or profile was not loaded has no cell and is skipped.
        const auto row = rowOf.constFind(x.value(0).toInt());
        const auto col = columnOf.constFind(x.value(1).toInt());
        if (row != rowOf.cend() && col != columnOf.cend())
            c.Rows[*row].Prices[*col] = CurrencyText(x.value(2).toLongLong(), fmt);
    }
    return c;
}

void ExtrasCatalogue::WriteBack(DataStore& db, const CurrencyFormat& fmt) const {
    // Text that does not parse as currency is stored as 0.
    auto money = [&fmt](const QString& text) { return ParseCurrencyText(text.trimmed(), fmt).value_or(0); };
    RunInTransaction(db.database(), [&] {
        for (int id : Deletes) {
            // IDs of 0 or below were never stored, and an extra that is already gone is skipped;
            // otherwise its extraprices rows are removed along with it.
            if (id <= 0 || !db.tblExtras.findKey({id}))
                continue;
            db.tblExtras.remove({id});
            db.RunSQL(QStringLiteral("DELETE FROM extraprices WHERE ExtraID = ?"), {id});
        }
        for (int r = 0; r < Rows.size(); ++r) {
            const ExtrasGridRow& g = Rows[r];
            TableRow values;
            values.insert(QStringLiteral("ShortCode"), g.ShortCode);
            values.insert(QStringLiteral("OrderRemote"), g.RemoteOrder == QLatin1String("Yes"));
            values.insert(QStringLiteral("Description"), g.Description);
            values.insert(QStringLiteral("DefaultPrice"), money(g.DefaultPrice));
            // The stored order follows the grid as edited: the third row is written with SortOrder
            // 3.
            values.insert(QStringLiteral("SortOrder"), r + 1);
            int id = g.ID;
            // A row with ID 0, or one whose stored extra has gone, is posted as a new record over
            // newRecord's defaults, and the ID read back from the posted row keys its prices
            // below.
            if (id >= 1 && db.tblExtras.findKey({id})) {
                db.tblExtras.update({id}, values);
            } else {
                TableRow row = db.tblExtras.newRecord();
                for (auto it = values.cbegin(); it != values.cend(); ++it)
                    row.insert(it.key(), it.value());
                db.tblExtras.post(row);
                id = row.value(QStringLiteral("ID")).toInt();
            }
            for (int k = 0; k < Profiles.size(); ++k) {
                const QString cell = g.Prices.value(k).trimmed();
                const int profile = Profiles[k].ID;
                // For each profile cell: an existing price with a filled cell is updated, an
                // existing price with an empty cell is deleted, a filled cell without a price is
                // inserted, and an empty cell without a price changes nothing.
                QSqlQuery f = db.Query(
                    QStringLiteral("SELECT 1 FROM extraprices WHERE ExtraID = ? AND CustomerID = ?"),
                    {id, profile});
                const bool found = f.next();
                if (found && !cell.isEmpty())
                    db.RunSQL(QStringLiteral("UPDATE extraprices SET CustomerPrice = ? "
                                             "WHERE ExtraID = ? AND CustomerID = ?"),
                              {money(cell), id, profile});
                else if (found)
                    db.RunSQL(QStringLiteral("DELETE FROM extraprices WHERE ExtraID = ? AND CustomerID = ?"),
                              {id, profile});
                else if (!cell.isEmpty())
                    db.RunSQL(QStringLiteral("INSERT INTO extraprices (ExtraID, CustomerID, CustomerPrice) "
                                             "VALUES (?, ?, ?)"),
                              {id, profile, money(cell)});
            }
        }
    });
}

std::optional<QString> ExtrasCatalogue::RemoteOrderCell(const QString& typed) {
    // Lower-casing first lets "Y", "YES" or "No" through; anything starting with "n" becomes "No",
    // the rest "Yes".
    const QString t = typed.toLower();
    if (t != QLatin1String("no") && t != QLatin1String("yes") && t != QLatin1String("n") &&
        t != QLatin1String("y"))
        return std::nullopt;
    return t.startsWith(QLatin1Char('n')) ? QStringLiteral("No") : QStringLiteral("Yes");
}

QString ExtrasCatalogue::PriceCell(const QString& typed, const CurrencyFormat& fmt) {
    const QString t = typed.trimmed();
    if (t.isEmpty())
        return QString();
    // A bare number such as "2.50" is tried with the symbol removed first, then the text with the
    // symbol; either way the result is rewritten in full currency form, and 0 when neither parses.
    CurrencyFormat plain = fmt;
    plain.symbol.clear();
    std::optional<Currency> v = ParseCurrencyText(t, plain);
    if (!v)
        v = ParseCurrencyText(t, fmt);
    return CurrencyText(v.value_or(0), fmt);
}

std::optional<ExtrasCatalogue::Missing> ExtrasCatalogue::FirstMissing() const {
    for (int r = 0; r < Rows.size(); ++r) {
        const ExtrasGridRow& g = Rows[r];
        // cells is indexed from colShortCode, so column 1 reads cells[0]; Description is not
        // checked, and for column 3 the message names "Default Price" from FixedTitles.
        const QString cells[] = {g.ShortCode, g.RemoteOrder, g.DefaultPrice};
        for (int c = colShortCode; c <= colDefaultPrice; ++c)
            if (cells[c - colShortCode].trimmed().isEmpty())
                return Missing{r, c,
                               QStringLiteral("You must fill in the ") + FixedTitles[c] +
                                   QStringLiteral(" value for extra ") + g.Description};
    }
    return std::nullopt;
}

} // namespace orbalin
