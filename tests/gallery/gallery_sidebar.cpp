/*
 * Renders the console's side bar, client popup menu and several dialogs into gallery images. A
 * shared helper furnishes each fixture with two staff members and three charging profiles and adds
 * their buttons. The main window is saved logged out; then, after a staff click with five PCs
 * connected and profiles started on two of them, it is saved with different side bar groups open
 * and at two sizes. The client menu is saved for a PC in use and for one given a stored last
 * status. The second slot saves the staff editor, log-in, about and new-password dialogs.
 */
#include "../console/CommandsFixture.h"

#include "ClientListView.h"
#include "SideBarView.h"
#include "AboutDialog.h"
#include "NewPasswordDialog.h"
#include "MainWindow.h"
#include "StaffDialog.h"
#include "StaffLoginDialog.h"

#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>

using namespace orbalin;

namespace {
QString out(const QString& file) {
    return QDir(QStringLiteral(ORBALIN_GALLERY_DIR)).filePath(file);
}

// Shows the widget and flushes events so the grab sees it laid out; a failing QVERIFY here returns
// only from this helper, and the calling test goes on.
void save(QWidget& w, const QString& file) {
    w.show();
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(out(file)));
}

// Three charging profiles with Saturday rates, staff, and PCs in several states.
void furnish(test::CommandsFixture& f) {
    f.addStaff(QStringLiteral("Ann"), QStringLiteral("a"));
    f.addStaff(QStringLiteral("Bea"), QStringLiteral("b"));
    // addProfile returns the new profile's id, used below to give only the Standard profile a
    // flat-rate charge.
    const int standard = f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 20000);
    f.db().RunSQL(QStringLiteral("UPDATE rates SET UseFlatRate = 1, FlatRateCharge = 10000, "
                                 "FlatRateMins = 30 WHERE ID = ?"),
                  {standard});
    f.addProfile(QStringLiteral("STU"), QStringLiteral("Students"), 6, 12000);
    f.addProfile(QStringLiteral("GAME"), QStringLiteral("Gaming"), 6, 30000);
    // Called after all three profiles exist.
    f.commands->AddButtons();
}
} // namespace

// Renders the side bar logged out and logged in, the client status menu, the staff editor,
// the log-in dialog and the about box under <build>/gallery.
class GallerySideBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR)); }

    void mainWindow() {
        test::CommandsFixture f(false, 6);
        furnish(f);
        MainWindow window(f.console());
        window.AttachCommands(*f.commands);
        // The hook answers a password without prompting, for the staff click below.
        f.commands->hooks.askPassword = [] {
            return std::optional<QString>(QStringLiteral("qinmara"));
        };
        window.resize(1024, 700);
        save(window, QStringLiteral("sidebar-loggedout.png"));

        f.commands->Click(SideGroupKind::Staff, QStringLiteral("Administrator"));
        // Entries 0 to 4 are connected; the next loop marks those five available and entry 5 not
        // connected.
        for (int i = 0; i < 5; ++i)
            f.connect(i);
        for (int i = 0; i < 6; ++i)
            f.roster().setImage(i, i < 5 ? iconAvailable : iconNotConnected);
        // A profile is started on entry 1 and another on entry 3, then entry 1 is selected again
        // for the grabs and the in-use menu.
        f.select({1});
        f.commands->ClickProfile(0, QStringLiteral("1 Hour"));
        f.select({3});
        f.commands->ClickProfile(1, QStringLiteral("30 Minutes"));
        f.select({1});
        // Open the first profile group.
        window.sideBarView()->groupButton(3)->click();
        save(window, QStringLiteral("sidebar-loggedin.png"));

        window.sideBarView()->groupButton(1)->click();
        save(window, QStringLiteral("sidebar-administration.png"));
        // The counter's usual screen: every Administration button reachable.
        window.resize(1366, 768);
        save(window, QStringLiteral("mainwindow-1366-administration.png"));
        // Back to the first size, so the menu grabs below follow the same window as before.
        window.resize(1024, 700);

        // The popup call is checked to return true before its menu is fetched.
        QVERIFY(window.mnuClientPopupPopup());
        QMenu* menu = window.mnuClientPopup();
        // The menu is sized by hand before each grab.
        menu->adjustSize();
        save(*menu, QStringLiteral("clientmenu-inuse.png"));
        menu->hide();
        // A stored status for entry 2, with its last time 3'600'000 ms (one hour) before the
        // fixture clock's now.
        f.assembly->sessionData().WriteLastStatus(
            {f.roster().client(2).IPAddress, 65, 12500, QStringLiteral("Students"),
             QStringLiteral("Bea"), f.clock.now() - 3'600'000});
        f.select({2});
        // The same menu is filled again, now for entry 2.
        QVERIFY(window.mnuClientPopupPopup());
        menu->adjustSize();
        save(*menu, QStringLiteral("clientmenu-idle.png"));
        menu->hide();
    }

    void dialogs() {
        test::CommandsFixture f;
        furnish(f);
        StaffDialog editor(f.db().tblStaff, f.prompter);
        editor.MoveTo(QStringLiteral("Ann"));
        save(editor, QStringLiteral("staffeditor.png"));
        // The editor is put into editing for the second image and taken out with cancelEdit before
        // it is destroyed.
        editor.editSelected();
        save(editor, QStringLiteral("staffeditor-editing.png"));
        editor.cancelEdit();

        // Built with no parent.
        StaffLoginDialog login(nullptr, QStringLiteral("Ann"));
        login.edtPassword()->setText(QStringLiteral("secret"));
        save(login, QStringLiteral("stafflogin.png"));

        AboutDialog about;
        save(about, QStringLiteral("about.png"));
        AboutDialog aboutGuide(nullptr, QStringLiteral("/usr/share/orbalin/userguide.md"));
        save(aboutGuide, QStringLiteral("about-guide.png"));

        NewPasswordDialog fresh(QStringLiteral("Administrator"));
        fresh.edtPassword()->setText(QStringLiteral("secret1"));
        fresh.edtConfirm()->setText(QStringLiteral("secret2"));
        fresh.accept(); // the two differ: it says so and stays open
        save(fresh, QStringLiteral("newpassword.png"));
    }
};

QTEST_MAIN(GallerySideBar)
#include "gallery_sidebar.moc"
