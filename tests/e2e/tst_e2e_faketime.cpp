// The real console under libfaketime in Europe/London, started half a minute before the
// clocks go forward on the last Sunday of March: a session that runs across the change is
// billed the minute or so it was used, not the hour the wall clock jumped.
#include "E2eConsole.h"

using namespace orbalin;
using namespace orbalin::test;

namespace {
const QString kFakeTime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
const QString kPc = QStringLiteral("127.0.0.121");
} // namespace

class TestE2eFakeTime : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void springForwardBillsTheTimeUsed() {
        if (!QFile::exists(kFakeTime))
            QSKIP("libfaketime is not installed (Debian package faketime)");
#ifdef ORBALIN_SANITIZED
        QSKIP("the shifted clock is preloaded into the console: run in the normal build");
#endif
        E2eConsole c;
        c.environment = [](QProcessEnvironment& env) {
            env.insert(QStringLiteral("LD_PRELOAD"), kFakeTime);
            env.insert(QStringLiteral("FAKETIME"), QStringLiteral("@2027-03-28 00:59:30"));
            env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/London"));
            // Under AddressSanitizer the preloaded clock comes before its runtime: allowed.
            const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
            env.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                           QStringLiteral("verify_asan_link_order=0"));
        };
        QVERIFY(c.start({kPc}));
        Sim pc(c.port, kPc, 1);
        QVERIFY(pc.waitLine(QStringLiteral("all 1 accepted"), 20000));
        pc.send(QStringLiteral("1 login ") + E2eConsole::UnlockCode);
        QVERIFY(pc.waitLine(QStringLiteral("recv cmUnlock"), 10000));
        // 01:00 GMT becomes 02:00 BST about half a minute in; the session runs on past it
        // for a little over a minute in all.
        QTest::qWait(65000);
        pc.send(QStringLiteral("1 end"));
        QVERIFY(pc.waitLine(QStringLiteral("recv cmEndSession"), 10000));
        QStringList tables;
        QVERIFY(WaitFor([&] {
            tables = c.query(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                            "name GLOB '28032027*' AND name NOT LIKE '%_breakdown'"));
            return !tables.isEmpty();
        }));
        QStringList ends;
        QVERIFY(WaitFor([&] {
            ends = c.query(QStringLiteral("SELECT LogValue1, Time FROM \"%1\" WHERE Type = 8").arg(tables.front()));
            return !ends.isEmpty();
        }));
        const int minutes = ends.front().section(QLatin1Char('|'), 0, 0).toInt();
        qInfo("session across the spring change: %s (minutes|end time)", qPrintable(ends.front()));
        QVERIFY2(minutes >= 1 && minutes <= 2, qPrintable(ends.front()));
    }
};

QTEST_MAIN(TestE2eFakeTime)
#include "tst_e2e_faketime.moc"
