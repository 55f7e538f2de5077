/*
 * Builds the session bar's rows (time and charge, a status line, the buttons) and refreshes them
 * through showState. End Session does not act at once: it swaps itself for a question with Yes and
 * No, and only Yes emits endSession, after the normal row is back. Order emits order directly.
 */
#include "SessionBar.h"

#include "OrbalinGlobals.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orbalin::client {

SessionBar::SessionBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SessionBar"));
    setWindowTitle(QStringLiteral("Orbalin session"));
    setAttribute(Qt::WA_StyledBackground);
    // WA_StyledBackground lets the #SessionBar rule paint; the two red buttons are picked out by
    // object name.
    setStyleSheet(QStringLiteral(
        "#SessionBar { background: #132a4a; border: 1px solid #2f80ed; border-radius: 6px; }"
        "QLabel { color: #ffffff; }"
        "#lblCharge { color: #ffcf5c; font-weight: bold; }"
        "#lblStatus { color: #ffcf5c; }"
        "QPushButton { padding: 4px 12px; border-radius: 4px; background: #2f80ed; color: white; border: none; }"
        "#btnEndSession, #btnConfirmEnd { background: #c0392b; }"));
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(12, 8, 12, 8);
    rows->setSpacing(6);
    auto* top = new QHBoxLayout;
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("lblTime"));
    QFont f = m_time->font();
    f.setPointSize(f.pointSize() + 1);
    f.setBold(true);
    m_time->setFont(f);
    m_charge = new QLabel(this);
    m_charge->setObjectName(QStringLiteral("lblCharge"));
    m_charge->setTextFormat(Qt::PlainText);
    top->addWidget(m_time);
    top->addStretch();
    top->addWidget(m_charge);
    rows->addLayout(top);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    rows->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    m_question = new QLabel(QStringLiteral("End your session now?"), this);
    m_order = new QPushButton(QStringLiteral("Order"), this);
    m_order->setObjectName(QStringLiteral("btnOrder"));
    m_end = new QPushButton(QStringLiteral("End Session"), this);
    m_end->setObjectName(QStringLiteral("btnEndSession"));
    m_yes = new QPushButton(QStringLiteral("Yes, end it"), this);
    m_yes->setObjectName(QStringLiteral("btnConfirmEnd"));
    m_no = new QPushButton(QStringLiteral("No"), this);
    m_no->setObjectName(QStringLiteral("btnKeepSession"));
    buttons->addWidget(m_question);
    buttons->addStretch();
    buttons->addWidget(m_order);
    buttons->addWidget(m_end);
    buttons->addWidget(m_yes);
    buttons->addWidget(m_no);
    rows->addLayout(buttons);

    connect(m_order, &QPushButton::clicked, this, &SessionBar::order);
    connect(m_end, &QPushButton::clicked, this, [this] { confirming(true); });
    connect(m_no, &QPushButton::clicked, this, [this] { confirming(false); });
    // The confirmation is hidden before endSession is emitted, so the bar shows its normal row
    // whatever the slot does.
    connect(m_yes, &QPushButton::clicked, this, [this] {
        confirming(false);
        Q_EMIT endSession();
    });
    // The bar starts without the confirmation; with the fixed width, later resizing only changes
    // its height.
    confirming(false);
    setFixedWidth(430);
}

// An allowance of 0 or less means no limit, and only the used time is shown. Example: TimeText(35,
// 60) gives "Time used: " then MinutesText(35), " of " and MinutesText(60).
QString SessionBar::TimeText(int used, int allowed) {
    if (allowed <= 0)
        return QStringLiteral("Time used: %1").arg(MinutesText(used));
    return QStringLiteral("Time used: %1 of %2").arg(MinutesText(used), MinutesText(allowed));
}

// Shows either End Session or the question with Yes and No, never both.
void SessionBar::confirming(bool on) {
    m_question->setVisible(on);
    m_yes->setVisible(on);
    m_no->setVisible(on);
    m_end->setVisible(!on);
}

void SessionBar::showState(int minutesUsed, int minutesAllowed, const QString& charge, bool orderButton,
                           const QString& status) {
    m_time->setText(TimeText(minutesUsed, minutesAllowed));
    // The window's title says it too: a taskbar or a screen reader shows it.
    setWindowTitle(QStringLiteral("Orbalin session: ") + m_time->text());
    m_charge->setText(charge);
    m_status->setText(status);
    m_status->setVisible(!status.isEmpty());
    m_order->setVisible(orderButton);
    // Rows and buttons may have appeared or vanished, so the bar is resized to its new content.
    adjustSize();
}

} // namespace orbalin::client
