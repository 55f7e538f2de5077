#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

namespace orbalin {

// Measures how long the event loop stays blocked: a precise timer due every few
// milliseconds notes how late each firing comes, and that lateness is the time the loop
// spent in other work. Work that may take long names itself with a Scope; a stall is
// reported with the longest named work that finished since the previous firing.
class StallMeter : public QObject {
    Q_OBJECT
public:
    explicit StallMeter(int intervalMs = 10, QObject* parent = nullptr);

    void start();
    void stop();

    // Marks a piece of work while it runs. Nested work is named after the outermost scope
    // and its longest inner one ("session tick / day change").
    class Scope {
    public:
        Scope(StallMeter* meter, const char* what);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        StallMeter* m_meter;
        const char* m_what;
        qint64 m_startNs = 0;
        bool m_outer = false;
    };

    struct Figures {
        qint64 worstUs = 0;   // longest blocked time
        QString worstWhat;    // the named work that ran during it, or "other"
        int over100ms = 0;    // stalls above 100 ms
        int samples = 0;
    };
    // The figures since the last call, then starts a new period.
    Figures take();
    // The worst stall since start() (not reset by take()).
    Figures overall() const { return m_overall; }

private:
    void fired();
    void note(Figures& f, qint64 lateUs, const QString& what) const;

    int m_intervalMs;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    int m_depth = 0;
    // The longest named work since the previous firing.
    QString m_longestWhat;
    qint64 m_longestNs = 0;
    // The longest inner scope of the outer scope now running.
    const char* m_innerWhat = nullptr;
    qint64 m_innerNs = 0;
    Figures m_period;
    Figures m_overall;
};

} // namespace orbalin
