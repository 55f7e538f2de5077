/*
 * A test harness for ticket administration. It opens the store's tables, then today's activity log
 * on the same store, then a TicketAdmin that gets both through env() and is given the prefix
 * "ABC". The helpers read and write the kiosk table and the log table with direct SQL, beside the
 * code under test. Progress callbacks are counted, and the test can answer them.
 */
#pragma once

#include "../datastore/StoreFixture.h"
#include "LogTypes.h"
#include "ActivityLog.h"
#include "TicketAdmin.h"

#include <QFile>
#include <QtTest>
#include <memory>

namespace orbalin::test {

// A store with its tables and today's log open, and the ticket administration on it with
// the prefix "ABC", staff member "Ann" logged in.
struct TicketAdminFixture : StoreFixture {
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<TicketAdmin> admin;
    std::function<bool(const QString&, qint64, qint64)> progress;
    int progressCalls = 0;

    explicit TicketAdminFixture(DataStoreOptions options = {}) : StoreFixture(options) {
        db->OpenTables();
        log = std::make_unique<ActivityLog>(*db);
        log->OpenAtStartup();
        admin = std::make_unique<TicketAdmin>(env());
        admin->SetPrefix(QStringLiteral("ABC"));
    }

    TicketAdminEnv env() {
        return TicketAdminEnv{*db, *log, prompter, [] { return QStringLiteral("Ann"); },
                              [this](const QString& l, qint64 d, qint64 t) {
                                  ++progressCalls;
                                  return progress ? progress(l, d, t) : true;
                              }};
    }

    // Tickets other than the ten a new store starts with.
    QStringList numbers() {
        // Tickets whose number starts with ZZZ are filtered out, and the rest come back sorted by
        // number.
        QSqlQuery q = sql(QStringLiteral("SELECT TicketNumber FROM kiosk WHERE TicketNumber NOT LIKE "
                                         "'ZZZ%' ORDER BY TicketNumber"));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    void addTicket(const QString& number, int minutes, bool inUse = false, bool enabled = true,
                   QVariant expires = {}) {
        // Created and Updated are set to one day before the fixture clock. A missing expiry is
        // stored as a typed null, the type is always 1, and the flags are stored as 0 or 1.
        sql(QStringLiteral("INSERT INTO kiosk (TicketNumber, TicketType, TicketValue, Created, Updated, "
                           "Expires, InUse, Enabled) VALUES (?, 1, ?, ?, ?, ?, ?, ?)"),
            {number, minutes, clock.now() - MsPerDay, clock.now() - MsPerDay,
             expires.isValid() ? expires : QVariant(QMetaType(QMetaType::LongLong)), inUse ? 1 : 0,
             enabled ? 1 : 0});
    }
    QVariant field(const QString& number, const QString& f) {
        // The column name is pasted into the SQL text; only the ticket number is bound.
        return scalar(QStringLiteral("SELECT %1 FROM kiosk WHERE TicketNumber = ?").arg(f), {number});
    }
    // Log entries of one type: LogValue1, LogValue2, LogValue3, Staff, ClientIP, ClientID.
    QList<QVariantList> logEntries(int type) {
        // The log table's name comes from LogName() and is quoted with QuoteIdent. Ordering by ID
        // puts the earliest entry at index 0.
        QSqlQuery q = sql(QStringLiteral("SELECT LogValue1, LogValue2, LogValue3, Staff, ClientIP, ClientID "
                                         "FROM %1 WHERE Type = ? ORDER BY ID")
                              .arg(QuoteIdent(log->LogName())),
                          {type});
        QList<QVariantList> out;
        while (q.next())
            out << QVariantList{q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5)};
        return out;
    }
    QString filePath(const QString& name) { return home.path() + QLatin1Char('/') + name; }
    void writeFile(const QString& path, const QByteArray& bytes) {
        QFile f(path);
        // A failed QVERIFY here returns from writeFile only. The calling test goes on unless it
        // checks QTest::currentTestFailed().
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readFile(const QString& path) {
        QFile f(path);
        // A file that cannot be opened reads as an empty QByteArray, the same result as an empty
        // file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList messageTexts() {
        QStringList out;
        for (const auto& s : prompter.shown)
            if (s.kind == QLatin1String("message"))
                out << s.text;
        return out;
    }
};

} // namespace orbalin::test
