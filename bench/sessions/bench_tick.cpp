// The one-second session tick with 1 000 PCs in priced sessions under four charging profiles
// (time zones, initial charges, a minimum charge), each refreshed every 15 seconds, through
// the whole console without windows. Sends go nowhere (the PCs have no sockets); the store is
// the real one.
//
//   bench_tick [--benchmark_…]      median and worst tick (wall clock and this thread's CPU
//                                   time), CalcCost calls per second
//   ORBALIN_BENCH_PCS=n             another number of PCs
#include "ConsoleAssembly.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>

using namespace orbalin;
using namespace orbalin::test;

namespace {

// CPU time of this thread: a tick's own work, whatever else the machine is doing.
double threadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

int pcs() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ORBALIN_BENCH_PCS", &ok);
    return ok && n > 0 ? n : 1000;
}

struct BusyCafe {
    TempHome home;
    ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 9), QTime(9, 0, 0)))};
    ScriptedPrompter prompter;
    RecordingSoundPlayer sound;
    std::unique_ptr<ConsoleAssembly> assembly;
    std::vector<int> profiles;

    BusyCafe() {
        Registry& reg = home.registry();
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        assembly = std::make_unique<ConsoleAssembly>(home.db(), reg, clock, prompter, sound, o);
        assembly->Startup();
        DataStore& db = assembly->databases();
        // Four profiles, every weekday: plain, initial charge with zones, flat start charge,
        // zones with a minimum charge and 15-minute blocks.
        const struct {
            const char* code;
            Currency perHour;
            bool flat;
            Currency flatCharge;
            int flatMins;
            bool zones;
            Currency minCharge;
            int blocks;
        } rows[] = {{"STD", 20000, false, 0, 0, false, 0, 1},
                    {"STU", 12000, true, 10000, 30, true, 0, 1},
                    {"GAM", 30000, true, 5000, 0, false, 0, 1},
                    {"NGT", 15000, false, 0, 0, true, 15000, 15}};
        for (const auto& r : rows) {
            db.RunSQL(QStringLiteral("INSERT INTO custtypes (ShortCode, Description) VALUES (?, ?)"),
                      {QString::fromLatin1(r.code), QString::fromLatin1(r.code)});
            QSqlQuery q = db.Query(QStringLiteral("SELECT MAX(ID) FROM custtypes"));
            q.next();
            const int id = q.value(0).toInt();
            profiles.push_back(id);
            for (int day = 1; day <= 7; ++day) {
                db.RunSQL(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, UseFlatRate, "
                                         "FlatRateCharge, FlatRateMins, UseTimeZones, UseMinCharge, "
                                         "MinCharge, Blocks) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                          {id, day, r.perHour, r.flat, r.flatCharge, r.flatMins, r.zones,
                           r.minCharge > 0, r.minCharge, r.blocks});
                if (r.zones)
                    for (int h : {9, 12, 17})
                        db.RunSQL(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, "
                                                 "EndTime, HourlyRate) VALUES (?, ?, ?, ?, ?)"),
                                  {id, day, h * 3'600'000, (h + 3) * 3'600'000, r.perHour / 2});
            }
        }
        ClientRoster& roster = assembly->console().roster();
        const int n = pcs();
        for (int k = 0; k < n; ++k) {
            ClientEntry c = NewClient();
            c.Name = QStringLiteral("PC%1").arg(k + 1);
            c.IPAddress = QStringLiteral("10.0.%1.%2").arg(k / 250).arg(k % 250 + 1);
            c.ConnectedAt = clock.now();
            roster.append(c);
        }
        // Sessions start through the day's first minutes, so their refreshes spread over
        // the 15 seconds as they do in a café.
        for (int k = 0; k < n; ++k) {
            UnlockRequest q;
            q.ProfileID = profiles[size_t(k) % profiles.size()];
            q.ProfileName = QString::fromLatin1(rows[size_t(k) % profiles.size()].code);
            q.ShortCode = q.ProfileName;
            q.UnlockedBy = QStringLiteral("Ann");
            q.CostPerHour = rows[size_t(k) % profiles.size()].perHour;
            assembly->sessions().UnlockClient(k, q);
            if (k % 67 == 66)
                tick();
        }
    }

    void tick() {
        clock.advance(1000);
        assembly->sessions().tick();
    }
};

void BM_Tick(benchmark::State& state) {
    BusyCafe cafe;
    std::vector<double> us, cpu;
    qint64 refreshed = 0;
    ClientRoster& roster = cafe.assembly->console().roster();
    for (auto _ : state) {
        QElapsedTimer t;
        const double cpu0 = threadCpuUs();
        t.start();
        cafe.tick();
        const double elapsed = double(t.nsecsElapsed()) / 1000.0;
        cpu.push_back(threadCpuUs() - cpu0);
        state.SetIterationTime(elapsed / 1e6);
        us.push_back(elapsed);
        // A PC refreshed in this tick has its countdown set back to 15: one CalcCost each.
        for (int i = 0; i < roster.count(); ++i)
            refreshed += roster.client(i).RefreshCountdown == 15;
    }
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["worst_us"] = us.back();
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_median_us"] = cpu[cpu.size() / 2];
    state.counters["cpu_worst_us"] = cpu.back();
    // Ticks are one second apart on the console's clock.
    state.counters["calccost_per_s"] = double(refreshed) / double(us.size());
    state.SetLabel(QStringLiteral("%1 PCs").arg(roster.count()).toStdString());
}
// An hour of ticks.
BENCHMARK(BM_Tick)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3600);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PinLocale();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
