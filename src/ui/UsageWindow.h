#pragma once

#include "UsageDay.h"
#include "UsageReader.h"
#include "UsageReport.h"

#include <QWidget>
#include <functional>
#include <optional>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orbalin {

class ClientRoster;
class Clock;
class Prompter;
class DataStore;

// The "Activity Report" window: the ended sessions of the day as a tree, one branch per PC
// with its sessions, their breakdown lines and a red total. Not modal; each report opens a new
// window, which frees itself when closed.
class UsageWindow : public QWidget {
    Q_OBJECT
public:
    // `date`: today as short date text, shown in the caption. With `day`, the charts of the
    // day stand beside the tree. A tree of more than kRowsAtOnce rows is shown in slices, a
    // few PCs' branches per pass of the event loop, so that a busy day's report does not
    // hold up the console's PCs: the first slice is there when the constructor returns.
    UsageWindow(UsageTree tree, const QString& date, QWidget* console = nullptr,
              const UsageDay* day = nullptr);
    ~UsageWindow() override;

    static inline const QString kCaption = QStringLiteral("Activity Report");
    static constexpr int kRowsAtOnce = 2000;
    // The time one slice of a big tree may take on the event loop.
    static constexpr int kSliceMs = 10;

    // Whether branches of the tree are still to be added.
    bool Filling() const { return m_next < m_tree.Clients.size(); }

    QTreeWidget* tree() const { return tvUsage; }
    // The charts beside the tree; nullptr without them.
    class UsageChartView* charts() const { return m_charts; }

    void closeWindow();
    void expandAllDays();
    void collapseAllDays();
    // Back to the order in which the rows were added (the hidden sequence column).
    void restoreDefaultOrder();
    // Sorts by a column whose header can be clicked; other columns are ignored.
    void SortBy(int column, Qt::SortOrder order);

    // Colour of a row kind's text.
    static QColor RowColour(UsageRowKind kind);

protected:
    void resizeEvent(QResizeEvent* event) override;
    // A big tree is emptied in slices after the window is hidden, then the window goes.
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Adds the next branches of m_tree: all of them, or as many as fit in kSliceMs.
    void fillSlice(bool all);
    // Deletes the tree's last branches for kSliceMs; once it is empty the window is deleted.
    void emptySlice();
    void headerClicked(int column, Qt::SortOrder order);
    void fitDescriptionColumn();

    QTreeWidget* tvUsage = nullptr;
    class UsageChartView* m_charts = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnOpenAll = nullptr;
    QPushButton* btnCloseAll = nullptr;
    QPushButton* btnDefaultOrder = nullptr;
    int m_sortColumn = ucSequence;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    UsageTree m_tree;       // the branches still to be added start at m_next
    size_t m_next = 0;
    std::optional<bool> m_expandAll; // Open All (true) or Close All (false) clicked while filling
    int m_rowsShown = 0;             // rows added to the view so far
    bool m_emptying = false;
};

// What the activity report needs from the console.
struct UsageReportEnv {
    const DataStore& db;
    QString logName; // the open day log: date part + server name
    Prompter& prompter;
    Clock& clock;
    QWidget* console = nullptr;
    // Stops (false) and restarts (true) the staff idle timer around building the report.
    std::function<void(bool on)> idle;
    // Reads the rows off the console's thread; it outlives the requests made through it.
    UsageReader& reader;
};

// Called with the window a request opened, or with nullptr when there was nothing to report.
using UsageReportOpened = std::function<void(UsageWindow* window)>;

// Asks for an activity report of the PC at `clientIP`, or of every PC when none is given, and
// returns at once: `env.reader` reads the rows of `env.db`'s file on a thread of its own; the
// staff see a wait cursor and the idle timer waits until they are in. Then, on this thread,
// the window is built and shown; with no ended session to show it says "Nothing to report."
// instead. A request made while another is read waits for its turn. An error of the data
// store is thrown (EDatabaseError) where the rows are handed over, and so reaches the
// application's error report (or the caller of `env.reader.Wait()`).
void ShowUsageReport(const UsageReportEnv& env, const std::optional<QString>& clientIP,
                     UsageReportOpened opened = {});
// The same by roster position: `index` is a PC's position in the roster, -1 for every PC.
// A position outside the roster asks for nothing.
void UsageReport(const UsageReportEnv& env, const ClientRoster& roster, int index,
                 UsageReportOpened opened = {});

} // namespace orbalin
