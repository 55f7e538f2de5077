#pragma once

#include "OrbalinGlobals.h"

#include <QHash>
#include <QString>
#include <deque>

namespace orbalin {

// Wrong tries per sender (a PC's or a branch's address) within the last minute: once a
// sender has `limit` of them it is refused until the oldest is a minute old. Used for the
// tickets a PC types and for the lock requests a branch sends to the central server.
class FailureLimit {
public:
    static constexpr SpanMs WindowMs = 60'000;

    explicit FailureLimit(int limit) : m_limit(limit) {}

    int limit() const { return m_limit; }

    // The sender has used up its tries for now.
    bool throttled(const QString& sender, DateTimeMs now) {
        auto it = m_failures.find(sender);
        if (it == m_failures.end())
            return false;
        std::deque<DateTimeMs>& times = *it;
        while (!times.empty() && now - times.front() >= WindowMs)
            times.pop_front();
        if (times.empty()) {
            m_failures.erase(it);
            return false;
        }
        return int(times.size()) >= m_limit;
    }

    // Counts one wrong try; true when it is the one that reaches the limit (the moment to
    // write the log entry).
    bool note(const QString& sender, DateTimeMs now) {
        std::deque<DateTimeMs>& times = m_failures[sender];
        times.push_back(now);
        return int(times.size()) == m_limit;
    }

private:
    int m_limit;
    QHash<QString, std::deque<DateTimeMs>> m_failures; // per sender, the last minute's
};

} // namespace orbalin
