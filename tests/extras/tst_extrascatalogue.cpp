// The extras catalogue: read with one price column per profile, the cell rules, the check
// before saving and the write-back to extras and extraprices.
#include "ExtrasFixture.h"

#include "OrbalinErrors.h"
#include "ExtrasCatalogue.h"

using namespace orbalin;
using test::ExtrasFixture;

namespace {
// Each value names one change that writeBack makes to the loaded catalogue before calling
// WriteBack; writeBack_data pairs it with the extras and extraprices rows expected afterwards.
enum Edit { Unchanged, MoveThirdUp, EmptyStudentCoffee, NewAdultCoffee, ChangeStudentCola,
            DeleteCola, NewExtra, RenameAndRemote };
}
// This registers Edit with Qt's meta-type system so that QTest::addColumn<Edit> and QFETCH can
// carry it as row data; the macro has to stand at global scope.
Q_DECLARE_METATYPE(Edit)

class tst_ExtrasCatalogue : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void loadShowsOwnPricesPerProfile() {
        ExtrasFixture f;
        // A price of a profile that no longer exists is not shown anywhere.
        f.sql(QStringLiteral("INSERT INTO extraprices VALUES (2, 9, 500)"));
        const ExtrasCatalogue c = ExtrasCatalogue::Load(*f.db);
        QCOMPARE(c.Profiles.size(), 2);
        QCOMPARE(c.Profiles[0].ID, 1);
        QCOMPARE(c.Profiles[1].Description, QStringLiteral("Student"));
        QCOMPARE(c.Rows.size(), 3);
        const ExtrasGridRow& coffee = c.Rows[0];
        QCOMPARE(coffee.ID, 1);
        QCOMPARE(coffee.ShortCode, QStringLiteral("COF"));
        QCOMPARE(coffee.RemoteOrder, QStringLiteral("Yes"));
        QCOMPARE(coffee.DefaultPrice, QStringLiteral("£1.50"));
        // Prices holds one cell per profile, in the order of Profiles. Adult has no own coffee
        // price, so its cell is empty. Student's stored 12000 shows as £1.20, because kPenny is
        // 100 units and a pound is 10000.
        QCOMPARE(coffee.Prices, (QStringList{QString(), QStringLiteral("£1.20")}));
        QCOMPARE(c.Rows[1].RemoteOrder, QStringLiteral("No"));
        QCOMPARE(c.Rows[1].Prices, (QStringList{QString(), QString()}));
    }

    void writeBack_data() {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<QStringList>("extras");
        QTest::addColumn<QStringList>("prices");
        // These strings match the fixture's inserts in the "|" format that ExtrasFixture::extras
        // and prices return, so an edit that leaves a table alone expects them back unchanged.
        const QStringList stored{"1|1|COF|Coffee|1|15000", "2|2|PRN|Printing|0|1000",
                                 "3|3|COL|Cola|1|10000"};
        const QStringList storedPrices{"1|2|12000", "3|2|8000"};
        QTest::newRow("every row rewritten as it was") << Unchanged << stored << storedPrices;
        // Only positions change after the swap. SortOrder follows each row's place in the list
        // (Cola at place 2, Printing at 3), while the IDs stay the same.
        QTest::newRow("third moved up: SortOrder 2, former second 3")
            << MoveThirdUp
            << QStringList{"1|1|COF|Coffee|1|15000", "2|3|PRN|Printing|0|1000", "3|2|COL|Cola|1|10000"}
            << storedPrices;
        // Blanks count as empty, so the (1, 2) price row is deleted rather than written as 0.
        QTest::newRow("emptied own price deletes its row")
            << EmptyStudentCoffee << stored << QStringList{"3|2|8000"};
        // "£1.40" is stored as 14000 under profile 1, in a new row placed before Student's in key
        // order.
        QTest::newRow("new own price adds a row")
            << NewAdultCoffee << stored << QStringList{"1|1|14000", "1|2|12000", "3|2|8000"};
        QTest::newRow("changed own price") << ChangeStudentCola << stored
                                           << QStringList{"1|2|12000", "3|2|7500"};
        QTest::newRow("deleted extra goes with its prices")
            << DeleteCola << QStringList{"1|1|COF|Coffee|1|15000", "2|2|PRN|Printing|0|1000"}
            << QStringList{"1|2|12000"};
        // The new row carries ID 0 and gets ID 4 from the table. Its SortOrder 4 comes from its
        // position. Its Adult price of £0.85 is written as 8500 under that new ID.
        QTest::newRow("new extra numbered by the table")
            << NewExtra << (QStringList(stored) << "4|4|TEA|Tea|0|9000")
            << (QStringList(storedPrices) << "4|1|8500");
        QTest::newRow("description and remote order")
            << RenameAndRemote
            << QStringList{"1|1|COF|Coffee|1|15000", "2|2|PRN|Colour printing|1|1000",
                           "3|3|COL|Cola|1|10000"}
            << storedPrices;
    }
    void writeBack() {
        QFETCH(Edit, edit);
        ExtrasFixture f;
        ExtrasCatalogue c = ExtrasCatalogue::Load(*f.db);
        switch (edit) {
        case Unchanged:
            break;
        case MoveThirdUp:
            c.Rows.swapItemsAt(1, 2);
            break;
        case EmptyStudentCoffee:
            // Index 1 is Student because Profiles is ordered by ID (1 Adult, 2 Student). Two
            // spaces test that blanks count as empty.
            c.Rows[0].Prices[1] = QStringLiteral("  ");
            break;
        case NewAdultCoffee:
            c.Rows[0].Prices[0] = QStringLiteral("£1.40");
            break;
        case ChangeStudentCola:
            c.Rows[2].Prices[1] = QStringLiteral("£0.75");
            break;
        case DeleteCola:
            // takeAt removes the row from the grid, and its ID is queued in Deletes. WriteBack
            // then removes the extra together with its prices.
            c.Deletes << c.Rows.takeAt(2).ID;
            break;
        case NewExtra:
            // The braces fill ExtrasGridRow in field order: ID, Description, ShortCode,
            // RemoteOrder, DefaultPrice, then one price per profile.
            c.Rows.push_back({0, QStringLiteral("Tea"), QStringLiteral("TEA"), QStringLiteral("No"),
                              QStringLiteral("£0.90"), {QStringLiteral("£0.85"), QString()}});
            break;
        case RenameAndRemote:
            c.Rows[1].Description = QStringLiteral("Colour printing");
            c.Rows[1].RemoteOrder = QStringLiteral("Yes");
            break;
        }
        c.WriteBack(*f.db);
        QTEST(f.extras(), "extras");
        QTEST(f.prices(), "prices");
    }

    // A failing row undoes the deletes and rows written before it.
    void writeBackIsAllOrNothing() {
        ExtrasFixture f;
        const QStringList before = f.extras(), beforePrices = f.prices();
        ExtrasCatalogue c = ExtrasCatalogue::Load(*f.db);
        // The delete and the changed default price come before the failing row. Both must be
        // undone once EDatabaseError is thrown.
        c.Deletes << c.Rows.takeAt(2).ID;
        c.Rows[0].DefaultPrice = QStringLiteral("£2.00");
        c.Rows[1].ShortCode.clear(); // the table refuses an empty short code
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, c.WriteBack(*f.db));
        QCOMPARE(f.extras(), before);
        QCOMPARE(f.prices(), beforePrices);
    }

    void priceCell_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain number") << "1.5" << "£1.50";
        QTest::newRow("whole number") << "3" << "£3.00";
        QTest::newRow("currency text") << "£2.25" << "£2.25";
        // The third decimal is dropped when rounding to pence: 0.125 is stored as £0.12.
        QTest::newRow("more decimals rounded") << "0.125" << "£0.12";
        QTest::newRow("letters are 0") << "abc" << "£0.00";
        QTest::newRow("symbol only is 0") << "£" << "£0.00";
        // A number too large to hold does not overflow into a stored amount; the cell becomes
        // £0.00.
        QTest::newRow("too large is 0") << "99999999999999999999" << "£0.00";
        // An empty or blank-only cell stays empty, so a profile price can be cleared.
        QTest::newRow("emptied stays empty") << "" << "";
        QTest::newRow("blanks stay empty") << "   " << "";
    }
    void priceCell() {
        QFETCH(QString, typed);
        QTEST(ExtrasCatalogue::PriceCell(typed), "stored");
    }

    void remoteOrderCell_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused
        QTest::newRow("Y") << "Y" << "Yes";
        QTest::newRow("yes") << "yes" << "Yes";
        QTest::newRow("YES") << "YES" << "Yes";
        QTest::newRow("n") << "n" << "No";
        QTest::newRow("No") << "No" << "No";
        QTest::newRow("other word") << "maybe" << "";
        // Only a whole word matches, in any case; a prefix such as "ye" is refused like any other
        // word.
        QTest::newRow("part of yes") << "ye" << "";
        QTest::newRow("empty") << "" << "";
    }
    void remoteOrderCell() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        // value_or turns a refusal (an empty optional) into an empty string, which matches the
        // "stored" column.
        QCOMPARE(ExtrasCatalogue::RemoteOrderCell(typed).value_or(QString()), stored);
    }

    // row is 0-based. column runs 1 to 3 for ShortCode, Remote Order and Default Price, matching
    // the cells array used at index column - 1.
    void firstMissing_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::newRow("short code of row 2")
            << 1 << 1 << "You must fill in the ShortCode value for extra Printing";
        QTest::newRow("remote order") << 2 << 2 << "You must fill in the Remote Order value for extra Cola";
        QTest::newRow("default price")
            << 0 << 3 << "You must fill in the Default Price value for extra Coffee";
    }
    void firstMissing() {
        QFETCH(int, row);
        QFETCH(int, column);
        ExtrasFixture f;
        ExtrasCatalogue c = ExtrasCatalogue::Load(*f.db);
        // A freshly loaded catalogue has nothing missing.
        QVERIFY(!c.FirstMissing());
        c.Rows[0].Prices = {QString(), QString()}; // profile prices may stay empty
        QVERIFY(!c.FirstMissing());
        QString* cells[] = {&c.Rows[row].ShortCode, &c.Rows[row].RemoteOrder, &c.Rows[row].DefaultPrice};
        *cells[column - 1] = QStringLiteral(" ");
        // For rows 0 and 1, a gap is also made in row 2 to show that FirstMissing reports the
        // earliest row. For row 2 itself, the added ShortCode gap would sit in an earlier column
        // of the same row and would be reported instead, so it is skipped.
        if (row < 2)
            c.Rows[2].ShortCode.clear(); // a later gap is not the one reported
        const auto m = c.FirstMissing();
        QVERIFY(m);
        QCOMPARE(m->row, row);
        QCOMPARE(m->column, column);
        QTEST(m->text, "text");
    }
};

// The tests use no widgets, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_ExtrasCatalogue)
#include "tst_extrascatalogue.moc"
