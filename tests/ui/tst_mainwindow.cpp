/*
 * Drives the server's main window and its client list through Qt Test the way staff would use
 * them: layout and menus after startup, icon drawing, mouse and key handling, edit mode, drag and
 * drop, right-click menus and the contact-lost alarm. Each test builds a Fixture. It seeds a
 * temporary registry with client positions and builds a ConsoleCore over a fixed clock, a scripted
 * prompter and a recording sound player. It then creates the MainWindow, runs Startup and waits
 * until the window is exposed. Tests act on the ClientListView and check the roster, the registry,
 * the prompter's record or pixels grabbed from the view. Registry entries are numbered from 1;
 * roster indexes are numbered from 0.
 */
#include "ClientListView.h"
#include "ConsoleCore.h"
#include "TestSupport.h"
#include "MainWindow.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QToolButton>
#include <QtTest>

using namespace orbalin;

namespace {
// Every registry read and write in these tests goes under this root.
const RegRoot LM = RegRoot::LocalMachine;
// Key under which the per-client values are written, one value name per client and field.
const QString kClients = QStringLiteral("\\Software\\Orbalin\\Clients\\");

// Builds a per-client registry value name from a 1-based client number and a field suffix. For
// example, value(2, "X") gives "Client 2 X", which holds roster index 1's x position.
QString value(int n, const char* what) {
    return QStringLiteral("Client %1 %2").arg(n).arg(QLatin1String(what));
}

// A started console with `clients` PCs at (20 + 80·k, 40) and its main window on screen.
struct Fixture {
    // Declared before console because console's initializer borrows its registry and path; members
    // are constructed in declaration order.
    test::TempHome home;
    // The clock is fixed, so the status bar reads 10:15:30 and the day label is predictable.
    test::ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 15, 30)))};
    // Records every message shown and hands out queued answers and inputs in place of real modal
    // prompts.
    test::ScriptedPrompter prompter;
    test::RecordingSoundPlayer sound;
    // Borrows the four members above, so it has to be declared after them.
    ConsoleCore console{home.registry(), clock, prompter, sound, home.path()};
    // Held by pointer so it can be built in the constructor body, after the registry has been
    // seeded.
    std::unique_ptr<MainWindow> window;
    ClientListView* view = nullptr;

    // With placed=false only the client count is written, and the view assigns positions once it
    // has a size. With the default 3 clients, indexes 0, 1 and 2 sit at x 20, 100 and 180, all at
    // y 40.
    explicit Fixture(int clients = 3, bool placed = true) {
        auto& reg = home.registry();
        reg.writeInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients"), clients);
        for (int n = 1; placed && n <= clients; ++n) {
            reg.writeInteger(LM, kClients, value(n, "X"), 20 + 80 * (n - 1));
            reg.writeInteger(LM, kClients, value(n, "Y"), 40);
        }
        window = std::make_unique<MainWindow>(console);
        console.Startup();
        // A fixed 900x600 size gives the list room for the spots that tests treat as empty, such
        // as (600, 400) and (400, 300).
        window->resize(900, 600);
        window->show();
        view = window->lstvDisplay();
        // On failure, QVERIFY records the failure and returns from the constructor only, leaving
        // the rest of the test to run on this fixture.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    ClientRoster& roster() { return console.roster(); }
    // Returns a point inside icon i: its roster position plus an offset, (10, 10) by default. For
    // example, index 1 gives (100, 40) + (10, 10) = (110, 50).
    QPoint iconPoint(int i, QPoint inside = {10, 10}) { return roster().position(i) + inside; }
    // Renders the list widget into an image, so tests can count colours without reading the
    // screen.
    QImage viewImage() { return view->grab().toImage(); }
};

// Counts the pixels in an inclusive rectangle that match a colour, comparing RGB only. Masking
// with 0xffffff drops the alpha byte, so alpha differences don't stop a match. The rectangle must
// lie inside the image.
int countColour(const QImage& img, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += (img.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    return n;
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins the locale once for every test, because expected texts such as times, weekdays and
    // currency depend on it.
    void initTestCase() { test::PinLocale(); }

    // --- layout ---------------------------------------------------------------------

    void layoutAfterStartup() {
        Fixture f;
        auto* w = f.window.get();
        QCOMPARE(w->windowTitle(), QStringLiteral("Orbalin Server"));
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("pnlBanner"))->height(), 72);
        QVERIFY(!w->findChild<QWidget*>(QStringLiteral("lstDebug"))->isVisible());
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("pnlSide"))->width(), 120);
        auto* day = w->findChild<QLabel*>(QStringLiteral("pnlDay"));
        // The day label holds the fixed clock's weekday in capitals, after a leading space.
        QCOMPARE(day->text(), QStringLiteral(" SATURDAY"));
        QVERIFY(day->font().bold());
        auto* pin = w->findChild<QToolButton*>(QStringLiteral("btnLockPanel"));
        QVERIFY(pin->isCheckable() && pin->isChecked());
        QVERIFY(!w->findChild<QPushButton*>(QStringLiteral("btnExitEditMode"))->isVisible());
        QVERIFY(w->findChild<QWidget*>(QStringLiteral("MenuBar")));
        QCOMPARE(w->findChild<QWidget*>(QStringLiteral("lstvDisplay")), f.view);

        auto* bar = w->findChild<QStatusBar*>(QStringLiteral("pnlStatusBar"));
        QVERIFY(bar);
        auto* time = bar->findChild<QLabel*>(QStringLiteral("pnlStatusTime"));
        // This time comes straight from the fixture's clock.
        QCOMPARE(time->text(), QStringLiteral("10:15:30"));
        QCOMPARE(time->width(), 100);
        QVERIFY(time->alignment() & Qt::AlignHCenter);
        QCOMPARE(bar->findChild<QLabel*>(QStringLiteral("pnlStatusHint"))->width(), 350);
        // Three panels only: the window still fits a 1024-pixel screen.
        QVERIFY(w->minimumSizeHint().width() <= 1024);
        auto* link = bar->findChild<QLabel*>(QStringLiteral("pnlStatusCentral"));
        QCOMPARE(link->width(), 500);
        QVERIFY(link->alignment() & Qt::AlignRight);

        // The known texts, each menu with its Alt key (Alt+F, Alt+R, Alt+H).
        QStringList menus;
        for (QAction* a : w->menuBar()->actions())
            menus << a->text();
        // These are only the menu bar's own actions, in order; the & marks each menu's Alt letter.
        QCOMPARE(menus, QStringList({"&File", "&Reports", "&Help"}));
        // Lists a submenu's actions, found by object name. Separators become "-" and & is
        // stripped, so the texts compare without accelerators.
        auto texts = [&](const char* menu) {
            QStringList out;
            for (QAction* a : w->findChild<QMenu*>(QLatin1String(menu))->actions())
                out << (a->isSeparator() ? QStringLiteral("-") : a->text().remove(QLatin1Char('&')));
            return out;
        };
        QCOMPARE(texts("mnuFile"), QStringList({"Back Up Data", "-", "Exit"}));
        QCOMPARE(texts("mnuReports"), QStringList({"Client Activity", "System Activity",
                                                   "Send Immediate Daily Report",
                                                   QStringLiteral("Daily Report for a Past Day\u2026")}));
        QCOMPARE(texts("mnuHelp"),
                 QStringList({"Orbalin Help", "Orbalin Website", "-", "About ..."}));
        // Nobody may exit until a member with the permission logs in.
        QVERIFY(!w->findChild<QMenu*>(QStringLiteral("mnuFile"))->isEnabled());
        // Logging in a member who has the permission enables File at once; the check follows
        // directly, with no event loop turn.
        f.console.SetStaff(QStringLiteral("Ann"), true);
        QVERIFY(w->findChild<QMenu*>(QStringLiteral("mnuFile"))->isEnabled());
    }

    // Hovering a PC names it with the address the console knows it by; empty list space has
    // no tooltip.
    void iconTooltipShowsTheAddress() {
        Fixture f;
        f.roster().client(1).Name = QStringLiteral("Window");
        f.roster().client(1).IPAddress = QStringLiteral("192.168.1.22");
        // itemAt maps a point in the view to a roster index: (110, 50) falls on index 1.
        QCOMPARE(f.view->itemAt(f.iconPoint(1)), 1);
        QCOMPARE(f.view->ItemToolTip(f.view->itemAt(f.iconPoint(1))),
                 QStringLiteral("Window\nIP address: 192.168.1.22"));
        // (5, 500) lies below every icon, and whatever itemAt returns there must give an empty
        // tooltip.
        QCOMPARE(f.view->ItemToolTip(f.view->itemAt(QPoint(5, 500))), QString());
    }

    void unplacedIconsFillRowsOfTheShownList() {
        // Six clients, with no positions stored in the registry.
        Fixture f(6, false);
        // Placed once the list has its size: one row across the 780-pixel list.
        for (int i = 0; i < 6; ++i) {
            QVERIFY(f.roster().hasPosition(i));
            QCOMPARE(f.roster().position(i).y(), f.roster().position(0).y());
        }
        // The spacing is wider than the icons: the sixth icon starts more than five 48-pixel
        // widths right of the first.
        QVERIFY(f.roster().position(5).x() > f.roster().position(0).x() + 5 * 48);
    }

    void closeRefusedKeepsWindow() {
        Fixture f;
        // No staff member is logged in, so the close is refused with a message and the window
        // stays shown.
        f.window->close();
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.prompter.last()->text, QStringLiteral("You must be logged in first."));
    }

    // --- drawing --------------------------------------------------------------------

    void selectionFillUnderIcon_data() {
        QTest::addColumn<bool>("selected");
        QTest::newRow("selected") << true;
        QTest::newRow("not selected") << false;
    }
    void selectionFillUnderIcon() {
        QFETCH(bool, selected);
        Fixture f;
        // Only index 1 changes, at (100, 40).
        f.roster().setSelected(1, selected);
        const QImage img = f.viewImage();
        const QPoint p = f.roster().position(1);
        // The icon leaves its lower corners free: the fill shows there, and only under it.
        const int red = countColour(img, QRect(p.x(), p.y() + 37, 2, 3), qRgb(255, 0, 0));
        QCOMPARE(red > 0, selected);
        // Red never appears just above and left of the icon, so the fill stays under it.
        QCOMPARE(countColour(img, QRect(p.x() - 5, p.y() - 5, 3, 3), qRgb(255, 0, 0)), 0);
    }

    void editModeHatchAndButton() {
        Fixture f;
        auto* exitButton = f.window->findChild<QPushButton*>(QStringLiteral("btnExitEditMode"));
        // This area is clear of the three icons at y 40. Before edit mode it holds no silver.
        const QRect empty(400, 300, 60, 60);
        QCOMPARE(countColour(f.viewImage(), empty, qRgb(0xC0, 0xC0, 0xC0)), 0);
        // Selected before edit mode starts, to show that entering edit mode clears the selection.
        f.roster().setSelected(0, true);
        f.console.SetEditMode(true);
        QVERIFY(exitButton->isVisible());
        QVERIFY(!f.window->MenuBar()->isEnabled());
        QVERIFY(f.roster().selectedIndexes().isEmpty());
        const QImage img = f.viewImage();
        const int silver = countColour(img, empty, qRgb(0xC0, 0xC0, 0xC0));
        // Some but not all of the pixels are silver, so the area has a pattern rather than a solid
        // fill.
        QVERIFY2(silver > 0 && silver < empty.width() * empty.height(), "cross-hatch");
        // The items keep their white boxes over the hatch.
        const QPoint p = f.roster().position(0);
        // The area 9 to 6 pixels above-left of item 0 stays free of silver, inside the item's
        // white box.
        QCOMPARE(countColour(img, QRect(p.x() - 9, p.y() - 9, 4, 4), qRgb(0xC0, 0xC0, 0xC0)), 0);
        // Clicking the button leaves edit mode, hides the button and enables the menu bar again.
        QTest::mouseClick(exitButton, Qt::LeftButton);
        QVERIFY(!f.console.EditMode());
        QVERIFY(!exitButton->isVisible());
        QVERIFY(f.window->MenuBar()->isEnabled());
    }

    void secondLine_data() {
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("central");
        QTest::addColumn<bool>("showTimeUsed");
        QTest::addColumn<bool>("kiosk");
        QTest::addColumn<int>("refresh");
        QTest::addColumn<QString>("expected"); // "-" = no second line
        QTest::newRow("idle") << false << false << true << false << 0 << "-";
        // A non-zero SessionStart marks the PC as in use. With ShowTimeUsed, the line is
        // TimeUsedText; without it, the line is the current charge.
        QTest::newRow("time used") << true << false << true << false << 5 << "12 mins used.";
        // A charge of 15'000 units prints as £1.50.
        QTest::newRow("charge") << true << false << false << false << 5 << "£1.50";
        // A kiosk shows Prepaid only while its refresh countdown is running; at 0 it has no second
        // line.
        QTest::newRow("kiosk refreshing") << true << false << false << true << 3 << "Prepaid";
        QTest::newRow("kiosk settled") << true << false << false << true << 0 << "-";
        // In central-server mode, the line is UnlockedBy whether or not the PC is in use.
        QTest::newRow("central, idle") << false << true << true << false << 0 << "Front Desk";
        QTest::newRow("central, in use") << true << true << false << false << 0 << "Front Desk";
    }
    void secondLine() {
        QFETCH(bool, inUse);
        QFETCH(bool, central);
        QFETCH(bool, showTimeUsed);
        QFETCH(bool, kiosk);
        QFETCH(int, refresh);
        QFETCH(QString, expected);
        ClientEntry r = NewClient();
        r.SessionStart = inUse ? 1000 : 0;
        r.ShowTimeUsed = showTimeUsed;
        r.KioskMode = kiosk;
        r.RefreshCountdown = refresh;
        r.TimeUsedText = QStringLiteral("12 mins used.");
        r.CurrentCharge = 15'000;
        r.UnlockedBy = QStringLiteral("Front Desk");
        // A static helper, so it needs no fixture or window. It returns an optional that is empty
        // when there is no second line.
        const auto line = ClientListView::secondLine(r, central);
        QCOMPARE(line.value_or(QStringLiteral("-")), expected);
    }

    // --- mouse and keys -------------------------------------------------------------

    void clickAndCtrlClickSelect() {
        Fixture f;
        // A plain click replaces the selection, Ctrl+click toggles one icon in or out, and a plain
        // click on empty space at (600, 400) clears the selection.
        QTest::mouseClick(f.view, Qt::LeftButton, {}, f.iconPoint(0));
        QCOMPARE(f.roster().selectedIndexes(), QList<int>({0}));
        QTest::mouseClick(f.view, Qt::LeftButton, Qt::ControlModifier, f.iconPoint(2));
        QCOMPARE(f.roster().selectedIndexes(), QList<int>({0, 2}));
        QTest::mouseClick(f.view, Qt::LeftButton, Qt::ControlModifier, f.iconPoint(0));
        QCOMPARE(f.roster().selectedIndexes(), QList<int>({2}));
        QTest::mouseClick(f.view, Qt::LeftButton, {}, QPoint(600, 400));
        QVERIFY(f.roster().selectedIndexes().isEmpty());
    }

    void shiftArrowNudges_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to"); // (-1, -1): the list's far edge minus 48
        QTest::newRow("left") << int(Qt::Key_Left) << QPoint(5, 5) << QPoint(4, 5);
        QTest::newRow("left stops at 1") << int(Qt::Key_Left) << QPoint(1, 5) << QPoint(1, 5);
        QTest::newRow("up") << int(Qt::Key_Up) << QPoint(5, 5) << QPoint(5, 4);
        QTest::newRow("up stops at 1") << int(Qt::Key_Up) << QPoint(5, 1) << QPoint(5, 1);
        QTest::newRow("right") << int(Qt::Key_Right) << QPoint(5, 5) << QPoint(6, 5);
        QTest::newRow("down") << int(Qt::Key_Down) << QPoint(5, 5) << QPoint(5, 6);
        QTest::newRow("right stops at edge")
            << int(Qt::Key_Right) << QPoint(-1, 5) << QPoint(-1, 5);
        QTest::newRow("down stops at edge") << int(Qt::Key_Down) << QPoint(5, -1) << QPoint(5, -1);
    }
    void shiftArrowNudges() {
        QFETCH(int, key);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        Fixture f;
        // Read after the fixture has shown the window, so edge positions match the laid-out list.
        const QSize size = f.view->size();
        // Turns a -1 coordinate into 48 pixels short of the view's far edge, so the edge rows fit
        // whatever size the view gets. Other values pass through unchanged.
        auto edge = [&](QPoint p) {
            return QPoint(p.x() < 0 ? size.width() - 48 : p.x(),
                          p.y() < 0 ? size.height() - 48 : p.y());
        };
        f.roster().setPosition(1, edge(from));
        f.roster().setSelected(1, true);
        f.view->setFocus();
        // Shift+arrow moves the one selected icon by a single pixel. It doesn't go below 1 on the
        // left and top, or past the far edge minus 48.
        QTest::keyClick(f.view, Qt::Key(key), Qt::ShiftModifier);
        QCOMPARE(f.roster().position(1), edge(to));
        // With two selected nothing moves.
        f.roster().setSelected(0, true);
        const QPoint before = f.roster().position(1);
        QTest::keyClick(f.view, Qt::Key(key), Qt::ShiftModifier);
        QCOMPARE(f.roster().position(1), before);
    }

    void dropWritesPositionAtOnce() {
        Fixture f;
        auto& reg = f.home.registry();
        // lstvDisplayDragOver reports whether a drag from the given source would be accepted.
        QVERIFY(!f.view->lstvDisplayDragOver(f.view)); // not outside edit mode
        f.console.SetEditMode(true);
        QVERIFY(f.view->lstvDisplayDragOver(f.view));
        QVERIFY(!f.view->lstvDisplayDragOver(f.window.get())); // only from itself
        // Pressing 12 by 7 pixels into icon 1 selects it. The drag keeps that grab point as the
        // negated offset (-12, -7).
        QTest::mousePress(f.view, Qt::LeftButton, {}, f.iconPoint(1, {12, 7}));
        QCOMPARE(f.roster().selectedIndexes(), QList<int>({1}));
        f.view->lstvDisplayStartDrag();
        QTest::mouseRelease(f.view, Qt::LeftButton, {}, f.iconPoint(1, {12, 7}));
        QCOMPARE(f.view->DragOffset(), QPoint(-12, -7));
        // Drops at a view point; the new position is worked out from this point and the stored
        // offset.
        f.view->lstvDisplayDragDrop(QPoint(300, 200));
        QCOMPARE(f.roster().position(1), QPoint(288, 191));
        // Written at once, before edit mode is left; the other entries untouched.
        QCOMPARE(reg.readInteger(LM, kClients, value(2, "X")), 288);
        QCOMPARE(reg.readInteger(LM, kClients, value(2, "Y")), 191);
        // Client 1 keeps the 20 the fixture wrote.
        QCOMPARE(reg.readInteger(LM, kClients, value(1, "X")), 20);
    }

    void editMenuEnables_data() {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remove");
        // Edit needs exactly one selected client and Delete needs at least one; Add is enabled in
        // every row.
        QTest::newRow("none") << QList<int>{} << false << false;
        QTest::newRow("one") << QList<int>{1} << true << true;
        QTest::newRow("two") << QList<int>{0, 2} << false << true;
    }
    void editMenuEnables() {
        QFETCH(QList<int>, selected);
        Fixture f;
        f.console.SetEditMode(true);
        for (int i : selected)
            f.roster().setSelected(i, true);
        // Called by hand, so the enables reflect the selection set just above without waiting for
        // a right-click.
        f.view->updateEditMenu();
        QMenu* menu = f.view->editMenu();
        QCOMPARE(menu->objectName(), QStringLiteral("mnuEditMode"));
        QStringList texts;
        for (QAction* a : menu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(texts,
                 QStringList({"Edit Client", "Delete Client", "Add Client", "-", "Auto Arrange"}));
        QTEST(menu->findChild<QAction*>(QStringLiteral("mnuEditClient"))->isEnabled(), "edit");
        QTEST(menu->findChild<QAction*>(QStringLiteral("mnuDeleteClient"))->isEnabled(), "remove");
        QVERIFY(menu->findChild<QAction*>(QStringLiteral("mnuAddClient"))->isEnabled());
    }

    void rightClickMenus_data() {
        QTest::addColumn<bool>("editMode");
        QTest::addColumn<bool>("central");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("caption"); // "-" = no client status menu
        // One selected client gives its ID as the caption, WS2 for index 1, and several give a
        // count. With none selected, in central-server mode or in edit mode, no status menu is
        // requested.
        QTest::newRow("one client") << false << false << QList<int>{1} << "WS2";
        QTest::newRow("three clients") << false << false << QList<int>{0, 1, 2} << "3 Clients";
        QTest::newRow("none selected") << false << false << QList<int>{} << "-";
        QTest::newRow("central server") << false << true << QList<int>{1} << "-";
        QTest::newRow("edit mode") << true << false << QList<int>{1} << "-";
    }
    void rightClickMenus() {
        QFETCH(bool, editMode);
        QFETCH(bool, central);
        QFETCH(QList<int>, selected);
        QFETCH(QString, caption);
        Fixture f;
        f.view->setCentralServerMode(central);
        f.console.SetEditMode(editMode);
        for (int i : selected)
            f.roster().setSelected(i, true);
        QSignalSpy status(f.window.get(), &MainWindow::clientStatusMenuRequested);
        const QPoint at(600, 400); // an empty spot: the selection stays as it is
        QContextMenuEvent e(QContextMenuEvent::Mouse, at, f.view->mapToGlobal(at));
        QApplication::sendEvent(f.view, &e);
        // In edit mode the edit menu pops up instead. It is hidden again so it doesn't stay open
        // over the window.
        QCOMPARE(f.view->editMenu()->isVisible(), editMode);
        f.view->editMenu()->hide();
        if (caption == QLatin1String("-")) {
            QCOMPARE(status.size(), 0);
            return;
        }
        QCOMPARE(status.size(), 1);
        // Signal argument 0 is the global point and argument 1 is the caption.
        QCOMPARE(status.at(0).at(1).toString(), caption);
        QCOMPARE(status.at(0).at(0).toPoint(), f.view->mapToGlobal(at));
    }

    void doubleClickEditsOnlyInEditMode() {
        Fixture f;
        QTest::mouseDClick(f.view, Qt::LeftButton, {}, f.iconPoint(0));
        // Outside edit mode, a double-click opens no prompt.
        QVERIFY(f.prompter.shown.empty());
        f.console.SetEditMode(true);
        // Answers for two input prompts, in order: the name, then the IP address. The spaces
        // around the name are trimmed before it is stored.
        f.prompter.inputs = {QStringLiteral("  Bar 1 "), QStringLiteral("127.0.0.21")};
        QTest::mouseDClick(f.view, Qt::LeftButton, {}, f.iconPoint(0));
        QCOMPARE(f.roster().client(0).Name.str(), QStringLiteral("Bar 1"));
        QCOMPARE(f.roster().client(0).IPAddress.str(), QStringLiteral("127.0.0.21"));
        QCOMPARE(f.prompter.shown.at(0).caption, QStringLiteral("Client ID"));
    }

    void leavingEditModeSavesRoster() {
        Fixture f;
        auto& reg = f.home.registry();
        f.console.SetEditMode(true);
        f.view->setFocus();
        QTest::keyClick(f.view, Qt::Key_Insert);
        // Insert adds a fourth client and makes it the only one selected.
        QCOMPARE(f.roster().count(), 4);
        QCOMPARE(f.roster().selectedIndexes(), QList<int>({3}));
        // Delete the second PC (Yes to the question).
        f.roster().clearSelection();
        f.roster().setSelected(1, true);
        // One queued Yes answers the delete confirmation.
        f.prompter.answers = {MsgAnswer::Yes};
        QTest::keyClick(f.view, Qt::Key_Delete);
        QCOMPARE(f.prompter.last()->text, QStringLiteral("Delete Client WS2\r\nAre you sure ?"));
        QCOMPARE(f.roster().count(), 3);
        // Nothing is written until edit mode is left.
        QCOMPARE(reg.readInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients")), 3);
        QCOMPARE(reg.readString(LM, kClients, value(2, "ID")), QStringLiteral("WS2"));
        QTest::mouseClick(f.window->findChild<QPushButton*>(QStringLiteral("btnExitEditMode")),
                          Qt::LeftButton);
        // Leaving edit mode rewrites the entries in roster order. WS3 moves from entry 3 to entry
        // 2 and keeps its X of 180. The new client takes entry 3 with its default ID and IP, and
        // entry 4 is not written, so the count is 3.
        QCOMPARE(reg.readInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients")), 3);
        QCOMPARE(reg.readString(LM, kClients, value(1, "ID")), QStringLiteral("WS1"));
        QCOMPARE(reg.readString(LM, kClients, value(2, "ID")), QStringLiteral("WS3"));
        QCOMPARE(reg.readInteger(LM, kClients, value(2, "X")), 180);
        QCOMPARE(reg.readString(LM, kClients, value(3, "ID")), QStringLiteral("New Client"));
        QCOMPARE(reg.readString(LM, kClients, value(3, "IP")), QStringLiteral("0.0.0.0"));
        QVERIFY(!reg.valueExists(LM, kClients, value(4, "ID")));
        // Outside edit mode Insert and Delete do nothing.
        QTest::keyClick(f.view, Qt::Key_Insert);
        QCOMPARE(f.roster().count(), 3);
    }

    void alarmFlashRepaintsIcon() {
        Fixture f;
        // Index 2 is marked out of contact before the alarm starts.
        f.roster().client(2).ContactLost = true;
        f.console.StartAlarm();
        // A point 24 right and 20 down inside icon 2, read before and after the flash.
        const QPoint p = f.roster().position(2) + QPoint(24, 20); // screen centre
        const QRgb before = f.viewImage().pixel(p);
        // One flash step switches client 2 to the contact-lost image, repaints it and beeps once.
        f.console.flashLostContacts();
        QCOMPARE(f.roster().image(2), int(iconContactLost));
        QVERIFY(f.viewImage().pixel(p) != before);
        QCOMPARE(f.sound.beeps, 1);
    }
};

// Creates the application object that the widgets need and runs each private slot as a test.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
