#pragma once

#include "OrbalinGlobals.h"
#include "ReceiptPrinter.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>
#include <QWidget>

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orbalin {

class Clock;
class Prompter;
class ConsoleAssembly;
struct ServerSettings;
struct SessionSummary;

// What every summary window shares with the console for its whole life.
struct PopupServices {
    Prompter& prompter;
    Clock& clock;           // today's date on the receipt
    ReceiptPrinter& printer; // one for the console, so the printer chosen last stays chosen
};

// The summary of an ended session: profile, staff, times, length, cost and the charge
// breakdown, with a printed receipt. Not modal; one per ended session, on top of the console.
// It opens unrolled, as wide as its longest text needs (within MaxWidth), so that every line
// shows whole; the caption's roll-up button rolls it up to its caption bar and down again.
// With "Require Money Taken" on it cannot be closed before its "Money Taken" box is ticked (a
// click on the words ticks it too); a refused close unrolls the window and says why. Frees
// itself when closed.
class SessionSummaryWindow : public QWidget {
    Q_OBJECT
public:
    // Copies the summary and the receipt settings; `console` is the main window, which the
    // summary stays above and restores when it is activated while the console is minimised.
    SessionSummaryWindow(const SessionSummary& summary, const ServerSettings& settings,
              PopupServices services, QWidget* console = nullptr);
    ~SessionSummaryWindow() override;

    static inline const QString MoneyTakenText =
        QStringLiteral("Tick \"Money Taken\" once the customer has paid; the summary can be "
                       "closed after that.");
    static constexpr int RolledUpWidth = 240;
    static constexpr int UnrolledWidth = 380; // at least; wider for long texts
    static constexpr int MaxWidth = 640;
    static constexpr int BodyHeight = 101; // the unrolled window below caption and frames
    static constexpr int BreakdownShownHeight = 235;
    static constexpr int BreakdownHiddenHeight = 130;
    static constexpr int MaxLinesWithoutScrollBar = 7;
    // A member's session adds two rows (the member, the balance left) to every height.
    static constexpr int MemberRowsHeight = 32;

    // Height of the caption bar, the whole window when rolled up.
    int CaptionHeight() const;
    // Thickness of the window's frame.
    int FrameHeight() const;
    bool RolledUp() const { return m_rolledUp; }
    // The width of the unrolled window: room for its longest text.
    int unrolledWidth() const { return m_width; }
    // Where a summary of `size` opens: beside the console window `console` (right of it, else
    // left of it, else at the screen's right edge), in the first place down that column, and
    // then in columns further in, that no open summary in `taken` covers; all inside `area`.
    static QPoint PlaceBeside(const QRect& console, const QSize& size, const QRect& area,
                              const QList<QRect>& taken);
    // The size the window has unrolled without its breakdown.
    QSize unrolledSize() const;
    bool BreakdownShown() const { return m_breakdownShown; }

    // The caption's roll-up button: rolls the window up to its caption or down again.
    void toggleRolledUp();
    void showBreakdown();
    void printReceipt();
    void closeSummary();
    // Whether the window may close now: no money-taken box, or the box is ticked.
    bool canClose() const;

    // What a receipt of this session prints (today's date from the clock).
    ReceiptText Receipt() const;

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi(const QString& caption);
    void restoreConsole();
    void applySize();
    // The unrolled width that shows the values and the breakdown lines whole.
    int fitWidth() const;

    PopupServices m_services;
    QWidget* m_console;
    QString m_clientName;
    QString m_lengthText;
    QStringList m_lines;
    QString m_receiptPrinter;
    QString m_receiptHeading;
    bool m_requireMoneyTaken = true;
    QString m_member;
    QString m_balanceLeft;
    int m_extraHeight = 0; // MemberRowsHeight for a member's session
    bool m_rolledUp = false;
    int m_width = UnrolledWidth;
    bool m_breakdownShown = false;
    bool m_breakdownToggled = false; // the breakdown button has set the height
    bool m_dragging = false;
    QPoint m_dragOffset;

    QFrame* pnlCaption = nullptr;
    QLabel* lblCaption = nullptr;
    QToolButton* Widget = nullptr;
    QToolButton* btnCaptionClose = nullptr;
    QWidget* pnlBody = nullptr;
    QLabel* lblProfile = nullptr;
    QLabel* lblStaff = nullptr;
    QLabel* lblStart = nullptr;
    QLabel* lblEnd = nullptr;
    QLabel* lblLength = nullptr;
    QLabel* lblCost = nullptr;
    QLabel* lblMemberTitle = nullptr;
    QLabel* lblMember = nullptr;
    QLabel* lblBalanceTitle = nullptr;
    QLabel* lblBalanceLeft = nullptr;
    QPushButton* btnBreakdown = nullptr;
    QPushButton* btnReceipt = nullptr;
    QPushButton* btnClose = nullptr;
    QCheckBox* chkMoneyTaken = nullptr;
    QLabel* lblMoney = nullptr;
    QLabel* lblTaken = nullptr;
    QPlainTextEdit* memBreakdown = nullptr;
};

// Opens the summary window of an ended session (the sessions' showSummary hook) and returns it.
SessionSummaryWindow* ShowSessionSummary(const SessionSummary& summary, const ServerSettings& settings,
                              PopupServices services, QWidget* console);

// Every session end of the assembled console opens its summary window over `console`, with the
// console's settings of that moment.
void ShowSessionSummaries(ConsoleAssembly& assembly, PopupServices services, QWidget* console);

} // namespace orbalin
