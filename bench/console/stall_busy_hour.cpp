// A busy hour against the whole console (500 PCs over loopback, played by clientsim), with
// the event-loop stall meter on: 200 code log-ins in bursts, 100 ends with orders, one
// hostile PC (a burst of 20 000 banner-click records in one write, and a PC that asks for
// answers and never reads them, while another PC asks for its order form every 100 ms), a
// staff member opening the usage report, then the day change with the daily report of a day
// of 10 000 sessions and its mail to a mail server that never answers. Prints the worst
// stall of each phase and what was running.
//
//   bench_stall_busy_hour [PCS]      (clientsim from the same bin folder)
//   ORBALIN_BENCH_SESSIONS=n          another number of sessions in the ended day
#include "OrbalinDb.h"
#include "SqlRegistry.h"
#include "ConsoleAssembly.h"
#include "TestSupport.h"
#include "UsageWindow.h"
#include "UsageReader.h"

#include <QApplication>
#include <QPointer>
#include <QTreeWidget>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QFile>
#include <QTimer>
#include <cstdio>

using namespace orbalin;
using namespace orbalin::test;

namespace {

// The real time, moved by an offset so that the day change comes when the bench wants it.
class ShiftClock : public Clock {
public:
    DateTimeMs now() const override { return FromQDateTime(QDateTime::currentDateTime()) + offset; }
    void setNow(DateTimeMs t) { offset = t - FromQDateTime(QDateTime::currentDateTime()); }
    qint64 offset = 0;
};

void runFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool runUntil(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The process's resident memory in MB (Linux).
double residentMb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

QByteArray records(quint8 command, int count, qint32 value1 = 0, const QString& text = {}) {
    WireRecord m;
    m.Command = command;
    m.Value1 = value1;
    m.setText(text);
    const QByteArray one = m.pack();
    QByteArray all;
    all.reserve(one.size() * count);
    for (int k = 0; k < count; ++k)
        all += one;
    return all;
}

QString pcAddress(int k) { // k from 0; the addresses clientsim binds from 127.0.1.1 on
    const int n = 256 + 1 + k;
    return QStringLiteral("127.0.%1.%2").arg(n / 256).arg(n % 256);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv); // the usage report opens its real window
    PinLocale();
    const int pcs = argc > 1 ? std::max(1, atoi(argv[1])) : 500;
    bool ok = false;
    int sessions = qEnvironmentVariableIntValue("ORBALIN_BENCH_SESSIONS", &ok);
    if (!ok || sessions <= 0)
        sessions = 10'000;

    TempHome home;
    Registry& reg = home.registry();
    const RegRoot lm = RegRoot::LocalMachine;
    reg.writeInteger(lm, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
    // Three more PCs played here: the bursting one, the one that does not read, the probe.
    reg.writeInteger(lm, kOrbalinKey, QStringLiteral("Number Of Clients"), pcs + 3);
    for (int k = 0; k < pcs + 3; ++k)
        reg.writeString(lm, QStringLiteral("\\Software\\Orbalin\\Clients"),
                        QStringLiteral("Client %1 IP").arg(k + 1), pcAddress(k));
    // The codes the PCs type ("vosta", "KALDER"), set as the owner sets them.
    {
        ServerSettings codes;
        codes.SetAdminCode(QStringLiteral("vosta"));
        codes.SetUnlockCode(QStringLiteral("KALDER"));
        reg.writeString(lm, kOrbalinKey, QStringLiteral("Client Admin Code"), codes.ClientAdminCode);
        reg.writeString(lm, kOrbalinKey, QStringLiteral("Client Unlock Code"), codes.ClientUnlockCode);
        reg.writeInteger(lm, kOrbalinKey, QStringLiteral("Client Admin Code Set"), 1);
        reg.writeInteger(lm, kOrbalinKey, QStringLiteral("Client Unlock Code Set"), 1);
    }
    // A mail server that takes the connection and never says a word.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    reg.writeString(lm, kOrbalinKey, QStringLiteral("Email Reports To"), QStringLiteral("owner@cafe.test"));
    reg.writeString(lm, kOrbalinKey, QStringLiteral("Mail From"), QStringLiteral("console@cafe.test"));
    reg.writeString(lm, kOrbalinKey, QStringLiteral("Mail Server"),
                    QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));

    ShiftClock clock;
    const QDate day(2026, 12, 12);
    clock.setNow(FromQDateTime(QDateTime(day, QTime(23, 40))));
    ScriptedPrompter prompter;
    RecordingSoundPlayer sound;
    ConsoleAssembly::Options o;
    o.appFolder = home.path();
    o.computerName = QStringLiteral("SRV");
    o.listenAddress = QHostAddress::LocalHost;
    o.tickStatsFile = QDir(home.path()).filePath(QStringLiteral("ticks.txt"));
    ConsoleAssembly console(home.db(), reg, clock, prompter, sound, o);
    console.ui.orderReceived = [](int, const WireRecord&) {};
    console.ui.showSummary = [](const SessionSummary&) {};
    console.Startup();
    StallMeter& meter = *console.stallMeter();

    // The day so far: `sessions` ended sessions with three breakdown lines each.
    {
        QElapsedTimer t;
        t.start();
        ActivityLog& log = console.activityLog();
        RunInTransaction(home.db(), [&] {
            for (int i = 0; i < sessions; ++i) {
                log.WriteLog(i % 2 ? ltSessionEndConsole : ltSessionEndClient, pcAddress(i % pcs),
                             QStringLiteral("WS%1").arg(i % pcs + 1), QStringLiteral("Ann"), 90,
                             49000, QStringLiteral("STD"), QStringLiteral("Standard"));
                log.WriteBreakdown(1, QStringLiteral("09:00 Day rate 60 mins"), QString(), 15000);
                log.WriteBreakdown(2, QStringLiteral("10:00 Evening 30 mins"), QString(), 10000);
                log.WriteBreakdown(3, QStringLiteral("10:10 2 x Coffee Each"), QStringLiteral("COF"), 24000);
            }
        });
        std::printf("seeded %d ended sessions in %lld ms\n", sessions, t.elapsed());
    }

    // The start-up and the seeding above ran before the meter's first firing: that wait
    // belongs to no phase.
    runFor(200);
    meter.take();
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("clientsim")),
              {QStringLiteral("--port"), QString::number(console.connections().port()),
               QStringLiteral("--first"), pcAddress(0), QStringLiteral("--pcs"),
               QString::number(pcs), QStringLiteral("--quiet")});
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start clientsim\n");
        return 1;
    }
    auto send = [&](const QString& line) { sim.write((line + QLatin1Char('\n')).toUtf8()); };
    auto connected = [&] {
        int n = 0;
        for (int i = 0; i < pcs; ++i)
            n += console.console().roster().client(i).connected();
        return n;
    };
    auto inUse = [&] {
        int n = 0;
        for (int i = 0; i < console.console().roster().count(); ++i)
            n += console.console().roster().client(i).inUse();
        return n;
    };

    std::printf("%-44s %10s %8s  %s\n", "phase", "worst ms", ">100ms", "running during the worst");
    auto report = [&](const char* phase, qint64 ms) {
        runFor(50);
        const StallMeter::Figures f = meter.take();
        std::printf("%-44s %10.1f %8d  %s   (%lld ms)\n", phase, double(f.worstUs) / 1000.0,
                    f.over100ms, qPrintable(f.worstWhat), ms);
        std::fflush(stdout);
    };
    QElapsedTimer phase;

    meter.take();
    phase.start();
    if (!runUntil([&] { return connected() == pcs; }, 60'000))
        std::printf("only %d of %d PCs connected\n", connected(), pcs);
    report("PCs connect", phase.elapsed());

    phase.restart();
    const int logins = std::min(200, pcs);
    for (int k = 0; k < logins; ++k) {
        send(QStringLiteral("%1 login %2").arg(k + 1).arg(k % 2 ? QStringLiteral("vosta")
                                                                : QStringLiteral("KALDER")));
        if (k % 50 == 49)
            runFor(1000); // bursts of 50
    }
    runUntil([&] { return inUse() >= logins; }, 30'000);
    report("200 code log-ins in bursts of 50", phase.elapsed());

    phase.restart();
    const int ends = std::min(100, logins);
    for (int k = 0; k < ends; ++k) {
        send(QStringLiteral("%1 order 1 2 15000 Coffee").arg(k + 1));
        send(QStringLiteral("%1 endmin 5").arg(k + 1));
    }
    runUntil([&] { return inUse() <= logins - ends; }, 30'000);
    report("100 ends with orders", phase.elapsed());

    phase.restart();
    {
        // One hostile PC beside the ordinary ones: a burst of banner clicks in one write, a
        // PC that asks for answers and never reads them, and a probe that asks for its order
        // form every 100 ms and times each answer.
        ClientRoster& roster = console.console().roster();
        QTcpSocket burst, silent, probe;
        QTcpSocket* all[] = {&burst, &silent, &probe};
        for (int k = 0; k < 3; ++k) {
            all[k]->bind(QHostAddress(pcAddress(pcs + k)), 0);
            all[k]->connectToHost(QHostAddress::LocalHost, console.connections().port());
        }
        silent.setReadBufferSize(1024); // takes in next to nothing
        runUntil([&] {
            return roster.client(pcs).connected() && roster.client(pcs + 1).connected() &&
                   roster.client(pcs + 2).connected();
        }, 10'000);
        probe.write(records(cmRemoteOrderOn, 1));
        silent.write(records(cmRemoteOrderOn, 1));
        runUntil([&] { return roster.client(pcs + 2).RemoteOrder && roster.client(pcs + 1).RemoteOrder; }, 5'000);
        probe.readAll();
        const double memBefore = residentMb();
        meter.take();
        constexpr int kClicks = 20'000;
        auto countClicks = [&] {
            QSqlQuery q = console.databases().Query(
                QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE Type = 15").arg(console.activityLog().LogName()));
            return q.next() ? q.value(0).toLongLong() : 0;
        };
        const qint64 clicksBefore = countClicks();
        burst.write(records(cmBannerClicks, kClicks, 1, QStringLiteral("Summer offer")));
        silent.write(records(cmOrderFormRequest, kClicks));
        QElapsedTimer sent;
        qint64 worstAnswer = 0, answers = 0, asked = 0;
        double memPeak = memBefore;
        QByteArray got;
        QTimer ask;
        QObject::connect(&ask, &QTimer::timeout, [&] {
            if (!sent.isValid()) {
                probe.write(records(cmOrderFormRequest, 1));
                sent.start();
                ++asked;
            }
            memPeak = std::max(memPeak, residentMb());
        });
        QObject::connect(&probe, &QTcpSocket::readyRead, [&] {
            got += probe.readAll();
            while (got.size() >= WireRecord::Size) {
                if (quint8(got[0]) == cmOrderFormAllowed && sent.isValid()) {
                    worstAnswer = std::max(worstAnswer, sent.elapsed());
                    ++answers;
                    sent.invalidate();
                }
                got.remove(0, WireRecord::Size);
            }
        });
        ask.start(100);
        auto clicks = [&] { return countClicks() - clicksBefore; };
        QElapsedTimer poll; // the count is itself a query: asked a few times a second
        poll.start();
        runUntil([&] {
            if (poll.elapsed() < 250)
                return false;
            poll.restart();
            return clicks() >= kClicks && !roster.client(pcs + 1).connected();
        }, 60'000);
        runFor(500);
        ask.stop();
        std::printf("one hostile PC: %lld of %d clicks logged, the silent PC %s; probe: %lld of "
                    "%lld answered, slowest %lld ms; memory %.0f MB before, %.0f MB at most\n",
                    clicks(), kClicks, roster.client(pcs + 1).connected() ? "still connected" : "dropped",
                    answers, asked, worstAnswer, memBefore, memPeak);
        for (QTcpSocket* s : all)
            s->abort();
        runFor(200);
    }
    report("one hostile PC", phase.elapsed());

    phase.restart();
    {
        // The report as staff open it: the rows are read and shaped on the reader's thread,
        // then the window is built and shown, its tree filled in slices.
        UsageReader reader;
        const UsageReportEnv env{console.databases(), console.activityLog().LogName(), prompter,
                                 clock, nullptr, {}, reader};
        QPointer<UsageWindow> window;
        bool opened = false;
        QElapsedTimer t;
        t.start();
        {
            StallMeter::Scope scope(&meter, "usage report request");
            ShowUsageReport(env, std::nullopt, [&](UsageWindow* w) {
                window = w;
                opened = true;
            });
        }
        runUntil([&] { return opened; }, 30'000);
        const qint64 readMs = t.restart();
        runUntil([&] { return !window || !window->Filling(); }, 30'000);
        int rows = 0;
        if (window)
            for (QTreeWidgetItemIterator it(window->tree()); *it; ++it)
                ++rows;
        std::printf("usage report: %d rows shown (read and shaped off the loop in %lld ms, "
                    "window filled in %lld ms)\n",
                    rows, readMs, t.elapsed());
        // Closed as staff close it: the window goes, its rows a slice at a time.
        if (window)
            window->close();
        runUntil([&] { return !window; }, 30'000);
    }
    report("usage report opened", phase.elapsed());

    phase.restart();
    clock.setNow(FromQDateTime(QDateTime(day, QTime(23, 59, 58))));
    runUntil([&] { return console.console().DayDate() != day; }, 20'000);
    runFor(3000); // the mail waits for its silent server on its own thread
    report("day change, daily report and its mail", phase.elapsed());

    const StallMeter::Figures all = meter.overall();
    std::printf("worst stall overall: %.1f ms in \"%s\"; %d stalls over 100 ms\n",
                double(all.worstUs) / 1000.0, qPrintable(all.worstWhat), all.over100ms);
    send(QStringLiteral("quit"));
    sim.closeWriteChannel();
    if (!sim.waitForFinished(5000))
        sim.kill();
    console.Shutdown();
    return 0;
}
