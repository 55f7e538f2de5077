// Log entries written per second: the real WriteLog against a plain SQLite insert-and-commit
// loop with the same durability (WAL, synchronous=FULL) on the same file system. Both write
// into a fresh database in the same temporary folder. Not part of ctest; run it by hand:
//   build/bin/bench_writelog --benchmark_min_time=2
#include "OrbalinDb.h"
#include "SqlRegistry.h"
#include "ActivityLog.h"
#include "DataStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QUuid>
#include <benchmark/benchmark.h>

using namespace orbalin;

namespace {
// Makes one UUID and uses it twice: it is returned through `connection` as the Qt connection name,
// and it also becomes the file name (for example "<uuid>.db") inside the temporary folder, so each
// benchmark gets its own database file and its own connection.
QString freshDb(const QTemporaryDir& dir, QString& connection) {
    connection = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return QDir(dir.path()).filePath(connection + QStringLiteral(".db"));
}

// The whole console-side stack is built here (store, registry, scripted prompter, system clock) so
// that each timed iteration is exactly one WriteLog call with fixed values.
void BM_WriteLog(benchmark::State& state) {
    QTemporaryDir dir;
    QString conn;
    const QString path = freshDb(dir, conn);
    {
        QSqlDatabase db = OpenOrbalinDatabase(path, conn);
        SqlRegistry registry(db);
        test::ScriptedPrompter prompter;
        SystemClock clock;
        DataStoreOptions options;
        options.appFolder = dir.path();
        options.computerName = QStringLiteral("BENCH");
        DataStore store(db, prompter, clock, registry, options);
        ActivityLog log(store);
        // The log is opened once, before the timed loop, so its opening cost is not counted in any
        // iteration.
        log.OpenAtStartup();
        for (auto _ : state)
            log.WriteLog(ltSessionEndConsole, QStringLiteral("10.0.0.5"), QStringLiteral("WS5"),
                         QStringLiteral("Ann"), 60, 15000, QStringLiteral("STD"),
                         QStringLiteral("Standard"));
        // Setting the iteration count as items processed makes the output report entries per
        // second alongside time per entry.
        state.SetItemsProcessed(state.iterations());
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
}

void BM_PlainInsertCommit(benchmark::State& state) {
    QTemporaryDir dir;
    QString conn;
    const QString path = freshDb(dir, conn);
    {
        QSqlDatabase db = OpenOrbalinDatabase(path, conn);
        // The table is made from the same DayLog schema as the real log, only named plainlog, so
        // both benchmarks write rows of the same shape.
        ExecSql(db, schema::DayLog(QStringLiteral("plainlog")).createTableSql());
        QSqlQuery q(db);
        // The statement is prepared once, outside the loop, so each iteration only binds nine
        // values and executes.
        q.prepare(QStringLiteral("INSERT INTO plainlog (ClientIP, ClientID, Time, Staff, Type, "
                                 "LogValue1, LogValue2, LogValue3, LogValue4) "
                                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        qint64 t = 0;
        for (auto _ : state) {
            // The bind calls are positional and their order must match the nine placeholders in
            // the column list above.
            q.addBindValue(QStringLiteral("10.0.0.5"));
            q.addBindValue(QStringLiteral("WS5"));
            // Time goes up by one each row (1, 2, 3, …), so no two rows are the same.
            q.addBindValue(++t);
            q.addBindValue(QStringLiteral("Ann"));
            q.addBindValue(7);
            q.addBindValue(60);
            q.addBindValue(15000);
            q.addBindValue(QStringLiteral("STD"));
            q.addBindValue(QStringLiteral("Standard"));
            if (!q.exec()) // autocommit: one durable commit per row
                state.SkipWithError("insert failed");
        }
        state.SetItemsProcessed(state.iterations());
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(conn);
}
} // namespace

// Real time is used because a durable commit spends most of its time waiting on the file system,
// which CPU time would not show.
BENCHMARK(BM_PlainInsertCommit)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_WriteLog)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
    // The application object is made before any benchmark runs, so the Qt objects the benchmarks
    // create have one.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
