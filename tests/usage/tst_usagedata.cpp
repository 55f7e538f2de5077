// The activity report's data: which log rows it reads, the tree it builds from them, and when
// its commands are available.
#include "OrbalinErrors.h"
#include "UsageFixture.h"
#include "UsageReader.h"

#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

// Registered so UsageCommand can be a data-table column.
Q_DECLARE_METATYPE(orbalin::UsageCommand)

namespace {
// Builds an ended session row of type 7 for ten minutes. A non-empty description makes it also
// carry one breakdown line with that amount.
UsageLogRow row(int id, const QString& ip, const QString& name, Currency cost,
                const QString& description = QString(), Currency amount = 0) {
    UsageLogRow r;
    r.ID = id;
    r.ClientIP = ip;
    r.ClientID = name;
    r.Type = 7;
    r.LogValue1 = 10;
    r.LogValue2 = cost;
    r.Description = description;
    r.Amount = amount;
    return r;
}
} // namespace

class TestUsageData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    void reportTree_data() {
        // An empty string becomes std::nullopt, which reads every PC.
        QTest::addColumn<QString>("address"); // empty: every PC
        QTest::addColumn<QStringList>("tree");
        // Each line is "." per depth, then the columns joined by "|". Sessions are numbered per
        // PC. A breakdown description's leading "HH:MM" moves into the time column. The last
        // column counts every row across the whole tree from 00001. The Total is the sum of the
        // sessions: £1.50 + £1.10 = £2.60.
        const QStringList pc01 = {
            "PC 01|||||||00001",
            ".1|10:00|Maren|STD|60 Mins|£1.50|Standard|00002",
            "..|09:00||||£1.00|Initial Charge for 30 Minutes|00003",
            "..|09:30||||£0.50|Default Rate for 30 Minutes @ £1.00 per hour |00004",
            ".2|11:30|Jonas|STD|30 Mins|£1.10|Standard|00005",
            "..|11:00||||£0.50|Default Rate for 30 Minutes @ £1.00 per hour |00006",
            "..|11:12||||£0.60|2 x Cola Each|00007",
            ".Total|||||£2.60||00008",
        };
        QTest::newRow("one PC") << "10.0.0.11" << pc01;
        // Only the type 7 and 8 rows show up; the fixture's type 5, 10 and 13 entries do not. PC
        // 02's free session has no lines and gets no Total, and the numbering carries on from PC
        // 01 at 00009.
        QTest::newRow("every PC")
            << QString()
            << pc01 + QStringList{
                   "PC 02|||||||00009",
                   ".1|10:36||K7781234|30 Mins|£0.00|Kiosk Ticket|00010",
                   "PC 03|||||||00011",
                   ".1|10:40|Maren|STD|105 Mins|£2.00|Standard|00012",
                   "..|08:55||||£1.00|Initial Charge for 30 Minutes|00013",
                   "..|09:25||||£0.80|Default Rate for 60 Minutes @ £0.80 per hour |00014",
                   "..|10:25||||£0.20|Default Rate for 15 Minutes @ £0.80 per hour |00015",
                   ".Total|||||£2.00||00016",
               };
        // An address with no ended sessions yields an empty tree.
        QTest::newRow("PC without ended sessions") << "10.0.0.99" << QStringList();
        // The address is a bound value: quotes in it are just characters of an address.
        QTest::newRow("address with quotes") << "10.0.0.11' OR '1'='1" << QStringList();
    }
    void reportTree() {
        QFETCH(QString, address);
        QFETCH(QStringList, tree);
        UsageFixture f;
        f.cafeMorning();
        const auto rows =
            ReadUsage(*f.db, f.logName, address.isEmpty() ? std::nullopt : std::optional(address));
        const UsageTree t = BuildUsageTree(rows);
        QCOMPARE(Dump(t.Clients), tree);
        // RowCount counts the nodes at every depth, so it equals the number of dumped lines.
        QCOMPARE(t.RowCount, int(tree.size()));
    }

    // Only PC rows that have a Total child start expanded.
    void onlyPCsWithATotalAreExpanded() {
        UsageFixture f;
        f.cafeMorning();
        const UsageTree t = BuildUsageTree(ReadUsage(*f.db, f.logName, std::nullopt));
        QCOMPARE(int(t.Clients.size()), 3);
        QVERIFY(t.Clients[0].Expanded);
        QVERIFY(!t.Clients[1].Expanded); // cost nothing: no total, stays collapsed
        QVERIFY(t.Clients[2].Expanded);
        for (const UsageNode& pc : t.Clients)
            for (const UsageNode& s : pc.Children)
                QVERIFY(!s.Expanded); // one level only
        QCOMPARE(t.Clients[0].Children.back().Kind, UsageRowKind::Total);
        // Currency uses four decimal places: 2'6000 is £2.60 and 5000 is £0.50.
        QCOMPARE(t.Clients[0].Children.back().Cost, Currency(2'6000));
        // Used comes from LogValue1, the session's minutes.
        QCOMPARE(t.Clients[0].Children[0].Used, 60);
        QCOMPARE(t.Clients[0].Children[0].Children[1].Cost, Currency(5000));
    }

    void rowColours_data() {
        QTest::addColumn<UsageRowKind>("kind");
        QTest::addColumn<UsageColour>("colour");
        QTest::newRow("PC") << UsageRowKind::Client << UsageColour::Default;
        QTest::newRow("session") << UsageRowKind::Session << UsageColour::Blue;
        QTest::newRow("breakdown") << UsageRowKind::Breakdown << UsageColour::Navy;
        QTest::newRow("total") << UsageRowKind::Total << UsageColour::Red;
    }
    void rowColours() {
        QFETCH(UsageRowKind, kind);
        QFETCH(UsageColour, colour);
        QCOMPARE(ColourOf(kind), colour);
    }

    // Branches follow the address of consecutive rows, which come in name order.
    void branchesFollowConsecutiveAddresses_data() {
        // Every row has the same name, so the PCs can only be told apart by address.
        QTest::addColumn<QStringList>("addresses"); // rows in query order, all named "PC 01"
        QTest::addColumn<int>("branches");
        // A new branch starts each time the address differs from the row before. So .11, .21, .11
        // gives three branches, and .11, .11, .21 gives two.
        QTest::newRow("interleaved") << QStringList{"10.0.0.11", "10.0.0.21", "10.0.0.11"} << 3;
        QTest::newRow("grouped") << QStringList{"10.0.0.11", "10.0.0.11", "10.0.0.21"} << 2;
    }
    void branchesFollowConsecutiveAddresses() {
        QFETCH(QStringList, addresses);
        QFETCH(int, branches);
        std::vector<UsageLogRow> rows;
        int id = 0;
        for (const QString& ip : addresses)
            rows.push_back(row(++id, ip, "PC 01", 1'0000));
        const UsageTree t = BuildUsageTree(rows);
        QCOMPARE(int(t.Clients.size()), branches);
        for (const UsageNode& pc : t.Clients)
            QCOMPARE(pc.Text[ucClient], QStringLiteral("PC 01"));
    }

    void breakdownTextIsSplitAndCut() {
        // 150 characters after the time. The time goes into its own column and the description is
        // cut to its first 100 characters.
        const QString description = "17:21 " + QString(150, QLatin1Char('x'));
        const UsageTree t = BuildUsageTree({row(1, "10.0.0.11", "PC 01", 0, description, 1)});
        const UsageNode& line = t.Clients[0].Children[0].Children[0];
        QCOMPARE(line.Text[ucTime], QStringLiteral("17:21"));
        QCOMPARE(line.Text[ucDescription], QString(100, QLatin1Char('x')));
    }

    // Without the breakdown table the read fails with EDatabaseError and returns no partial rows.
    void missingBreakdownTableIsAnError() {
        UsageFixture f;
        f.cafeMorning();
        f.sql(QStringLiteral("DROP TABLE %1").arg(QuoteIdent(DataStore::BreakdownTableName(f.logName))));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, ReadUsage(*f.db, f.logName, std::nullopt));
    }

    // The reader's thread runs the same statement through a connection of its own: the same
    // rows, the same error text, and a file it cannot open is an error, not a crash.
    void readerMatchesTheStoresConnection() {
        UsageFixture f;
        f.cafeMorning();
        UsageReader reader;
        std::optional<UsageReadOutcome> got;
        // Clears the last outcome, starts a read and blocks in Wait. The result is true only if
        // the callback delivered an outcome by the time Wait returned.
        auto read = [&](const QString& file, const std::optional<QString>& ip) {
            got.reset();
            reader.Read(file, f.logName, ip, [&](UsageReadOutcome o) { got = std::move(o); });
            reader.Wait();
            return got.has_value();
        };
        const std::optional<QString> pc01 = QStringLiteral("10.0.0.11");
        // Runs once for all PCs (nullopt) and once for PC 01 alone.
        for (const std::optional<QString>& ip : {std::optional<QString>(), pc01}) {
            QVERIFY(read(f.db->DatabaseFile(), ip));
            QVERIFY(!got->error);
            const std::vector<UsageLogRow> rows = ReadUsage(*f.db, f.logName, ip);
            // Trees are compared through Dump, as text, so the reader's rows must build the same
            // tree as the store's rows.
            QCOMPARE(Dump(BuildUsageTree(got->rows).Clients), Dump(BuildUsageTree(rows).Clients));
            // The tree and the day's numbers come built from the rows, off the console's thread.
            QCOMPARE(Dump(got->tree.Clients), Dump(BuildUsageTree(rows).Clients));
            QCOMPARE(got->tree.RowCount, BuildUsageTree(rows).RowCount);
            const UsageDay day = BuildUsageDay(rows);
            QCOMPARE(got->day.PcsInUse, day.PcsInUse);
            QCOMPARE(got->day.Revenue, day.Revenue);
        }

        f.sql(QStringLiteral("DROP TABLE %1")
                  .arg(QuoteIdent(DataStore::BreakdownTableName(f.logName))));
        // The expected text comes from the store's own read of the same broken log, so the reader
        // must report exactly the same message, with no rows.
        QString expected;
        try {
            ReadUsage(*f.db, f.logName, std::nullopt);
        } catch (const EDatabaseError& e) {
            expected = e.message();
        }
        QVERIFY(!expected.isEmpty());
        QVERIFY(read(f.db->DatabaseFile(), std::nullopt));
        QCOMPARE(got->error, std::optional(expected));
        QVERIFY(got->rows.empty());

        // The file sits in a directory that does not exist, so opening it must produce an error
        // outcome, and the reader must not be left pending.
        QVERIFY(read(f.home.path() + QStringLiteral("/missing/orbalin.db"), std::nullopt));
        QVERIFY(got->error);
        QVERIFY(!reader.Pending());
    }

    // From these rows: ClientActivity needs exactly one PC selected; SystemActivity ignores the
    // selection; ClientReport accepts two PCs. Any row with central set, or without permission, is
    // disabled.
    void commandEnabled_data() {
        QTest::addColumn<UsageCommand>("command");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("central");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("enabled");
        const auto C = UsageCommand::ClientActivity, S = UsageCommand::SystemActivity,
                   CR = UsageCommand::ClientReport, SR = UsageCommand::SystemReport;
        QTest::newRow("client activity, one PC") << C << 1 << false << true << true;
        QTest::newRow("client activity, none") << C << 0 << false << true << false;
        QTest::newRow("client activity, two") << C << 2 << false << true << false;
        QTest::newRow("client activity, central") << C << 1 << true << true << false;
        QTest::newRow("client activity, no permission") << C << 1 << false << false << false;
        QTest::newRow("system activity") << S << 0 << false << true << true;
        QTest::newRow("system activity, central") << S << 3 << true << true << false;
        QTest::newRow("system activity, no permission") << S << 0 << false << false << false;
        QTest::newRow("client report, two PCs") << CR << 2 << false << true << true;
        QTest::newRow("client report, no permission") << CR << 1 << false << false << false;
        QTest::newRow("system report") << SR << 0 << false << true << true;
        QTest::newRow("system report, central") << SR << 0 << true << true << false;
    }
    void commandEnabled() {
        QFETCH(UsageCommand, command);
        QFETCH(int, selected);
        QFETCH(bool, central);
        QFETCH(bool, permission);
        QFETCH(bool, enabled);
        // The braces fill the context in the order selected count, central flag, permission.
        QCOMPARE(UsageCommandEnabled(command, {selected, central, permission}), enabled);
    }

    void commandIndex_data() {
        QTest::addColumn<UsageCommand>("command");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("index"); // -2: nothing happens
        QTest::newRow("client report, one") << UsageCommand::ClientReport << QList<int>{4} << 4;
        QTest::newRow("client report, two") << UsageCommand::ClientReport << QList<int>{1, 4} << -2;
        QTest::newRow("client report, none") << UsageCommand::ClientReport << QList<int>{} << -2;
        QTest::newRow("client activity, one") << UsageCommand::ClientActivity << QList<int>{0} << 0;
        // System commands always give -1, whatever is selected. Client commands give the one
        // selected index, and no result for zero or two selections.
        QTest::newRow("system report") << UsageCommand::SystemReport << QList<int>{1, 4} << -1;
        QTest::newRow("system activity") << UsageCommand::SystemActivity << QList<int>{} << -1;
    }
    void commandIndex() {
        QFETCH(UsageCommand, command);
        QFETCH(QList<int>, selected);
        QFETCH(int, index);
        const auto got = UsageCommandIndex(command, selected);
        // value_or(-2) turns an empty result into the -2 the data table expects.
        QCOMPARE(got.value_or(-2), index);
    }
};

QTEST_MAIN(TestUsageData)
#include "tst_usagedata.moc"
