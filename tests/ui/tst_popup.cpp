// The session summary window: what it shows, when its controls show, its sizes when rolled up
// and down, the money-taken rule for closing, activation and the receipt button.
#include "FakeReceiptPrinter.h"
#include "ServerSettings.h"
#include "SessionManager.h"
#include "TestSupport.h"
#include "SessionSummaryWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Builds the summary the tests open: up to three fixed charge lines, then generated ones named by
// their zero-padded index, so summary(8) ends with "00:03 line" through "00:07 line"; the length
// text ends in CR LF.
SessionSummary summary(int lines = 3) {
    SessionSummary s;
    s.Name = QStringLiteral("PC 07");
    s.ProfileName = QStringLiteral("Standard");
    s.UnlockedBy = QStringLiteral("Maren");
    s.StartText = QStringLiteral("11/03/2025 23:10:00");
    s.EndText = QStringLiteral("00:40:00");
    s.LengthText = QStringLiteral("1h 30m\r\n");
    // The digit separator groups four digits here, not three; the window and the receipt are
    // expected to show this amount as "£2.10".
    s.Cost = 2'1000;
    const QStringList all = {
        QStringLiteral("23:10 Initial Charge for 30 Minutes = £1.00"),
        QStringLiteral("23:40 Default Rate for 20 Minutes @ £1.50 per hour = £0.50"),
        QStringLiteral("00:05 2 x Cola Each = £0.60"),
    };
    for (int i = 0; i < lines; ++i)
        s.Lines << (i < all.size() ? all[i] : QStringLiteral("00:%1 line").arg(i, 2, 10, QLatin1Char('0')));
    return s;
}

// Gives every test its own prompter, clock, fake printer and settings, so the messages shown and
// the printers targeted never carry over between rows.
struct PopupFixture {
    // Declared before the printer because the printer is constructed with a reference to it, and
    // members are initialised in declaration order.
    ScriptedPrompter prompter;
    // Set to 00:41 on 12 March, just after midnight, so the receipt date differs from the
    // session's start date on the 11th.
    ManualClock clock{FromQDateTime(QDateTime(QDate(2025, 3, 12), QTime(0, 41)))};
    FakeReceiptPrinter printer{prompter};
    ServerSettings settings;
    // A named receipt printer is the default here; the refusal rows clear or replace it.
    PopupFixture() { settings.ReceiptPrinter = QStringLiteral("Receipts"); }
    PopupServices services() { return {prompter, clock, printer}; }
    // Opens a summary with the fixture's settings and services; the QPointer turns null once the
    // window is deleted, which is how the closing tests see that a window was freed.
    QPointer<SessionSummaryWindow> open(const SessionSummary& s, QWidget* console = nullptr) {
        return ShowSessionSummary(s, settings, services(), console);
    }
};

// Finds a named descendant of the given type and stops the whole run with qFatal when none
// matches, so a renamed control fails loudly instead of dereferencing null.
template <typename T> T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}
} // namespace

class TestPopup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    void showsTheSession() {
        PopupFixture f;
        QPointer<SessionSummaryWindow> p = f.open(summary());
        QCOMPARE(p->windowTitle(), QStringLiteral("PC 07 End Session"));
        QCOMPARE(child<QLabel>(p, "lblProfile")->text(), QStringLiteral("Standard"));
        QCOMPARE(child<QLabel>(p, "lblStaff")->text(), QStringLiteral("Maren"));
        QCOMPARE(child<QLabel>(p, "lblStart")->text(), QStringLiteral("11/03/2025 23:10:00"));
        QCOMPARE(child<QLabel>(p, "lblEnd")->text(), QStringLiteral("00:40:00"));
        // The trailing CR LF of the length text does not reach the label.
        QCOMPARE(child<QLabel>(p, "lblLength")->text(), QStringLiteral("1h 30m"));
        QCOMPARE(child<QLabel>(p, "lblCost")->text(), QStringLiteral("£2.10"));
        // Each charge line is one paragraph of the memo, so splitting its text on newlines gives
        // back the lines in order.
        QCOMPARE(child<QPlainTextEdit>(p, "memBreakdown")->toPlainText().split('\n'), summary().Lines);
        QVERIFY(child<QPlainTextEdit>(p, "memBreakdown")->isReadOnly());
        QCOMPARE(child<QPushButton>(p, "btnBreakdown")->toolTip(),
                 QStringLiteral("Show a Breakdown of the charges."));
        QCOMPARE(child<QPushButton>(p, "btnReceipt")->toolTip(), QStringLiteral("Print a Receipt"));
        QCOMPARE(child<QPushButton>(p, "btnClose")->toolTip(), QStringLiteral("Close"));
        QVERIFY(!p->isModal());
        QVERIFY(p->windowFlags() & Qt::WindowStaysOnTopHint);
        p->setAttribute(Qt::WA_DeleteOnClose, false);
        delete p;
    }

    void controlsShown_data() {
        QTest::addColumn<bool>("requireMoneyTaken");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("breakdownButton");
        QTest::addColumn<bool>("scrollBar");
        // The rows pin the visibility rules: the breakdown button needs at least one line, the
        // money-taken labels and box follow the setting, and seven lines fit the memo while eight
        // bring up its scroll bar.
        QTest::newRow("money taken required, three lines") << true << 3 << true << false;
        QTest::newRow("money taken not required") << false << 3 << true << false;
        QTest::newRow("no lines") << true << 0 << false << false;
        QTest::newRow("seven lines") << true << 7 << true << false;
        QTest::newRow("eight lines") << true << 8 << true << true;
    }
    void controlsShown() {
        QFETCH(bool, requireMoneyTaken);
        QFETCH(int, lines);
        QFETCH(bool, breakdownButton);
        QFETCH(bool, scrollBar);
        PopupFixture f;
        f.settings.RequireMoneyTaken = requireMoneyTaken;
        QPointer<SessionSummaryWindow> p = f.open(summary(lines));
        QCOMPARE(child<QPushButton>(p, "btnBreakdown")->isVisible(), breakdownButton);
        for (const char* name : {"lblMoney", "lblTaken"})
            QCOMPARE(child<QLabel>(p, name)->isVisible(), requireMoneyTaken);
        QCOMPARE(child<QCheckBox>(p, "chkMoneyTaken")->isVisible(), requireMoneyTaken);
        QVERIFY(!child<QCheckBox>(p, "chkMoneyTaken")->isChecked());
        // The breakdown is opened directly, so the scroll bar check also runs in the row where its
        // button is hidden.
        p->showBreakdown();
        // Lets the memo lay out, so its scroll bar reflects the line count before it is checked.
        QCoreApplication::processEvents();
        QCOMPARE(child<QPlainTextEdit>(p, "memBreakdown")->verticalScrollBar()->isVisible(), scrollBar);
        p->setAttribute(Qt::WA_DeleteOnClose, false);
        delete p;
    }

    // It opens unrolled; rolling up stays as the caption's button.
    void rollsUpAndShowsTheBreakdown() {
        PopupFixture f;
        QPointer<SessionSummaryWindow> p = f.open(summary());
        // Expected sizes are built from the window's own caption and frame heights; only the
        // content height of 101 and the rolled-up width of 240 are fixed numbers.
        const int caption = p->CaptionHeight();
        const int width = p->unrolledWidth();
        // The width may grow past UnrolledWidth to fit the text, but it is never narrower.
        QVERIFY(width >= SessionSummaryWindow::UnrolledWidth);
        const QSize rolledUp(240, caption);
        const QSize unrolled(width, 2 * p->FrameHeight() + caption + 101);
        QCOMPARE(p->size(), unrolled);
        QVERIFY(!p->RolledUp());
        QVERIFY(child<QPushButton>(p, "btnClose")->isVisible());
        QVERIFY(!child<QPlainTextEdit>(p, "memBreakdown")->isVisible());
        child<QPushButton>(p, "btnBreakdown")->click();
        // Showing the breakdown makes the window 235 high, and hiding it again gives 130; the
        // width stays the same throughout.
        QCOMPARE(p->size(), QSize(width, 235));
        QVERIFY(child<QPlainTextEdit>(p, "memBreakdown")->isVisible());
        child<QPushButton>(p, "btnBreakdown")->click();
        QCOMPARE(p->size(), QSize(width, 130));
        child<QPushButton>(p, "btnBreakdown")->click();
        QCOMPARE(p->size(), QSize(width, 235));
        // The caption's roll button, found by its object name, shrinks the window to a 240-wide
        // strip as high as the caption; a second click restores the unrolled size.
        child<QToolButton>(p, "Widget")->click();
        QCOMPARE(p->size(), rolledUp);
        QVERIFY(!child<QPushButton>(p, "btnClose")->isVisible()); // the caption bar only
        child<QToolButton>(p, "Widget")->click();
        QCOMPARE(p->size(), unrolled);
        p->setAttribute(Qt::WA_DeleteOnClose, false);
        delete p;
    }

    // Every value and every breakdown line shows whole, without being cut or wrapped, in a
    // window that fits a 1366x768 screen beside others.
    void everyLineShowsWhole_data() {
        // The rows widen the end text and the last breakdown line step by step, the longest being
        // a time-zone charge.
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("line");
        QTest::newRow("short") << "00:40:00" << "00:05 2 x Cola Each = £0.60";
        QTest::newRow("disconnection") << "22:38:45 (00:03:12 Disconnection.)"
                                       << "00:05 2 x Cola Each = £0.60";
        QTest::newRow("long zone line")
            << "22:38:45 (01:03:12 Disconnection.)"
            << "15:00 Time Zone 15:00 - 17:00 for 120 Minutes @ £1.20 per hour = £2.40";
    }
    void everyLineShowsWhole() {
        QFETCH(QString, end);
        QFETCH(QString, line);
        PopupFixture f;
        SessionSummary s = summary(2);
        s.StartText = QStringLiteral("11/03/2025 23:10:00");
        s.EndText = end;
        s.Lines << line;
        QPointer<SessionSummaryWindow> p = f.open(s);
        p->showBreakdown();
        // Sizes and text layouts are only final once the window has been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(p));
        // The window may widen for long text, but never past MaxWidth.
        QVERIFY(p->width() <= SessionSummaryWindow::MaxWidth);
        for (const char* name : {"lblProfile", "lblStaff", "lblStart", "lblEnd", "lblLength", "lblCost"}) {
            auto* l = child<QLabel>(p, name);
            // Each label's content area must be at least as wide as its text's advance in the
            // label's own font, so nothing is clipped.
            QVERIFY2(l->contentsRect().width() >= l->fontMetrics().horizontalAdvance(l->text()),
                     qPrintable(l->text()));
        }
        auto* memo = child<QPlainTextEdit>(p, "memBreakdown");
        // A block that the memo laid out in more than one line has been wrapped.
        for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
            QVERIFY2(b.layout()->lineCount() == 1, qPrintable(b.text())); // not wrapped
        p->setAttribute(Qt::WA_DeleteOnClose, false);
        delete p;
    }

    // Closing by the Close button, the caption's close box or the window system.
    void closing_data() {
        QTest::addColumn<bool>("requireMoneyTaken");
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("closes");
        // Nine rows: each of the three close paths is crossed with the setting off, the setting on
        // with the box unticked, and the setting on with the box ticked; only the middle case
        // refuses.
        for (const char* how : {"btnClose", "btnCaptionClose", "close"}) {
            QTest::addRow("not required, %s", how) << false << false << how << true;
            QTest::addRow("required, unticked, %s", how) << true << false << how << false;
            QTest::addRow("required, ticked, %s", how) << true << true << how << true;
        }
    }
    void closing() {
        QFETCH(bool, requireMoneyTaken);
        QFETCH(bool, ticked);
        QFETCH(QString, how);
        QFETCH(bool, closes);
        PopupFixture f;
        f.settings.RequireMoneyTaken = requireMoneyTaken;
        QPointer<SessionSummaryWindow> p = f.open(summary());
        child<QCheckBox>(p, "chkMoneyTaken")->setChecked(ticked);
        // "close" goes through QWidget::close, as the window system would; the other two click the
        // named buttons.
        if (how == QLatin1String("close"))
            p->close();
        else if (how == QLatin1String("btnClose"))
            child<QPushButton>(p, "btnClose")->click();
        else
            child<QToolButton>(p, "btnCaptionClose")->click();
        if (closes) {
            // QTRY_VERIFY keeps running the event loop, since a window with delete-on-close is
            // freed by a deferred delete after it closes.
            QTRY_VERIFY(!p); // closed and freed
        } else {
            // Runs pending events, so a deferred delete, had one been queued, would already have
            // cleared p.
            QCoreApplication::processEvents();
            QVERIFY(p && p->isVisible());
            // A refused close shows the money-taken message exactly once and leaves the window
            // unrolled.
            QCOMPARE(f.prompter.texts(), QStringList{SessionSummaryWindow::MoneyTakenText}); // says why
            QVERIFY(!p->RolledUp());
            p->setAttribute(Qt::WA_DeleteOnClose, false);
            delete p;
        }
    }

    // The words beside the box tick and untick it; a close refused while rolled up opens the
    // window so that the box can be seen.
    void theWordsTickTheBox() {
        PopupFixture f;
        f.settings.RequireMoneyTaken = true;
        QPointer<SessionSummaryWindow> p = f.open(summary());
        // Rolls the window up first, so the refused close below must unroll it again.
        p->toggleRolledUp();
        QVERIFY(p->RolledUp());
        p->close();
        QVERIFY(!p->RolledUp());
        auto* box = child<QCheckBox>(p, "chkMoneyTaken");
        // Clicking either label toggles the box: first ticked, then unticked, then ticked again
        // before Close is clicked.
        QTest::mouseClick(child<QLabel>(p, "lblMoney"), Qt::LeftButton);
        QVERIFY(box->isChecked());
        QTest::mouseClick(child<QLabel>(p, "lblTaken"), Qt::LeftButton);
        QVERIFY(!box->isChecked());
        QTest::mouseClick(child<QLabel>(p, "lblTaken"), Qt::LeftButton);
        child<QPushButton>(p, "btnClose")->click();
        QTRY_VERIFY(!p);
        // Only the refused close prompted; the final close, with the box ticked, went through
        // without a message.
        QCOMPARE(f.prompter.texts(), QStringList{SessionSummaryWindow::MoneyTakenText}); // the first close only
    }

    void activationRestoresAMinimisedConsole_data() {
        QTest::addColumn<Qt::WindowStates>("before");
        QTest::addColumn<Qt::WindowStates>("after");
        // Activating the summary restores a minimised console to the state it had before it was
        // minimised; a console that is not minimised is left as it is.
        QTest::newRow("minimised") << Qt::WindowStates(Qt::WindowMinimized)
                                   << Qt::WindowStates(Qt::WindowNoState);
        QTest::newRow("minimised from maximised")
            << Qt::WindowStates(Qt::WindowMinimized | Qt::WindowMaximized)
            << Qt::WindowStates(Qt::WindowMaximized);
        QTest::newRow("maximised") << Qt::WindowStates(Qt::WindowMaximized)
                                   << Qt::WindowStates(Qt::WindowMaximized);
    }
    void activationRestoresAMinimisedConsole() {
        QFETCH(Qt::WindowStates, before);
        QFETCH(Qt::WindowStates, after);
        PopupFixture f;
        QWidget console;
        console.show();
        QPointer<SessionSummaryWindow> p = f.open(summary(), &console);
        // The state is set after the summary opens, so only the activation event can change it
        // back.
        console.setWindowState(before);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(p, &activate);
        // WindowActive is masked out because activation may also set it on the console.
        QCOMPARE(console.windowState() & ~Qt::WindowActive, after);
        QVERIFY(p->parentWidget() == &console);
    }

    void severalAtOnce() {
        PopupFixture f;
        QWidget console;
        QPointer<SessionSummaryWindow> first = f.open(summary(), &console);
        SessionSummary other = summary();
        other.Name = QStringLiteral("PC 08");
        QPointer<SessionSummaryWindow> second = f.open(other, &console);
        QVERIFY(first && second && first != second);
        QVERIFY(first->isVisible() && second->isVisible());
        QCOMPARE(second->windowTitle(), QStringLiteral("PC 08 End Session"));
        // The second window is placed clear of the first, so both can be read at once.
        QVERIFY(!first->geometry().intersects(second->geometry())); // both can be read
    }

    // Where a summary opens: beside the console, below the summaries open there, then in
    // the next column; always on the screen.
    void placement_data() {
        // Every row uses a 1366x768 screen and a 420x130 summary with 6-pixel gaps: the right edge
        // gives x = 1366 - 420 - 6 = 940, and the next slot down is at y = 6 + 130 + 6 = 142.
        const QRect screen(0, 0, 1366, 768);
        const QSize size(420, 130);
        QTest::addColumn<QRect>("console");
        QTest::addColumn<QList<QRect>>("taken");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("maximised console: right edge") << screen << QList<QRect>{} << QPoint(940, 6);
        QTest::newRow("second below the first")
            << screen << QList<QRect>{QRect(QPoint(940, 6), size)} << QPoint(940, 142);
        // A rolled-up first window, only 240x20, still holds the whole first slot: the expected y
        // is 142, as for a full-size one, not just under the 20-pixel strip.
        QTest::newRow("rolled-up first still counts")
            << screen << QList<QRect>{QRect(940, 6, 240, 20)} << QPoint(940, 142);
        // When only the second slot is taken, the free first slot at y 6 is chosen again.
        QTest::newRow("closed first frees its place")
            << screen << QList<QRect>{QRect(QPoint(940, 142), size)} << QPoint(940, 6);
        QList<QRect> column;
        // Five slots, at y 6, 142, 278, 414 and 550, fill the column; a sixth would end at 816,
        // past the screen's 768, so the next column starts at 940 - 420 - 6 = 514.
        for (int r = 0; r < 5; ++r)
            column << QRect(QPoint(940, 6 + r * 136), size);
        QTest::newRow("full column: the next one in") << screen << column << QPoint(514, 6);
        // With a console that does not fill the screen, the summary goes 6 pixels to its right, at
        // 806, or, when the console reaches the right edge, 6 pixels to its left, at 566 - 6 - 420
        // = 140.
        QTest::newRow("console on the left: right of it")
            << QRect(0, 0, 800, 700) << QList<QRect>{} << QPoint(806, 6);
        QTest::newRow("console on the right: left of it")
            << QRect(566, 0, 800, 700) << QList<QRect>{} << QPoint(140, 6);
    }
    void placement() {
        QFETCH(QRect, console);
        QFETCH(QList<QRect>, taken);
        // PlaceBeside is static, so placement is checked without opening any window.
        QTEST(SessionSummaryWindow::PlaceBeside(console, QSize(420, 130), QRect(0, 0, 1366, 768), taken),
              "at");
    }

    // The receipt uses what the window was given, not what changed afterwards.
    void receiptPrintsTheWindowsValues() {
        PopupFixture f;
        // Both printers are installed, so the test can tell which one the receipt went to.
        f.printer.installed = {QStringLiteral("Office"), QStringLiteral("Receipts")};
        f.settings.ReceiptHeading = QStringLiteral("Net Corner");
        QPointer<SessionSummaryWindow> p = f.open(summary());
        // These changes come after opening and must not reach the receipt: it still uses
        // "Receipts" and the heading "Net Corner".
        f.settings.ReceiptPrinter = QStringLiteral("Office");
        f.settings.ReceiptHeading = QStringLiteral("Changed");
        const ReceiptText r = p->Receipt();
        QCOMPARE(r.ClientName, QStringLiteral("PC 07"));
        QCOMPARE(r.Heading, QStringLiteral("Net Corner"));
        // The date comes from the fixture's clock, the 12th, while the start text keeps the day
        // before.
        QCOMPARE(r.Date, QStringLiteral("12/03/2025"));
        QCOMPARE(r.Profile, QStringLiteral("Standard"));
        QCOMPARE(r.Staff, QStringLiteral("Maren"));
        QCOMPARE(r.Start, QStringLiteral("11/03/2025 23:10:00")); // started the day before
        QCOMPARE(r.Cost, QStringLiteral("£2.10"));
        QCOMPARE(r.Lines, summary().Lines);
        child<QPushButton>(p, "btnReceipt")->click();
        QCOMPARE(f.printer.targeted, QStringList{"Receipts"});
        // The fake printer writes a PDF, and a non-empty file shows that the job was really
        // rendered.
        QVERIFY(QFileInfo(f.printer.lastPdf()).size() > 0);
        QVERIFY(p->isVisible());
        p->setAttribute(Qt::WA_DeleteOnClose, false);
        delete p;
    }

    // A member's session shows the member and the balance left, in the window and on the
    // receipt; another session shows neither and keeps its size and receipt.
    void memberSessionShowsTheBalanceLeft() {
        PopupFixture f;
        QPointer<SessionSummaryWindow> plain = f.open(summary());
        SessionSummary s = summary();
        s.Member = QStringLiteral("Anna");
        // Expected to show as "£3.25", on the same scale as the cost.
        s.BalanceLeft = 3'2500;
        QPointer<SessionSummaryWindow> member = f.open(s);
        QCOMPARE(child<QLabel>(member, "lblMember")->text(), QStringLiteral("Anna"));
        QCOMPARE(child<QLabel>(member, "lblBalanceLeft")->text(), QStringLiteral("£3.25"));
        QVERIFY(child<QLabel>(member, "lblBalanceLeft")->isVisible());
        QVERIFY(!child<QLabel>(plain, "lblBalanceLeft")->isVisible());
        // The two member rows add exactly MemberRowsHeight, so a plain session keeps its own
        // height.
        QCOMPARE(member->height(), plain->height() + SessionSummaryWindow::MemberRowsHeight);
        // Both rows sit inside the window, above its bottom frame.
        const QLabel* last = child<QLabel>(member, "lblBalanceLeft");
        // Maps the bottom edge of the last member row into the window, to check that the window's
        // height does not cut it off.
        QVERIFY(last->mapTo(member.data(), QPoint(0, last->height())).y() <= member->height());

        // Renders each receipt row as its step followed by its text, so one check covers both a
        // row's position and its wording.
        auto texts = [](const ReceiptText& r) {
            QStringList out;
            for (const ReceiptRow& row : ReceiptRows(r))
                out << QString::number(row.Step) + " " + row.Text;
            return out;
        };
        const QStringList withMember = texts(member->Receipt());
        // On a member's receipt the member and balance rows take steps 8 and 9, which moves the
        // breakdown heading from step 9 to step 11.
        QVERIFY(withMember.contains("8 Member : Anna"));
        QVERIFY(withMember.contains("9 Balance Left : £3.25"));
        QVERIFY(withMember.contains("11 Breakdown"));
        const QStringList without = texts(plain->Receipt());
        // The rows are joined with a separator so that a single contains check covers all of them.
        QVERIFY(!without.join('|').contains("Member"));
        QVERIFY(without.contains("9 Breakdown"));
        for (SessionSummaryWindow* w : {plain.data(), member.data()}) {
            w->setAttribute(Qt::WA_DeleteOnClose, false);
            delete w;
        }
    }

    void receiptRefusals_data() {
        QTest::addColumn<QString>("receiptPrinter");
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<QString>("text");
        // An empty printer setting gives one message, and a set printer that is not installed
        // gives another; either way nothing is targeted and the window stays open.
        QTest::newRow("no printer set") << QString() << QStringList{"Receipts"}
                                        << ReceiptPrinter::kNoPrinterText;
        QTest::newRow("no printer installed") << "Receipts" << QStringList()
                                              << ReceiptPrinter::kPrinterGoneText;
    }
    void receiptRefusals() {
        QFETCH(QString, receiptPrinter);
        QFETCH(QStringList, installed);
        QFETCH(QString, text);
        PopupFixture f;
        f.settings.ReceiptPrinter = receiptPrinter;
        f.printer.installed = installed;
        QPointer<SessionSummaryWindow> p = f.open(summary());
        p->printReceipt();
        // A refused print shows exactly one message.
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.last()->text, text);
        QVERIFY(f.printer.targeted.isEmpty());
        QVERIFY(p && p->isVisible()); // the window stays open
        p->setAttribute(Qt::WA_DeleteOnClose, false);
        delete p;
    }
};

QTEST_MAIN(TestPopup)
#include "tst_popup.moc"
