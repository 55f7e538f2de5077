// The money path through the whole console without windows: a session started from a
// charging-profile group is priced with the store's rates, ended from the side bar, and its
// end reaches the log with its breakdown, the last status and the summary window; the end's
// writes land together or not at all.
#include "CommandsFixture.h"

#include "OrbalinErrors.h"
#include "SessionSnapshot.h"

using namespace orbalin;
using test::CommandsFixture;

namespace {
constexpr Currency kPound = 10000;
constexpr qint64 kHourMs = 3'600'000;

struct Ended {
    int id = 0;
    int minutes = 0;
    Currency charge = 0;
};

// Type 7 entries of today's log.
std::vector<Ended> endEntries(CommandsFixture& f) {
    std::vector<Ended> out;
    QSqlQuery q = f.db().Query(
        QStringLiteral("SELECT ID, LogValue1, LogValue2 FROM \"%1\" WHERE Type = 7 ORDER BY ID")
            .arg(f.db().tblLogFile.tableName()));
    while (q.next())
        out.push_back({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toLongLong()});
    return out;
}

// Breakdown lines of one log entry as "line|description|extra|amount".
QStringList breakdownOf(CommandsFixture& f, int id) {
    QStringList out;
    QSqlQuery q = f.db().Query(
        QStringLiteral("SELECT Line, Description, Extra, Amount FROM \"%1\" WHERE ID = ? "
                       "ORDER BY Line")
            .arg(f.db().tblLogFileBreakdown.tableName()),
        {id});
    while (q.next())
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(q.value(0).toInt())
                   .arg(q.value(1).toString(), q.value(2).toString())
                   .arg(q.value(3).toLongLong());
    return out;
}

int count(CommandsFixture& f, const QString& sql) {
    QSqlQuery q = f.db().Query(sql);
    return q.next() ? q.value(0).toInt() : -1;
}
} // namespace

class tst_MoneyPath : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Saturday 10:15:30, "1 Hour" of a profile with an initial charge, a time zone and a
    // minimum charge; ended from the side bar 45 minutes later.
    void profileSessionPricedLoggedAndSummarised() {
        CommandsFixture f;
        std::vector<SessionSummary> summaries;
        f.assembly->ui.showSummary = [&](const SessionSummary& s) { summaries.push_back(s); };
        const int id = f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 2 * kPound);
        f.db().RunSQL(QStringLiteral("UPDATE rates SET UseFlatRate = 1, FlatRateCharge = ?, "
                                     "FlatRateMins = 30, UseTimeZones = 1, UseMinCharge = 1, "
                                     "MinCharge = ?, Blocks = 1 WHERE ID = ?"),
                      {kPound, 15000, id});
        const QString zone = QStringLiteral(
            "INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, HourlyRate) VALUES (?, 6, ?, ?, ?)");
        f.db().RunSQL(zone, {id, 10 * kHourMs, 10 * kHourMs + 50 * 60'000, 12000});
        f.db().RunSQL(zone, {id, 11 * kHourMs, 12 * kHourMs, 5000});
        f.commands->AddButtons();
        f.loginAdmin();
        f.connect(0);
        f.select({0});
        f.commands->ClickProfile(0, QStringLiteral("1 Hour"));
        const QString address = f.roster().client(0).IPAddress;
        QVERIFY(SessionSnapshot(f.home.registry()).Exists(address));

        f.clock.advance(45 * 60'000);
        f.prompter.answers = {MsgAnswer::Yes}; // "End the session on PC1 ?"
        f.commands->Click(SideGroupKind::General, QStringLiteral("End Session"));
        QCOMPARE(f.prompter.texts(), QStringList{QStringLiteral("End the session on PC1 ?")});

        const std::vector<Ended> ends = endEntries(f);
        QCOMPARE(ends.size(), size_t(1));
        QCOMPARE(ends[0].minutes, 45);
        QCOMPARE(ends[0].charge, 15000); // £1.42 raised to the £1.50 minimum
        QCOMPARE(breakdownOf(f, ends[0].id),
                 (QStringList{"1|10:15 Initial Charge for 30 Minutes||10000",
                              "2|10:45 Time Zone 10:00 - 10:50 for 6 Minutes @ £1.20 per hour ||1200",
                              "3|10:51 Default Rate for 9 Minutes @ £2.00 per hour ||3000",
                              "4|11:00 Minimum Charge||800"}));

        const std::optional<TableRow> last = f.db().tblLastStatus.findKey({address});
        QVERIFY(last);
        QCOMPARE(last->value(QStringLiteral("LastMins")).toInt(), 45);
        QCOMPARE(last->value(QStringLiteral("LastCost")).toLongLong(), 15000);
        QCOMPARE(last->value(QStringLiteral("LastProfile")).toString(), QStringLiteral("Standard"));
        QCOMPARE(last->value(QStringLiteral("LastUnlockedBy")).toString(),
                 QStringLiteral("Administrator"));

        QCOMPARE(summaries.size(), size_t(1));
        QCOMPARE(summaries[0].Cost, 15000);
        QCOMPARE(summaries[0].StartText, QStringLiteral("10:15:30"));
        QCOMPARE(summaries[0].EndText, QStringLiteral("11:00:30"));
        QCOMPARE(summaries[0].LengthText, QStringLiteral("45 mins used.\r\n"));
        QCOMPARE(summaries[0].Lines,
                 (QStringList{"10:15 Initial Charge for 30 Minutes = £1.00",
                              "10:45 Time Zone 10:00 - 10:50 for 6 Minutes @ £1.20 per hour = £0.12",
                              "10:51 Default Rate for 9 Minutes @ £2.00 per hour = £0.30",
                              "11:00 Minimum Charge = £0.08"}));
        QVERIFY(!SessionSnapshot(f.home.registry()).Exists(address));
    }

    // A store error in the middle of the end (the last status cannot be written) leaves no
    // end entry, no breakdown, the orders unbilled and the snapshot in place; the next end
    // bills the session and its order exactly once.
    void failedEndWritesNothingAndBillsOnceLater() {
        CommandsFixture f;
        f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 2 * kPound);
        f.commands->AddButtons();
        f.loginAdmin();
        f.connect(0);
        f.select({0});
        f.commands->ClickProfile(0, QStringLiteral("Unlimited"));
        const QString address = f.roster().client(0).IPAddress;
        f.db().RunSQL(QStringLiteral("INSERT INTO orders (IPAddress, ExtraID, \"When\", ShortCode, "
                                     "Description, PriceEach, Quantity, Delivered) "
                                     "VALUES (?, 1, ?, 'COF', 'Coffee', 15000, 2, 1)"),
                      {address, f.clock.now()});
        f.clock.advance(30 * 60'000);
        f.db().RunSQL(QStringLiteral("CREATE TRIGGER fail_laststatus BEFORE INSERT ON laststatus "
                                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));

        f.prompter.answers = {MsgAnswer::Yes, MsgAnswer::Yes}; // both ends are confirmed
        QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.commands->Click(SideGroupKind::General,
                                                                  QStringLiteral("End Session")));
        QVERIFY(endEntries(f).empty());
        QCOMPARE(count(f, QStringLiteral("SELECT COUNT(*) FROM \"%1\"")
                              .arg(f.db().tblLogFileBreakdown.tableName())),
                 0);
        QCOMPARE(count(f, QStringLiteral("SELECT COUNT(*) FROM orders")), 1);
        QVERIFY(SessionSnapshot(f.home.registry()).Exists(address));
        QVERIFY(!f.db().tblLastStatus.findKey({address}));

        f.db().RunSQL(QStringLiteral("DROP TRIGGER fail_laststatus"));
        f.commands->Click(SideGroupKind::General, QStringLiteral("End Session"));
        const std::vector<Ended> ends = endEntries(f);
        QCOMPARE(ends.size(), size_t(1));
        QCOMPARE(ends[0].minutes, 30);
        QCOMPARE(ends[0].charge, 10000 + 30000); // 30 minutes at £2.00, two coffees at £1.50
        QCOMPARE(breakdownOf(f, ends[0].id).size(), 2);
        QCOMPARE(count(f, QStringLiteral("SELECT COUNT(*) FROM orders")), 0);
        QVERIFY(!SessionSnapshot(f.home.registry()).Exists(address));
        QCOMPARE(f.db().tblLastStatus.findKey({address})->value(QStringLiteral("LastCost")).toLongLong(),
                 40000);
        QCOMPARE(f.roster().client(0).SessionStart, 0);
    }
};

QTEST_GUILESS_MAIN(tst_MoneyPath)
#include "tst_moneypath.moc"
