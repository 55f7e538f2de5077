#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>

namespace orbalin {

// Shares a time budget among the sockets' read handlers of one event-loop pass. When many
// PCs' records arrive together, the handlers that come after the budget is used up leave
// their bytes in their sockets; a continuation reads those sockets afterwards, oldest
// first, so that the timers (the session tick, the keep-alive) run in between. A socket
// that waits is never read out of turn, which keeps each PC's records in the order sent,
// and its bytes are read before its connection is taken down (flush()).
// One socket is read once per pass: the read function handles a bounded share of its bytes
// and says whether more wait, and then the socket takes its turn again behind the others, so
// that one PC's burst cannot hold the loop.
class ReadPacer : public QObject {
public:
    // Reads a share of the socket's bytes; true when bytes are left for a later pass.
    using ReadFn = std::function<bool(QTcpSocket*)>;
    explicit ReadPacer(ReadFn read, QObject* parent = nullptr);

    static constexpr std::chrono::milliseconds kDefaultBudget{50};
    // `budget` is the read time of one pass; `resumeAfter` how long the continuation waits
    // before it reads on (0: as soon as the event loop has served what is due).
    void SetPacing(std::chrono::milliseconds budget, std::chrono::milliseconds resumeAfter);

    // `socket` has bytes: reads them now, or later when this pass's budget is used up or
    // the socket already waits.
    void Ready(QTcpSocket* socket);
    // Reads all of `socket`'s waiting bytes now (nothing when it does not wait).
    void Flush(QTcpSocket* socket);
    bool Waits(const QTcpSocket* socket) const;
    int Waiting() const { return int(m_waiting.size()); }

private:
    void startPass();
    bool budgetUsed() const;
    void readOn();
    void readShare(QTcpSocket* socket);

    ReadFn m_read;
    qint64 m_budgetMs = kDefaultBudget.count();
    QElapsedTimer m_pass; // invalid between passes
    std::deque<QPointer<QTcpSocket>> m_waiting;
    QTimer m_resume;
};

} // namespace orbalin
