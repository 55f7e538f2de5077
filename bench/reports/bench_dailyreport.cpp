// The daily report of a busy day: 10 000 ended sessions with 3 breakdown lines each.
//
//   bench_dailyreport [--benchmark_…]     time MakeDailyReport (workbook only, no mail)
//   ORBALIN_BENCH_SESSIONS=n             another number of sessions
//   ORBALIN_BENCH_KEEP=file.xls           keep a copy of the workbook
//   ORBALIN_BENCH_PEER=1 bench_dailyreport
//                                         also time LibreOffice converting a CSV of the same
//                                         cells to .xls, once, as a peer (needs ssconvert to
//                                         make the CSV and soffice)
#include "OrbalinDb.h"
#include "ActivityLog.h"
#include "DailyReport.h"
#include "DataStore.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace orbalin;
using namespace orbalin::test;

namespace {

// Falls back to 10 000 when the variable is unset, not a number, zero or negative; for example
// "abc" or "-5" both give 10 000.
int sessions() {
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("ORBALIN_BENCH_SESSIONS", &ok);
    return ok && n > 0 ? n : 10'000;
}

// The members are built in declaration order and later ones use earlier ones: db needs home,
// prompter, clock and options; report needs db; log needs db and report. Reordering the fields
// would hand them unbuilt objects.
struct BusyDay {
    TempHome home;
    ScriptedPrompter prompter;
    ManualClock clock{FromQDateTime(QDateTime(QDate(2025, 3, 12), QTime(8, 0)))};
    DataStoreOptions options{home.path(), QStringLiteral("COUNTER")};
    DataStore db{home.db(), prompter, clock, home.registry(), options};
    DailyReport report{db};
    ActivityLog log{db, report.AsDailyReportFn()};
    QString logName;

    BusyDay() {
        // Tables and log are opened before any write, and the log's name is kept so the benchmark
        // and peer can address the same day.
        db.OpenTables();
        log.OpenAtStartup();
        logName = log.LogName();
        const struct {
            const char* code;
            const char* name;
        } profiles[] = {
            {"STD", "Standard"}, {"VIP", "V.I.P."}, {"STU", "Students"}, {"TK", "Kiosk"}};
        // All the seeding runs in one transaction, so there is no per-row commit.
        RunInTransaction(home.db(), [&] {
            const int count = sessions();
            for (int i = 0; i < count; ++i) {
                const auto& p = profiles[i % 4];
                // Each session is stamped 5 s after the last: session i falls at 08:00 + 5·i s, so
                // with 10 000 sessions the last (i = 9 999) lands at 21:53:15.
                clock.set(FromQDateTime(QDateTime(QDate(2025, 3, 12), QTime(8, 0)).addSecs(i * 5)));
                // Kiosk sessions each get their own code (i = 3 gives "TK3"); the other three
                // profiles share one code apiece.
                const QString code = p.code == QLatin1String("TK") ? QStringLiteral("TK%1").arg(i)
                                                                   : QString::fromLatin1(p.code);
                log.WriteLog(i % 2 ? ltSessionEndConsole : ltSessionEndClient,
                             QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1),
                             QStringLiteral("PC%1").arg(i % 40), QStringLiteral("Ann"), 90,
                             CurrencyFromDouble(4.90), code, QString::fromLatin1(p.name));
                // The three breakdown lines add up to the session's charge: 1.5 + 1.0 + 2.4 =
                // 4.90.
                log.WriteBreakdown(1, QStringLiteral("09:00 Day rate 60 mins"), QString(),
                                   CurrencyFromDouble(1.5));
                log.WriteBreakdown(2, QStringLiteral("10:00 Evening 30 mins"), QString(),
                                   CurrencyFromDouble(1.0));
                log.WriteBreakdown(3, QStringLiteral("10:10 2 x Coffee Each"),
                                   QStringLiteral("COF"), CurrencyFromDouble(2.4));
            }
        });
    }
};

// The day is built only on the first call and shared afterwards, so the benchmark and peer see the
// same data and the seeding is never inside a timed loop.
BusyDay& day() {
    static BusyDay d;
    return d;
}

void BM_DailyWorkbook(benchmark::State& state) {
    BusyDay& d = day();
    for (auto _ : state) {
        // Waiting inside the loop makes each iteration include the finished workbook, not just the
        // start of the work.
        d.report.MakeDailyReport(d.logName, true);
        d.report.WaitForWorkbook();
    }
    // The size is that of the last iteration's file.
    state.counters["bytes"] = double(QFileInfo(d.report.WorkbookFile(d.logName)).size());
    state.SetLabel(
        QStringLiteral("%1 sessions, 3 breakdown lines each").arg(sessions()).toStdString());
    // The old copy is removed first because QFile::copy does not overwrite an existing file.
    if (const QString keep = qEnvironmentVariable("ORBALIN_BENCH_KEEP"); !keep.isEmpty()) {
        QFile::remove(keep);
        QFile::copy(d.report.WorkbookFile(d.logName), keep);
    }
}
// Fixed at five iterations, since each one builds a whole workbook.
BENCHMARK(BM_DailyWorkbook)->Unit(benchmark::kMillisecond)->Iterations(5);

// LibreOffice converting a CSV of the workbook's cells (every sheet, one after the other).
void peer() {
    BusyDay& d = day();
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    const QString ssconvert = QStandardPaths::findExecutable(QStringLiteral("ssconvert"));
    if (soffice.isEmpty() || ssconvert.isEmpty()) {
        std::printf("peer: soffice or ssconvert not installed, skipped\n");
        return;
    }
    // The own workbook is timed once, in the same way as one benchmark iteration, so the two
    // figures compare like with like.
    QElapsedTimer own;
    own.start();
    d.report.MakeDailyReport(d.logName, true);
    d.report.WaitForWorkbook();
    const qint64 ownMs = own.elapsed();

    QTemporaryDir dir;
    // With -S, ssconvert writes each sheet to its own CSV, with %n standing for the sheet's
    // number.
    QProcess::execute(ssconvert, {QStringLiteral("-S"), d.report.WorkbookFile(d.logName),
                                  dir.filePath(QStringLiteral("sheet%n.csv"))});
    QByteArray all;
    // The sheet files are read in name order and joined into one CSV.
    for (const QString& f :
         QDir(dir.path()).entryList({QStringLiteral("sheet*.csv")}, QDir::Files, QDir::Name)) {
        QFile in(dir.filePath(f));
        in.open(QIODevice::ReadOnly);
        all += in.readAll();
    }
    QFile csv(dir.filePath(QStringLiteral("cells.csv")));
    csv.open(QIODevice::WriteOnly);
    csv.write(all);
    csv.close();

    QElapsedTimer lo;
    lo.start();
    QProcess p;
    // A user profile inside the temporary folder keeps the conversion apart from any LibreOffice
    // profile already on the machine.
    p.start(
        soffice,
        {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
         QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xls"),
         QStringLiteral("--outdir"), dir.path(), csv.fileName()});
    // Waits up to ten minutes for the conversion.
    p.waitForFinished(600000);
    const qint64 loMs = lo.elapsed();
    // The ratio is LibreOffice's time over the own time: 2 000 ms against 400 ms gives 5.0, and 0
    // is printed if the own time was 0 ms.
    std::printf(
        "peer: own workbook %lld ms; LibreOffice CSV (%lld bytes) -> xls %lld ms (exit %d, %s); "
        "ratio %.1f\n",
        ownMs, qint64(all.size()), loMs, p.exitCode(),
        QFile::exists(dir.filePath(QStringLiteral("cells.xls"))) ? "written" : "NOT written",
        ownMs > 0 ? double(loMs) / double(ownMs) : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    PinLocale();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The peer runs only after the benchmarks, and only when the variable is set; an empty value
    // counts as set.
    if (qEnvironmentVariableIsSet("ORBALIN_BENCH_PEER"))
        peer();
    benchmark::Shutdown();
    return 0;
}
