#pragma once

#include "../datastore/StoreFixture.h"
#include "UsageReport.h"

#include <QTime>
#include <utility>

namespace orbalin::test {

// A store with the day log 12032025COUNTER open, and helpers that write its entries and
// breakdown lines as the console does.
struct UsageFixture : StoreFixture {
    const QString logName = QStringLiteral("12032025COUNTER");

    UsageFixture() { db->OpenLogTables(logName); }

    int entry(int type, const QString& ip, const QString& name, const QString& staff,
              const QTime& time, int mins, Currency cost, const QString& code,
              const QString& profile) {
        sql(QStringLiteral("INSERT INTO %1 (ClientIP, ClientID, \"Time\", Staff, Type, LogValue1, "
                           "LogValue2, LogValue3, LogValue4) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
                .arg(QuoteIdent(logName)),
            {ip, name, time.msecsSinceStartOfDay(), staff, type, mins, cost,
             code.isEmpty() ? QVariant() : QVariant(code),
             profile.isEmpty() ? QVariant() : QVariant(profile)});
        return scalar(QStringLiteral("SELECT max(ID) FROM %1").arg(QuoteIdent(logName))).toInt();
    }
    void line(int id, int line, const QString& description, Currency amount,
              const QString& extra = QString()) {
        sql(QStringLiteral("INSERT INTO %1 (ID, Line, Extra, Description, Amount) "
                           "VALUES (?, ?, ?, ?, ?)")
                .arg(QuoteIdent(DataStore::BreakdownTableName(logName))),
            {id, line, extra.isEmpty() ? QVariant() : QVariant(extra), description, amount});
    }
    // An ended session with its breakdown lines (description, amount), numbered from 1.
    int session(int type, const QString& ip, const QString& name, const QString& staff,
                const QTime& time, int mins, Currency cost, const QString& code,
                const QString& profile, const QList<std::pair<QString, Currency>>& lines = {}) {
        const int id = entry(type, ip, name, staff, time, mins, cost, code, profile);
        int n = 0;
        for (const auto& [text, amount] : lines)
            line(id, ++n, text, amount);
        return id;
    }

    // A morning at the café: three PCs, entries of several kinds interleaved in time.
    //   PC 01 (10.0.0.11): two sessions, £1.50 with two lines and £1.10 with a sale item
    //   PC 02 (10.0.0.12): a ticket session that cost nothing, without lines
    //   PC 03 (10.0.0.13): one session of £2.00 with three lines
    void cafeMorning() {
        const QString a = QStringLiteral("10.0.0.11"), b = QStringLiteral("10.0.0.12"),
                      c = QStringLiteral("10.0.0.13");
        entry(5, c, "PC 03", "Maren", QTime(8, 55), 0, 0, "STD", "Standard");
        entry(5, a, "PC 01", "Maren", QTime(9, 0), 60, 0, "STD", "Standard");
        session(7, a, "PC 01", "Maren", QTime(10, 0, 30), 60, 1'5000, "STD", "Standard",
                {{"09:00 Initial Charge for 30 Minutes", 1'0000},
                 {"09:30 Default Rate for 30 Minutes @ £1.00 per hour ", 5000}});
        entry(10, b, "PC 02", "Maren", QTime(10, 5), 0, 0, "", "");
        entry(5, b, "PC 02", "", QTime(10, 6), 30, 0, "K7781234", "Kiosk Ticket");
        session(8, b, "PC 02", "", QTime(10, 36), 30, 0, "K7781234", "Kiosk Ticket");
        session(7, c, "PC 03", "Maren", QTime(10, 40), 105, 2'0000, "STD", "Standard",
                {{"08:55 Initial Charge for 30 Minutes", 1'0000},
                 {"09:25 Default Rate for 60 Minutes @ £0.80 per hour ", 8000},
                 {"10:25 Default Rate for 15 Minutes @ £0.80 per hour ", 2000}});
        entry(5, a, "PC 01", "Jonas", QTime(11, 0), 0, 0, "STD", "Standard");
        entry(13, a, "PC 01", "Jonas", QTime(11, 30), 30, 5000, "STD", "Standard");
        session(8, a, "PC 01", "Jonas", QTime(11, 30, 5), 30, 1'1000, "STD", "Standard",
                {{"11:00 Default Rate for 30 Minutes @ £1.00 per hour ", 5000},
                 {"11:12 2 x Cola Each", 6000}});
    }
};

// The tree as lines: depth dots, then the eight columns joined by "|".
inline QStringList Dump(const std::vector<UsageNode>& nodes, int depth = 0) {
    QStringList out;
    for (const UsageNode& n : nodes) {
        QStringList cols;
        for (const QString& t : n.Text)
            cols << t;
        out << QString(depth, QLatin1Char('.')) + cols.join(QLatin1Char('|'));
        out << Dump(n.Children, depth + 1);
    }
    return out;
}

} // namespace orbalin::test
