#include "ReadPacer.h"

#include <algorithm>

namespace orbalin {

ReadPacer::ReadPacer(ReadFn read, QObject* parent) : QObject(parent), m_read(std::move(read)) {
    m_resume.setSingleShot(true);
    m_resume.setInterval(0);
    connect(&m_resume, &QTimer::timeout, this, &ReadPacer::readOn);
}

void ReadPacer::SetPacing(std::chrono::milliseconds budget, std::chrono::milliseconds resumeAfter) {
    m_budgetMs = std::max<qint64>(0, budget.count());
    m_resume.setInterval(std::chrono::milliseconds(std::max<qint64>(0, resumeAfter.count())));
    if (m_resume.isActive())
        m_resume.start();
}

void ReadPacer::startPass() {
    m_pass.start();
    // The pass ends when the event loop next gets to its queued calls.
    QTimer::singleShot(0, this, [this] { m_pass.invalidate(); });
}

bool ReadPacer::budgetUsed() const { return m_pass.isValid() && m_pass.elapsed() >= m_budgetMs; }

bool ReadPacer::Waits(const QTcpSocket* socket) const {
    return std::any_of(m_waiting.begin(), m_waiting.end(),
                       [socket](const QPointer<QTcpSocket>& s) { return s == socket; });
}

void ReadPacer::Ready(QTcpSocket* socket) {
    if (Waits(socket))
        return; // its turn comes; the new bytes join the waiting ones
    if (!m_pass.isValid())
        startPass();
    if (budgetUsed()) {
        m_waiting.push_back(socket);
        if (!m_resume.isActive())
            m_resume.start();
        return;
    }
    readShare(socket);
}

void ReadPacer::readShare(QTcpSocket* socket) {
    if (m_read(socket)) {
        // The rest waits for the next pass, behind the sockets already waiting.
        m_waiting.push_back(socket);
        if (!m_resume.isActive())
            m_resume.start();
    }
}

void ReadPacer::Flush(QTcpSocket* socket) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [socket](const QPointer<QTcpSocket>& s) { return s == socket; });
    if (it == m_waiting.end())
        return;
    m_waiting.erase(it);
    // Bounded: the socket holds at most its read buffer's worth of bytes.
    while (m_read(socket)) {
    }
}

void ReadPacer::readOn() {
    // A pass of its own: at least one socket is read each time, and each socket that waited
    // when it began at most once (a socket with bytes left goes to the back for the next).
    startPass();
    bool first = true;
    for (size_t turns = m_waiting.size(); turns > 0 && !m_waiting.empty(); --turns) {
        if (!first && budgetUsed())
            break;
        const QPointer<QTcpSocket> s = m_waiting.front();
        m_waiting.pop_front();
        if (!s)
            continue; // deleted meanwhile: its drop was handled after its bytes
        first = false;
        readShare(s);
    }
    if (!m_waiting.empty() && !m_resume.isActive())
        m_resume.start();
}

} // namespace orbalin
