/*
 * Renders the members screen and its top-up dialog into gallery images. A fake member book is
 * filled with accounts in several states, and a MembersWindow built over it is grabbed and painted
 * onto a screen-sized image. A TopUpDialog parented to that window is then grabbed and centred
 * over a dimmed copy of the same image, and it is also saved on its own. The prompter, clock and
 * book are locals declared before the window and dialog.
 */
#include "../ui/FakeMemberBook.h"
#include "MembersWindow.h"
#include "TestSupport.h"
#include "TopUpDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

// Renders the Members window with a few members on a 1366x768 screen (members-1366.png)
// and the top-up dialog over it with an amount typed and a receipt asked for
// (topup-1366.png).
class GalleryMembers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        PinLocale();
        // Every save below writes into this directory; mkpath also returns true when the directory
        // already exists, so reruns pass.
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
    }

    void membersAndTopUp() {
        ScriptedPrompter prompter;
        ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(16, 45))));
        FakeMemberBook book;
        book.now = FromQDateTime(QDateTime(QDate(2026, 9, 3), QTime(10, 0)));
        // Builds timestamps in the clock's year, so each last visit falls on or before the clock's
        // day; visit(12, 12, 14, 2) is the clock's own day, earlier in the afternoon.
        auto visit = [](int month, int day, int h, int m) {
            return FromQDateTime(QDateTime(QDate(2026, month, day), QTime(h, m)));
        };
        // add returns the stored account, so a field can be set in the same statement; the third
        // argument, given only twice, is 2, the id of the second profile in the env below.
        book.add(QStringLiteral("Amira Haddad"), 12'5000).LastVisit = visit(12, 12, 14, 2);
        book.add(QStringLiteral("Ben Okafor"), 3'2000, 2).LastVisit = visit(12, 11, 19, 40);
        book.add(QStringLiteral("Chen Li"), 0).LastVisit = visit(12, 2, 9, 15);
        MemberAccount& dana = book.add(QStringLiteral("Dana Novak"), 7'5000);
        dana.Locked = true;
        dana.LastVisit = visit(12, 12, 11, 58);
        book.add(QStringLiteral("Emil Sørensen"), 25'0000, 2).LastVisit = visit(12, 10, 20, 5);
        book.add(QStringLiteral("Farah Qureshi"), 1'5000).Active = false;
        book.add(QStringLiteral("Gus Mendes"), 40'0000).LastVisit = visit(12, 12, 16, 20);
        book.add(QStringLiteral("Hana Kobayashi"), 0);

        // The fields are filled by position, so this order must follow MembersWindowEnv's
        // declaration; the receipt callback ignores its text.
        MembersWindowEnv env{book,
                             prompter,
                             clock,
                             {{1, QStringLiteral("Standard")}, {2, QStringLiteral("Students")}},
                             1,
                             [] { return QStringLiteral("Maren"); },
                             {},
                             [](const TopUpReceiptText&) {},
                             QStringLiteral("Harbour Café")};
        MembersWindow w(std::move(env));
        w.resize(1366, 768 - 32); // maximised under a title bar
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.SelectMember(QStringLiteral("Ben Okafor"));
        // Lets the selection repaint before the window is grabbed.
        QCoreApplication::processEvents();

        QImage screen(1366, 768, QImage::Format_RGB32);
        // The 32-pixel strip the window does not cover keeps this colour.
        screen.fill(QColor(0xd8, 0xde, 0xe6));
        {
            QPainter p(&screen);
            p.drawPixmap(0, 0, w.grab());
        }
        QVERIFY(screen.save(QStringLiteral(ORBALIN_GALLERY_DIR "/members-1366.png")));

        // The balance passed matches the one the same member was added with above.
        TopUpDialog d(QStringLiteral("Ben Okafor"), 3'2000, prompter, &w);
        d.edtAmount->setText(QStringLiteral("10.00"));
        d.chkPrintReceipt->setChecked(true);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        {
            QPainter p(&screen);
            const QPixmap dialog = d.grab();
            // Dims the whole image, window grab included, before the dialog is drawn over it.
            p.fillRect(QRect(QPoint(0, 0), screen.size()), QColor(0, 0, 0, 40));
            // Centres the dialog; a dialog 400 wide would land at x = (1366 - 400) / 2 = 483.
            p.drawPixmap((1366 - dialog.width()) / 2, (768 - dialog.height()) / 2, dialog);
        }
        QVERIFY(screen.save(QStringLiteral(ORBALIN_GALLERY_DIR "/topup-1366.png")));
        QVERIFY(d.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/topup.png")));
    }
};

QTEST_MAIN(GalleryMembers)
#include "gallery_members.moc"
