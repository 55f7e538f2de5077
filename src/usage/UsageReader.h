#pragma once

#include "UsageDay.h"
#include "UsageReport.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orbalin {

// What one read of the usage rows came to: the rows with the report's tree and the day's
// numbers made from them, or why they could not be read.
struct UsageReadOutcome {
    std::vector<UsageLogRow> rows;
    UsageTree tree; // BuildUsageTree(rows), in the currency format of the request
    UsageDay day;   // BuildUsageDay(rows)
    std::optional<QString> error; // the text of the EDatabaseError the read threw
};

// Reads the rows of ReadUsage on a thread of its own, and builds the report's tree and the
// day's numbers from them there too, so that the console's thread goes on serving PCs,
// ticks and clicks meanwhile (a busy day has tens of thousands of rows). The thread opens a
// read-only connection of its own to the database file (WAL: it never holds up the
// console's writes nor waits for them), runs the same statement, and closes and removes its
// connection before it ends. It shares nothing mutable with the console's thread: the
// request is copied in, the outcome is taken once the thread is joined and handed to `done`
// on the thread that owns this object, by a queued call (never from within Read()).
// Requests made while a read is under way wait for their turn and are read one after
// another, in order.
class UsageReader : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(UsageReadOutcome outcome)>;

    explicit UsageReader(QObject* parent = nullptr);
    // Waits for a read under way; its outcome and the requests still waiting are dropped.
    ~UsageReader() override;

    // Reads the ended sessions of the log `logName` in `databaseFile` (for the PC at
    // `clientIP`, or for every PC) and calls `done` with them later. Returns at once. The
    // tree's amounts are written in the locale's currency format as it is now.
    void Read(const QString& databaseFile, const QString& logName,
              const std::optional<QString>& clientIP, Done done);

    // Whether a read is under way or waits for its turn.
    bool Pending() const;
    // Reads every request asked for and calls their `done` in order, here and now. Runs no
    // event loop. An exception from a `done` leaves this call; the requests after it stay
    // pending.
    void Wait();

private:
    struct Request;
    struct Running;
    void startNext();
    void finish(quint64 id);

    std::vector<Request> m_queue; // waiting for their turn, oldest first
    std::unique_ptr<Running> m_running;
    quint64 m_nextId = 1;
};

} // namespace orbalin
