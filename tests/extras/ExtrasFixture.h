#pragma once

#include "StoreFixture.h"

#include <QSqlRecord>
#include <QtTest>

namespace orbalin::test {

constexpr Currency kPenny = 100;

// A store with two charging profiles, Adult (1) and Student (2), and three extras:
// Coffee (COF, remote, 1.50; Student pays 1.20), Printing (PRN, counter only, 0.10) and
// Cola (COL, remote, 1.00; Student pays 0.80).
struct ExtrasFixture : StoreFixture {
    ExtrasFixture() {
        PinLocale();
        db->OpenTables();
        sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES "
                           "(1, 'AD', 'Adult'), (2, 'ST', 'Student')"));
        sql(QStringLiteral("INSERT INTO extras (ID, SortOrder, ShortCode, Description, OrderRemote, "
                           "DefaultPrice) VALUES (1, 1, 'COF', 'Coffee', 1, 15000), "
                           "(2, 2, 'PRN', 'Printing', 0, 1000), (3, 3, 'COL', 'Cola', 1, 10000)"));
        sql(QStringLiteral("INSERT INTO extraprices (ExtraID, CustomerID, CustomerPrice) VALUES "
                           "(1, 2, 12000), (3, 2, 8000)"));
    }

    // extras as "ID|SortOrder|ShortCode|Description|OrderRemote|DefaultPrice" in ID order.
    QStringList extras() {
        return rows(QStringLiteral("SELECT ID, SortOrder, ShortCode, Description, OrderRemote, "
                                   "DefaultPrice FROM extras ORDER BY ID"));
    }
    // extraprices as "ExtraID|CustomerID|CustomerPrice" in key order.
    QStringList prices() {
        return rows(QStringLiteral("SELECT ExtraID, CustomerID, CustomerPrice FROM extraprices "
                                   "ORDER BY ExtraID, CustomerID"));
    }
    // orders as "IPAddress|ExtraID|ShortCode|Description|PriceEach|Quantity|Delivered".
    QStringList orders() {
        return rows(QStringLiteral("SELECT IPAddress, ExtraID, ShortCode, Description, PriceEach, "
                                   "Quantity, Delivered FROM orders ORDER BY IPAddress, ExtraID, \"When\""));
    }
    QStringList rows(const QString& statement) {
        QSqlQuery q = sql(statement);
        QStringList out;
        while (q.next()) {
            QStringList v;
            for (int i = 0; i < q.record().count(); ++i)
                v << q.value(i).toString();
            out << v.join(QLatin1Char('|'));
        }
        return out;
    }
};

} // namespace orbalin::test
