// Row rules of the store: new-row defaults, the reserved short codes, delete confirmations
// and the profile cascade, the current profile and weekday, and how values are stored.
#include "OrbalinErrors.h"
#include "StoreFixture.h"

#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Posts a new customer profile and returns 0 when the post refuses it, otherwise the ID read back
// from the row after the post, so a caller can tell a refused profile from a stored one.
int addProfile(DataStore& db, const QString& code, const QString& description) {
    TableRow p = db.tblCustomerTypes.newRecord();
    p.insert("ShortCode", code);
    p.insert("Description", description);
    if (!db.tblCustomerTypes.post(p))
        return 0;
    return p.value("ID").toInt();
}

// A profile with a rate and a zone on every weekday, its settings and one extra price.
void fillProfile(StoreFixture& f, int id, int extraId) {
    // Scrolling to the profile and then changing the day before each newRecord gives every rate
    // and zone row its ID and DayOfWeek, as newRowDefaults checks. Each profile therefore ends
    // with seven rates and seven zones, which the cascade counts rely on. CostPerHour grows with
    // the day, so day 3 gets 30000.
    f.db->tblCustomerTypesAfterScroll(id);
    for (int day = 1; day <= 7; ++day) {
        f.db->ChangeDay(day);
        TableRow r = f.db->tblDefaultRates.newRecord();
        r.insert("CostPerHour", 10000 * day);
        QVERIFY(f.db->tblDefaultRates.post(r));
        TableRow z = f.db->tblTimeZones.newRecord();
        // Times are given in milliseconds: 9 × 3 600 000 is nine hours and 17 × 3 600 000 is
        // seventeen.
        z.insert("StartTime", 9 * 3'600'000);
        z.insert("EndTime", 17 * 3'600'000);
        z.insert("HourlyRate", 5000 * day);
        QVERIFY(f.db->tblTimeZones.post(z));
    }
    TableRow s = f.db->tblSettings.newRecord();
    QVERIFY(f.db->tblSettings.post(s));
    // The price row names its extra and profile itself, so each call adds exactly one price row
    // for the profile.
    f.db->SelectExtra(extraId);
    TableRow price = f.db->tblExtraPricing.newRecord();
    price.insert("ExtraID", extraId);
    price.insert("CustomerID", id);
    price.insert("CustomerPrice", 7500);
    QVERIFY(f.db->tblExtraPricing.post(price));
}
} // namespace

// Every test slot builds its own StoreFixture, so no state passes between slots; each `_data` slot
// feeds its rows to the slot of the same name.
class TestDatastoreRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only whole values equal to a reserved code, ignoring case, are refused. "Admin 12", "Kiosk
    // 1" and a leading blank all pass, so the value is not trimmed or matched as a prefix.
    void reservedShortCodes_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ADMIN 1") << "ADMIN 1" << false;
        QTest::newRow("admin 1") << "admin 1" << false;
        QTest::newRow("Admin 2") << "Admin 2" << false;
        QTest::newRow("admin 2") << "admin 2" << false;
        QTest::newRow("KIOSK") << "KIOSK" << false;
        QTest::newRow("Kiosk") << "Kiosk" << false;
        QTest::newRow("Admin 12") << "Admin 12" << true;
        QTest::newRow("Kiosk 1") << "Kiosk 1" << true;
        QTest::newRow("leading blank") << " Admin 1" << true;
        QTest::newRow("ordinary") << "Standard" << true;
        // Cut to the field's ten characters it is "Admin 1" with three blanks: not reserved.
        QTest::newRow("longer than the field") << "Admin 1   x" << true;
    }
    // A refused code must leave the row as it was and show exactly one Sorry warning with an Ok
    // button. An accepted code must store one row and show nothing.
    void reservedShortCodes() {
        QFETCH(QString, code);
        QFETCH(bool, accepted);
        StoreFixture f;
        f.db->OpenTables();
        TableRow p = f.db->tblCustomerTypes.newRecord();
        p.insert("ShortCode", code);
        p.insert("Description", "Profile");
        // The copy taken before the post is what a refused post is compared against.
        const TableRow edited = p;
        QCOMPARE(f.db->tblCustomerTypes.post(p), accepted);
        QCOMPARE(f.count("custtypes"), accepted ? 1 : 0);
        if (accepted) {
            QVERIFY(f.prompter.shown.empty());
        } else {
            QCOMPARE(p, edited); // still being edited, as the user left it
            QCOMPARE(int(f.prompter.shown.size()), 1);
            QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Sorry"));
            QCOMPARE(f.prompter.shown[0].text,
                     QStringLiteral("You cannot use the reserved Short Codes Admin 1, Admin 2 or Kiosk"));
            QCOMPARE(f.prompter.shown[0].icon, MsgIcon::Warning);
            QCOMPARE(f.prompter.shown[0].buttons, MsgButtons::Ok);
        }

        // Renaming an existing profile to the code is held to the same rule.
        StoreFixture g;
        // A fresh fixture, so the rename starts from a table that holds only the "Std" profile.
        g.db->OpenTables();
        const int id = addProfile(*g.db, "Std", "Standard");
        QCOMPARE(g.db->tblCustomerTypes.update({id}, {{"ShortCode", code}}), accepted);
        // An accepted code is stored cut to ten characters, so "Admin 1   x" is kept as "Admin 1"
        // plus three blanks. A refused update leaves "Std" in place.
        QCOMPARE(g.db->tblCustomerTypes.findKey({id})->value("ShortCode").toString(),
                 accepted ? code.left(10) : QStringLiteral("Std"));
    }

    // Only Yes deletes. No and Cancel both keep the profile.
    void profileDeleteCascade_data() {
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Yes") << MsgAnswer::Yes << true;
        QTest::newRow("No") << MsgAnswer::No << false;
        QTest::newRow("Cancel") << MsgAnswer::Cancel << false;
    }
    // One extra and two fully filled profiles are set up, so the test can show that removing one
    // profile clears only its own detail rows.
    void profileDeleteCascade() {
        QFETCH(MsgAnswer, answer);
        QFETCH(bool, deleted);
        StoreFixture f;
        f.db->OpenTables();
        TableRow extra = f.db->tblExtras.newRecord();
        extra.insert("SortOrder", 1);
        extra.insert("ShortCode", "COF");
        extra.insert("Description", "Coffee");
        extra.insert("OrderRemote", true);
        extra.insert("DefaultPrice", 10000);
        QVERIFY(f.db->tblExtras.post(extra));
        const int extraId = extra.value("ID").toInt();
        const int gone = addProfile(*f.db, "STD", "Standard rate");
        const int kept = addProfile(*f.db, "STU", "Students");
        fillProfile(f, gone, extraId);
        fillProfile(f, kept, extraId);

        // The answer is queued before remove asks. The one Confirm question names the profile by
        // its description, not its short code.
        f.prompter.answers.push_back(answer);
        QCOMPARE(f.db->tblCustomerTypes.remove({gone}), deleted);
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Confirm"));
        QCOMPARE(f.prompter.shown[0].text, QStringLiteral("Delete Customer Profile Standard rate\nAre You Sure ?"));
        QCOMPARE(f.prompter.shown[0].buttons, MsgButtons::YesNoCancel);

        // Table and column names are put into the text because they are identifiers. The id is
        // bound as a parameter.
        auto rowsOf = [&](const char* table, const char* field, int id) {
            return f.scalar(QStringLiteral("SELECT count(*) FROM %1 WHERE %2 = ?")
                                .arg(QLatin1String(table), QLatin1String(field)),
                            {id})
                .toInt();
        };
        // Each detail count for the removed profile is n times what fillProfile made: 1 or 0
        // settings and prices, 7 or 0 rates and zones.
        const int n = deleted ? 0 : 1;
        QCOMPARE(rowsOf("custtypes", "ID", gone), n);
        QCOMPARE(rowsOf("rates", "ID", gone), 7 * n);
        QCOMPARE(rowsOf("zones", "ID", gone), 7 * n);
        QCOMPARE(rowsOf("settings", "ID", gone), n);
        QCOMPARE(rowsOf("extraprices", "CustomerID", gone), n);
        // The other profile keeps everything.
        QCOMPARE(rowsOf("custtypes", "ID", kept), 1);
        QCOMPARE(rowsOf("rates", "ID", kept), 7);
        QCOMPARE(rowsOf("zones", "ID", kept), 7);
        QCOMPARE(rowsOf("settings", "ID", kept), 1);
        QCOMPARE(rowsOf("extraprices", "CustomerID", kept), 1);
        // The extra itself survives; only the profile's prices for it go.
        QCOMPARE(f.count("extras"), 1);
    }

    // Here fillProfile is given extra 1 without posting any extra, which is enough to add the
    // price row the trigger will block.
    void cascadeIsOneTransaction() {
        StoreFixture f;
        f.db->OpenTables();
        const int id = addProfile(*f.db, "STD", "Standard");
        fillProfile(f, id, 1);
        // The last step of the cascade fails: nothing of it may stay done.
        f.sql("CREATE TRIGGER stop_it BEFORE DELETE ON extraprices BEGIN SELECT RAISE(ABORT, 'locked'); END");
        f.prompter.answers.push_back(MsgAnswer::Yes);
        // The failure reaches the caller as an EDatabaseError instead of a false return.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.db->tblCustomerTypes.remove({id}));
        // Unchanged counts in the tables deleted earlier in the cascade show those deletes were
        // undone along with the failing one.
        QCOMPARE(f.count("custtypes"), 1);
        QCOMPARE(f.count("rates"), 7);
        QCOMPARE(f.count("zones"), 7);
        QCOMPARE(f.count("settings"), 1);
    }

    void staffDeleteConfirmation_data() {
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Yes") << MsgAnswer::Yes << true;
        QTest::newRow("No") << MsgAnswer::No << false;
        QTest::newRow("Cancel") << MsgAnswer::Cancel << false;
    }
    // The fixture already holds one staff row, so the count is 2 after posting Jo and back to 1
    // only when Yes deletes him. Staff rows are keyed by name.
    void staffDeleteConfirmation() {
        QFETCH(MsgAnswer, answer);
        QFETCH(bool, deleted);
        StoreFixture f;
        f.db->OpenTables();
        TableRow s = f.db->tblStaff.newRecord();
        s.insert("Name", "Jo");
        s.insert("Password", "hash");
        QVERIFY(f.db->tblStaff.post(s));
        f.prompter.answers.push_back(answer);
        QCOMPARE(f.db->tblStaff.remove({"Jo"}), deleted);
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Confirm"));
        QCOMPARE(f.prompter.last()->text, QStringLiteral("Delete Staff Member Jo\nAre You Sure ?"));
        QCOMPARE(f.count("staff"), deleted ? 1 : 2);
    }

    // A new detail row takes its ID from the current profile and its DayOfWeek from the current
    // day. Blocks defaults to 1, the flags to false, and CostPerHour has no default at all.
    void newRowDefaults() {
        StoreFixture f;
        f.db->OpenTables();
        addProfile(*f.db, "A", "First");
        const int id = addProfile(*f.db, "B", "Second");
        QCOMPARE(f.db->CurrentProfileID, id); // a new profile's number is known after its post
        f.db->ChangeDay(3);                   // the editor shows Wednesday

        TableRow r = f.db->tblDefaultRates.newRecord();
        QCOMPARE(r.value("ID").toInt(), id);
        QCOMPARE(r.value("DayOfWeek").toInt(), 3);
        QCOMPARE(r.value("Blocks").toInt(), 1);
        for (const char* flag : {"UseFlatRate", "UseTimeZones", "UseMinCharge"})
            QCOMPARE(r.value(flag), QVariant(false));
        QVERIFY(!r.value("CostPerHour").isValid());

        TableRow z = f.db->tblTimeZones.newRecord();
        QCOMPARE(z.value("ID").toInt(), id);
        QCOMPARE(z.value("DayOfWeek").toInt(), 3);

        TableRow s = f.db->tblSettings.newRecord();
        QCOMPARE(s.value("ID").toInt(), id);
        for (const char* flag : {"ClearCookies", "ClearURLS", "ClearHistory", "CloseApplications",
                                 "AutoClose", "Banner"})
            QCOMPARE(s.value(flag), QVariant(false));

        TableRow staff = f.db->tblStaff.newRecord();
        int permissions = 0;
        // Only values that compare equal to a true QVariant are counted, so a staff row with every
        // permission on gives 15.
        for (auto it = staff.cbegin(); it != staff.cend(); ++it)
            permissions += it.value() == QVariant(true);
        QCOMPARE(permissions, 15); // every permission, Members too
    }

    // Scrolling with no row resets CurrentProfileID to 0 instead of keeping the last profile.
    void currentProfileAndLastExtra() {
        StoreFixture f;
        f.db->OpenTables();
        const int a = addProfile(*f.db, "A", "First");
        addProfile(*f.db, "B", "Second");
        f.db->tblCustomerTypesAfterScroll(a);
        QCOMPARE(f.db->CurrentProfileID, a);
        f.db->tblCustomerTypesAfterScroll(std::nullopt); // empty table: no row to read
        QCOMPARE(f.db->CurrentProfileID, 0);

        for (int i = 1; i <= 2; ++i) {
            TableRow e = f.db->tblExtras.newRecord();
            e.insert("SortOrder", i);
            e.insert("ShortCode", QStringLiteral("E%1").arg(i));
            e.insert("Description", "Item");
            e.insert("OrderRemote", false);
            e.insert("DefaultPrice", 100);
            QVERIFY(f.db->tblExtras.post(e));
            QCOMPARE(f.db->LastExtraID, e.value("ID").toInt());
        }
        // The fixture starts with no extras, so the two posts get IDs 1 and 2 and LastExtraID
        // follows each one.
        QCOMPARE(f.db->LastExtraID, 2);
    }

    // A day of 0 or below selects every weekday, from 1 for Monday to 7 for Sunday. Any other day
    // selects just that one.
    void changeDay_data() {
        QTest::addColumn<int>("day");
        QTest::addColumn<QList<int>>("days");
        QTest::newRow("all days") << 0 << QList<int>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("below zero: all days") << -1 << QList<int>{1, 2, 3, 4, 5, 6, 7};
        QTest::newRow("Sunday") << 7 << QList<int>{7};
        QTest::newRow("Monday") << 1 << QList<int>{1};
    }
    // fillProfile scrolls, so filling "mine" last leaves it as the current profile. The rows seen
    // must then belong to it only and come in ascending day order.
    void changeDay() {
        QFETCH(int, day);
        QFETCH(QList<int>, days);
        StoreFixture f;
        f.db->OpenTables();
        const int mine = addProfile(*f.db, "A", "First");
        const int other = addProfile(*f.db, "B", "Second");
        fillProfile(f, other, 1);
        fillProfile(f, mine, 1);
        f.db->ChangeDay(day);
        // CurrentDay keeps the value as given, even 0 or -1.
        QCOMPARE(f.db->CurrentDay, day);
        for (Table* t : {&f.db->tblDefaultRates, &f.db->tblTimeZones}) {
            QList<int> seen;
            for (const TableRow& r : t->rows()) {
                QCOMPARE(r.value("ID").toInt(), mine); // detail of the current profile only
                seen << r.value("DayOfWeek").toInt();
            }
            QCOMPARE(seen, days);
        }
    }

    // A fifteen-letter short code is stored cut to ten. The quoted, statement-like description
    // comes back unchanged, and the staff table still holding its one row shows that the text was
    // never run.
    void storesValuesAsTheirFields() {
        StoreFixture f;
        f.db->OpenTables();
        // Outside text with quotes and statement text reaches the table as plain data.
        const QString hostile = QStringLiteral("x'); DROP TABLE staff; --\"");
        const int id = addProfile(*f.db, QStringLiteral("ABCDEFGHIJKLMNO"), hostile);
        const TableRow p = *f.db->tblCustomerTypes.findKey({id});
        QCOMPARE(p.value("ShortCode").toString(), QStringLiteral("ABCDEFGHIJ"));
        QCOMPARE(p.value("Description").toString(), hostile);
        QCOMPARE(f.count("staff"), 1);

        // Money is an exact integer of 1/10 000; logical is 0/1; empty text is NULL.
        f.db->tblCustomerTypesAfterScroll(id);
        f.db->ChangeDay(2);
        TableRow r = f.db->tblDefaultRates.newRecord();
        r.insert("CostPerHour", Currency(123456789012LL));
        QVERIFY(f.db->tblDefaultRates.post(r));
        QCOMPARE(f.scalar("SELECT typeof(CostPerHour) || ':' || CostPerHour || ':' || UseFlatRate FROM rates").toString(),
                 QStringLiteral("integer:123456789012:0"));
        TableRow s = f.db->tblSettings.newRecord();
        // An empty QString is stored as NULL, not as empty text.
        s.insert("StartURL", QString(""));
        QVERIFY(f.db->tblSettings.post(s));
        QCOMPARE(f.scalar("SELECT StartURL IS NULL FROM settings").toInt(), 1);
    }

    // DayOfWeek 40000 exceeds a 16-bit short (32767 at most), 2^40 exceeds a 32-bit long, "ten" is
    // not a number, and an invalid QVariant clears the required DayOfWeek default.
    void refusesValuesTheFieldCannotHold_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("short too large") << "DayOfWeek" << QVariant(40000);
        QTest::newRow("long too large") << "FlatRateMins" << QVariant(qint64(1) << 40);
        QTest::newRow("not a number") << "Blocks" << QVariant(QStringLiteral("ten"));
        QTest::newRow("required left empty") << "DayOfWeek" << QVariant();
    }
    void refusesValuesTheFieldCannotHold() {
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        StoreFixture f;
        f.db->OpenTables();
        // Profile 1 and day 1 fill ID and DayOfWeek, so only the field under test can be at fault.
        f.db->tblCustomerTypesAfterScroll(1);
        f.db->ChangeDay(1);
        TableRow r = f.db->tblDefaultRates.newRecord();
        r.insert(field, value);
        // A bad value makes post throw EDatabaseError rather than return false, and no row is
        // written.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.db->tblDefaultRates.post(r));
        QCOMPARE(f.count("rates"), 0);
    }

    // Parameters are bound, so the ticket number with quotes and OR is stored and matched
    // literally. The delete removes only that row and leaves T2.
    void runSqlBindsValues() {
        StoreFixture f;
        f.db->OpenTables();
        f.db->RunSQL("INSERT INTO centralsync (TicketNumber, Minutes) VALUES (?, ?)",
                     {QStringLiteral("T1' OR '1'='1"), 30});
        f.db->RunSQL("INSERT INTO centralsync (TicketNumber, Minutes) VALUES (?, ?)", {"T2", 40});
        f.db->RunSQL("DELETE FROM centralsync WHERE TicketNumber = ?", {QStringLiteral("T1' OR '1'='1")});
        QCOMPARE(f.count("centralsync"), 1);
        // RunSQL with no parameter list still reports a failing statement as EDatabaseError.
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, f.db->RunSQL("DELETE FROM nosuchtable"));
    }
};

// The test runs without a GUI. The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_GUILESS_MAIN(TestDatastoreRules)
#include "tst_datastore_rules.moc"
