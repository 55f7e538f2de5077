// A PC floods the console with code log-ins: 200 cmLogin records in one burst, all wrong,
// either the same text 200 times or 200 different texts. Measured: how long the console's
// thread was busy with the burst in all (its CPU time from the first byte sent to the last
// refusal received) and the longest stretch the event loop could not turn (a 1 ms timer's
// worst lateness). The codes are the real salted hashes.
//
//   bench_codelogin [--benchmark_…]
#include "FakePc.h"
#include "ConsoleAssembly.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>

using namespace orbalin;
using namespace orbalin::test;

namespace {

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

constexpr int kBurst = 200;
constexpr int kPcs = 40;

struct Counter {
    TempHome home;
    ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0)))};
    ScriptedPrompter prompter;
    RecordingSoundPlayer sound;
    std::unique_ptr<ConsoleAssembly> assembly;

    Counter() {
        Registry& reg = home.registry();
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        assembly = std::make_unique<ConsoleAssembly>(home.db(), reg, clock, prompter, sound, o);
        assembly->Startup();
        for (int k = 1; k <= kPcs; ++k) {
            ClientEntry r = NewClient();
            r.Name = QStringLiteral("PC%1").arg(k);
            r.IPAddress = QStringLiteral("127.0.0.%1").arg(100 + k);
            assembly->console().roster().append(r);
        }
    }
    ~Counter() { assembly->Shutdown(); }
};

Counter& counter() {
    static Counter c;
    return c;
}

void BM_LoginBurst(benchmark::State& state) {
    const bool distinct = state.range(0) != 0;
    Counter& c = counter();
    static int nextPc = 1;
    double worstHeld = 0, worstGap = 0;
    for (auto _ : state) {
        if (nextPc > kPcs) {
            state.SkipWithError("out of PCs");
            break;
        }
        const int pcNo = nextPc++;
        FakePc pc(QStringLiteral("127.0.0.%1").arg(100 + pcNo));
        pc.connectTo(c.assembly->connections().port());
        for (int i = 0; i < 2000 && !pc.got(cmAccepted); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pc.pump();
        }
        QByteArray burst;
        for (int k = 0; k < kBurst; ++k) {
            WireRecord m;
            m.Command = cmLogin;
            m.setText(distinct ? QStringLiteral("w%1x%2").arg(pcNo).arg(k)
                               : QStringLiteral("same%1").arg(pcNo));
            burst += m.pack();
        }
        // The event loop's lateness: a 1 ms timer that notes its worst delay.
        QElapsedTimer sinceTick;
        double gap = 0;
        QTimer probe;
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            gap = std::max(gap, double(sinceTick.nsecsElapsed()) / 1e6);
            sinceTick.restart();
        });
        probe.start();
        sinceTick.start();

        const double cpu0 = threadCpuMs();
        pc.socket.write(burst);
        pc.socket.flush();
        QElapsedTimer wall;
        wall.start();
        while (pc.of(cmLoginRefused).size() < size_t(kBurst) && wall.elapsed() < 60'000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pc.pump();
        }
        const double held = threadCpuMs() - cpu0;
        probe.stop();
        state.SetIterationTime(held / 1e3);
        worstHeld = std::max(worstHeld, held);
        worstGap = std::max(worstGap, gap);
        pc.socket.abort();
        QCoreApplication::processEvents();
    }
    state.counters["held_ms"] = worstHeld;
    state.counters["longest_stall_ms"] = worstGap;
    std::printf("%d log-ins from one PC (%s texts): the console's thread was busy %.1f ms in "
                "all (limit 100 ms), longest stall %.1f ms\n",
                kBurst, distinct ? "different" : "the same", worstHeld, worstGap);
}

} // namespace

BENCHMARK(BM_LoginBurst)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
