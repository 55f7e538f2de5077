// The order book: the price rule, orders from PCs (bounded, priced from the catalogue),
// orders from the counter, delivered marks and removal.
#include "ExtrasFixture.h"

#include "WireRecord.h"
#include "ClientEntry.h"
#include "OrderBook.h"

using namespace orbalin;
using test::ExtrasFixture;

namespace {
// The address that identifies the PC in every query here: Orders, OrderCount and the first field
// of each stored order row all key on it.
const QString kPc = QStringLiteral("127.0.0.41");

// A PC in a session (started at 09:00 on the test's day) with remote ordering on.
constexpr DateTimeMs kSessionStart = 46'000 * MsPerDay + 9 * 3'600'000;

// A client in a running session, with SessionStart and FirstStart both set to kSessionStart, and
// with remote ordering on. Passing another address gives a second PC with the same profile, which
// the flood test uses.
ClientEntry pcWithProfile(qint32 profile, const QString& address = kPc) {
    ClientEntry r = NewClient();
    r.Name = QStringLiteral("PC1");
    r.IPAddress = address;
    r.ProfileID = profile;
    r.SessionStart = r.FirstStart = kSessionStart;
    r.RemoteOrder = true;
    return r;
}

// A PC's order record: Value1 names the extra, Value2 the quantity, Amount the price the PC claims
// and the text the name it claims. The expected rows show the book prices and names from the
// catalogue, not from Amount or the text.
WireRecord order(qint32 extra, qint32 quantity, Currency amount, const QString& text) {
    WireRecord m;
    m.Command = cmOrder;
    m.Value1 = extra;
    m.Value2 = quantity;
    m.Amount = amount;
    m.setText(text);
    return m;
}
} // namespace

class tst_OrderBook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Extra 1 has its own price of 12000 for profile 2. Profile 1 and the ticket and unlock-code
    // profiles fall back to the default price. An extra the catalogue lacks has no price.
    void priceOf_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<int>("profile");
        QTest::addColumn<qint64>("price"); // -1: no such extra
        QTest::newRow("own price") << 1 << 2 << qint64(12000);
        QTest::newRow("profile without own price") << 1 << 1 << qint64(15000);
        QTest::newRow("ticket session pays default") << 1 << int(ProfileTicketLocal) << qint64(15000);
        QTest::newRow("unlock code pays default") << 3 << int(ProfileUnlockCode) << qint64(10000);
        QTest::newRow("unknown extra") << 42 << 2 << qint64(-1);
    }
    void priceOf() {
        QFETCH(int, extra);
        QFETCH(int, profile);
        ExtrasFixture f;
        OrderBook book(*f.db, f.clock);
        // PriceOf returns an optional; value_or(-1) turns "no such extra" into the -1 this column
        // expects.
        QTEST(qint64(book.PriceOf(extra, profile).value_or(-1)), "price");
    }

    // Every extra, remotely orderable or not, in list order with the profile's prices.
    void extrasListForTheCounter() {
        ExtrasFixture f;
        OrderBook book(*f.db, f.clock);
        // Giving extra 3 a SortOrder of 0 moves Cola to the head of the list, which shows the list
        // follows SortOrder and not ID.
        f.sql(QStringLiteral("UPDATE extras SET SortOrder = 0 WHERE ID = 3"));
        QStringList student, ticket;
        for (const ExtraChoice& e : book.ExtrasList(2))
            student << QStringLiteral("%1 %2 %3").arg(e.ID).arg(e.ShortCode, e.Text());
        for (const ExtraChoice& e : book.ExtrasList(ProfileTicketCentral))
            ticket << e.Text();
        // Prices are in ten-thousandths of a pound. Cola's own price of 8000 for profile 2 shows
        // as £0.80 and Coffee's 12000 as £1.20. The ticket profile gets the defaults, 10000
        // (£1.00) and 15000 (£1.50). Printing is listed although it is counter-only.
        QCOMPARE(student, (QStringList{"3 COL Cola - £0.80", "1 COF Coffee - £1.20",
                                       "2 PRN Printing - £0.10"}));
        QCOMPARE(ticket, (QStringList{"Cola - £1.00", "Coffee - £1.50", "Printing - £0.10"}));
    }

    void clientOrder_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("rows");
        // Each row reads address|extra ID|short code|description|price each|quantity|delivered
        // flag. Here a claimed 15000 becomes profile 2's own 12000.
        QTest::newRow("priced for the session's profile")
            << 1 << 2 << qint64(15000) << "Coffee, milk"
            << QStringList{"127.0.0.41|1|COF|Coffee|12000|2|0"};
        QTest::newRow("the PC's amount is ignored")
            << 3 << 1 << qint64(1) << "Cola" << QStringList{"127.0.0.41|3|COL|Cola|8000|1|0"};
        QTest::newRow("the PC's name is ignored")
            << 3 << 1 << qint64(8000) << "Large Pizza" << QStringList{"127.0.0.41|3|COL|Cola|8000|1|0"};
        // The accepted quantity runs from 1 to 100. The rows for 0, negative values and 101 expect
        // nothing stored.
        QTest::newRow("largest quantity") << 1 << 100 << qint64(0) << "Coffee"
                                          << QStringList{"127.0.0.41|1|COF|Coffee|12000|100|0"};
        QTest::newRow("no name: the catalogue's") << 1 << 1 << qint64(0) << ""
                                                  << QStringList{"127.0.0.41|1|COF|Coffee|12000|1|0"};
        QTest::newRow("quantity 0 refused") << 1 << 0 << qint64(0) << "Coffee" << QStringList{};
        QTest::newRow("negative quantity refused") << 1 << -3 << qint64(0) << "Coffee" << QStringList{};
        QTest::newRow("quantity 101 refused") << 1 << 101 << qint64(0) << "Coffee" << QStringList{};
    }
    void clientOrder() {
        QFETCH(int, extra);
        QFETCH(int, quantity);
        QFETCH(qint64, amount);
        QFETCH(QString, text);
        QFETCH(QStringList, rows);
        ExtrasFixture f;
        OrderBook book(*f.db, f.clock);
        // Only a refusal of None may store a row, so the outcome must match whether any row is
        // expected.
        QCOMPARE(book.RecordClientOrder(pcWithProfile(2), order(extra, quantity, amount, text)) ==
                     OrderBook::Refusal::None,
                 !rows.isEmpty());
        QCOMPARE(f.orders(), rows);
    }

    // A PC's order is taken only in its running session, with remote ordering on, for an
    // extra offered to PCs; it carries that session.
    void clientOrderBelongsToItsSession_data() {
        QTest::addColumn<bool>("session");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<int>("extra");
        QTest::addColumn<QString>("refusal"); // "" = recorded
        // Expected texts come from RefusalText itself, so the test does not depend on the wording.
        // A recorded order compares against an empty string, which RefusalText(None) must return.
        const QString none = OrderBook::RefusalText(OrderBook::Refusal::NoSession);
        const QString off = OrderBook::RefusalText(OrderBook::Refusal::RemoteOrderOff);
        const QString notOffered = OrderBook::RefusalText(OrderBook::Refusal::NotOffered);
        QTest::newRow("in a session, remote ordering on") << true << true << 1 << QString();
        QTest::newRow("idle PC") << false << true << 1 << none;
        QTest::newRow("idle PC, remote ordering never on") << false << false << 1 << none;
        QTest::newRow("remote ordering off") << true << false << 1 << off;
        QTest::newRow("counter-only extra") << true << true << 2 << notOffered;
        QTest::newRow("extra not in the catalogue") << true << true << 7 << notOffered;
    }
    void clientOrderBelongsToItsSession() {
        QFETCH(bool, session);
        QFETCH(bool, remote);
        QFETCH(int, extra);
        QFETCH(QString, refusal);
        ExtrasFixture f;
        OrderBook book(*f.db, f.clock);
        ClientEntry pc = pcWithProfile(2);
        if (!session)
            pc.SessionStart = pc.FirstStart = 0;
        pc.RemoteOrder = remote;
        QCOMPARE(OrderBook::RefusalText(book.RecordClientOrder(pc, order(extra, 2, 0, QStringLiteral("Coffee")))),
                 refusal);
        // A stored order's SessionID is the start time of the session it came in.
        QCOMPARE(f.rows(QStringLiteral("SELECT ExtraID, SessionID FROM orders")),
                 refusal.isEmpty() ? QStringList{QStringLiteral("%1|%2").arg(extra).arg(kSessionStart)}
                                   : QStringList{});
        const std::vector<OrderLine> lines = book.Orders(kPc);
        // -1 stands for "no line", so the refused and recorded cases can be compared with one
        // check.
        QCOMPARE(lines.empty() ? DateTimeMs(-1) : lines[0].SessionID,
                 refusal.isEmpty() ? kSessionStart : DateTimeMs(-1));
    }

    // A PC sending order after order in the same millisecond: each one is kept with a time
    // of its own until the PC holds the most it may, then the rest are refused; another PC
    // can still order.
    void floodFromOnePcIsBounded() {
        ExtrasFixture f;
        OrderBook book(*f.db, f.clock);
        const ClientEntry pc = pcWithProfile(1);
        int recorded = 0;
        // The clock never moves, so every order arrives in the same millisecond. Three times the
        // limit are sent, and only the first MaxOrdersPerPc are recorded.
        for (int i = 0; i < 3 * OrderBook::MaxOrdersPerPc; ++i)
            recorded += book.RecordClientOrder(pc, order(1, 1, 0, QStringLiteral("Coffee"))) ==
                        OrderBook::Refusal::None;
        QCOMPARE(recorded, OrderBook::MaxOrdersPerPc);
        QCOMPARE(book.OrderCount(kPc), OrderBook::MaxOrdersPerPc);
        // Distinct When values equal the limit: orders sent in the same millisecond still each get
        // a time of their own.
        QCOMPARE(f.scalar(QStringLiteral("SELECT COUNT(DISTINCT \"When\") FROM orders")).toInt(),
                 OrderBook::MaxOrdersPerPc);
        QCOMPARE(book.RecordClientOrder(pcWithProfile(1, QStringLiteral("127.0.0.42")),
                                        order(1, 1, 0, QStringLiteral("Coffee"))),
                 OrderBook::Refusal::None);
    }

    // At the counter: the list line with its price is the description; the price is read
    // back from its text.
    void counterOrder() {
        ExtrasFixture f;
        OrderBook book(*f.db, f.clock);
        // With the default sort order, list[0] is Coffee (ID 1) and list[1] is Cola. The quantity
        // bounds of 1 to 100 apply at the counter too.
        const std::vector<ExtraChoice> list = book.ExtrasList(2);
        QVERIFY(book.AddOrder(kPc, list[0], 3));
        QVERIFY(!book.AddOrder(kPc, list[1], 0));
        QVERIFY(!book.AddOrder(kPc, list[1], 101));
        // The counter order stores the list line's text, "Coffee - £1.20", as its description, and
        // the price 12000 read back from that text.
        QCOMPARE(f.orders(), QStringList{"127.0.0.41|1|COF|Coffee - £1.20|12000|3|0"});
        const std::vector<OrderLine> lines = book.Orders(kPc);
        QCOMPARE(lines.size(), size_t(1));
        // The line text reads: time of the order, quantity, " x ", description, then "Each".
        QCOMPARE(lines[0].Text(), QStringLiteral("10:00 3 x Coffee - £1.20 Each"));
    }

    // Marks and removals find the order by its key; an order billed meanwhile is gone and
    // nothing comes back.
    void deliveredAndRemoved() {
        ExtrasFixture f;
        OrderBook book(*f.db, f.clock);
        QCOMPARE(book.RecordClientOrder(pcWithProfile(2), order(1, 2, 0, QStringLiteral("Coffee"))),
                 OrderBook::Refusal::None);
        // Advancing one second gives the second order a later When. Orders then lists Coffee first
        // and Cola second.
        f.clock.advance(1000);
        QCOMPARE(book.RecordClientOrder(pcWithProfile(2), order(3, 1, 0, QStringLiteral("Cola"))),
                 OrderBook::Refusal::None);
        const std::vector<OrderLine> lines = book.Orders(kPc);
        // An order is found by address, ExtraID and When. Only Cola's delivered flag turns to 1.
        QVERIFY(book.SetDelivered(kPc, lines[1].ExtraID, lines[1].When, true));
        QCOMPARE(f.orders(), (QStringList{"127.0.0.41|1|COF|Coffee|12000|2|0",
                                          "127.0.0.41|3|COL|Cola|8000|1|1"}));
        QVERIFY(book.RemoveOrder(kPc, lines[0].ExtraID, lines[0].When));
        QCOMPARE(f.orders(), QStringList{"127.0.0.41|3|COL|Cola|8000|1|1"});

        // Deleting every row stands in for billing at the session's end.
        f.sql(QStringLiteral("DELETE FROM orders")); // billed at the session's end
        // Once the order's row is gone, both calls report false and the table stays empty.
        QVERIFY(!book.SetDelivered(kPc, lines[1].ExtraID, lines[1].When, false));
        QVERIFY(!book.RemoveOrder(kPc, lines[1].ExtraID, lines[1].When));
        QCOMPARE(f.orders(), QStringList{});
    }
};

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(tst_OrderBook)
#include "tst_orderbook.moc"
