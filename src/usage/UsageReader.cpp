#include "UsageReader.h"

#include "OrbalinDb.h"
#include "OrbalinErrors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <exception>
#include <thread>

namespace orbalin {

// One read asked for, as the console's thread asked it.
struct UsageReader::Request {
    QString databaseFile;
    QString logName;
    std::optional<QString> clientIP;
    CurrencyFormat format;
    Done done;
};

// The read under way. The thread writes `outcome` only; it is read after the thread was
// joined.
struct UsageReader::Running {
    quint64 id = 0;
    Request request;
    std::thread thread;
    UsageReadOutcome outcome;
};

namespace {
// Reads through a read-only connection of the calling thread's own.
UsageReadOutcome readOnOwnConnection(const QString& databaseFile, const QString& logName,
                                     const std::optional<QString>& clientIP,
                                     const CurrencyFormat& format) {
    UsageReadOutcome out;
    WithReadOnlyConnection(databaseFile, QStringLiteral("orbalin-usage"), [&](QSqlDatabase& db) {
        try {
            if (!db.isOpen())
                throw EDatabaseError(QStringLiteral("Cannot open %1: %2")
                                         .arg(databaseFile, db.lastError().text()));
            out.rows = ReadUsage(db, logName, clientIP);
            out.tree = BuildUsageTree(out.rows, format);
            out.day = BuildUsageDay(out.rows);
        } catch (const std::exception& e) {
            // Nothing may leave the thread: the console's thread reports it.
            out.rows.clear();
            out.tree = {};
            out.day = {};
            out.error = QString::fromUtf8(e.what());
        }
    });
    return out;
}
} // namespace

UsageReader::UsageReader(QObject* parent) : QObject(parent) {}

UsageReader::~UsageReader() {
    if (m_running && m_running->thread.joinable())
        m_running->thread.join();
}

bool UsageReader::Pending() const { return m_running || !m_queue.empty(); }

void UsageReader::Read(const QString& databaseFile, const QString& logName,
                       const std::optional<QString>& clientIP, Done done) {
    m_queue.push_back(
        Request{databaseFile, logName, clientIP, CurrencyFormat::fromLocale(), std::move(done)});
    if (!m_running)
        startNext();
}

void UsageReader::Wait() {
    if (!m_running)
        startNext();
    while (m_running) {
        if (m_running->thread.joinable())
            m_running->thread.join();
        finish(m_running->id);
    }
}

void UsageReader::startNext() {
    if (m_queue.empty())
        return;
    auto r = std::make_unique<Running>();
    r->id = m_nextId++;
    r->request = std::move(m_queue.front());
    m_queue.erase(m_queue.begin());
    Running* run = r.get();
    m_running = std::move(r);
    run->thread = std::thread([this, run] {
        run->outcome = readOnOwnConnection(run->request.databaseFile,
                                           run->request.logName, run->request.clientIP,
                                           run->request.format);
        const quint64 id = run->id;
        QMetaObject::invokeMethod(this, [this, id] { finish(id); }, Qt::QueuedConnection);
    });
}

void UsageReader::finish(quint64 id) {
    if (!m_running || m_running->id != id)
        return; // already taken by Wait()
    if (m_running->thread.joinable())
        m_running->thread.join();
    const std::unique_ptr<Running> done = std::move(m_running);
    // The next read starts before this one's outcome is handed on, which may throw.
    startNext();
    if (done->request.done)
        done->request.done(std::move(done->outcome));
}

} // namespace orbalin
