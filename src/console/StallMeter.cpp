/*
 * Keeps two sets of stall figures, one for the current period and one since start(), from a timer
 * that checks how late each of its firings came. Scope objects on the stack track nesting through
 * the meter's depth counter. An outermost Scope that ends records its name, joined with its
 * longest inner Scope, when it ran longer than any other outer Scope since the previous firing.
 * Each firing takes that name as the label of its lateness, then clears it.
 */
#include "StallMeter.h"

#include <algorithm>

namespace orbalin {

StallMeter::StallMeter(int intervalMs, QObject* parent) : QObject(parent), m_intervalMs(intervalMs) {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &StallMeter::fired);
}

void StallMeter::start() {
    m_clock.start();
    m_lastNs = 0;
    m_timer.start();
}

void StallMeter::stop() { m_timer.stop(); }

void StallMeter::note(Figures& f, qint64 lateUs, const QString& what) const {
    ++f.samples;
    if (lateUs > 100'000)
        ++f.over100ms;
    if (lateUs > f.worstUs) {
        f.worstUs = lateUs;
        f.worstWhat = what;
    }
}

void StallMeter::fired() {
    // Example: with a 10 ms interval and 35 ms since the previous firing, lateness is 35 000 - 10
    // 000 = 25 000 µs; a firing that comes early gives 0.
    const qint64 now = m_clock.nsecsElapsed();
    // Late by what exceeds the interval since the previous firing.
    const qint64 lateUs = std::max<qint64>(0, (now - m_lastNs) / 1000 - qint64(m_intervalMs) * 1000);
    m_lastNs = now;
    const QString what = m_longestWhat.isEmpty() ? QStringLiteral("other") : m_longestWhat;
    note(m_period, lateUs, what);
    note(m_overall, lateUs, what);
    // Cleared so that the next firing is labelled only by work that finished after this one.
    m_longestWhat.clear();
    m_longestNs = 0;
}

StallMeter::Figures StallMeter::take() {
    Figures f = m_period;
    m_period = Figures();
    return f;
}

StallMeter::Scope::Scope(StallMeter* meter, const char* what) : m_meter(meter), m_what(what) {
    if (!m_meter)
        return;
    // Only the scope entered at depth 0 is outer, and it starts a fresh record of inner scopes.
    m_outer = m_meter->m_depth++ == 0;
    if (m_outer) {
        m_meter->m_innerWhat = nullptr;
        m_meter->m_innerNs = 0;
    }
    // Before start() the clock is invalid: the scope still keeps the depth balanced but records no
    // time.
    m_startNs = m_meter->m_clock.isValid() ? m_meter->m_clock.nsecsElapsed() : 0;
}

StallMeter::Scope::~Scope() {
    if (!m_meter)
        return;
    --m_meter->m_depth;
    if (!m_meter->m_clock.isValid())
        return;
    const qint64 took = m_meter->m_clock.nsecsElapsed() - m_startNs;
    // An inner scope only competes for the inner label of the outer scope now running.
    if (!m_outer) {
        if (took > m_meter->m_innerNs) {
            m_meter->m_innerNs = took;
            m_meter->m_innerWhat = m_what;
        }
        return;
    }
    if (took > m_meter->m_longestNs) {
        m_meter->m_longestNs = took;
        m_meter->m_longestWhat = QString::fromLatin1(m_what);
        if (m_meter->m_innerWhat)
            m_meter->m_longestWhat += QStringLiteral(" / ") + QString::fromLatin1(m_meter->m_innerWhat);
    }
}

} // namespace orbalin
