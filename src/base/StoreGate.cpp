/*
 * Keeps a process-wide table from connection name to gate, so ExecSql and RunInTransaction can
 * find a connection's gate through of(). Deferred steps queue in m_steps, and setLocked starts a
 * timer that calls TryFlush every retry interval. TryFlush first probes the store without waiting,
 * then runs the queue front to back, removing a step only after it ran or failed for a reason
 * other than the lock.
 */
#include "StoreGate.h"

#include "OrbalinDb.h"
#include "OrbalinErrors.h"

#include <QHash>
#include <QMutex>
#include <QSqlQuery>

namespace orbalin {

namespace {
// Worker threads' read-only connections look here too (ExecSql), so it is guarded.
QMutex& gatesMutex() {
    static QMutex m;
    return m;
}
QHash<QString, StoreGate*>& gates() {
    static QHash<QString, StoreGate*> g;
    return g;
}
constexpr int kRetryMs = 250;
} // namespace

StoreGate::StoreGate(QSqlDatabase db, QObject* parent)
    : QObject(parent), m_db(std::move(db)), m_name(m_db.connectionName()) {
    {
        QMutexLocker lock(&gatesMutex());
        gates().insert(m_name, this);
    }
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, [this] { TryFlush(); });
}

StoreGate::~StoreGate() {
    QMutexLocker lock(&gatesMutex());
    // A newer gate under the same connection name may have replaced this one; only this gate's own
    // entry is removed.
    if (gates().value(m_name) == this)
        gates().remove(m_name);
}

StoreGate* StoreGate::of(const QSqlDatabase& db) {
    QMutexLocker lock(&gatesMutex());
    return gates().value(db.connectionName(), nullptr);
}

void StoreGate::setLocked(bool on) {
    if (m_locked == on)
        return;
    m_locked = on;
    if (on) {
        // Written() counts from this moment, so it covers only the current locked spell.
        m_written = 0;
        m_retry.start();
    } else {
        m_retry.stop();
    }
    Q_EMIT lockedChanged(on);
}

void StoreGate::NoteLocked() { setLocked(true); }

void StoreGate::Defer(std::function<void()> step) {
    m_steps.push_back(std::move(step));
    setLocked(true);
}

bool StoreGate::probe() {
    // Not from inside a transaction of this connection (a nested event loop): it ends first.
    if (InTransaction(m_db))
        return false;
    QSqlQuery q(m_db);
    // With no busy wait, BEGIN IMMEDIATE fails at once when another program holds the write lock
    // instead of blocking.
    q.exec(QStringLiteral("PRAGMA busy_timeout = 0"));
    const bool free = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (free)
        q.exec(QStringLiteral("ROLLBACK"));
    // Restores the normal wait for every later write on this connection.
    q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kStoreBusyWaitMs));
    return free;
}

bool StoreGate::TryFlush() {
    // A step's nested event loop or the timer can re-enter here; only the flush already running
    // may touch the queue.
    if (m_flushing)
        return false;
    if (!m_locked)
        return true;
    if (!probe())
        return false;
    {
    m_flushing = true;
    // Clears m_flushing on every exit, including the early return on EStoreLocked.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_flushing};
    while (!m_steps.empty()) {
        std::function<void()> step = m_steps.front();
        try {
            step();
        } catch (const EStoreLocked&) {
            return false; // taken again by someone else: the step waits for the next look
        } catch (const std::exception& e) {
            const QString error = QString::fromUtf8(e.what());
            if (onStepFailed)
                QTimer::singleShot(0, this, [this, error] {
                    if (onStepFailed)
                        onStepFailed(error);
                });
        }
        m_steps.pop_front();
        ++m_written;
    }
    }
    setLocked(false);
    return true;
}

} // namespace orbalin
