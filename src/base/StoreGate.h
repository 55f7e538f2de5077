#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>
#include <deque>
#include <functional>

namespace orbalin {

// Watches one connection's store for the write lock of another program (the sqlite3 tool
// in a transaction, a backup tool) and keeps the writes that found it held.
//
// A write never waits for the lock longer than kStoreBusyWaitMs (OrbalinDb.h); one that
// could not be made either throws EStoreLocked before changing anything (a transaction: the
// caller refuses or tries again) or is handed to Defer() (a write that must not be lost: a
// PC's record, a log entry). While anything waits, or since a write found the lock, the gate
// is locked: it looks every retry interval, without waiting, whether the lock has gone, and
// then runs the waiting steps in the order they came. A transaction begun while steps wait
// is refused (EStoreLocked), so nothing overtakes an earlier write. lockedChanged() fires
// once when the store is found locked and once when it is free again with nothing left
// waiting.
//
// One gate per connection; RunInTransaction and ExecSql find it by the connection's name.
class StoreGate : public QObject {
    Q_OBJECT
public:
    explicit StoreGate(QSqlDatabase db, QObject* parent = nullptr);
    ~StoreGate() override;

    // The gate of the connection `db`, or null when it has none.
    static StoreGate* of(const QSqlDatabase& db);

    bool Locked() const { return m_locked; }
    // Steps waiting for the store.
    int Waiting() const { return int(m_steps.size()); }
    // Writes made by waiting steps since the store was last found locked.
    int Written() const { return m_written; }
    // True while the waiting steps run (their own transactions do not look at the gate).
    bool Flushing() const { return m_flushing; }

    // Runs `step` once the store is free, after every step deferred before it. A step that
    // throws EStoreLocked stays first in line and runs again at the next retry; one that
    // fails otherwise is dropped and its error handed to the failure handler.
    void Defer(std::function<void()> step);
    // A write found the store locked.
    void NoteLocked();
    // Looks, without waiting, whether the lock has gone; if so runs the waiting steps. True
    // when the store is free and nothing waits any more.
    bool TryFlush();

    void SetRetryInterval(int ms) { m_retry.setInterval(ms); }
    // What becomes of a waiting step that failed for another reason than the lock (shown
    // after the retry has returned). Unset: the error is dropped.
    std::function<void(const QString&)> onStepFailed;

Q_SIGNALS:
    void lockedChanged(bool locked);

private:
    bool probe();
    void setLocked(bool on);

    QSqlDatabase m_db;
    QString m_name;
    std::deque<std::function<void()>> m_steps;
    QTimer m_retry;
    bool m_locked = false;
    bool m_flushing = false;
    int m_written = 0;
};

} // namespace orbalin
