// The stall meter: a blocked event loop shows up as a late firing of its timer, named after
// the longest work that ran meanwhile (with its longest inner part).
#include "StallMeter.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace orbalin;

namespace {
void busy(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
    }
}
} // namespace

class tst_StallMeter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void blockedLoopIsMeasuredAndNamed() {
        StallMeter meter(10);
        meter.start();
        QTest::qWait(50);
        meter.take();
        QTimer::singleShot(0, [&] {
            StallMeter::Scope outer(&meter, "day change");
            busy(40);
            {
                StallMeter::Scope inner(&meter, "daily report");
                busy(100);
            }
            StallMeter::Scope shorter(&meter, "log switch");
            busy(10);
        });
        QTest::qWait(300);
        const StallMeter::Figures f = meter.take();
        QVERIFY2(f.worstUs >= 140'000, qPrintable(QString::number(f.worstUs)));
        QCOMPARE(f.worstWhat, QStringLiteral("day change / daily report"));
        QVERIFY(f.over100ms >= 1);
        QVERIFY(meter.overall().worstUs >= f.worstUs);
        // A new period starts empty; unnamed work is "other".
        QTimer::singleShot(0, [] { busy(30); });
        QTest::qWait(100);
        const StallMeter::Figures g = meter.take();
        QVERIFY(g.worstUs >= 20'000);
        QCOMPARE(g.worstWhat, QStringLiteral("other"));
    }
};

QTEST_GUILESS_MAIN(tst_StallMeter)
#include "tst_stallmeter.moc"
