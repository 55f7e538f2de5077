/*
 * Shows a small frameless, always-on-top window when a PC's session ends. It lists the profile,
 * staff, start and end, length and cost, plus the member and remaining balance for a member's
 * session. It also offers a breakdown pane, a receipt button and, when the settings ask for it, a
 * "Money Taken" box that must be ticked before the window will close. The constructor copies what
 * it needs from the summary and settings, builds the widgets, fills them, then measures a width.
 * Three flags (rolled up, breakdown shown, breakdown toggled) decide the size that applySize sets
 * on every change. The window draws its own caption bar and frame and moves itself when the
 * caption is dragged. ShowSessionSummary creates each window, places it beside the console clear
 * of other visible summaries, and shows it; ShowSessionSummaries installs that as the assembly's
 * callback.
 */
#include "SessionSummaryWindow.h"

#include "Clock.h"
#include "Prompter.h"
#include "ServerSettings.h"
#include "ConsoleAssembly.h"
#include "SessionManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace orbalin {

namespace {
const QString kShortDateFormat = QStringLiteral("dd/MM/yyyy");
// The frame of a fixed-size dialog window.
constexpr int kDialogFrame = 3;

QString withoutLineBreak(QString text) {
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}
} // namespace

// The console is the parent, so the Tool window stays with it. m_balanceLeft is empty unless there
// is both a member and a balance, and m_extraHeight adds MemberRowsHeight only for a member.
SessionSummaryWindow::SessionSummaryWindow(const SessionSummary& summary, const ServerSettings& settings,
                     PopupServices services, QWidget* console)
    : QWidget(console, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_services(services), m_console(console), m_clientName(summary.Name),
      m_lengthText(summary.LengthText), m_lines(summary.Lines),
      m_receiptPrinter(settings.ReceiptPrinter), m_receiptHeading(settings.ReceiptHeading),
      m_requireMoneyTaken(settings.RequireMoneyTaken), m_member(summary.Member),
      m_balanceLeft(summary.Member.isEmpty() || !summary.BalanceLeft
                        ? QString()
                        : CurrencyText(*summary.BalanceLeft)),
      m_extraHeight(summary.Member.isEmpty() ? 0 : MemberRowsHeight) {
    setObjectName(QStringLiteral("frmPopup"));
    // An accepted close frees the window, so the pointer ShowSessionSummary returns is only good
    // until then.
    setAttribute(Qt::WA_DeleteOnClose);
    buildUi(summary.Name + QStringLiteral(" End Session"));

    lblProfile->setText(summary.ProfileName);
    lblStaff->setText(summary.UnlockedBy);
    lblStart->setText(summary.StartText);
    lblEnd->setText(summary.EndText);
    // Values can be cut at the buttons (their size policy is Ignored), so the tool tip carries the
    // whole text.
    for (QLabel* l : {lblProfile, lblStaff, lblStart, lblEnd})
        l->setToolTip(l->text());
    // The length arrives with a line break at its end; a label shows it without one.
    lblLength->setText(withoutLineBreak(summary.LengthText));
    lblCost->setText(CurrencyText(summary.Cost));
    // A member's session was paid from the balance: the member and what is left.
    lblMember->setText(m_member);
    lblBalanceLeft->setText(m_balanceLeft);
    // The member rows are hidden without a member; m_extraHeight is 0 then too, so no empty space
    // is left for them.
    for (QLabel* l : {lblMemberTitle, lblMember, lblBalanceTitle, lblBalanceLeft})
        l->setVisible(!m_member.isEmpty());
    memBreakdown->setPlainText(summary.Lines.join(QLatin1Char('\n')));
    // More than seven lines always get a scroll bar. Fewer only get one when wrapped lines
    // would otherwise run out of sight.
    memBreakdown->setVerticalScrollBarPolicy(summary.Lines.size() > MaxLinesWithoutScrollBar
                                                 ? Qt::ScrollBarAlwaysOn
                                                 : Qt::ScrollBarAsNeeded);
    // With no breakdown lines there is nothing to show, so the button goes.
    btnBreakdown->setVisible(!summary.Lines.isEmpty());
    chkMoneyTaken->setChecked(false);
    chkMoneyTaken->setVisible(m_requireMoneyTaken);
    lblMoney->setVisible(m_requireMoneyTaken);
    lblTaken->setVisible(m_requireMoneyTaken);

    // Must follow the filling of the labels, because fitWidth measures their text; applySize then
    // uses m_width.
    m_width = fitWidth();
    applySize();
}

int SessionSummaryWindow::fitWidth() const {
    // Values: the titles' column, the widest value (bold), the buttons' column and margins.
    int titles = 0;
    // Titles are found by the object name "title" that addRow gives every title label.
    for (const QLabel* t : pnlBody->findChildren<QLabel*>(QStringLiteral("title")))
        titles = qMax(titles, t->fontMetrics().horizontalAdvance(t->text()));
    int values = 0;
    for (const QLabel* l :
         {lblProfile, lblStaff, lblStart, lblEnd, lblLength, lblCost, lblMember, lblBalanceLeft})
        values = qMax(values, l->fontMetrics().horizontalAdvance(l->text()));
    // The buttons have a fixed width of 78 from buildUi, so this is stable before the window is
    // shown.
    const int buttons = btnClose->width();
    const int frame = 2 * FrameHeight();
    // 4, 6, 6 and 2 follow the top row's left margin, the grid's column spacing, the row's spacing
    // and its right margin.
    const int top = frame + 4 + titles + 6 + values + 6 + buttons + 2 + 4;
    // Breakdown lines unwrapped, beside the scroll bar a long breakdown gets.
    int lines = 0;
    const QFontMetrics fm(memBreakdown->font());
    for (const QString& line : m_lines)
        lines = qMax(lines, fm.horizontalAdvance(line));
    // The scroll bar's width is always counted, so a breakdown that needs no bar still has room
    // for one without wrapping.
    const int breakdown = frame + lines + 2 * memBreakdown->frameWidth() +
                          2 * int(memBreakdown->document()->documentMargin()) +
                          style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 6;
    // Never narrower than UnrolledWidth nor wider than MaxWidth; longer breakdown lines then wrap
    // at the pane's width.
    return std::clamp(qMax(top, breakdown), int(UnrolledWidth), int(MaxWidth));
}

QSize SessionSummaryWindow::unrolledSize() const {
    // The height a freshly opened window has: two frame edges, the caption, the body and any
    // member rows.
    return {m_width, 2 * FrameHeight() + CaptionHeight() + BodyHeight + m_extraHeight};
}

SessionSummaryWindow::~SessionSummaryWindow() = default;

void SessionSummaryWindow::buildUi(const QString& caption) {
    setWindowTitle(caption);
    // The window has fixed pixel sizes, so its text has a fixed pixel size too.
    QFont wf = font();
    // Fixed pixel heights elsewhere only fit if the text ignores the desktop's scaling of point
    // sizes.
    wf.setPixelSize(11);
    setFont(wf);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Caption bar: title, roll-up button and close box. Dragging it moves the window.
    pnlCaption = new QFrame(this);
    pnlCaption->setObjectName(QStringLiteral("pnlCaption"));
    pnlCaption->setAutoFillBackground(true);
    QPalette cp = pnlCaption->palette();
    cp.setColor(QPalette::Window, palette().color(QPalette::Active, QPalette::Highlight));
    cp.setColor(QPalette::WindowText, palette().color(QPalette::Active, QPalette::HighlightedText));
    pnlCaption->setPalette(cp);
    pnlCaption->setFixedHeight(CaptionHeight());
    // The window has no system title bar, so the caption's presses, moves and double-clicks are
    // handled in eventFilter.
    pnlCaption->installEventFilter(this);
    auto* cl = new QHBoxLayout(pnlCaption);
    cl->setContentsMargins(4, 1, 2, 1);
    cl->setSpacing(2);
    lblCaption = new QLabel(caption, pnlCaption);
    lblCaption->setObjectName(QStringLiteral("lblCaption"));
    QFont cf = lblCaption->font();
    cf.setBold(true);
    lblCaption->setFont(cf);
    // Lets presses on the title reach pnlCaption, so dragging works over the text as well.
    lblCaption->setAttribute(Qt::WA_TransparentForMouseEvents);
    cl->addWidget(lblCaption, 1);
    const int buttonSize = CaptionHeight() - 4;
    Widget = new QToolButton(pnlCaption);
    Widget->setObjectName(QStringLiteral("Widget"));
    Widget->setAutoRaise(true);
    Widget->setFixedSize(buttonSize, buttonSize);
    Widget->setFocusPolicy(Qt::NoFocus);
    connect(Widget, &QToolButton::clicked, this, &SessionSummaryWindow::toggleRolledUp);
    cl->addWidget(Widget);
    btnCaptionClose = new QToolButton(pnlCaption);
    btnCaptionClose->setObjectName(QStringLiteral("btnCaptionClose"));
    btnCaptionClose->setAutoRaise(true);
    btnCaptionClose->setFixedSize(buttonSize, buttonSize);
    btnCaptionClose->setFocusPolicy(Qt::NoFocus);
    btnCaptionClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    btnCaptionClose->setToolTip(QStringLiteral("Close"));
    // Goes through closeEvent, so the close box obeys the money-taken rule just as the Close
    // button does.
    connect(btnCaptionClose, &QToolButton::clicked, this, &QWidget::close);
    cl->addWidget(btnCaptionClose);
    outer->addWidget(pnlCaption);

    pnlBody = new QWidget(this);
    pnlBody->setObjectName(QStringLiteral("pnlBody"));
    auto* bl = new QVBoxLayout(pnlBody);
    // Side and bottom margins equal the frame thickness so the frame paintEvent draws is not
    // covered by the body.
    bl->setContentsMargins(FrameHeight(), 0, FrameHeight(), FrameHeight());
    bl->setSpacing(0);
    outer->addWidget(pnlBody, 1);

    auto* top = new QWidget(pnlBody);
    top->setFixedHeight(BodyHeight + m_extraHeight);
    auto* tl = new QHBoxLayout(top);
    tl->setContentsMargins(4, 3, 2, 3);
    tl->setSpacing(6);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(0);
    // Returns the title label so the member and balance titles can be hidden together with their
    // values.
    auto addRow = [&](int row, const char* title, QLabel*& value, const char* name) {
        auto* t = new QLabel(QString::fromLatin1(title), top);
        t->setObjectName(QStringLiteral("title"));
        t->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value = new QLabel(top);
        value->setObjectName(QString::fromLatin1(name));
        QFont vf = value->font();
        vf.setBold(true);
        value->setFont(vf);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // A long text is cut at the buttons rather than widening the window.
        value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        grid->addWidget(t, row, 0);
        grid->addWidget(value, row, 1);
        return t;
    };
    addRow(0, "Customer Profile :", lblProfile, "lblProfile");
    addRow(1, "Session Started By :", lblStaff, "lblStaff");
    addRow(2, "Session Start :", lblStart, "lblStart");
    addRow(3, "Session End :", lblEnd, "lblEnd");
    addRow(4, "Session Length :", lblLength, "lblLength");
    addRow(5, "Session Cost :", lblCost, "lblCost");
    lblMemberTitle = addRow(6, "Member :", lblMember, "lblMember");
    lblBalanceTitle = addRow(7, "Balance Left :", lblBalanceLeft, "lblBalanceLeft");
    grid->setColumnStretch(1, 1);
    tl->addLayout(grid, 1);

    auto* right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(2);
    auto button = [&](const char* text, const char* name, const char* hint) {
        auto* b = new QPushButton(QString::fromLatin1(text), top);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(QString::fromLatin1(hint));
        b->setFixedSize(78, 21);
        b->setAutoDefault(false);
        right->addWidget(b);
        return b;
    };
    btnBreakdown = button("Breakdown", "btnBreakdown", "Show a Breakdown of the charges.");
    btnReceipt = button("Receipt", "btnReceipt", "Print a Receipt");
    btnClose = button("Close", "btnClose", "Close");
    connect(btnBreakdown, &QPushButton::clicked, this, &SessionSummaryWindow::showBreakdown);
    connect(btnReceipt, &QPushButton::clicked, this, &SessionSummaryWindow::printReceipt);
    connect(btnClose, &QPushButton::clicked, this, &SessionSummaryWindow::closeSummary);

    auto* money = new QHBoxLayout;
    money->setContentsMargins(2, 0, 0, 0);
    money->setSpacing(4);
    chkMoneyTaken = new QCheckBox(top);
    chkMoneyTaken->setObjectName(QStringLiteral("chkMoneyTaken"));
    money->addWidget(chkMoneyTaken);
    auto* words = new QVBoxLayout;
    words->setSpacing(0);
    lblMoney = new QLabel(QStringLiteral("Money"), top);
    lblMoney->setObjectName(QStringLiteral("lblMoney"));
    lblTaken = new QLabel(QStringLiteral("Taken"), top);
    lblTaken->setObjectName(QStringLiteral("lblTaken"));
    for (QLabel* l : {lblMoney, lblTaken}) {
        QFont f = l->font();
        f.setPixelSize(10);
        l->setFont(f);
        l->setBuddy(chkMoneyTaken);
        // The words are part of the box: a click on them ticks it.
        l->setCursor(Qt::PointingHandCursor);
        // Clicks on the words are caught in eventFilter and toggle the box.
        l->installEventFilter(this);
        words->addWidget(l);
    }
    money->addLayout(words);
    money->addStretch(1);
    right->addLayout(money);
    right->addStretch(1);
    tl->addLayout(right);
    bl->addWidget(top);

    memBreakdown = new QPlainTextEdit(pnlBody);
    memBreakdown->setObjectName(QStringLiteral("memBreakdown"));
    memBreakdown->setReadOnly(true);
    memBreakdown->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memBreakdown->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    bl->addWidget(memBreakdown, 1);
}

int SessionSummaryWindow::CaptionHeight() const {
    // Follows the platform style's title-bar height, so the caption matches other windows.
    return style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
}

int SessionSummaryWindow::FrameHeight() const { return kDialogFrame; }

void SessionSummaryWindow::applySize() {
    pnlBody->setVisible(!m_rolledUp);
    memBreakdown->setVisible(!m_rolledUp && m_breakdownShown);
    Widget->setArrowType(m_rolledUp ? Qt::DownArrow : Qt::UpArrow);
    Widget->setToolTip(m_rolledUp ? QStringLiteral("Unroll") : QStringLiteral("Roll Up"));
    // Rolled up takes precedence over everything. After a breakdown has been shown and hidden,
    // BreakdownHiddenHeight applies rather than unrolledSize; both heights grow by the member
    // rows.
    if (m_rolledUp)
        setFixedSize(RolledUpWidth, CaptionHeight());
    else if (m_breakdownShown)
        setFixedSize(m_width, BreakdownShownHeight + m_extraHeight);
    else if (m_breakdownToggled)
        setFixedSize(m_width, BreakdownHiddenHeight + m_extraHeight);
    else
        setFixedSize(unrolledSize());
    // Activating both layouts now gives the children their new geometry at once rather than on a
    // later event.
    layout()->activate();
    pnlBody->layout()->activate();
}

void SessionSummaryWindow::toggleRolledUp() {
    // Either way the breakdown is reset, so unrolling always returns to the plain unrolled size
    // with the pane hidden.
    m_rolledUp = !m_rolledUp;
    m_breakdownShown = false;
    m_breakdownToggled = false;
    applySize();
}

void SessionSummaryWindow::showBreakdown() {
    m_breakdownShown = !m_breakdownShown;
    m_breakdownToggled = true;
    applySize();
}

// The result is not needed here; the printer has already told the user about any failure.
void SessionSummaryWindow::printReceipt() { m_services.printer.Print(m_receiptPrinter, Receipt()); }

void SessionSummaryWindow::closeSummary() { close(); }

bool SessionSummaryWindow::canClose() const {
    // True when the box is not required or is ticked.
    return !m_requireMoneyTaken || chkMoneyTaken->isChecked();
}

ReceiptText SessionSummaryWindow::Receipt() const {
    ReceiptText r;
    r.ClientName = m_clientName;
    r.Heading = m_receiptHeading;
    // Today's date from the services clock at the moment the receipt is printed.
    r.Date = DateOf(m_services.clock.now()).toString(kShortDateFormat);
    r.Profile = lblProfile->text();
    r.Staff = lblStaff->text();
    r.Start = lblStart->text();
    r.Cost = lblCost->text();
    // Keeps the line break that the label drops; ReceiptRows removes it when building the cost
    // row.
    r.Length = m_lengthText;
    r.Lines = m_lines;
    r.Member = m_member;
    r.BalanceLeft = m_balanceLeft;
    return r;
}

void SessionSummaryWindow::restoreConsole() {
    // Activating the summary brings a minimised console back, keeping its other state flags.
    if (m_console && m_console->isMinimized())
        m_console->setWindowState(m_console->windowState() & ~Qt::WindowMinimized);
}

bool SessionSummaryWindow::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        restoreConsole();
    return QWidget::event(event);
}

void SessionSummaryWindow::closeEvent(QCloseEvent* event) {
    if (canClose()) {
        event->accept();
        return;
    }
    // Refused until the money has been marked as taken: the box is shown and the person told.
    event->ignore();
    // A rolled-up window is unrolled so the Money Taken box can be seen when the message appears.
    if (m_rolledUp)
        toggleRolledUp();
    m_services.prompter.message(QStringLiteral("Sorry"), MoneyTakenText, MsgIcon::Information);
}

void SessionSummaryWindow::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter p(this);
    // The pen is centred on the path, so the rectangle is inset by half its width to keep the
    // whole stroke inside the window.
    p.setPen(QPen(palette().color(QPalette::Highlight), FrameHeight()));
    p.setBrush(Qt::NoBrush);
    const qreal half = FrameHeight() / 2.0;
    p.drawRect(QRectF(rect()).adjusted(half, half, -half, -half));
}

bool SessionSummaryWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release on either word counts, and the event is consumed so the label
    // does nothing else with it.
    if ((watched == lblMoney || watched == lblTaken) &&
        event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        chkMoneyTaken->toggle();
        return true;
    }
    if (watched == pnlCaption) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (me->button() != Qt::LeftButton)
                break;
            // Where the window system can move the window itself, that is used and no manual drag
            // starts.
            if (windowHandle() && windowHandle()->startSystemMove())
                return true;
            m_dragging = true;
            // The offset from the frame's top-left keeps the same point of the window under the
            // cursor while dragging.
            m_dragOffset = me->globalPosition().toPoint() - frameGeometry().topLeft();
            return true;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                move(static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - m_dragOffset);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // Ending a manual drag; the release is still passed on.
            m_dragging = false;
            break;
        case QEvent::MouseButtonDblClick:
            toggleRolledUp();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QPoint SessionSummaryWindow::PlaceBeside(const QRect& console, const QSize& size, const QRect& area,
                                        const QList<QRect>& taken) {
    // Example: console right edge 799, width 300, gap 6, screen right 1919: x = 806 fits (806 +
    // 299 ≤ 1919), so columns go rightwards at 806, 1112 and 1418, stopping before 1724.
    constexpr int gap = 6;
    // The first column: right of the console, else left of it, else at the screen's right
    // edge (a maximised console), inside the screen. Further columns go away from the
    // console: on to the right of a column right of it, else on to the left.
    int x = console.right() + 1 + gap;
    int step = size.width() + gap;
    // A null console rect (no console) skips both sides and uses the right edge.
    if (console.isNull() || x + size.width() - 1 > area.right()) {
        step = -step;
        x = console.left() - gap - size.width();
        if (console.isNull() || x < area.left())
            x = area.right() - gap - size.width() + 1;
    }
    // At least one row even when a window is taller than the screen. For a height of 1040 and
    // windows of 200, (1040 − 6) / 206 gives 5 rows.
    const int rows = qMax(1, (area.height() - gap) / (size.height() + gap));
    for (int cx = x; cx >= area.left() && cx + size.width() - 1 <= area.right(); cx += step) {
        for (int r = 0; r < rows; ++r) {
            const QRect slot(QPoint(cx, area.top() + gap + r * (size.height() + gap)), size);
            // A slot is free only when no open summary's frame overlaps it.
            const bool free = std::none_of(taken.begin(), taken.end(),
                                           [&](const QRect& t) { return t.intersects(slot); });
            if (free)
                return slot.topLeft();
        }
    }
    // Every place is taken: a step down and left of the last summary, still on the screen.
    const QRect last = taken.isEmpty() ? QRect(QPoint(x, area.top() + gap), size) : taken.last();
    // Clamped so the window's whole width and height stay inside the screen.
    const int px = std::clamp(last.left() - 24, area.left(), area.right() - size.width() + 1);
    const int py = std::clamp(last.top() + 24, area.top(), area.bottom() - size.height() + 1);
    return {px, py};
}

SessionSummaryWindow* ShowSessionSummary(const SessionSummary& summary, const ServerSettings& settings,
                              PopupServices services, QWidget* console) {
    auto* popup = new SessionSummaryWindow(summary, settings, services, console);
    // Beside the console, where no other open summary lies, so that each can be read.
    QList<QRect> taken;
    // Only visible summaries count, and the new window is excluded even though it already exists.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* w : windows)
        if (w != popup && qobject_cast<SessionSummaryWindow*>(w) && w->isVisible())
            taken << w->frameGeometry();
    // Without a console the primary screen is used; if there is no screen at all the window opens
    // wherever Qt puts it.
    QScreen* screen = console ? console->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // An empty rect tells PlaceBeside there is no console to stand beside.
        const QRect owner = console ? console->frameGeometry() : QRect();
        // The window's current size is its unrolled size, since nothing has been toggled yet.
        popup->move(SessionSummaryWindow::PlaceBeside(owner, popup->unrolledSize(), area, taken));
    }
    popup->show();
    return popup;
}

void ShowSessionSummaries(ConsoleAssembly& assembly, PopupServices services, QWidget* console) {
    // Holds assembly by reference, so it must outlive this callback. The settings are read at each
    // session's end, so receipt and money-taken choices stay current.
    assembly.ui.showSummary = [&assembly, services, console](const SessionSummary& summary) {
        ShowSessionSummary(summary, assembly.console().settings(), services, console);
    };
}

} // namespace orbalin
