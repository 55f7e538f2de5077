// Ticket administration with tens of thousands of tickets, on a durable store (WAL,
// synchronous=FULL) in a temporary folder: generating 50 000 tickets with their log entries,
// importing a file of 50 000, and reading 100 000 tickets into the ticket window's model.
// Not part of ctest; run it by hand:
//   build/bin/bench_tickets
#include "OrbalinDb.h"
#include "SqlRegistry.h"
#include "ActivityLog.h"
#include "DataStore.h"
#include "TestSupport.h"
#include "TicketAdmin.h"
#include "TicketAdminModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace orbalin;

namespace {

// A fresh store with its tables and today's log, and the ticket administration on it.
struct Store {
    // Removed with its contents when the Store is destroyed; the database file lives in its data/
    // subfolder, as the console expects.
    QTemporaryDir dir;
    // A new name for each Store, so that the store built in a later iteration does not clash with
    // an earlier one in Qt's table of named connections.
    QString conn = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QSqlDatabase db;
    std::unique_ptr<SqlRegistry> registry;
    test::ScriptedPrompter prompter;
    SystemClock clock;
    std::unique_ptr<DataStore> store;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<TicketAdmin> admin;
    // Counted by the progress callback below and reported as the "chunks" counter.
    qint64 progressCalls = 0;

    Store() {
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        db = OpenOrbalinDatabase(dir.filePath(QStringLiteral("data/orbalin.db")), conn);
        registry = std::make_unique<SqlRegistry>(db);
        DataStoreOptions o;
        o.appFolder = dir.path();
        o.computerName = QStringLiteral("BENCH");
        store = std::make_unique<DataStore>(db, prompter, clock, *registry, o);
        // The tables are opened before the log, because the log opens today's tables through this
        // store.
        store->OpenTables();
        log = std::make_unique<ActivityLog>(*store);
        log->OpenAtStartup();
        admin = std::make_unique<TicketAdmin>(TicketAdminEnv{
            *store, *log, prompter, [] { return QStringLiteral("Bench"); },
            [this](const QString&, qint64, qint64) {
                // Answers true on every call; only the number of calls is kept.
                ++progressCalls;
                return true;
            }});
        admin->SetPrefix(QStringLiteral("TKT"));
    }
    // Everything that uses the connection is released first. The last QSqlDatabase copy is dropped
    // before removeDatabase, which expects no handle to the connection to remain.
    ~Store() {
        admin.reset();
        log.reset();
        store.reset();
        registry.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(conn);
    }
};

void BM_Generate50000(benchmark::State& state) {
    for (auto _ : state) {
        // Building the store, with its folder, tables and log, is kept out of the measured time.
        state.PauseTiming();
        Store s;
        state.ResumeTiming();
        const auto r = s.admin->GenerateTickets(50000, 10, std::nullopt, 60);
        benchmark::DoNotOptimize(r.made);
        // Set on each pass; with Iterations(1) it shows the one run.
        state.counters["chunks"] = double(s.progressCalls);
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}

void BM_Import50000(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Store s;
        const QString path = s.dir.filePath(QStringLiteral("tickets.csv"));
        {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            for (int i = 0; i < 50000; ++i)
                f.write(QStringLiteral("\"IMP%1\",60,\"0\"\r\n").arg(i, 8, 10, QLatin1Char('0')).toLatin1());
        }
        state.ResumeTiming();
        const auto r = s.admin->ImportFile(path);
        benchmark::DoNotOptimize(r.imported);
        state.counters["chunks"] = double(s.progressCalls);
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}

void BM_OpenModel100000(benchmark::State& state) {
    // Built and filled once for all iterations; only model loading and counting are timed.
    Store s;
    // 100 000 tickets written directly, in one transaction.
    RunInTransaction(s.db, [&] {
        QSqlQuery q(s.db);
        q.prepare(QStringLiteral("INSERT INTO kiosk (TicketNumber, TicketType, TicketValue, Created, "
                                 "Updated, Expires, InUse, Enabled) VALUES (?, 1, ?, ?, ?, NULL, ?, 1)"));
        for (int i = 0; i < 100000; ++i) {
            // 7919 shares no factor with 10 000 000, so all 100 000 numbers are distinct but not
            // in insertion order; for i = 3 it gives TKT0023757.
            q.bindValue(0, QStringLiteral("TKT%1").arg(i * 7919 % 10000000, 7, 10, QLatin1Char('0')));
            q.bindValue(1, i % 240);
            q.bindValue(2, qint64(45000) * MsPerDay + i);
            q.bindValue(3, qint64(45000) * MsPerDay + i);
            // Every 50th ticket, 2 000 in all, is marked in use.
            q.bindValue(4, i % 50 == 0 ? 1 : 0);
            q.exec();
        }
    });
    // The sort column comes from Arg: -1 or 2.
    const int column = int(state.range(0));
    for (auto _ : state) {
        // Constructed anew on each pass, so each measurement includes a full load.
        TicketAdminModel model(s.db, QStringLiteral("kiosk"));
        model.SetSortColumn(column);
        model.Reload();
        benchmark::DoNotOptimize(model.rowCount());
        const auto counts = s.admin->CountTickets();
        benchmark::DoNotOptimize(counts.total);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

} // namespace

// One iteration each, because every run builds a fresh store and writes 50 000 tickets; wall time
// is used since most of it goes to disk writes.
BENCHMARK(BM_Generate50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Import50000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// By ticket number, and by minutes left (the grid's sort by a column title).
BENCHMARK(BM_OpenModel100000)->Arg(-1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
