// clientsim: plays one or many client PCs against a console over loopback.
//
//   clientsim [--server 127.0.0.1] [--port 4999] [--first 127.0.0.11] [--pcs N]
//             [--no-pong] [--reconnect] [--quiet] [--stats SECONDS] [--script FILE]
//
// PC k (1-based) binds the source address first + k - 1. Commands come from the script
// file, else from standard input, one per line; "PC" is a number, or "all":
//   PC login TEXT | PC end | PC endmin N | PC reboot | PC remoteorder | PC orderform
//   PC member NAME PASSWORD (the password is the rest of the line) | PC member NAME|PASSWORD
//   PC order ID QTY AMOUNT DESCRIPTION | PC banner CLICKS TEXT
//   PC raw CMD SUB V1 V2 V3 AMOUNT [TEXT] | PC garbage BYTES | PC partial BYTES
//   PC pong on|off | PC connect | PC disconnect | wait MS | quit
// Every record received is printed as one line: [address] recv NAME fields.
#include "SimulatedPc.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <deque>
#include <unistd.h>
#include <memory>
#include <vector>

using namespace orbalin;

namespace {

// Runs command lines one at a time from a queue. The wait command pauses the queue by setting
// waiting until its timer clears it. The program quits once the queue is empty, the script is done
// and standard input is closed.
struct Runner : QObject {
    // Declared first so that it outlives the PCs, which may print while they close.
    QTextStream out{stdout};
    // Index k-1 holds PC k, whose source address is the first address plus k-1.
    std::vector<std::unique_ptr<SimulatedPc>> pcs;
    std::deque<QString> lines;
    bool waiting = false;
    bool stdinOpen = false;
    bool scriptDone = false;

    // Stops at the first wait so later lines stay queued, e.g. "1 login A", "wait 500", "1 end"
    // sends the login now and the end half a second later; blank lines and lines starting with #
    // are skipped.
    void pump() {
        while (!waiting && !lines.empty()) {
            const QString line = lines.front().trimmed();
            lines.pop_front();
            if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            run(line);
        }
        // Quitting is posted through a zero timer, so the current handler returns before the loop
        // ends.
        if (!waiting && lines.empty() && scriptDone && !stdinOpen)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

    void run(const QString& line) {
        // pump never passes an empty line, so w[0] always exists.
        const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w[0] == QLatin1String("quit")) {
            // Lines still queued are discarded, so no later pump runs them after quit.
            lines.clear();
            QCoreApplication::quit();
            return;
        }
        if (w[0] == QLatin1String("wait")) {
            waiting = true;
            // A missing or non-numeric duration reads as 0, which still defers the rest of the
            // queue to a later event loop pass.
            QTimer::singleShot(w.value(1).toInt(), this, [this] {
                waiting = false;
                pump();
            });
            return;
        }
        if (w.size() < 2) {
            out << "? " << line << Qt::endl;
            return;
        }
        std::vector<SimulatedPc*> targets;
        if (w[0] == QLatin1String("all")) {
            for (auto& p : pcs)
                targets.push_back(p.get());
        } else {
            // A non-numeric PC reads as 0 and is refused by the range check, like any number above
            // the PC count.
            const int k = w[0].toInt();
            if (k < 1 || k > int(pcs.size())) {
                out << "? no PC " << w[0] << Qt::endl;
                return;
            }
            targets.push_back(pcs[size_t(k - 1)].get());
        }
        const QString verb = w[1];
        const QString rest = line.section(QLatin1Char(' '), 2, -1, QString::SectionSkipEmpty);
        // The rest of the (trimmed) line as typed, inner blanks and all: a member's password
        // is sent exactly.
        static const QRegularExpression verbAndBlank(QStringLiteral("^\\S+\\s+\\S+\\s+"));
        const QRegularExpressionMatch head = verbAndBlank.match(line);
        // typed keeps the text after the PC and verb exactly, e.g. "1 member bob  a b" gives "bob
        // a b" with the double blank; with only a PC and verb, as in "1 end", the pattern needs
        // blanks after the verb and fails, so typed is empty.
        const QString typed = head.hasMatch() ? line.mid(head.capturedLength()) : QString();
        // The same parsed values go to every target, so "all" sends each PC an identical record.
        for (SimulatedPc* pc : targets)
            act(pc, verb, w, rest, typed);
    }

    void act(SimulatedPc* pc, const QString& verb, const QStringList& w, const QString& rest,
             const QString& typed) {
        // Each verb fills only the fields it uses; the rest keep the values of a
        // default-constructed WireRecord.
        WireRecord m;
        if (verb == QLatin1String("login")) {
            m.Command = cmLogin;
            m.setText(rest);
        } else if (verb == QLatin1String("member")) {
            // "member NAME PASSWORD" (the password is the rest of the line, blanks and all),
            // or the record's own text "NAME|PASSWORD" for names with blanks or odd texts.
            m.Command = cmMemberLogin;
            static const QRegularExpression nameAndPassword(QStringLiteral("^(\\S+)\\s+(.*)$"));
            const QRegularExpressionMatch pair = nameAndPassword.match(typed);
            // Examples: "member bob secret word" sends "bob|secret word"; "member a b|c" sends "a
            // b|c" unchanged because it already holds a bar; "member bob" sends "bob|".
            if (typed.contains(QLatin1Char('|')))
                m.setText(typed);
            else if (pair.hasMatch())
                m.setText(pair.captured(1) + QLatin1Char('|') + pair.captured(2));
            else
                m.setText(typed + QLatin1Char('|')); // no password: the console refuses it
        } else if (verb == QLatin1String("end")) {
            m.Command = cmClientEnd;
        } else if (verb == QLatin1String("endmin")) {
            m.Command = cmClientEndMinutes;
            // Missing numbers read as 0 through value() and toInt(), e.g. "1 endmin" asks for 0
            // minutes.
            m.Value1 = w.value(2).toInt();
        } else if (verb == QLatin1String("reboot")) {
            m.Command = cmRebootRequest;
        } else if (verb == QLatin1String("remoteorder")) {
            m.Command = cmRemoteOrderOn;
        } else if (verb == QLatin1String("orderform")) {
            m.Command = cmOrderFormRequest;
        } else if (verb == QLatin1String("order")) {
            m.Command = cmOrder;
            m.Value1 = w.value(2).toInt();
            m.Value2 = w.value(3).toInt();
            m.Amount = w.value(4).toLongLong();
            // Words from the description on are rejoined with single spaces, so "order 7 2 350
            // cola zero" sends the text "cola zero".
            m.setText(w.mid(5).join(QLatin1Char(' ')));
        } else if (verb == QLatin1String("banner")) {
            m.Command = cmBannerClicks;
            m.Value1 = w.value(2).toInt();
            m.setText(w.mid(3).join(QLatin1Char(' ')));
        } else if (verb == QLatin1String("raw")) {
            // The casts keep only the low 8 bits, so "raw 257 ..." sends command 1.
            m.Command = quint8(w.value(2).toInt());
            m.Sub = quint8(w.value(3).toInt());
            m.Value1 = w.value(4).toInt();
            m.Value2 = w.value(5).toInt();
            m.Value3 = w.value(6).toInt();
            m.Amount = w.value(7).toLongLong();
            m.setText(w.mid(8).join(QLatin1Char(' ')));
        } else if (verb == QLatin1String("garbage") || verb == QLatin1String("partial")) {
            // Both verbs send this many random bytes, each 0 to 255, straight to the socket
            // without record packing; a missing count gives 0 bytes, and nothing reaches a PC that
            // is not connected.
            QByteArray junk(w.value(2).toInt(), '\0');
            for (char& c : junk)
                c = char(QRandomGenerator::global()->bounded(256));
            pc->sendRaw(junk);
            return;
        } else if (verb == QLatin1String("pong")) {
            // Any word other than "off", or none at all, turns answering on.
            pc->setAnswerPings(w.value(2) != QLatin1String("off"));
            return;
        } else if (verb == QLatin1String("connect")) {
            pc->connectToServer();
            return;
        } else if (verb == QLatin1String("disconnect")) {
            pc->disconnectFromServer();
            return;
        } else {
            out << "? unknown command " << verb << Qt::endl;
            return;
        }
        pc->send(m);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulated client PCs for the Orbalin console"));
    p.addHelpOption();
    QCommandLineOption server(QStringLiteral("server"), QStringLiteral("Console address."),
                              QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Console port."),
                            QStringLiteral("port"), QStringLiteral("4999"));
    QCommandLineOption first(QStringLiteral("first"), QStringLiteral("Source address of PC 1."),
                             QStringLiteral("address"), QStringLiteral("127.0.0.11"));
    QCommandLineOption count(QStringLiteral("pcs"), QStringLiteral("Number of PCs."),
                             QStringLiteral("n"), QStringLiteral("1"));
    QCommandLineOption noPong(QStringLiteral("no-pong"), QStringLiteral("Do not answer pings."));
    QCommandLineOption reconnect(QStringLiteral("reconnect"),
                                 QStringLiteral("Reconnect after every disconnection."));
    QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("Print no records."));
    QCommandLineOption stats(QStringLiteral("stats"),
                             QStringLiteral("Print a summary line every n seconds."),
                             QStringLiteral("seconds"), QStringLiteral("0"));
    QCommandLineOption script(QStringLiteral("script"), QStringLiteral("Command file."),
                              QStringLiteral("file"));
    p.addOptions({server, port, first, count, noPong, reconnect, quiet, stats, script});
    p.process(app);

    Runner r;
    const QHostAddress serverAddr(p.value(server));
    const quint32 base = QHostAddress(p.value(first)).toIPv4Address();
    // Counts below 1, or text that is not a number, give one PC.
    const int n = qMax(1, p.value(count).toInt());
    QElapsedTimer clock;
    clock.start();
    int acceptedCount = 0;
    for (int k = 0; k < n; ++k) {
        auto pc = std::make_unique<SimulatedPc>(QHostAddress(base + quint32(k)), serverAddr,
                                                quint16(p.value(port).toUInt()), r.out);
        pc->setAnswerPings(!p.isSet(noPong));
        pc->setReconnect(p.isSet(reconnect));
        pc->setQuiet(p.isSet(quiet));
        // The captured locals stay valid because app.exec runs inside main. Every accepted signal
        // counts, repeats after reconnects included, so the line prints once when the total first
        // reaches n.
        QObject::connect(pc.get(), &SimulatedPc::accepted, &app, [&acceptedCount, &clock, &r, n] {
            if (++acceptedCount == n)
                r.out << "all " << n << " accepted after " << clock.elapsed() << " ms" << Qt::endl;
        });
        // Connecting starts now, but it completes only once the event loop runs.
        pc->connectToServer();
        r.pcs.push_back(std::move(pc));
    }

    const int statsEvery = p.value(stats).toInt();
    QTimer statsTimer;
    if (statsEvery > 0) {
        QObject::connect(&statsTimer, &QTimer::timeout, &app, [&] {
            int connected = 0, received = 0;
            for (auto& pc : r.pcs) {
                // Each bool adds 0 or 1.
                connected += pc->isConnected();
                received += pc->received();
            }
            r.out << "stats connected=" << connected << " received=" << received << Qt::endl;
        });
        // The option is in seconds, so --stats 5 starts a 5000 ms timer.
        statsTimer.start(statsEvery * 1000);
    }

    if (p.isSet(script)) {
        QFile f(p.value(script));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
            r.out << "cannot read " << p.value(script) << Qt::endl;
            return 2;
        }
        // A trailing newline leaves an empty last entry, which pump skips.
        for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            r.lines.push_back(l);
        r.scriptDone = true;
        // The pump is deferred until app.exec runs. Commands before any wait may run before the
        // PCs have connected, and their records are then dropped.
        QTimer::singleShot(0, &r, [&r] { r.pump(); });
    } else {
        r.stdinOpen = true;
        // Descriptor 0 is standard input. The notifier fires when data or end of input is ready,
        // so lines arrive without blocking the event loop.
        auto* notifier = new QSocketNotifier(0, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&r, notifier] {
            char buf[4096];
            const qint64 got = ::read(0, buf, sizeof buf);
            // Zero means end of input and negative an error. Either stops the notifier, and
            // marking scriptDone lets pump quit once the queued lines and waits finish.
            if (got <= 0) {
                notifier->setEnabled(false);
                r.stdinOpen = false;
                r.scriptDone = true;
                r.pump();
                return;
            }
            // Static so that text split across reads, e.g. "1 log" then "in A\n", is joined into
            // one line before it is queued.
            static QString partial;
            partial += QString::fromUtf8(buf, int(got));
            int nl;
            while ((nl = partial.indexOf(QLatin1Char('\n'))) >= 0) {
                r.lines.push_back(partial.left(nl));
                partial.remove(0, nl + 1);
            }
            r.pump();
        });
    }
    return app.exec();
}
