// The ticket window: caption, grid and counts, the current ticket's buttons, the in-use
// filter, sorting by a column title, entry by hand through its dialog, and the refresh when
// the tickets change elsewhere.
#include "TicketsWindow.h"
#include "NewTicketDialog.h"
#include "TicketAdminFixture.h"
#include "TicketAdminModel.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QUuid>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// A 20 ms poll lets the window's watch notice the outside insert in refreshWhenChangedElsewhere
// well within its 5 s wait.
DataStoreOptions fastWatch() {
    DataStoreOptions o;
    o.kioskPollMs = 20;
    return o;
}

// Each window test starts from an emptied kiosk table holding three tickets: FREE1 (60 minutes,
// free), USED1 (5, in use) and OFF1 (30, free and disabled).
struct WindowFixture : TicketAdminFixture {
    std::unique_ptr<TicketsWindow> w;
    WindowFixture() : TicketAdminFixture(fastWatch()) {
        sql("DELETE FROM kiosk");
        addTicket("FREE1", 60);
        addTicket("USED1", 5, true);
        addTicket("OFF1", 30, false, false);
    }
    // The window is built only when a test asks for it, so changes made first, such as emptying
    // the table, are what it loads. The prefix is set after construction.
    TicketsWindow& open() {
        w = std::make_unique<TicketsWindow>(env());
        w->SetPrefix("ABCD");
        return *w;
    }
    // Reads ticket numbers in the model's current row order, so it reflects both sorting and the
    // in-use filter.
    QStringList column0() {
        QStringList out;
        for (int r = 0; r < w->model()->rowCount(); ++r)
            out << w->model()->ticket(r).TicketNumber;
        return out;
    }
};
} // namespace

class TestKioskWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    void opens() {
        WindowFixture f;
        TicketsWindow& w = f.open();
        // The prefix is set to "ABCD", but the caption, like the dialog's prefix label later, is
        // expected to show only "ABC".
        QCOMPARE(w.windowTitle(), QStringLiteral("Kiosk Tickets - ABC"));
        // Opening the window starts the store's kiosk watch, and destroying the window below must
        // stop it.
        QVERIFY(f.db->KioskWatchActive());
        QStringList titles;
        for (int c = 0; c < w.model()->columnCount(); ++c)
            titles << w.model()->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(titles, (QStringList{"Number", "In Use", "Minutes Left", "Created", "Updated",
                                      "Expires", "Enabled"}));
        QCOMPARE(w.DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
        // With no sort chosen, rows come in ticket-number order.
        QCOMPARE(f.column0(), (QStringList{"FREE1", "OFF1", "USED1"}));
        QCOMPARE(w.pnlTotalCards->text(), QStringLiteral("Total Tickets : 3"));
        QCOMPARE(w.btnInUse->text(), QStringLiteral("Tickets In Use : 1"));
        QCOMPARE(w.lblLength->text(), QStringLiteral("= 10 characters."));
        // Purge stays disabled until at least one removal option is ticked.
        QVERIFY(!w.btnPurge->isEnabled());
        w.chkRemoveDisabled->setChecked(true);
        QVERIFY(w.btnPurge->isEnabled());
        f.w.reset();
        QVERIFY(!f.db->KioskWatchActive());
    }

    void currentTicketButtons_data() {
        QTest::addColumn<QString>("ticket");
        QTest::addColumn<QString>("discontinue");
        QTest::addColumn<bool>("reset");
        // The discontinue button offers the opposite of the ticket's enabled state. Reset in use
        // is enabled only for a ticket currently in use.
        QTest::newRow("free") << "FREE1" << "Disable Ticket" << false;
        QTest::newRow("in use") << "USED1" << "Disable Ticket" << true;
        QTest::newRow("disabled") << "OFF1" << "Enable Ticket" << false;
    }
    void currentTicketButtons() {
        QFETCH(QString, ticket);
        QFETCH(QString, discontinue);
        QFETCH(bool, reset);
        WindowFixture f;
        TicketsWindow& w = f.open();
        w.SelectTicket(ticket);
        QCOMPARE(w.CurrentTicket(), ticket);
        QCOMPARE(w.edtCurNumber->text(), ticket);
        QCOMPARE(w.btnDiscontinue->text(), discontinue);
        QVERIFY(w.btnDiscontinue->isEnabled());
        QCOMPARE(w.btnResetInUse->isEnabled(), reset);
    }

    void emptyListDisablesButtons() {
        WindowFixture f;
        f.sql("DELETE FROM kiosk");
        TicketsWindow& w = f.open();
        // With no rows, there is no current ticket, and both per-ticket buttons are disabled.
        QVERIFY(w.CurrentTicket().isEmpty());
        QVERIFY(!w.btnDiscontinue->isEnabled());
        QVERIFY(!w.btnResetInUse->isEnabled());
        QCOMPARE(w.pnlTotalCards->text(), QStringLiteral("Total Tickets : 0"));
    }

    void resetFromTheWindow() {
        WindowFixture f;
        TicketsWindow& w = f.open();
        w.SelectTicket("USED1");
        // The single Yes answers the reset confirmation.
        f.prompter.answers = {MsgAnswer::Yes};
        w.btnResetInUse->click();
        QCOMPARE(f.field("USED1", "InUse").toInt(), 0);
        // After the reset and refresh, the selection stays on the same ticket, which is now not in
        // use, so its reset button turns off.
        QCOMPARE(w.CurrentTicket(), QStringLiteral("USED1"));
        QVERIFY(!w.btnResetInUse->isEnabled());
        QCOMPARE(w.btnInUse->text(), QStringLiteral("Tickets In Use : 0"));
    }

    void inUseFilter() {
        WindowFixture f;
        TicketsWindow& w = f.open();
        // The in-use button works as a toggle: the first click shows only tickets in use.
        w.btnInUse->click();
        QCOMPARE(f.column0(), QStringList{"USED1"});
        // Flags read Yes / No.
        auto* model = w.model();
        QCOMPARE(model->data(model->index(0, TicketAdminModel::colInUse)).toString(),
                 QStringLiteral("Yes"));
        QCOMPARE(model->data(model->index(0, TicketAdminModel::colEnabled)).toString(),
                 QStringLiteral("Yes"));
        // Duplicates are still found in the whole table while the filter is on.
        f.prompter.files = {};
        // "X" is added enabled but not in use, so the filtered list does not show it. The second
        // add must still report it as a duplicate.
        auto r = w.admin().AddManualTicket(nullptr, "X", 5, std::nullopt, true);
        QVERIFY(r.created);
        r = w.admin().AddManualTicket(nullptr, "X", 5, std::nullopt, true);
        QCOMPARE(r.message, QStringLiteral("Ticket already exists."));
        // The second click clears the filter: the three fixture tickets plus the new one make 4.
        w.btnInUse->click();
        QCOMPARE(int(f.column0().size()), 4);
    }

    // "Export Tickets…" writes the tickets the list shows, in the list's order.
    void exportWritesWhatTheListShows_data() {
        QTest::addColumn<bool>("inUseOnly");
        QTest::addColumn<QByteArray>("file");
        // Each exported line holds the quoted number, the minutes and "0" for no expiry, ended by
        // CRLF, in the list's number order.
        QTest::newRow("every ticket") << false
                                      << QByteArray("\"FREE1\",60,\"0\"\r\n\"OFF1\",30,\"0\"\r\n"
                                                    "\"USED1\",5,\"0\"\r\n");
        QTest::newRow("only those in use") << true << QByteArray("\"USED1\",5,\"0\"\r\n");
    }
    void exportWritesWhatTheListShows() {
        QFETCH(bool, inUseOnly);
        QFETCH(QByteArray, file);
        WindowFixture f;
        TicketsWindow& w = f.open();
        // Filtering first limits the export to the single ticket in use.
        if (inUseOnly)
            w.btnInUse->click();
        const QString path = f.filePath("export.csv");
        // The save dialog returns this path.
        f.prompter.files = {path};
        QCOMPARE(w.btnExport->text(), QStringLiteral("Export Tickets\u2026"));
        w.btnExport->click();
        QCOMPARE(f.readFile(path), file);
    }

    void sortByTitle() {
        WindowFixture f;
        TicketsWindow& w = f.open();
        w.SelectTicket("OFF1");
        // Emitting sectionClicked stands for a click on the Minutes Left title.
        w.DBGrid1->horizontalHeader()->sectionClicked(TicketAdminModel::colMinutesLeft);
        QCOMPARE(w.model()->SortColumn(), int(TicketAdminModel::colMinutesLeft));
        // Ascending minutes 5, 30, 60 give USED1, OFF1, FREE1.
        QCOMPARE(f.column0(), (QStringList{"USED1", "OFF1", "FREE1"}));
        // The selection follows the ticket, not its row, through the re-sort.
        QCOMPARE(w.CurrentTicket(), QStringLiteral("OFF1"));
        // Only the sort column's title carries font data, and that font is bold.
        QVERIFY(w.model()->headerData(TicketAdminModel::colMinutesLeft, Qt::Horizontal, Qt::FontRole)
                    .value<QFont>()
                    .bold());
        QVERIFY(!w.model()->headerData(TicketAdminModel::colNumber, Qt::Horizontal, Qt::FontRole).isValid());
        // Sorting by Enabled puts the disabled OFF1 first. The enabled pair comes in number order,
        // not in the order left by the minutes sort.
        w.DBGrid1->horizontalHeader()->sectionClicked(TicketAdminModel::colEnabled);
        QCOMPARE(f.column0(), (QStringList{"OFF1", "FREE1", "USED1"}));
    }

    void manualEntryDialog() {
        WindowFixture f;
        TicketsWindow& w = f.open();
        // The window's minutes field is carried into the dialog it opens.
        w.edtMinutes->setText("45");
        QStringList messages;
        // execNewTicket replaces running the dialog modally, so the lambda fills in and submits
        // the dialog itself, then records each message.
        w.execNewTicket = [&](NewTicketDialog& d) {
            QCOMPARE(d.pnlPrefix->text(), QStringLiteral("ABC"));
            QCOMPARE(d.edtMinutes->text(), QStringLiteral("45"));
            QVERIFY(d.chkEnabled->isChecked()); // starts enabled: valid at the PC at once
            // With no number typed, the first submit is refused.
            d.submitEntry();
            messages << d.lblMessage->text();
            // "77q" is created. The message keeps the typed case as "ABC77q", and the number field
            // is emptied afterwards for the next entry.
            d.edtTicketNumber->setText("77q");
            d.submitEntry();
            messages << d.lblMessage->text();
            QVERIFY(d.edtTicketNumber->text().isEmpty());
            // "77Q" is a duplicate of "77q", so the duplicate check ignores case.
            d.edtTicketNumber->setText("77Q");
            d.submitEntry();
            messages << d.lblMessage->text();
            // With the minutes cleared, the new number 78 is refused for its minutes.
            d.edtMinutes->clear();
            d.edtTicketNumber->setText("78");
            d.submitEntry();
            messages << d.lblMessage->text();
        };
        w.btnManualEntry->click();
        QCOMPARE(messages, (QStringList{"You must enter the Ticket Number.", "Ticket ABC77q has been created.",
                                        "Ticket already exists.", "You must enter a valid number of minutes."}));
        // The ticket is stored upper-cased as ABC77Q, enabled, with the 45 minutes from the
        // window.
        QCOMPARE(f.field("ABC77Q", "Enabled").toInt(), 1);
        QCOMPARE(f.field("ABC77Q", "TicketValue").toInt(), 45);
        QVERIFY(f.column0().contains("ABC77Q"));
    }

    void refreshWhenChangedElsewhere() {
        WindowFixture f;
        TicketsWindow& w = f.open();
        w.SelectTicket("OFF1");
        // The connection name is unique for this run so it cannot clash with the fixture's own
        // connection.
        const QString name = QStringLiteral("other-") + QUuid::createUuid().toString();
        {
            QSqlDatabase other = OpenOrbalinDatabase(f.home.dbPath(), name);
            ExecSql(other, "INSERT INTO kiosk (TicketNumber, TicketType, TicketValue, Created, Updated, "
                           "InUse, Enabled) VALUES ('NEW1', 1, 20, 1, 1, 1, 1)");
            other.close();
        }
        // The QSqlDatabase handle went out of scope with the block, which Qt needs before the
        // connection can be removed.
        QSqlDatabase::removeDatabase(name);
        // This waits up to 5 s for the poll to pick up the row inserted outside the window.
        QTRY_COMPARE_WITH_TIMEOUT(w.pnlTotalCards->text(), QStringLiteral("Total Tickets : 4"), 5000);
        // NEW1 was inserted in use, so the count goes from 1 to 2.
        QCOMPARE(w.btnInUse->text(), QStringLiteral("Tickets In Use : 2"));
        QVERIFY(f.column0().contains("NEW1"));
        // The refresh keeps the earlier selection.
        QCOMPARE(w.CurrentTicket(), QStringLiteral("OFF1"));
    }
};

// The full main is used because this test creates widgets.
QTEST_MAIN(TestKioskWindow)
#include "tst_kioskwindow.moc"
