// The extras windows as staff use them: the catalogue grid with its cell rules, questions
// and "Save"; the orders window with orders arriving from PCs, delivered marks, "Add",
// "Remove" and "Order Taken".
#include "CommandsFixture.h"
#include "ExtrasFixture.h"

#include "ExtrasWindows.h"
#include "ExtrasDialog.h"
#include "OutstandingOrdersWindow.h"

#include <QLabel>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

using namespace orbalin;
using test::CommandsFixture;
using test::ExtrasFixture;

namespace {
QString cellText(ExtrasDialog& w, int row, int column) {
    QTableWidgetItem* item = w.grid()->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
}
// Staff type into a cell: the cell editor opens (or is open already), takes the text within
// its column's input limit and hands it over with Enter.
void type(ExtrasDialog& w, int row, int column, const QString& text) {
    QTableWidget* g = w.grid();
    g->setCurrentCell(row, column);
    g->editItem(g->item(row, column));
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : g->viewport()->findChildren<QLineEdit*>())
        if (e->isVisible())
            editor = e;
    QVERIFY(editor);
    editor->setText(text);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate hands the text over from the event loop
}
QPushButton* button(QWidget& w, const char* name) {
    return w.findChild<QPushButton*>(QLatin1String(name));
}

QStringList lines(OutstandingOrdersWindow& w) {
    auto* list = w.findChild<QListWidget*>(QStringLiteral("lstExtrasForClient"));
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << (list->item(i)->checkState() == Qt::Checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) +
                   list->item(i)->text();
    return out;
}
QString groupTitle(OutstandingOrdersWindow& w) {
    return w.findChild<QGroupBox*>(QStringLiteral("grpClient"))->title();
}

// The console with the extras of ExtrasFixture and its windows wired in.
struct OrdersFixture {
    CommandsFixture f;
    QWidget owner;
    ExtrasWindows* windows;
    OrdersFixture() {
        f.db().RunSQL(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES "
                                     "(1, 'AD', 'Adult'), (2, 'ST', 'Student')"));
        f.db().RunSQL(QStringLiteral(
            "INSERT INTO extras (ID, SortOrder, ShortCode, Description, OrderRemote, DefaultPrice) "
            "VALUES (1, 1, 'COF', 'Coffee', 1, 15000), (2, 2, 'PRN', 'Printing', 0, 1000)"));
        f.db().RunSQL(QStringLiteral("INSERT INTO extraprices VALUES (1, 2, 12000)"));
        windows = new ExtrasWindows(*f.commands, &owner);
        // Every PC runs a session with remote ordering on: only then are its orders taken.
        for (int i = 0; i < f.roster().count(); ++i) {
            f.connect(i);
            ClientEntry& c = f.roster().client(i);
            c.SessionStart = c.FirstStart = f.clock.now();
            c.RemoteOrder = true;
        }
    }
    OutstandingOrdersWindow* shown() { return owner.findChild<OutstandingOrdersWindow*>(); }
    // The PC's order record as the connection's reader hands it over.
    void pcOrders(int index, qint32 extra, qint32 quantity, const QString& text) {
        WireRecord m;
        m.Command = cmOrder;
        m.Value1 = extra;
        m.Value2 = quantity;
        m.Amount = 99;
        m.setText(text);
        f.assembly->connections().Dispatch(index, m);
    }
    QStringList orders() {
        QStringList out;
        QSqlQuery q = f.db().Query(QStringLiteral(
            "SELECT IPAddress, Description, PriceEach, Quantity, Delivered FROM orders "
            "ORDER BY IPAddress, ExtraID, \"When\""));
        while (q.next())
            out << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(q.value(0).toString(), q.value(1).toString())
                       .arg(q.value(2).toLongLong())
                       .arg(q.value(3).toInt())
                       .arg(q.value(4).toInt());
        return out;
    }
};
} // namespace

class tst_ExtrasWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::PinLocale(); }

    // --- the catalogue ------------------------------------------------------------------

    void gridShowsCatalogue() {
        ExtrasFixture e;
        ExtrasDialog w(ExtrasCatalogue::Load(*e.db), e.prompter);
        QCOMPARE(w.grid()->columnCount(), 6);
        QCOMPARE(w.grid()->rowCount(), 4); // three extras and the blank row
        QCOMPARE(w.grid()->horizontalHeaderItem(5)->text(), QStringLiteral("Student"));
        QVERIFY(w.grid()->horizontalHeaderItem(5)->font().bold());
        QCOMPARE(cellText(w, 0, 4), QString());
        QCOMPARE(cellText(w, 0, 5), QStringLiteral("£1.20"));
        QCOMPARE(cellText(w, 3, 1), QString());
        QVERIFY(!(w.grid()->item(3, 1)->flags() & Qt::ItemIsEditable));
        QVERIFY(!(w.grid()->item(0, 0)->flags() & Qt::ItemIsEditable));
        w.show();
        QCOMPARE(w.grid()->currentRow(), 3);
        QCOMPARE(w.grid()->currentColumn(), 1);
        QVERIFY(!w.Changed());
        QVERIFY(!button(w, "btnEdit")->isEnabled());
        QVERIFY(!button(w, "btnDelete")->isEnabled());
        QVERIFY(!button(w, "btnMoveUp")->isEnabled());
        w.grid()->setCurrentCell(0, 1);
        QVERIFY(!button(w, "btnMoveUp")->isEnabled());
        QVERIFY(button(w, "btnMoveDown")->isEnabled());
        w.grid()->setCurrentCell(2, 1);
        QVERIFY(button(w, "btnMoveUp")->isEnabled());
        QVERIFY(!button(w, "btnMoveDown")->isEnabled());
        QVERIFY(button(w, "btnDelete")->isEnabled());
    }

    void cellEdits_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("default price 1.5") << 0 << 3 << "1.5" << "£1.50";
        QTest::newRow("letters are 0") << 0 << 4 << "abc" << "£0.00";
        QTest::newRow("emptied own price stays empty") << 0 << 5 << "" << "";
    }
    void cellEdits() {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, typed);
        ExtrasFixture e;
        ExtrasDialog w(ExtrasCatalogue::Load(*e.db), e.prompter);
        w.show();
        type(w, row, column, typed);
        QTEST(cellText(w, row, column), "stored");
        QVERIFY(w.Changed());
        QCOMPARE(e.prompter.texts(), QStringList{});
    }

    // "Remote Order" is a tick, not a word to type: it shows the stored value, a click
    // changes it, and a new extra starts without it.
    void remoteOrderIsATick() {
        ExtrasFixture e;
        ExtrasDialog w(ExtrasCatalogue::Load(*e.db), e.prompter);
        w.show();
        QTableWidget* g = w.grid();
        QStringList stored;
        for (int r = 0; r < w.dataRows(); ++r) {
            QVERIFY(g->item(r, ExtrasCatalogue::colRemoteOrder)->flags() & Qt::ItemIsUserCheckable);
            QVERIFY(!(g->item(r, ExtrasCatalogue::colRemoteOrder)->flags() & Qt::ItemIsEditable));
            stored << w.catalogue().Rows[r].RemoteOrder;
        }
        QTableWidgetItem* first = g->item(0, ExtrasCatalogue::colRemoteOrder);
        const QRect box = g->visualItemRect(first);
        // A click on the tick box at the cell's left edge.
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, QPoint(box.left() + 10, box.center().y()));
        QVERIFY(w.Changed());
        QCOMPARE(w.catalogue().Rows[0].RemoteOrder,
                 stored[0] == QLatin1String("Yes") ? QStringLiteral("No") : QStringLiteral("Yes"));
        e.prompter.inputs = {QStringLiteral("Tea")};
        w.addExtra();
        QCOMPARE(w.catalogue().Rows.back().RemoteOrder, QStringLiteral("No"));
        QCOMPARE(e.prompter.texts(), QStringList{"Enter Extra Description"});
    }

    void saveRefusesMissingValue() {
        ExtrasFixture e;
        ExtrasDialog w(ExtrasCatalogue::Load(*e.db), e.prompter);
        w.show();
        type(w, 1, 1, QString());
        type(w, 0, 1, QStringLiteral("CAF"));
        w.saveChanges();
        QVERIFY(w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QCOMPARE(e.prompter.last()->caption, QStringLiteral("Value Missing"));
        QCOMPARE(e.prompter.last()->text,
                 QStringLiteral("You must fill in the ShortCode value for extra Printing"));
        QCOMPARE(w.grid()->currentRow(), 1);
        QCOMPARE(w.grid()->currentColumn(), 1);
    }

    void cancel_data() {
        QTest::addColumn<bool>("change");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("closed");
        QTest::newRow("nothing changed closes at once") << false << int(MsgAnswer::No) << false << true;
        QTest::newRow("changed, Yes closes") << true << int(MsgAnswer::Yes) << true << true;
        QTest::newRow("changed, No stays") << true << int(MsgAnswer::No) << true << false;
        QTest::newRow("changed, Cancel stays") << true << int(MsgAnswer::Cancel) << true << false;
    }
    void cancel() {
        QFETCH(bool, change);
        QFETCH(int, answer);
        ExtrasFixture e;
        ExtrasDialog w(ExtrasCatalogue::Load(*e.db), e.prompter);
        w.show();
        if (change)
            type(w, 0, 1, QStringLiteral("CAF"));
        e.prompter.answers.push_back(MsgAnswer(answer));
        w.cancelEdit();
        QTEST(!e.prompter.shown.empty(), "asked");
        if (!e.prompter.shown.empty())
            QCOMPARE(e.prompter.last()->text,
                     QStringLiteral("If you close you will lose all your changes.\r\n"
                                    "Are you sure you want to close ?"));
        QTEST(!w.isVisible(), "closed");
    }

    // A row added and deleted again in the window leaves the tables as they were.
    void addedAndDeletedRowTouchesNothing() {
        ExtrasFixture e;
        const QStringList extras = e.extras(), prices = e.prices();
        ExtrasDialog w(ExtrasCatalogue::Load(*e.db), e.prompter);
        w.show();
        e.prompter.inputs.push_back(QStringLiteral("Tea"));
        w.addExtra();
        QCOMPARE(w.grid()->rowCount(), 5);
        QCOMPARE(cellText(w, 3, 0), QStringLiteral("Tea"));
        QCOMPARE(w.grid()->currentRow(), 3);
        QCOMPARE(w.grid()->currentColumn(), 1);
        e.prompter.answers.push_back(MsgAnswer::Yes);
        w.deleteSelected();
        QCOMPARE(e.prompter.last()->text, QStringLiteral("Delete Extra Tea\r\nAre you sure ?"));
        QVERIFY(w.catalogue().Deletes.isEmpty());
        w.saveChanges();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        w.catalogue().WriteBack(*e.db);
        QCOMPARE(e.extras(), extras);
        QCOMPARE(e.prices(), prices);
    }

    // Staff move the third extra up, delete nothing but empty Student's coffee price, and
    // add a new extra; "Save" writes all of it.
    void editsSaved() {
        ExtrasFixture e;
        ExtrasDialog w(ExtrasCatalogue::Load(*e.db), e.prompter);
        w.show();
        w.grid()->setCurrentCell(2, 1);
        w.moveUp();
        QCOMPARE(cellText(w, 1, 0), QStringLiteral("Cola"));
        QCOMPARE(w.grid()->currentRow(), 1);
        type(w, 0, 5, QString());
        e.prompter.inputs.push_back(QStringLiteral("Tea"));
        w.addExtra();
        type(w, 3, 1, QStringLiteral("TEA"));
        w.grid()->item(3, 2)->setCheckState(Qt::Checked); // may be ordered from a PC
        type(w, 3, 3, QStringLiteral("0.9"));
        type(w, 3, 4, QStringLiteral("0.85"));
        w.grid()->setCurrentCell(1, 0);
        e.prompter.answers.push_back(MsgAnswer::Yes);
        w.deleteSelected(); // Cola, stored: goes with its price
        w.saveChanges();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        w.catalogue().WriteBack(*e.db);
        QCOMPARE(e.extras(), (QStringList{"1|1|COF|Coffee|1|15000", "2|2|PRN|Printing|0|1000",
                                          "4|3|TEA|Tea|1|9000"}));
        QCOMPARE(e.prices(), QStringList{"4|1|8500"});
    }

    // --- orders -------------------------------------------------------------------------

    // The order is recorded at once; the window comes up only once the read handler has
    // returned, on the ordering PC, with the order's line.
    void pcOrderShowsWindowAfterReadHandler() {
        OrdersFixture o;
        o.f.roster().client(0).ProfileID = 2;
        o.pcOrders(0, 1, 2, QStringLiteral("Coffee"));
        QCOMPARE(o.f.sound.played, QStringList{"Extras Order"});
        QCOMPARE(o.orders(), QStringList{"127.0.0.31|Coffee|12000|2|0"});
        QVERIFY(!o.shown());
        QCoreApplication::processEvents();
        OutstandingOrdersWindow* w = o.shown();
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Outstanding Extras Ordered"));
        QCOMPARE(groupTitle(*w), QStringLiteral("PC1"));
        QCOMPARE(lines(*w), QStringList{"[ ] 10:15 2 x Coffee at £1.20 each = £2.40"});
        auto* extras = w->findChild<QComboBox*>(QStringLiteral("cboExtrasList"));
        QCOMPARE(extras->count(), 2);
        QCOMPARE(extras->itemText(0), QStringLiteral("Coffee - £1.20"));
        QCOMPARE(extras->itemText(1), QStringLiteral("Printing - £0.10"));

        // A second PC's order switches the open window to it.
        o.pcOrders(1, 1, 1, QStringLiteral("Coffee"));
        QCoreApplication::processEvents();
        QCOMPARE(o.shown(), w);
        QCOMPARE(groupTitle(*w), QStringLiteral("PC2"));
        QCOMPARE(w->findChild<QListWidget*>(QStringLiteral("lstvClients"))->count(), 2);
    }

    // Thousands of orders from one PC within one read: a bounded number is recorded, and the
    // window is queued once per ordering PC and ends up on the last one.
    void floodOfOrders() {
        OrdersFixture o;
        for (int i = 0; i < 2000; ++i)
            o.pcOrders(0, 1, 1, QStringLiteral("Coffee"));
        o.pcOrders(2, 1, 1, QStringLiteral("Coffee"));
        o.pcOrders(0, 1, 1, QStringLiteral("Coffee")); // refused: PC1 holds the most it may
        QCOMPARE(o.orders().size(), OrderBook::MaxOrdersPerPc + 1);
        QCOMPARE(o.windows->pending(), (QStringList{"127.0.0.31", "127.0.0.33"}));
        QVERIFY(!o.shown());
        QCoreApplication::processEvents();
        QVERIFY(o.windows->pending().isEmpty());
        QCOMPARE(groupTitle(*o.shown()), QStringLiteral("PC3"));
        auto* pcs = o.shown()->findChild<QListWidget*>(QStringLiteral("lstvClients"));
        QCOMPARE(pcs->count(), 2);
        pcs->setCurrentRow(0);
        QCOMPARE(groupTitle(*o.shown()), QStringLiteral("PC1"));
        QCOMPARE(lines(*o.shown()).size(), OrderBook::MaxOrdersPerPc);
    }

    void deliverAddRemove() {
        OrdersFixture o;
        o.pcOrders(0, 1, 2, QStringLiteral("Coffee"));
        QCoreApplication::processEvents();
        OutstandingOrdersWindow* w = o.shown();
        auto* list = w->findChild<QListWidget*>(QStringLiteral("lstExtrasForClient"));
        list->item(0)->setCheckState(Qt::Checked);
        QCOMPARE(o.orders(), QStringList{"127.0.0.31|Coffee|15000|2|1"});

        o.f.clock.advance(60'000);
        auto* extras = w->findChild<QComboBox*>(QStringLiteral("cboExtrasList"));
        extras->setCurrentIndex(1);
        w->findChild<QSpinBox*>(QStringLiteral("edtQuantity"))->setValue(3);
        button(*w, "btnAddToOrder")->click();
        QCOMPARE(extras->currentIndex(), 1); // the chosen extra stays chosen
        // Each line says the price each and the total; the counter's line does not repeat
        // the price its description carries.
        QCOMPARE(lines(*w), (QStringList{"[x] 10:15 2 x Coffee at £1.50 each = £3.00",
                                         "[ ] 10:16 3 x Printing at £0.10 each = £0.30"}));
        QCOMPARE(o.orders(), (QStringList{"127.0.0.31|Coffee|15000|2|1",
                                          "127.0.0.31|Printing - £0.10|1000|3|0"}));

        QVERIFY(!button(*w, "btnRemove")->isEnabled());
        const size_t promptsBefore = o.f.prompter.shown.size();
        list->setCurrentRow(0);
        QVERIFY(button(*w, "btnRemove")->isEnabled());
        button(*w, "btnRemove")->click();
        QCOMPARE(o.orders(), QStringList{"127.0.0.31|Printing - £0.10|1000|3|0"});
        QCOMPARE(lines(*w), QStringList{"[ ] 10:16 3 x Printing at £0.10 each = £0.30"});
        QCOMPARE(o.f.prompter.shown.size(), promptsBefore); // no question asked

        // Billed meanwhile: the mark finds nothing and brings nothing back.
        o.f.db().RunSQL(QStringLiteral("DELETE FROM orders"));
        list->item(0)->setCheckState(Qt::Checked);
        QVERIFY(o.orders().isEmpty());
    }

    // The list of PCs only grows; its extras are priced for the PC's session of now, not
    // the one it was first shown with; "Order Taken" only hides the window.
    void pcListAndOrderTaken() {
        OrdersFixture o;
        o.f.loginAdmin();
        o.f.roster().client(1).ProfileID = 2;
        o.f.select({1});
        o.f.commands->orderExtras();
        OutstandingOrdersWindow* w = o.shown();
        QVERIFY(w && w->isVisible());
        QCOMPARE(lines(*w), QStringList{});
        button(*w, "btnOrderTaken")->click();
        QVERIFY(!w->isVisible());

        o.f.roster().client(1).ProfileID = 1;
        o.f.select({0});
        o.f.commands->orderExtras();
        o.f.select({1});
        o.f.commands->orderExtras();
        QCOMPARE(o.shown(), w);
        QVERIFY(w->isVisible());
        auto* pcs = w->findChild<QListWidget*>(QStringLiteral("lstvClients"));
        QCOMPARE(pcs->count(), 2);
        QCOMPARE(pcs->item(0)->text(), QStringLiteral("PC2"));
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("cboExtrasList"))->itemText(0),
                 QStringLiteral("Coffee - £1.50"));
        pcs->clearSelection();
        QCOMPARE(groupTitle(*w), QStringLiteral("None Selected"));
        QCOMPARE(w->findChild<QComboBox*>(QStringLiteral("cboExtrasList"))->count(), 0);
    }

    // A counter order is priced for the session running on the PC when it is added, even
    // when the session changed while the window was open.
    void counterOrderPricedForTheSessionOfNow_data() {
        QTest::addColumn<int>("profileAtAdd");
        QTest::addColumn<QString>("row");
        QTest::newRow("same session") << 2 << "127.0.0.31|Coffee - £1.20|12000|1|0";
        QTest::newRow("another profile's session") << 1 << "127.0.0.31|Coffee - £1.50|15000|1|0";
    }
    void counterOrderPricedForTheSessionOfNow() {
        QFETCH(int, profileAtAdd);
        QFETCH(QString, row);
        OrdersFixture o;
        o.f.loginAdmin();
        o.f.roster().client(0).ProfileID = 2;
        o.f.select({0});
        o.f.commands->orderExtras();
        OutstandingOrdersWindow* w = o.shown();
        auto* extras = w->findChild<QComboBox*>(QStringLiteral("cboExtrasList"));
        QCOMPARE(extras->itemText(0), QStringLiteral("Coffee - £1.20"));
        extras->setCurrentIndex(0);
        o.f.roster().client(0).ProfileID = profileAtAdd; // a new session, the window still open
        button(*w, "btnAddToOrder")->click();
        QCOMPARE(o.orders(), QStringList{row});
        QCOMPARE(extras->currentIndex(), 0);
    }

    // The orders window opens beside the console: right of it when there is room, else left
    // of it, else at the screen's right edge; never outside the screen.
    void placedBesideTheConsole_data() {
        QTest::addColumn<QRect>("console");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("room on the right") << QRect(0, 0, 700, 600) << QPoint(700, 0);
        QTest::newRow("room on the left") << QRect(700, 50, 600, 600) << QPoint(100, 50);
        QTest::newRow("maximised: right edge") << QRect(0, 0, 1366, 740) << QPoint(766, 0);
        QTest::newRow("low: kept on screen") << QRect(0, 500, 700, 200) << QPoint(700, 340);
    }
    void placedBesideTheConsole() {
        QFETCH(QRect, console);
        QFETCH(QPoint, place);
        QCOMPARE(OutstandingOrdersWindow::PlaceBeside(console, QSize(600, 400), QRect(0, 0, 1366, 740)),
                 place);
    }

    // The list says what its ticks mean; the first showing is beside its owner.
    void ordersWindowExplainsTheTicks() {
        OrdersFixture o;
        o.f.loginAdmin();
        o.owner.setGeometry(0, 0, 60, 60); // the test screen is small
        o.f.select({1});
        o.f.commands->orderExtras();
        OutstandingOrdersWindow* w = o.shown();
        QVERIFY(w);
        QCOMPARE(w->findChild<QLabel*>(QStringLiteral("lblLegend"))->text(),
                 OutstandingOrdersWindow::LegendText);
        QCOMPARE(w->pos(), QPoint(60, 0)); // right of the owner (0, 0, 60 x 60)
    }

    void orderExtrasRefusesSeveralPcs() {
        OrdersFixture o;
        o.f.loginAdmin();
        o.f.select({0, 1});
        o.f.commands->orderExtras();
        QCOMPARE(o.f.prompter.last()->caption, QStringLiteral("Sorry"));
        QCOMPARE(o.f.prompter.last()->text,
                 QStringLiteral("Sorry, this function is not available for multiple selected clients."));
        QVERIFY(!o.shown());
    }
};

QTEST_MAIN(tst_ExtrasWindows)
#include "tst_extraswindows.moc"
