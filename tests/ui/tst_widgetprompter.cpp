/*
 * Checks that WidgetPrompter::message shows a message box with the given title, text, icon and
 * buttons, and turns the button pressed into a MsgAnswer. AnswerNextBox queues a zero-delay timer
 * before message is called, so the timer runs inside the box's modal event loop. There it copies
 * what the active modal box shows into a Seen and then answers the box. Each data row gives an
 * icon and button set, the button to press (0 for Escape), the answer expected, the QMessageBox
 * icon expected and how many buttons the box should have.
 */
#include "WidgetPrompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace orbalin;

// These enums are data-table columns, and QTest::addColumn and QFETCH only accept types registered
// this way.
Q_DECLARE_METATYPE(orbalin::MsgIcon)
Q_DECLARE_METATYPE(orbalin::MsgButtons)
Q_DECLARE_METATYPE(orbalin::MsgAnswer)

namespace {
// Holds what the box displayed, copied before the box is answered and closed, so the test can
// compare it after message returns.
struct Seen {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QMessageBox::StandardButton> buttons;
};

// Answers the next message box by pressing `press` (NoButton: the Escape key).
void AnswerNextBox(QMessageBox::StandardButton press, Seen& seen) {
    // A zero timeout runs the lambda on the next event-loop pass, which is the modal loop of the
    // box. seen is captured by reference, so it must still exist when the timer fires; message()
    // keeps it alive across the call.
    QTimer::singleShot(0, [press, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // With no modal message box open, nothing is recorded, and the default Seen fails the
        // title comparison.
        if (!box)
            return;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        const auto list = box->buttons();
        for (QAbstractButton* b : list)
            seen.buttons << box->standardButton(b);
        // box->button returns null when the box lacks that button; done(Cancel) still closes the
        // box so message cannot hang.
        if (press == QMessageBox::NoButton)
            QTest::keyClick(box, Qt::Key_Escape);
        else if (QAbstractButton* b = box->button(press))
            b->click();
        else
            box->done(QMessageBox::Cancel);
    });
}
} // namespace

class TestWidgetPrompter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void message_data() {
        QTest::addColumn<MsgIcon>("icon");
        QTest::addColumn<MsgButtons>("buttons");
        // Stored as int; 0 is QMessageBox::NoButton, which AnswerNextBox treats as pressing
        // Escape.
        QTest::addColumn<int>("press");
        QTest::addColumn<MsgAnswer>("answer");
        QTest::addColumn<int>("boxIcon");
        QTest::addColumn<int>("buttonCount");
        QTest::newRow("warning ok") << MsgIcon::Warning << MsgButtons::Ok << int(QMessageBox::Ok)
                                    << MsgAnswer::Ok << int(QMessageBox::Warning) << 1;
        // Error must map to QMessageBox::Critical, and Escape on a lone Ok button must still
        // answer Ok.
        QTest::newRow("error ok, escape") << MsgIcon::Error << MsgButtons::Ok << 0 << MsgAnswer::Ok
                                          << int(QMessageBox::Critical) << 1;
        QTest::newRow("yes") << MsgIcon::Question << MsgButtons::YesNoCancel
                             << int(QMessageBox::Yes) << MsgAnswer::Yes
                             << int(QMessageBox::Question) << 3;
        QTest::newRow("no") << MsgIcon::Question << MsgButtons::YesNoCancel << int(QMessageBox::No)
                            << MsgAnswer::No << int(QMessageBox::Question) << 3;
        QTest::newRow("cancel") << MsgIcon::Question << MsgButtons::YesNoCancel
                                << int(QMessageBox::Cancel) << MsgAnswer::Cancel
                                << int(QMessageBox::Question) << 3;
        // Escape gives No on a Yes/No box and Cancel on an Ok/Cancel box.
        QTest::newRow("yes/no, escape") << MsgIcon::Information << MsgButtons::YesNo << 0
                                        << MsgAnswer::No << int(QMessageBox::Information) << 2;
        QTest::newRow("ok/cancel, escape") << MsgIcon::None << MsgButtons::OkCancel << 0
                                           << MsgAnswer::Cancel << int(QMessageBox::NoIcon) << 2;
    }
    void message() {
        QFETCH(MsgIcon, icon);
        QFETCH(MsgButtons, buttons);
        QFETCH(int, press);
        QFETCH(MsgAnswer, answer);
        QFETCH(int, boxIcon);
        QFETCH(int, buttonCount);
        WidgetPrompter prompter;
        Seen seen;
        // Must be queued before message is called, because message does not return until the box
        // is answered.
        AnswerNextBox(QMessageBox::StandardButton(press), seen);
        const MsgAnswer got =
            prompter.message(QStringLiteral("Please Confirm"), QStringLiteral("Line 1\nLine 2"),
                             icon, buttons);
        QCOMPARE(seen.title, QStringLiteral("Please Confirm"));
        QCOMPARE(seen.text, QStringLiteral("Line 1\nLine 2"));
        QCOMPARE(int(seen.icon), boxIcon);
        QCOMPARE(seen.buttons.size(), buttonCount);
        QCOMPARE(got, answer);
    }
};

QTEST_MAIN(TestWidgetPrompter)
#include "tst_widgetprompter.moc"
