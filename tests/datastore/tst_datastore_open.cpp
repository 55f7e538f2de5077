// Opening the store: a new store's tables and rows, the upgrade of old layouts, and tables
// that exist but cannot be used.
#include "OrbalinErrors.h"
#include "SecretHash.h"
#include "StoreFixture.h"

#include <QRegularExpression>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// The exact text the one "Data Update" prompt must show.
const QString kUpdateText = QStringLiteral(
    "One of your data files needs to be updated to reflect the updated features of Orbalin.\n"
    "You will not lose any data, but the update may take some time depending on the size of "
    "your data.");

// The layouts a store written by an earlier release has.
void makeOldRates(StoreFixture& f) {
    // The rates layout before the Blocks column existed.
    f.sql(QStringLiteral("CREATE TABLE rates (ID INTEGER NOT NULL, DayOfWeek INTEGER NOT NULL, "
                         "CostPerHour INTEGER, UseFlatRate INTEGER, UseTimeZones INTEGER, "
                         "FlatRateCharge INTEGER, FlatRateMins INTEGER, UseMinCharge INTEGER, "
                         "MinCharge INTEGER, PRIMARY KEY (ID, DayOfWeek))"));
    // Day 1 uses a flat rate and has no minimum charge (NULL); day 7 has a minimum charge. Both
    // must survive the copy as they are.
    f.sql(QStringLiteral("INSERT INTO rates VALUES (1, 1, 15000, 1, 0, 5000, 30, 0, NULL)"));
    f.sql(QStringLiteral("INSERT INTO rates VALUES (1, 7, 20000, 0, 1, NULL, NULL, 1, 10000)"));
}
void makeOldKiosk(StoreFixture& f) {
    // The kiosk layout without an index on TicketValue; the other five fields are indexed.
    f.sql(QStringLiteral("CREATE TABLE kiosk (TicketNumber TEXT NOT NULL, TicketType INTEGER NOT NULL, "
                         "TicketValue INTEGER NOT NULL, Created INTEGER NOT NULL, "
                         "Updated INTEGER NOT NULL, Expires INTEGER, InUse INTEGER NOT NULL, "
                         "Enabled INTEGER NOT NULL, PRIMARY KEY (TicketNumber))"));
    for (const char* idx : {"InUse", "Created", "Updated", "Expires", "Enabled"})
        f.sql(QStringLiteral("CREATE INDEX kiosk_%1 ON kiosk (%1)").arg(QLatin1String(idx)));
    // B200 has values that differ from a new ticket's (an expiry, in use, disabled), so the copy
    // is seen to keep them.
    f.sql(QStringLiteral("INSERT INTO kiosk VALUES ('A100', 1, 45, 100, 200, NULL, 0, 1)"));
    f.sql(QStringLiteral("INSERT INTO kiosk VALUES ('B200', 1, 5, 100, 300, 999, 1, 0)"));
}
} // namespace

// Each test builds its own fixture, so every test opens a fresh database folder.
class TestDatastoreOpen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Fields are listed in column order and keys in primary-key order. Indexes are the indexed
    // column names, sorted, from CREATE INDEX statements only; "" means none.
    void emptyFolderCreatesEveryTable_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("indexes");
        QTest::newRow("staff") << "staff"
                               << "Name,Password,ExitSoftware,ActivityReports,HelpMenu,"
                                  "ServerSettings,ClientConnections,StaffProfiles,ChargingProfiles,"
                                  "EndSession,StartSession,CloseClient,RebootClient,ShutdownClient,"
                                  "Extras,Tickets,Members"
                               << "Name" << "";
        QTest::newRow("custtypes") << "custtypes" << "ID,ShortCode,Description" << "ID" << "";
        QTest::newRow("rates") << "rates"
                               << "ID,DayOfWeek,CostPerHour,UseFlatRate,UseTimeZones,"
                                  "FlatRateCharge,FlatRateMins,UseMinCharge,MinCharge,Blocks"
                               << "ID,DayOfWeek" << "";
        QTest::newRow("zones") << "zones" << "ID,DayOfWeek,StartTime,EndTime,HourlyRate"
                               << "ID,DayOfWeek,StartTime" << "";
        QTest::newRow("settings") << "settings"
                                  << "ID,StartURL,StartLaunch,ClearCookies,ClearURLS,ClearHistory,"
                                     "CloseApplications,DisplayTime,AutoClose,Banner"
                                  << "ID" << "";
        QTest::newRow("laststatus") << "laststatus"
                                    << "IPAddress,LastMins,LastCost,LastProfile,LastUnlockedBy,"
                                       "LastUnlockedAt"
                                    << "IPAddress" << "";
        QTest::newRow("extras") << "extras"
                                << "ID,SortOrder,ShortCode,Description,OrderRemote,DefaultPrice"
                                << "ID" << "SortOrder";
        QTest::newRow("extraprices") << "extraprices" << "ExtraID,CustomerID,CustomerPrice"
                                     << "ExtraID,CustomerID" << "";
        QTest::newRow("orders") << "orders"
                                << "IPAddress,ExtraID,When,ShortCode,Description,PriceEach,"
                                   "Quantity,Delivered,SessionID"
                                << "IPAddress,ExtraID,When" << "";
        QTest::newRow("kiosk") << "kiosk"
                               << "TicketNumber,TicketType,TicketValue,Created,Updated,Expires,"
                                  "InUse,Enabled"
                               << "TicketNumber" << "Created,Enabled,Expires,InUse,TicketValue,Updated";
        QTest::newRow("centralsync") << "centralsync" << "TicketNumber,Minutes" << "TicketNumber" << "";
        QTest::newRow("centralholds") << "centralholds" << "TicketNumber,Branch" << "TicketNumber" << "";
    }
    void emptyFolderCreatesEveryTable() {
        QFETCH(QString, table);
        QFETCH(QString, fields);
        QFETCH(QString, key);
        QFETCH(QString, indexes);
        StoreFixture f;
        f.db->OpenTables();
        // Compares the exact column order, not just the set of columns.
        QCOMPARE(f.columns(table).join(QLatin1Char(',')), fields);

        // pk holds each column's position in the primary key, so sorting by it yields a composite
        // key in order, e.g. "ID,DayOfWeek,StartTime".
        QSqlQuery pk = f.sql(QStringLiteral("SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk"), {table});
        QStringList keyFields;
        while (pk.next())
            keyFields << pk.value(0).toString();
        QCOMPARE(keyFields.join(QLatin1Char(',')), key);

        // origin 'c' leaves out the automatic indexes that primary keys create, so only the
        // store's own indexes are counted.
        QSqlQuery idx = f.sql(QStringLiteral("SELECT ii.name FROM pragma_index_list(?) il, "
                                             "pragma_index_info(il.name) ii WHERE il.origin = 'c' "
                                             "ORDER BY ii.name"),
                              {table});
        QStringList indexed;
        while (idx.next())
            indexed << idx.value(0).toString();
        QCOMPARE(indexed.join(QLatin1Char(',')), indexes);
    }

    void newStoreStartingRows_data() {
        QTest::addColumn<QString>("defaultPassword");
        QTest::newRow("built-in default") << QString();
        QTest::newRow("default from the setting") << QStringLiteral("Tr0ub4dor");
    }
    void newStoreStartingRows() {
        QFETCH(QString, defaultPassword);
        DataStoreOptions options;
        if (!defaultPassword.isEmpty())
            options.defaultAdminPassword = defaultPassword;
        // With no setting, the built-in default password is expected.
        const QString expected = defaultPassword.isEmpty() ? QStringLiteral("qinmara") : defaultPassword;
        StoreFixture f(options);
        f.db->OpenTables();

        // A new store is created without any prompt.
        QVERIFY(f.prompter.shown.empty());
        const QList<TableRow> staff = f.db->tblStaff.rows();
        QCOMPARE(staff.size(), 1);
        QCOMPARE(staff[0].value("Name").toString(), QStringLiteral("Administrator"));
        // The Administrator holds every yes/no permission in the layout, including any added
        // later.
        for (const FieldDef& fd : f.db->tblStaff.def().fields)
            if (fd.type == FieldType::Logical)
                QVERIFY2(staff[0].value(fd.name).toBool(), qPrintable(fd.name));
        const QString stored = staff[0].value("Password").toString();
        // Only a hash is stored: the plain password must not appear in it, it must verify, and the
        // upper-case form must fail, so the check is case-sensitive.
        QVERIFY(!stored.contains(expected));
        QVERIFY(VerifySecret(expected, stored));
        QVERIFY(!VerifySecret(expected.toUpper(), stored));

        const QList<TableRow> tickets = f.db->tblKioskNumbers.rows();
        QCOMPARE(tickets.size(), 10);
        QSet<QString> numbers;
        for (const TableRow& t : tickets) {
            const QString n = t.value("TicketNumber").toString();
            // A ticket number is "ZZZ" plus seven digits.
            QVERIFY2(QRegularExpression(QStringLiteral("^ZZZ\\d{7}$")).match(n).hasMatch(), qPrintable(n));
            numbers.insert(n);
            QCOMPARE(t.value("TicketType").toInt(), 1);
            QCOMPARE(t.value("TicketValue").toInt(), 60);
            // Both times equal the fixture's clock, so they are taken at the moment of creation.
            QCOMPARE(t.value("Created").toLongLong(), f.clock.now());
            QCOMPARE(t.value("Updated").toLongLong(), f.clock.now());
            QVERIFY(!t.value("Expires").isValid());
            QCOMPARE(t.value("InUse").toBool(), false);
            QCOMPARE(t.value("Enabled").toBool(), true);
        }
        // The set's size proves that the ten numbers are all different.
        QCOMPARE(numbers.size(), 10);

        for (const char* t : {"custtypes", "rates", "zones", "settings", "laststatus", "extras",
                              "extraprices", "orders", "centralsync"})
            QVERIFY2(f.count(QLatin1String(t)) == 0, t);
    }

    // The built-in tickets are drawn anew for every store: no two installations (or a
    // branch and its central server) share them, and none is a number every store once had.
    void builtInTicketsDifferPerStore() {
        const QSet<QString> once{QStringLiteral("ZZZ3817402"), QStringLiteral("ZZZ5092746"),
                                 QStringLiteral("ZZZ6240195"), QStringLiteral("ZZZ7418830"),
                                 QStringLiteral("ZZZ1375964"), QStringLiteral("ZZZ9052217"),
                                 QStringLiteral("ZZZ2864371"), QStringLiteral("ZZZ4709583"),
                                 QStringLiteral("ZZZ8136049"), QStringLiteral("ZZZ0591628")};
        QSet<QString> all;
        for (int store = 0; store < 3; ++store) {
            StoreFixture f;
            f.db->OpenTables();
            for (const TableRow& t : f.db->tblKioskNumbers.rows()) {
                const QString n = t.value("TicketNumber").toString();
                QVERIFY2(!once.contains(n), qPrintable(n));
                all.insert(n);
            }
        }
        // Three stores of ten tickets must give 30 distinct numbers, with no repeat within a store
        // or between stores.
        QCOMPARE(all.size(), 30);
    }

    void reopeningAddsNothing() {
        StoreFixture f;
        f.db->OpenTables();
        // A second OpenTables on an open store must add no rows.
        f.db->OpenTables(); // already open: no change
        f.makeStore();      // the next start of the program
        f.db->OpenTables();
        QCOMPARE(f.count("staff"), 1);
        QCOMPARE(f.count("kiosk"), 10);
        QVERIFY(f.prompter.shown.empty());
        // The copy handle is usable again after the restart.
        QVERIFY(f.db->tblKioskNumbersCopy.active());
    }

    // leftOvers adds tables that an interrupted earlier upgrade may have left behind.
    void upgradeOldStore_data() {
        QTest::addColumn<bool>("oldRates");
        QTest::addColumn<bool>("oldKiosk");
        QTest::addColumn<bool>("leftOvers");
        QTest::newRow("both old, with left-overs") << true << true << true;
        QTest::newRow("both old") << true << true << false;
        QTest::newRow("rates only") << true << false << false;
        QTest::newRow("kiosk only, with left-overs") << false << true << true;
    }
    void upgradeOldStore() {
        QFETCH(bool, oldRates);
        QFETCH(bool, oldKiosk);
        QFETCH(bool, leftOvers);
        StoreFixture f;
        if (oldRates)
            makeOldRates(f);
        if (oldKiosk)
            makeOldKiosk(f);
        if (leftOvers) { // what an interrupted upgrade of an earlier release may leave
            f.sql(QStringLiteral("CREATE TABLE OldRates (junk TEXT)"));
            f.sql(QStringLiteral("CREATE TABLE oldkiosk (junk TEXT)"));
        }
        f.db->OpenTables();

        // Exactly one prompt, even when two tables are upgraded in one opening.
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Data Update"));
        QCOMPARE(f.prompter.shown[0].text, kUpdateText);
        QCOMPARE(f.prompter.shown[0].icon, MsgIcon::Information);
        QCOMPARE(f.prompter.shown[0].buttons, MsgButtons::Ok);

        // A left-over goes with the upgrade of its own table.
        QCOMPARE(f.tableExists("OldRates"), leftOvers && !oldRates);
        QCOMPARE(f.tableExists("OldKiosk"), leftOvers && !oldKiosk);
        // Blocks exists whether rates was upgraded or newly created.
        QVERIFY(f.columns("rates").contains("Blocks"));
        if (oldRates) {
            f.db->ChangeDay(0);
            f.db->tblCustomerTypesAfterScroll(1);
            const QList<TableRow> rates = f.db->tblDefaultRates.rows();
            QCOMPARE(rates.size(), 2);
            QCOMPARE(rates[0].value("DayOfWeek").toInt(), 1);
            QCOMPARE(rates[0].value("CostPerHour").toLongLong(), 15000);
            QCOMPARE(rates[0].value("FlatRateMins").toInt(), 30);
            QVERIFY(!rates[0].value("MinCharge").isValid());
            QCOMPARE(rates[1].value("DayOfWeek").toInt(), 7);
            QCOMPARE(rates[1].value("MinCharge").toLongLong(), 10000);
            // Each copied rate gets Blocks = 1.
            for (const TableRow& r : rates)
                QCOMPARE(r.value("Blocks").toInt(), 1);
        }
        if (oldKiosk) {
            const QList<TableRow> tickets = f.db->tblKioskNumbers.rows();
            QCOMPARE(tickets.size(), 2); // no built-in tickets in an upgraded table
            QCOMPARE(tickets[1].value("TicketNumber").toString(), QStringLiteral("B200"));
            QCOMPARE(tickets[1].value("Updated").toLongLong(), 300);
            QCOMPARE(tickets[1].value("Expires").toLongLong(), 999);
            QCOMPARE(tickets[1].value("InUse").toBool(), true);
            QCOMPARE(tickets[1].value("Enabled").toBool(), false);
            // The upgrade adds the TicketValue index that the old layout lacked, and only once.
            QCOMPARE(f.scalar("SELECT count(*) FROM pragma_index_list('kiosk') il, "
                              "pragma_index_info(il.name) ii WHERE ii.name = 'TicketValue'").toInt(), 1);
        } else {
            // When kiosk was not old, it is created new with its ten built-in tickets.
            QCOMPARE(f.count("kiosk"), 10);
        }

        // Nothing left to do on the next start.
        f.prompter.shown.clear();
        f.makeStore();
        f.db->OpenTables();
        QVERIFY(f.prompter.shown.empty());
    }

    // An orders table of before orders had a session: upgraded once, every row kept with no
    // session (billed at the PC's next session end, as these rows were meant to be).
    void upgradeOldOrders() {
        StoreFixture f;
        // The orders layout without SessionID; "When" is quoted because it is an SQL keyword.
        f.sql(QStringLiteral("CREATE TABLE orders (IPAddress TEXT NOT NULL, ExtraID INTEGER NOT NULL, "
                             "\"When\" INTEGER NOT NULL, ShortCode TEXT NOT NULL, Description TEXT NOT NULL, "
                             "PriceEach INTEGER NOT NULL, Quantity INTEGER NOT NULL, Delivered INTEGER NOT NULL, "
                             "PRIMARY KEY (IPAddress, ExtraID, \"When\"))"));
        f.sql(QStringLiteral("INSERT INTO orders VALUES ('10.0.0.1', 1, 5, 'COF', 'Coffee', 15000, 2, 1), "
                             "('10.0.0.2', 3, 6, 'COL', 'Cola', 10000, 1, 0)"));
        f.db->OpenTables();
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Data Update"));
        QCOMPARE(f.columns("orders").join(QLatin1Char(',')),
                 QStringLiteral("IPAddress,ExtraID,When,ShortCode,Description,PriceEach,Quantity,"
                                "Delivered,SessionID"));
        QStringList rows;
        QSqlQuery q = f.sql(QStringLiteral("SELECT IPAddress, Description, Quantity, Delivered, "
                                           "SessionID IS NULL FROM orders ORDER BY IPAddress"));
        // The last column is 1 when SessionID is NULL, so each row ends in 1 after the upgrade.
        while (q.next())
            rows << QStringLiteral("%1 %2 %3 %4 %5").arg(q.value(0).toString(), q.value(1).toString())
                        .arg(q.value(2).toInt()).arg(q.value(3).toInt()).arg(q.value(4).toInt());
        QCOMPARE(rows, (QStringList{"10.0.0.1 Coffee 2 1 1", "10.0.0.2 Cola 1 0 1"}));
        // No OldOrders table remains after a successful upgrade.
        QVERIFY(!f.tableExists("OldOrders"));
        f.prompter.shown.clear();
        f.makeStore();
        f.db->OpenTables();
        QVERIFY(f.prompter.shown.empty());
    }

    // A staff table of before member accounts: upgraded once, every row and permission kept;
    // only the Administrator may manage members until the owner grants it to others.
    void upgradeOldStaff() {
        StoreFixture f;
        // The staff layout without Members: Name, Password and 14 permission columns.
        QStringList fields{"Name TEXT NOT NULL PRIMARY KEY", "Password TEXT NOT NULL"};
        const QStringList permissions{"ExitSoftware", "ActivityReports", "HelpMenu", "ServerSettings",
                                      "ClientConnections", "StaffProfiles", "ChargingProfiles",
                                      "EndSession", "StartSession", "CloseClient", "RebootClient",
                                      "ShutdownClient", "Extras", "Tickets"};
        for (const QString& p : permissions)
            fields << p + " INTEGER NOT NULL";
        f.sql("CREATE TABLE staff (" + fields.join(", ") + ")");
        // One ", 1" per permission: 14 values, plus Name and Password, give the 16 columns.
        const QString all = QStringLiteral(", 1").repeated(int(permissions.size()));
        f.sql("INSERT INTO staff VALUES ('Administrator', 'h1'" + all + ")");
        f.sql("INSERT INTO staff VALUES ('Ann', 'h2'" + all + ")");
        f.sql("INSERT INTO staff VALUES ('Bo', 'h3'" + QStringLiteral(", 0").repeated(int(permissions.size())) + ")");
        f.db->OpenTables();
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Data Update"));
        QCOMPARE(f.columns("staff").last(), QStringLiteral("Members"));
        QStringList rows;
        QSqlQuery q = f.sql("SELECT Name, Password, Tickets, Members FROM staff ORDER BY Name");
        while (q.next())
            rows << QStringLiteral("%1 %2 %3 %4").arg(q.value(0).toString(), q.value(1).toString())
                        .arg(q.value(2).toInt()).arg(q.value(3).toInt());
        // Ann keeps every old permission yet gets Members 0; only the Administrator gets 1.
        QCOMPARE(rows, (QStringList{"Administrator h1 1 1", "Ann h2 1 0", "Bo h3 0 0"}));
        QVERIFY(!f.tableExists("OldStaff"));
        f.prompter.shown.clear();
        f.makeStore();
        f.db->OpenTables();
        QVERIFY(f.prompter.shown.empty());
    }

    // A kiosk table that lost its TicketValue index after the change watch was set up is
    // upgraded, and changes to it are still counted afterwards.
    void upgradeKeepsTheChangeWatch() {
        StoreFixture f;
        f.db->OpenTables();
        // Dropping the index makes the next start treat kiosk as an old layout.
        f.sql(QStringLiteral("DROP INDEX kiosk_TicketValue"));
        f.makeStore();
        f.db->OpenTables();
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.count("kiosk"), 10);
        // The kiosk row of changecount counts changes: the update of all ten rows raises it by 10,
        // so counting still works after the rebuild.
        const qint64 before = f.scalar("SELECT n FROM changecount WHERE name = 'kiosk'").toLongLong();
        f.sql(QStringLiteral("UPDATE kiosk SET InUse = 1"));
        QCOMPARE(f.scalar("SELECT n FROM changecount WHERE name = 'kiosk'").toLongLong(), before + 10);
    }

    void failedUpgradeLeavesOldTable() {
        StoreFixture f;
        makeOldRates(f);
        // A row the new layout refuses (the weekday is required) makes the copy fail.
        f.sql(QStringLiteral("CREATE TABLE tmp AS SELECT * FROM rates"));
        f.sql(QStringLiteral("DROP TABLE rates"));
        f.sql(QStringLiteral("CREATE TABLE rates (ID INTEGER NOT NULL, DayOfWeek INTEGER, "
                             "CostPerHour INTEGER, UseFlatRate INTEGER, UseTimeZones INTEGER, "
                             "FlatRateCharge INTEGER, FlatRateMins INTEGER, UseMinCharge INTEGER, "
                             "MinCharge INTEGER, PRIMARY KEY (ID, DayOfWeek))"));
        f.sql(QStringLiteral("INSERT INTO rates SELECT * FROM tmp"));
        // SQLite allows NULL in this composite key, so a third row with no weekday is stored; the
        // upgrade's copy refuses it.
        f.sql(QStringLiteral("INSERT INTO rates (ID, DayOfWeek) VALUES (2, NULL)"));
        f.sql(QStringLiteral("DROP TABLE tmp"));

        // The failure is reported as EDatabaseError, and the old table is left as it was: three
        // rows, no Blocks, no OldRates, and an inactive handle.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.db->OpenTables());
        QCOMPARE(f.count("rates"), 3);
        QVERIFY(!f.columns("rates").contains("Blocks"));
        QVERIFY(!f.tableExists("OldRates"));
        QVERIFY(!f.db->tblDefaultRates.active());
    }

    // Each row builds one table or view that the store cannot use, and gives the reason its error
    // message must contain.
    void unusableTableIsNeverReplaced_data() {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("create");
        QTest::addColumn<QString>("reason");
        QTest::newRow("field missing")
            << "staff" << "CREATE TABLE staff (Name TEXT NOT NULL PRIMARY KEY, ExitSoftware INTEGER)"
            << "the field Password is missing";
        QTest::newRow("field of another type")
            << "custtypes" << "CREATE TABLE custtypes (ID TEXT PRIMARY KEY, ShortCode TEXT, Description TEXT)"
            << "the field ID has the type \"TEXT\"";
        QTest::newRow("another primary key")
            << "centralsync" << "CREATE TABLE centralsync (TicketNumber TEXT, Minutes INTEGER, PRIMARY KEY (Minutes))"
            << "its primary key is (Minutes) instead of (TicketNumber)";
        QTest::newRow("field that does not belong")
            << "centralsync" << "CREATE TABLE centralsync (TicketNumber TEXT PRIMARY KEY, Minutes INTEGER, Note TEXT)"
            << "the field Note does not belong to it";
        QTest::newRow("old rates with another fault")
            << "rates" << "CREATE TABLE rates (ID INTEGER, DayOfWeek INTEGER, PRIMARY KEY (ID, DayOfWeek))"
            << "the field CostPerHour is missing";
        QTest::newRow("a view in the way")
            << "laststatus" << "CREATE VIEW laststatus AS SELECT 1 AS IPAddress"
            << "a view of that name is in the way";
    }
    void unusableTableIsNeverReplaced() {
        QFETCH(QString, table);
        QFETCH(QString, create);
        QFETCH(QString, reason);
        StoreFixture f;
        f.sql(create);
        // The CREATE statement is recorded so the table can be shown unchanged afterwards.
        const QString before = f.scalar("SELECT sql FROM sqlite_master WHERE name = ?", {table}).toString();
        try {
            f.db->OpenTables();
            QFAIL("OpenTables accepted a table it cannot use");
        } catch (const EDatabaseError& e) {
            // The message names both the table and the database file's path.
            QVERIFY2(e.message().contains(QStringLiteral("The table \"%1\" in %2 cannot be used")
                                              .arg(table, f.home.dbPath())),
                     qPrintable(e.message()));
            QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
        }
        QCOMPARE(f.scalar("SELECT sql FROM sqlite_master WHERE name = ?", {table}).toString(), before);
        // An unusable table is reported without any prompt.
        QVERIFY(f.prompter.shown.empty());
    }

    void unusableTableKeepsItsRows() {
        StoreFixture f;
        f.sql(QStringLiteral("CREATE TABLE staff (Name TEXT PRIMARY KEY, Secret TEXT)"));
        f.sql(QStringLiteral("INSERT INTO staff VALUES ('Ann', 'x')"));
        // A wrong layout is refused, and its row is kept.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.db->OpenTables());
        QCOMPARE(f.count("staff"), 1);
        QVERIFY(!f.db->tblStaff.active());
    }

    void handleRefusesUseBeforeOpening() {
        StoreFixture f;
        // Reading through a handle before OpenTables throws EDatabaseError.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.db->tblStaff.rows());
    }
};

// Runs the tests without a GUI.
QTEST_GUILESS_MAIN(TestDatastoreOpen)
#include "tst_datastore_open.moc"
