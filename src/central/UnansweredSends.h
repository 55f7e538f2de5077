#pragma once

#include "OrbalinGlobals.h"

#include <QHash>

namespace orbalin {

// Records sent on the current link that wait for the other side's answer, by key, with the
// steady time each went. A record whose answer is late is forgotten here so that it is sent
// again; a new link forgets them all.
template <typename Key>
class UnansweredSends {
public:
    bool isEmpty() const { return m_sentAt.isEmpty(); }
    bool waiting(const Key& key) const { return m_sentAt.contains(key); }
    void sent(const Key& key, qint64 steadyNow) { m_sentAt.insert(key, steadyNow); }
    // The answer for `key` came: true when it was waited for (an answer for anything else
    // is to be ignored).
    bool answered(const Key& key) { return m_sentAt.remove(key) > 0; }
    void clear() { m_sentAt.clear(); }
    // Forgets those unanswered for `wait` or longer; true when there were any (they are to
    // be sent again).
    bool expire(qint64 steadyNow, SpanMs wait) {
        bool any = false;
        for (auto it = m_sentAt.begin(); it != m_sentAt.end();) {
            if (steadyNow - it.value() >= wait) {
                it = m_sentAt.erase(it);
                any = true;
            } else {
                ++it;
            }
        }
        return any;
    }

private:
    QHash<Key, qint64> m_sentAt;
};

} // namespace orbalin
