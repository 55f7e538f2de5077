#pragma once

#include "CommandsFixture.h"
#include "FakePc.h"
#include "KioskTickets.h"

#include <QElapsedTimer>
#include <memory>

namespace orbalin::test {

// The whole console without windows (three PCs at 127.0.0.31-33, not connected), with
// helpers to put tickets into its kiosk table and to connect simulated PCs.
struct TicketsFixture : CommandsFixture {
    explicit TicketsFixture(bool centralServerMode = false) : CommandsFixture(centralServerMode) {}

    KioskTickets& tickets() { return assembly->tickets(); }

    void addTicket(const QString& number, int minutes, int type = 1, bool enabled = true,
                   bool inUse = false, std::optional<DateTimeMs> expires = std::nullopt) {
        TableRow t = db().tblKioskNumbers.newRecord();
        t.insert(QStringLiteral("TicketNumber"), number);
        t.insert(QStringLiteral("TicketType"), type);
        t.insert(QStringLiteral("TicketValue"), minutes);
        t.insert(QStringLiteral("Created"), clock.now() - MsPerDay);
        t.insert(QStringLiteral("Updated"), clock.now() - MsPerDay);
        t.insert(QStringLiteral("InUse"), inUse);
        t.insert(QStringLiteral("Enabled"), enabled);
        if (expires)
            t.insert(QStringLiteral("Expires"), *expires);
        QVERIFY(db().tblKioskNumbers.post(t));
    }
    // "value inUse" of a ticket, or "none".
    QString ticketState(const QString& number) {
        const std::optional<TableRow> t = db().tblKioskNumbers.findKey({number});
        if (!t)
            return QStringLiteral("none");
        return QStringLiteral("%1 %2")
            .arg(t->value(QStringLiteral("TicketValue")).toInt())
            .arg(t->value(QStringLiteral("InUse")).toBool() ? QStringLiteral("in use")
                                                             : QStringLiteral("free"));
    }
    DateTimeMs updatedOf(const QString& number) {
        return db().tblKioskNumbers.findKey({number})->value(QStringLiteral("Updated")).toLongLong();
    }
    // "TICKET MINUTES" of every queued close, in key order.
    QStringList queued() {
        QStringList out;
        for (const TableRow& r : db().tblCentralSync.rows())
            out << QStringLiteral("%1 %2")
                       .arg(r.value(QStringLiteral("TicketNumber")).toString())
                       .arg(r.value(QStringLiteral("Minutes")).toInt());
        return out;
    }

    quint16 port() { return assembly->connections().port(); }

    // Connects the simulated PC of roster entry i (in kiosk mode unless told otherwise).
    std::unique_ptr<FakePc> connectPc(int i, bool kiosk = true) {
        auto pc = std::make_unique<FakePc>(roster().client(i).IPAddress.str());
        pc->connectTo(port());
        waitFor([&] { return roster().client(i).connected(); }, pc.get());
        roster().client(i).KioskMode = kiosk;
        return pc;
    }

    bool waitFor(const std::function<bool()>& cond, FakePc* pc = nullptr, int ms = 5000) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (pc)
                pc->pump();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (cond())
                return true;
        }
        return cond();
    }
    // Lets every queued step and record land.
    void settle(FakePc* pc = nullptr, int ms = 150) {
        waitFor([] { return false; }, pc, ms);
    }
};

} // namespace orbalin::test
