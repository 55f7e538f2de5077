// What a new user meets first: the help window and its guide, the hint in an empty roster,
// side-bar titles shown in full, the window where it was left, and "Back Up Data".
#include "../console/CommandsFixture.h"

#include "ClientListView.h"
#include "SideBarView.h"
#include "HelpWindow.h"
#include "MainWindow.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

using namespace orbalin;
using test::CommandsFixture;

namespace {
QAction* action(QWidget* w, const char* name) { return w->findChild<QAction*>(QLatin1String(name)); }

struct Window {
    CommandsFixture f;
    MainWindow window{f.console()};
    explicit Window(int pcs = 3) : f(false, pcs) {
        window.AttachCommands(*f.commands);
        // The log-in dialog answers from the fixture's list, as the console commands expect.
        f.commands->hooks.askPassword = [this]() -> std::optional<QString> {
            if (f.passwords.empty())
                return std::nullopt;
            auto p = f.passwords.front();
            f.passwords.pop_front();
            return p;
        };
        window.resize(1024, 700);
        window.show();
    }
};

// A guide with headings on three levels and a link to one of them.
const char* kGuideHead = R"(# Guide

Intro text.

## Getting started

See [backups](#making-backups).

### First log-in

Text.

## Making backups

Copy the file.

## Last words

)";
} // namespace

class TestFirstMinutes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { test::PinLocale(); }

    void contentsFollowTheHeadings() {
        // Enough text after the last heading that every heading can scroll to the top.
        QString guide = QString::fromUtf8(kGuideHead);
        for (int i = 0; i < 40; ++i)
            guide += QStringLiteral("Line %1 of the closing words.\n\n").arg(i);
        HelpWindow help(guide);
        QCOMPARE(help.ContentsTitles(), QStringList({"Guide", "  Getting started", "    First log-in",
                                                     "  Making backups", "  Last words"}));
        help.resize(500, 160); // small enough that the guide scrolls
        help.show();
        QVERIFY(QTest::qWaitForWindowExposed(&help));
        help.ShowTopic(3);
        QCOMPARE(help.TopHeading(), QStringLiteral("Making backups"));
        QCOMPARE(help.contents()->currentItem()->text(0), QStringLiteral("Making backups"));
        help.ShowTopic(0);
        QCOMPARE(help.TopHeading(), QStringLiteral("Guide"));
        // A link inside the guide moves to its heading.
        Q_EMIT help.browser()->anchorClicked(QUrl(QStringLiteral("#making-backups")));
        QCOMPARE(help.TopHeading(), QStringLiteral("Making backups"));
        // An index outside the contents changes nothing.
        help.ShowTopic(99);
        QCOMPARE(help.TopHeading(), QStringLiteral("Making backups"));
    }

    // Help before anybody logs in: the menu's "Orbalin Help" and F1 open the guide, Escape
    // closes it; the other items wait for a member with the help permission.
    void helpBeforeLogIn() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QVERIFY(!w.f.console().LoggedIn());
        QVERIFY(w.window.findChild<QMenu*>(QStringLiteral("mnuHelp"))->isEnabled());
        QVERIFY(action(&w.window, "mnuOrbalinHelp")->isEnabled());
        QVERIFY(!action(&w.window, "mnuOrbalinWebsite")->isEnabled());
        QVERIFY(!action(&w.window, "mnuAbout")->isEnabled());
        w.window.activateWindow();
        QTest::keyClick(&w.window, Qt::Key_F1);
        QPointer<HelpWindow> help = w.window.helpWindow();
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        QTest::keyClick(help, Qt::Key_Escape);
        QTRY_VERIFY(!help); // closed and freed
        w.f.loginAdmin();
        QVERIFY(action(&w.window, "mnuOrbalinWebsite")->isEnabled());
    }

    // The guide the build puts beside the program covers what staff and owners ask about.
    void guideIsFoundAndCoversTheTasks() {
        Window w;
        w.window.showHelp();
        HelpWindow* help = w.window.helpWindow();
        QVERIFY(help);
        QVERIFY(w.f.prompter.shown.empty());
        QCOMPARE(help->windowTitle(), QStringLiteral("Orbalin Help"));
        const QString toc = help->ContentsTitles().join(QLatin1Char('\n')).toLower();
        for (const char* topic : {"first start", "administrator password", "adding pcs",
                                  "seeding the roster", "charging profiles", "sessions",
                                  "kiosk tickets", "extras and orders", "reports", "daily mail",
                                  "backups"})
            QVERIFY2(toc.contains(QLatin1String(topic)), topic);
        // Asking again brings the same window forward.
        w.window.showHelp();
        QCOMPARE(w.window.helpWindow(), help);
        // The second item shows the About page with the version and the guide's file.
        QString version, guide;
        QTimer::singleShot(0, &w.window, [&] {
            QWidget* about = QApplication::activeModalWidget();
            if (!about)
                return;
            version = about->findChild<QLabel*>(QStringLiteral("lblVersion"))->text();
            if (auto* g = about->findChild<QLabel*>(QStringLiteral("lblGuide")))
                guide = g->text();
            about->close();
        });
        w.window.openWebsite();
        QCOMPARE(version, QStringLiteral("Version: " ORBALIN_VERSION));
        QVERIFY2(guide.contains(QStringLiteral("share/orbalin/userguide.md")), qPrintable(guide));
    }

    void emptyRosterSaysWhatToDo() {
        Window w(0);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        ClientListView* list = w.window.lstvDisplay();
        // The hint is drawn: the empty list is not one plain colour.
        const QImage image = list->grab().toImage();
        const QRgb base = image.pixel(2, image.height() - 2);
        int ink = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                ink += image.pixel(x, y) != base;
        QVERIFY(ink > 200);
        const QString hint = ClientListView::EmptyRosterHint(false).replace(QChar(0xa0), QLatin1Char(' '));
        QVERIFY(hint.contains(QStringLiteral("Client Connections")));
        QVERIFY(ClientListView::EmptyRosterHint(true).contains(QStringLiteral("Add Client")));
    }

    // Until both PC codes are set, a strip above the PCs says so; the settings dialog's OK
    // with both codes typed takes it away. The empty roster names the port and where it is
    // changed.
    void setupHintsFollowTheSettings() {
        Window w(0);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QLabel* strip = w.window.lblCodesHint();
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->text(), MainWindow::CodesHintText);
        const QString hint =
            ClientListView::EmptyRosterHint(false, 5100).replace(QChar(0xa0), QLatin1Char(' '));
        QVERIFY2(hint.contains(QStringLiteral("TCP/IP port 5100")), qPrintable(hint));
        QVERIFY(hint.contains(QStringLiteral("\"TCP/IP Port\" in \"Server Settings\"")));

        w.f.loginAdmin();
        QVERIFY(strip->isVisible()); // logging in is not setting the codes
        const QStringList codes{QStringLiteral("edtClientAdminPassword"),
                                QStringLiteral("edtClientAdminPasswordConfirm"),
                                QStringLiteral("edtClientUnlockPassword"),
                                QStringLiteral("edtClientUnlockPasswordConfirm")};
        QTimer::singleShot(0, &w.window, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            for (int i = 0; i < codes.size(); ++i)
                dialog->findChild<QLineEdit*>(codes[i])->setText(i < 2 ? QStringLiteral("Brisk7")
                                                                       : QStringLiteral("Mist42"));
            dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        });
        w.f.commands->Click(SideGroupKind::Administration, QStringLiteral("Server Settings"));
        QVERIFY(w.f.console().settings().CodesSet());
        QVERIFY(!strip->isVisible());
    }

    void sideBarTitlesFit() {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        SideBarView* bar = w.window.sideBarView();
        for (int g = 0; bar->groupButton(g); ++g) {
            QToolButton* title = bar->groupButton(g);
            QVERIFY2(title->width() >= title->sizeHint().width(), qPrintable(title->text()));
            QVERIFY(title->width() >= title->fontMetrics().horizontalAdvance(title->text()));
        }
        QVERIFY(w.window.findChild<QWidget*>(QStringLiteral("pnlSide"))->width() >=
                MainWindow::SideWidth);
    }

    // Every button of the longest group can be reached: all of them in view, or a scroll bar
    // wide enough to use that brings the last one into view.
    void everyAdministrationButtonIsReachable_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("allInView"); // at full or reduced size, without scrolling
        QTest::newRow("1366x768") << QSize(1366, 768) << true;
        QTest::newRow("1024x700") << QSize(1024, 700) << true;
        QTest::newRow("800x480") << QSize(800, 480) << false;
    }
    void everyAdministrationButtonIsReachable() {
        QFETCH(QSize, size);
        QFETCH(bool, allInView);
        Window w;
        w.f.loginAdmin();
        w.window.resize(size);
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        SideBarView* bar = w.window.sideBarView();
        int admin = -1;
        for (int g = 0; bar->groupButton(g); ++g)
            if (bar->groupButton(g)->text().contains(QStringLiteral("Administration")))
                admin = g;
        QVERIFY(admin >= 0);
        bar->groupButton(admin)->click();
        QCoreApplication::processEvents();
        auto* area = bar->findChild<QScrollArea*>(QStringLiteral("MenuBarItems"));
        QWidget* viewport = area->viewport();
        int count = 0;
        QToolButton* last = nullptr;
        for (QToolButton* b; (b = bar->itemButton(admin, count)); ++count)
            last = b;
        QCOMPARE(count, 10); // with Members
        QCOMPARE(last->text(), QStringLiteral("Daily Report"));
        auto inView = [viewport](QWidget* b) {
            const QRect r(b->mapTo(viewport, QPoint(0, 0)), b->size());
            return viewport->rect().contains(r);
        };
        QScrollBar* scroll = area->verticalScrollBar();
        if (allInView) {
            QVERIFY(!scroll->isVisible());
            QVERIFY2(inView(last), qPrintable(QStringLiteral("icons %1").arg(bar->ItemIconSize())));
        } else {
            QVERIFY(scroll->isVisible());
            QVERIFY(scroll->width() >= 12);
            scroll->setValue(scroll->maximum());
            QCoreApplication::processEvents();
            QVERIFY(inView(last));
        }
        // A caption is never cut.
        QVERIFY(last->width() >= last->fontMetrics().horizontalAdvance(last->text()));
    }

    void placementIsRemembered() {
        CommandsFixture f(false, 0);
        QRect left;
        {
            MainWindow window(f.console());
            QVERIFY(!window.RestorePlacement()); // a first start: the caller chooses
            window.setGeometry(60, 80, 700, 500);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            left = window.geometry();
            window.SavePlacement();
        }
        MainWindow again(f.console());
        QVERIFY(again.RestorePlacement());
        QCOMPARE(again.geometry().size(), left.size());
        QCOMPARE(again.geometry().topLeft(), left.topLeft());
        // Bytes that are no placement are ignored.
        f.home.registry().writeBinary(RegRoot::CurrentUser, MainWindow::PlacementKey,
                                      MainWindow::PlacementValue, QByteArray("garbage"));
        MainWindow third(f.console());
        QVERIFY(!third.RestorePlacement());
    }

    void backUpFollowsTheSettingsPermission() {
        Window w;
        QMenu* file = w.window.findChild<QMenu*>(QStringLiteral("mnuFile"));
        QAction* backUp = action(&w.window, "mnuBackUpData");
        QCOMPARE(backUp->text(), QStringLiteral("Back Up Data"));
        QVERIFY(!file->isEnabled());
        StaffPermissions settingsOnly;
        settingsOnly.set(Permission::ServerSettings, true);
        w.f.addStaff(QStringLiteral("Keeper"), QStringLiteral("pw"), settingsOnly);
        w.f.login(QStringLiteral("Keeper"), QStringLiteral("pw"));
        // The menu opens for the backup; leaving stays with those who may exit.
        QVERIFY(file->isEnabled());
        QVERIFY(backUp->isEnabled());
        QVERIFY(!action(&w.window, "mnuExit")->isEnabled());
        // The folder asked for starts at the installation's backups folder; the copy is
        // made beside the event loop and then said where it went.
        w.f.prompter.files.push_back(BackupFolderFor(w.f.home.path()));
        backUp->trigger();
        QCOMPARE(w.f.prompter.last()->kind, QStringLiteral("folder"));
        QCOMPARE(w.f.prompter.last()->initial, BackupFolderFor(w.f.home.path()));
        QTRY_COMPARE(w.f.prompter.last()->caption, QStringLiteral("Message"));
        const QDir backups(BackupFolderFor(w.f.home.path()));
        QCOMPARE(backups.entryList(QDir::Files), QStringList({"orbalin-2026-12-12-101530.db"}));

        StaffPermissions exitOnly;
        exitOnly.set(Permission::ExitSoftware, true);
        w.f.addStaff(QStringLiteral("Leaver"), QStringLiteral("pw"), exitOnly);
        w.f.login(QStringLiteral("Leaver"), QStringLiteral("pw"));
        QVERIFY(file->isEnabled());
        QVERIFY(!backUp->isEnabled());
        QVERIFY(action(&w.window, "mnuExit")->isEnabled());
    }

private:
    static QString BackupFolderFor(const QString& home) { return home + QStringLiteral("/data/backups"); }
};

QTEST_MAIN(TestFirstMinutes)
#include "tst_firstminutes.moc"
