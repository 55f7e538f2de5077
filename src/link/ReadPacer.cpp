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
    m_read(socket);
}

void ReadPacer::Flush(QTcpSocket* socket) {
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [socket](const QPointer<QTcpSocket>& s) { return s == socket; });
    if (it == m_waiting.end())
        return;
    m_waiting.erase(it);
    m_read(socket);
}

void ReadPacer::readOn() {
    // A pass of its own: at least one socket is read each time.
    startPass();
    bool first = true;
    while (!m_waiting.empty()) {
        if (!first && budgetUsed()) {
            m_resume.start();
            return;
        }
        const QPointer<QTcpSocket> s = m_waiting.front();
        m_waiting.pop_front();
        if (!s)
            continue; // deleted meanwhile: its drop was handled after its bytes
        first = false;
        m_read(s);
    }
}

} // namespace orbalin
