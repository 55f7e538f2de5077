// Arbitrary byte streams from PCs, through the same road a socket's bytes take: the
// connection server's per-connection record reader and its dispatch, into the whole console
// (sessions, log, snapshots, orders, tickets …) assembled over a temporary data folder, with
// a manual clock, a scripted prompter, a few priced charging profiles, a small extras
// catalogue and a few kiosk tickets for the kiosk PC (PC4).
//
// One input is a little program of steps; each step starts with a byte whose low two bits
// pick a PC, whose next three bits pick what happens and whose top three bits (x) vary it:
//   0 raw      n, n bytes       the PC's bytes as they came off the wire (partial records too)
//   1 record   cmd sub v1(4) [v2] text   one whole record, framed by WireRecord; with
//                               x&1 a signed byte v2 follows v1 (an order's quantity); the
//                               text is n, n bytes, or with x&2 one byte picking a word the
//                               console knows (a ticket, a code, an extra's name)
//   2 ticks    n                (n % 64) + 1 one-second ticks of the session timer
//   3 jump     n                the clock jumps n minutes, then one tick; with x == 7 on
//                               the input's first jump, the input asks for the daily
//                               report of a midnight it passes
//   4 drop                      the PC's end of the connection is cut
//   5 connect                   the PC connects again (when it is not connected); with x&1
//                               it then stops answering the console's pings on this
//                               connection (a PC that hangs), so the keep-alive drops it
//   6 unlock   p                staff start or extend a session with a profile
//   7 staff                     x&1: staff mark the PC's open orders delivered; else staff
//                               end the PC's session
// A connected PC answers the console's ping within the tick it came in, as a running PC
// does. The daily report runs on its own thread and costs more than the rest of an input:
// a midnight makes it only for an input that asks (the steps above); otherwise the day
// changes as on a server with no report.
//
// Every input starts from the same console: Saturday 23:00, the day open on Saturday, every
// PC connected and idle, nothing in the log, no orders, no snapshots, the tickets as seeded.
//
// Checked while the input runs: a session start entry is only written for a PC whose present
// connection carried a log-in record (framed as the connection frames it) or got a staff
// unlock (checked after every step, so that a start before a reconnection is judged by the
// connection it came on). Noted the moment the row is written (temporary triggers) and
// failed at the input's end: a ticket's minutes never grow and no ticket appears (the
// harness makes no staff change to tickets); every order stored has the catalogue's short
// code, name and one of its prices for a known extra, price 0 and "Extras" for an unknown one.
// Checked after the input: no exception escaped, every PC shows one of the eight pictures,
// every session that ended has exactly one end entry (type 7 or 8; two for a session on two
// tickets), every session that did not end is still running or recorded, and no charge is
// negative.
#include "PcStreamFuzz.h"

#include "SessionSnapshot.h"
#include "SqlRegistry.h"
#include "ConsoleAssembly.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPasswordDigestor>
#include <QSqlError>
#include <QSqlQuery>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace orbalin;

namespace {

constexpr int kPcs = 4;
constexpr int kKioskPc = 3;
// Seconds of ticks one input may run through the whole console (a jump is one more tick).
// Time itself moves on by jumps; the one-second ticks are there for what counts ticks (the
// keep-alive's 30 + 30, the 16-tick refresh, a warning's countdown), which 600 covers ten
// times over.
constexpr int kMaxTicksPerInput = 600;
constexpr qint64 kMinute = 60'000;
const QDate kSaturday(2026, 12, 12);

[[noreturn]] void fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "INVARIANT BROKEN: %s %s\n", what, qPrintable(detail));
    std::fflush(stderr);
    std::abort();
}

// Reads the input step by step; past its end every read yields zero.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool done() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    qint32 int32() {
        quint32 v = 0;
        for (int i = 0; i < 4; ++i)
            v |= quint32(byte()) << (8 * i);
        return qint32(v);
    }
    QByteArray bytes(size_t n) {
        n = std::min(n, size - std::min(pos, size));
        QByteArray out(reinterpret_cast<const char*>(data + pos), qsizetype(n));
        pos += n;
        return out;
    }
};

// Words the console knows, for record texts: the seeded tickets (and one in other case),
// the two codes, the extras' names, a ticket with a PC's address, and nothing.
const char* const kWords[] = {"T1",     "T2",    "T3",     "T4",       "T5",   "T6",
                              "T7",     "T8",    "t1",     "admin",    "open", "Coffee",
                              "Cola",   "Tea",   "Printing", "T1|127.0.0.44", ""};

// The kiosk tickets every input starts with: number, type, minutes, in use, enabled, and
// minutes from the input's start to its expiry (0: none).
struct SeedTicket {
    const char* number;
    int type;
    int minutes;
    bool inUse;
    bool enabled;
    int expiresIn;
};
constexpr SeedTicket kTickets[] = {
    {"T1", 1, 30, false, true, 0},   {"T2", 1, 5, false, true, 0},
    {"T3", 1, 0, false, true, 0},    {"T4", 1, 60, false, true, -60}, // expired
    {"T5", 1, 60, false, false, 0},  {"T6", 2, 60, false, true, 0},   // disabled, type 2
    {"T7", 1, 60, true, true, 0},    {"T8", 1, 90, false, true, 75},  // in use; expires soon
};

// Where the harness's time goes (ORBALIN_FUZZ_PROFILE=1 prints it at the end).
struct Phases {
    enum Kind {
        Reset, ResetPcs, ResetLog, ResetTickets, ResetDay,
        Raw, Record, Ticks, Jump, Drop, Connect, Unlock, Staff, Scan, Check, Count
    };
    qint64 ns[Count] = {};
    qint64 calls[Count] = {};
    static constexpr const char* names[Count] = {
        "reset",  "  pcs", "  log", "  tickets", "  day", "raw",   "record", "ticks",
        "jump",   "drop",  "connect", "unlock",  "staff", "scan",  "check"};
};

class Harness {
public:
    Harness() {
        test::PinLocale();
        Registry& reg = home.registry();
        // Data that nobody keeps: no waiting for the disk on any write (this harness only;
        // the console's own store stays durable). The store stays in WAL, as the console
        // keeps it: a commit then appends its pages to one file, a quarter cheaper a step
        // than the rollback journal kept in memory.
        relax();
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        // The codes as the owner sets them, hashed with one iteration so that each log-in
        // stays cheap; the comparison is the same as with the stored iteration count.
        auto cheapHash = [](const QByteArray& code) {
            const QByteArray salt("fuzz-salt-16byte");
            const QByteArray key = QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256,
                                                                      code, salt, 1, 32);
            return QStringLiteral("pbkdf2-sha256$1$%1$%2")
                .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
        };
        reg.writeString(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Client Admin Code"),
                        cheapHash(QByteArrayLiteral("admin")));
        reg.writeString(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Client Unlock Code"),
                        cheapHash(QByteArrayLiteral("open")));
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Client Admin Code Set"), 1);
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Client Unlock Code Set"), 1);
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        assembly = std::make_unique<ConsoleAssembly>(home.db(), reg, clock, prompter, sound, o);
        assembly->ui.orderReceived = [](int, const WireRecord&) {};
        assembly->ui.showSummary = [](const SessionSummary&) {};
        clock.set(QDateTime(kSaturday, QTime(23, 0, 0)));
        assembly->Startup();
        relax(); // the start-up may have set its own durable modes
        assembly->activityLog().SetDailyReport(dailyReport());

        addProfiles();
        addCatalogue();
        addAudits();
        for (int k = 0; k < kPcs; ++k) {
            ClientEntry r = NewClient();
            r.Name = QStringLiteral("PC%1").arg(k + 1);
            r.IPAddress = address(k);
            if (k == kKioskPc) {
                r.KioskMode = true;
                assembly->sessions().snapshots().SnapShotKiosk(r);
                r.KioskMode = false;
            }
            roster().append(r);
            pcs[k] = std::make_unique<QTcpSocket>();
        }
    }

    ~Harness() {
        if (!m_profile)
            return;
        qint64 all = 0;
        for (qint64 ns : m_phases.ns)
            all += ns;
        std::fprintf(stderr, "connections renewed by the reset: %lld of PCs off theirs, %lld with texts waiting\n",
                     m_renewed[0], m_renewed[1]);
        std::fprintf(stderr, "harness time by phase over %lld inputs (ms, calls):\n", m_inputs);
        for (int i = 0; i < Phases::Count; ++i)
            std::fprintf(stderr, "  %-8s %9.1f ms %5.1f %% %9lld\n", Phases::names[i],
                         double(m_phases.ns[i]) / 1e6, all ? 100.0 * double(m_phases.ns[i]) / double(all) : 0.0,
                         m_phases.calls[i]);
    }

    void run(const uint8_t* data, size_t size) {
        ++m_inputs;
        timed(Phases::Reset, [&] { reset(); });
        Input in{data, size};
        m_ticks = 0;
        while (!in.done()) {
            const uint8_t b = in.byte();
            const int pc = b & 3;
            const int x = b >> 5;
            switch ((b >> 2) & 7) {
            case 0:
                timed(Phases::Raw, [&] {
                    const QByteArray raw = in.bytes(in.byte());
                    trace("raw", pc, QString::number(raw.size()));
                    receive(pc, raw);
                });
                break;
            case 1:
                timed(Phases::Record, [&] {
                    WireRecord m;
                    m.Command = in.byte();
                    m.Sub = in.byte();
                    m.Value1 = in.int32();
                    if (x & 1)
                        m.Value2 = qint8(in.byte());
                    if (x & 2)
                        m.Text = kWords[in.byte() % std::size(kWords)];
                    else
                        m.Text = in.bytes(in.byte());
                    trace("record", pc, QStringLiteral("%1 %2 %3 %4 \"%5\"").arg(m.Command).arg(m.Sub)
                                            .arg(m.Value1).arg(m.Value2).arg(QString::fromLatin1(m.Text)));
                    receive(pc, m.pack());
                });
                break;
            case 2:
                timed(Phases::Ticks, [&] {
                    const int n = in.byte() % 64 + 1;
                    trace("ticks", pc, QString::number(n));
                    for (int i = 0; i < n && m_ticks < kMaxTicksPerInput; ++i, ++m_ticks) {
                        clock.advance(1000);
                        assembly->console().hooks.sessionTick();
                        answerPings();
                    }
                    pump();
                });
                break;
            case 3:
                timed(Phases::Jump, [&] {
                    const int minutes = in.byte();
                    trace("jump", pc, QString::number(minutes));
                    if (!m_jumped)
                        m_reportWanted = x == 7;
                    m_jumped = true;
                    clock.advance(minutes * kMinute);
                    if (m_ticks++ < kMaxTicksPerInput) {
                        assembly->console().hooks.sessionTick();
                        answerPings();
                    }
                    pump();
                });
                break;
            case 4:
                timed(Phases::Drop, [&] {
                    trace("drop", pc);
                    drop(pc);
                });
                break;
            case 5:
                timed(Phases::Connect, [&] {
                    trace("connect", pc, (x & 1) ? QStringLiteral("then silent") : QString());
                    connectPc(pc);
                    if (x & 1)
                        m_silent[pc] = true;
                });
                break;
            case 6:
                timed(Phases::Unlock, [&] {
                    const uint8_t choice = in.byte();
                    trace("unlock", pc, QString::number(choice));
                    m_mayStart[pc] = true;
                    unlock(pc, choice);
                });
                break;
            case 7:
                timed(Phases::Staff, [&] {
                    if (x & 1) {
                        trace("deliver", pc);
                        deliverOrders(pc);
                    } else {
                        trace("end", pc);
                        assembly->sessions().EndClientSession(pc, false, 0);
                    }
                });
                break;
            }
            timed(Phases::Scan, [&] { scanStarts(); });
        }
        timed(Phases::Scan, [&] {
            pump();
            scanStarts();
        });
        timed(Phases::Check, [&] { check(); });
    }

private:
    template <typename Work> void timed(Phases::Kind kind, Work work) {
        if (!m_profile) {
            work();
            return;
        }
        QElapsedTimer t;
        t.start();
        work();
        m_phases.ns[kind] += t.nsecsElapsed();
        ++m_phases.calls[kind];
    }

    void trace(const char* what, int pc, const QString& detail = {}) const {
        if (m_verbose)
            std::fprintf(stderr, "step %s PC%d %s\n", what, pc + 1, qPrintable(detail));
    }

    // The console's daily report, made only when the input asked for it.
    DailyReportFn dailyReport() {
        return [this, report = assembly->dailyReport().AsDailyReportFn()](const QString& logName, bool manual) {
            if (m_reportWanted)
                report(logName, manual);
        };
    }

    void relax() {
        QSqlQuery q(home.db());
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
    }

    static QString address(int k) { return QStringLiteral("127.0.0.%1").arg(41 + k); }
    static QString snapshotKey(int k) {
        return SqlRegistry::normaliseKey(SessionSnapshot::SessionKey(address(k)));
    }
    ClientRoster& roster() { return assembly->console().roster(); }
    DataStore& db() { return assembly->databases(); }
    // The harness's own frequent statements, each prepared once on the console's connection
    // (SQLite prepares it again by itself after a table it names was dropped and made anew).
    // The caller reads what it needs and calls finish(), so that no statement stays open.
    QSqlQuery& cached(const QString& statement, const QVariantList& values = {}) {
        auto it = m_statements.find(statement);
        if (it == m_statements.end()) {
            QSqlQuery q(home.db());
            if (!q.prepare(statement))
                fail("statement not prepared:", statement + QLatin1Char(' ') + q.lastError().text());
            it = m_statements.insert(statement, q);
        }
        for (int i = 0; i < values.size(); ++i)
            it->bindValue(i, values[i]);
        if (!it->exec())
            fail("statement failed:", statement + QLatin1Char(' ') + it->lastError().text());
        return *it;
    }

    void addProfiles() {
        // Saturday and Sunday rates: a plain one, one with an initial charge, blocks, a
        // zone and a minimum charge, and one without a rate for Sunday.
        const struct {
            const char* code;
            Currency perHour;
            bool rich;
            bool sunday;
        } profiles[] = {{"STD", 20000, false, true}, {"RICH", 30000, true, true},
                        {"SAT", 10000, false, false}};
        for (const auto& p : profiles) {
            db().RunSQL(QStringLiteral("INSERT INTO custtypes (ShortCode, Description) VALUES (?, ?)"),
                        {QString::fromLatin1(p.code), QString::fromLatin1(p.code)});
            QSqlQuery q = db().Query(QStringLiteral("SELECT MAX(ID) FROM custtypes"));
            q.next();
            const int id = q.value(0).toInt();
            m_profiles.push_back({id, QString::fromLatin1(p.code), p.perHour});
            for (int day : {6, 7}) {
                if (day == 7 && !p.sunday)
                    continue;
                db().RunSQL(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour) VALUES (?, ?, ?)"),
                            {id, day, p.perHour});
                if (!p.rich)
                    continue;
                db().RunSQL(QStringLiteral("UPDATE rates SET UseFlatRate = 1, FlatRateCharge = 5000, "
                                           "FlatRateMins = 15, UseTimeZones = 1, UseMinCharge = 1, "
                                           "MinCharge = 8000, Blocks = 5 WHERE ID = ? AND DayOfWeek = ?"),
                            {id, day});
                db().RunSQL(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, "
                                           "HourlyRate) VALUES (?, ?, ?, ?, ?)"),
                            {id, day, 23 * 60 * kMinute + 20 * kMinute, 24 * 60 * kMinute - 1000, 45000});
                db().RunSQL(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, "
                                           "HourlyRate) VALUES (?, ?, ?, ?, ?)"),
                            {id, day, 0, 30 * kMinute, 6000});
            }
        }
    }

    // Extras 1-4 (IDs a PC's order names): Coffee with its own price for STD and RICH, Cola
    // with one for STD, Printing (counter only) and one without short code or name.
    void addCatalogue() {
        db().RunSQL(QStringLiteral(
            "INSERT INTO extras (ID, SortOrder, ShortCode, Description, OrderRemote, DefaultPrice) "
            "VALUES (1, 1, 'COF', 'Coffee', 1, 15000), (2, 2, 'COL', 'Cola', 1, 10000), "
            "(3, 3, 'PRN', 'Printing', 0, 1000), (4, 4, '', ' ', 1, 2500)"));
        db().RunSQL(QStringLiteral("INSERT INTO extraprices (ExtraID, CustomerID, CustomerPrice) "
                                   "VALUES (1, ?, 12000), (1, ?, 17000), (2, ?, 8000)"),
                    {m_profiles[0].id, m_profiles[1].id, m_profiles[0].id});
    }

    // Temporary triggers on this connection (the console's only one) note what breaks the
    // ticket and order invariants the moment it is written, also for rows written and
    // removed again within one input (an order billed at its session's end).
    void addAudits() {
        for (const char* statement : {
                 "CREATE TEMP TABLE fuzz_faults (What TEXT, Detail TEXT)",
                 "CREATE TEMP TABLE fuzz_touched (What TEXT PRIMARY KEY)",
                 "CREATE TEMP TRIGGER fuzz_kiosk_updated AFTER UPDATE ON main.kiosk BEGIN "
                 "INSERT OR IGNORE INTO fuzz_touched VALUES ('kiosk'); END",
                 "CREATE TEMP TRIGGER fuzz_kiosk_deleted AFTER DELETE ON main.kiosk BEGIN "
                 "INSERT OR IGNORE INTO fuzz_touched VALUES ('kiosk'); END",
                 "CREATE TEMP TRIGGER fuzz_centralsync_added AFTER INSERT ON main.centralsync BEGIN "
                 "INSERT OR IGNORE INTO fuzz_touched VALUES ('kiosk'); END",
                 "CREATE TEMP TRIGGER fuzz_ticket_grows AFTER UPDATE ON main.kiosk "
                 "WHEN NEW.TicketValue > OLD.TicketValue BEGIN INSERT INTO fuzz_faults VALUES "
                 "('ticket minutes grew', NEW.TicketNumber || ' ' || OLD.TicketValue || ' -> ' || "
                 "NEW.TicketValue); END",
                 "CREATE TEMP TRIGGER fuzz_ticket_renamed AFTER UPDATE ON main.kiosk "
                 "WHEN NEW.TicketNumber IS NOT OLD.TicketNumber BEGIN INSERT INTO fuzz_faults "
                 "VALUES ('ticket renamed', OLD.TicketNumber || ' -> ' || NEW.TicketNumber); END",
                 "CREATE TEMP TRIGGER fuzz_ticket_added AFTER INSERT ON main.kiosk BEGIN "
                 "INSERT INTO fuzz_faults VALUES ('ticket appeared', NEW.TicketNumber || ' ' || "
                 "NEW.TicketValue); END",
                 // A known extra: its short code (or "Extras" when it has none), its name cut
                 // to the field (or the short code when blank) and one of its prices.
                 "CREATE TEMP TRIGGER fuzz_order_known AFTER INSERT ON main.orders "
                 "WHEN EXISTS (SELECT 1 FROM main.extras e WHERE e.ID = NEW.ExtraID) AND NOT EXISTS "
                 "(SELECT 1 FROM main.extras e WHERE e.ID = NEW.ExtraID "
                 " AND NEW.ShortCode = CASE WHEN e.ShortCode = '' THEN 'Extras' ELSE e.ShortCode END "
                 " AND NEW.Description = CASE WHEN trim(substr(e.Description, 1, 50)) = '' "
                 "     THEN (CASE WHEN e.ShortCode = '' THEN 'Extras' ELSE e.ShortCode END) "
                 "     ELSE substr(e.Description, 1, 50) END "
                 " AND (NEW.PriceEach = e.DefaultPrice OR NEW.PriceEach IN "
                 "     (SELECT p.CustomerPrice FROM main.extraprices p WHERE p.ExtraID = e.ID))) "
                 "BEGIN INSERT INTO fuzz_faults VALUES ('order not as catalogued', NEW.ExtraID || ' ' "
                 "|| NEW.ShortCode || ' ' || NEW.Description || ' ' || NEW.PriceEach); END",
                 // An extra the catalogue does not hold: free of charge, under "Extras".
                 "CREATE TEMP TRIGGER fuzz_order_unknown AFTER INSERT ON main.orders "
                 "WHEN NOT EXISTS (SELECT 1 FROM main.extras e WHERE e.ID = NEW.ExtraID) "
                 "AND (NEW.PriceEach <> 0 OR NEW.ShortCode <> 'Extras') "
                 "BEGIN INSERT INTO fuzz_faults VALUES ('unknown extra charged', NEW.ExtraID || ' ' "
                 "|| NEW.ShortCode || ' ' || NEW.PriceEach); END",
                 "CREATE TEMP TRIGGER fuzz_order_changed AFTER UPDATE ON main.orders "
                 "WHEN NEW.PriceEach IS NOT OLD.PriceEach OR NEW.Description IS NOT OLD.Description "
                 "OR NEW.ShortCode IS NOT OLD.ShortCode OR NEW.ExtraID IS NOT OLD.ExtraID "
                 "BEGIN INSERT INTO fuzz_faults VALUES ('order changed', NEW.ExtraID || ' ' || "
                 "NEW.PriceEach); END"}) {
            QSqlQuery q(home.db());
            if (!q.exec(QString::fromLatin1(statement)))
                fail("audit not set up:", q.lastError().text());
        }
    }

    // The seeded tickets as they were: the harness's own staff change between inputs.
    void restoreTickets() {
        {
            QSqlQuery& touched = cached(QStringLiteral("SELECT COUNT(*) FROM fuzz_touched"));
            const bool any = touched.next() && touched.value(0).toInt() > 0;
            touched.finish();
            if (!any && m_ticketsSeeded)
                return;
        }
        m_ticketsSeeded = true;
        const DateTimeMs start = clock.now();
        RunInTransaction(home.db(), [&] {
            for (const SeedTicket& t : kTickets) {
                const QVariant expires = t.expiresIn ? QVariant(start + t.expiresIn * kMinute) : QVariant();
                db().RunSQL(QStringLiteral("INSERT OR REPLACE INTO kiosk (TicketNumber, TicketType, "
                                           "TicketValue, Created, Updated, Expires, InUse, Enabled) "
                                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                            {QString::fromLatin1(t.number), t.type, t.minutes, start - MsPerDay,
                             start - MsPerDay, expires, t.inUse, t.enabled});
            }
            db().RunSQL(QStringLiteral("DELETE FROM centralsync"));
        });
        cached(QStringLiteral("DELETE FROM fuzz_touched")).finish();
    }

    void unlock(int pc, uint8_t choice) {
        const auto& p = m_profiles[size_t(choice % m_profiles.size())];
        UnlockRequest q;
        q.ProfileID = p.id;
        q.ProfileName = p.code;
        q.ShortCode = p.code;
        q.CostPerHour = p.perHour;
        q.UnlockedBy = QStringLiteral("Administrator");
        static const int minutes[] = {0, 1, 30, 60};
        q.Minutes = minutes[(choice / 4) % 4];
        q.AutoClose = choice & 16;
        q.DisplayTime = (choice & 32) ? 5 : 0;
        q.Banner = choice & 64;
        assembly->sessions().UnlockClient(pc, q);
    }

    // Staff mark every open order of the PC delivered, as the orders window does.
    void deliverOrders(int pc) {
        if (!m_ordered[pc])
            return; // no order record came from the PC in this input
        OrderBook& book = assembly->orders();
        const QString a = roster().client(pc).IPAddress;
        for (const OrderLine& o : book.Orders(a))
            book.SetDelivered(a, o.ExtraID, o.When, true);
    }

    // Each PC the console pinged answers at once, unless the input made it silent.
    void answerPings() {
        for (int k = 0; k < kPcs; ++k) {
            const ClientEntry& r = roster().client(k);
            if (r.ReplyCountdown > 0 && r.connected() && !m_silent[k]) {
                WireRecord reply;
                reply.Command = cmPingReply;
                receive(k, reply.pack());
            }
        }
    }

    void receive(int pc, const QByteArray& bytes) {
        QTcpSocket* s = roster().client(pc).Socket;
        if (!s)
            return;
        // The same framing as the connection's own reader: did the PC send a log-in?
        for (const WireRecord& m : m_framing[pc].feed(bytes)) {
            if (m.Command == cmLogin || m.Command == cmMemberLogin)
                m_mayStart[pc] = true;
            else if (m.Command == cmOrder)
                m_ordered[pc] = true;
        }
        assembly->connections().Receive(s, bytes);
    }

    // Lets the sockets do what was queued (sends, closes), deletes the objects given up
    // meanwhile (as the event loop does; processEvents alone never does) and drains what
    // the PCs got.
    void pump() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (auto& p : pcs)
            if (p->bytesAvailable())
                p->readAll();
    }

    // Runs the event loop until `done`, or fails the input after five seconds.
    template <typename Done> void waitFor(Done done, const char* what) {
        if (!waitUpTo(done, 5.0))
            fail(what, describe());
    }
    // Whether `done` came within `limit` seconds. Between looks the loop sleeps until an
    // event comes, woken at least every 20 ms, so that a wait costs no processor. A fuzzer
    // at the lowest priority on a machine busy with compiles may get no processor for
    // seconds, which is no fault of the console's: the limit only counts once the loop has
    // also had half the wake-ups that time holds.
    template <typename Done> bool waitUpTo(Done done, double limit) {
        if (done())
            return true;
        QCoreApplication::processEvents();
        if (done())
            return true;
        constexpr int kWakeMs = 20;
        QElapsedTimer elapsed;
        elapsed.start();
        QTimer wake;
        wake.start(kWakeMs);
        qint64 passes = 0;
        while (!done()) {
            if (double(elapsed.elapsed()) > limit * 1000.0 &&
                double(passes) > limit * 1000.0 / kWakeMs / 2)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            ++passes;
        }
        return true;
    }
    // Connects the PCs `pcs` and waits until the console took them all in. A PC whose
    // connection was not taken tries once more on a new one, as a real PC does (its first
    // try may have come while the console refused connections); a second failure stops.
    void connectAll(const std::vector<int>& which) {
        for (int k : which)
            startConnecting(k);
        auto allIn = [&] {
            return std::all_of(which.begin(), which.end(),
                               [&](int k) { return roster().client(k).connected(); });
        };
        if (waitUpTo(allIn, 2.5))
            return;
        std::fprintf(stderr, "fuzz: a connection was not taken, the PC tries again:%s\n",
                     qPrintable(describe()));
        for (int k : which)
            if (!roster().client(k).connected()) {
                pcs[k]->abort();
                startConnecting(k);
            }
        waitFor(allIn, "PC did not connect");
    }
    // The PCs' connections and the boxes shown since the last reset, for a failed wait.
    QString describe() {
        QStringList out;
        for (int k = 0; k < kPcs; ++k) {
            const ClientEntry& r = roster().client(k);
            out << QStringLiteral("PC%1 connected %2 socket %3 state %4 waiting %5 session %6 picture %7")
                       .arg(k + 1)
                       .arg(r.connected())
                       .arg(r.Socket ? QStringLiteral("yes") : QStringLiteral("none"))
                       .arg(r.Socket ? int(r.Socket->state()) : -1)
                       .arg(assembly->sessions().WaitingCodes(r.IPAddress))
                       .arg(r.SessionStart != 0)
                       .arg(roster().image(k));
        }
        for (const auto& box : prompter.shown)
            out << QStringLiteral("box %1: %2").arg(box.caption, box.text);
        out << QStringLiteral("listening %1 port %2 day %3 open %4")
                   .arg(assembly->connections().port() != 0)
                   .arg(assembly->connections().port())
                   .arg(assembly->console().DayDate().toString(Qt::ISODate))
                   .arg(assembly->console().DayOpen());
        // The log's last entries: a refusal (9) or a lost connection says what happened.
        QSqlQuery q = db().Query(QStringLiteral("SELECT Type, ClientIP, LogValue1 FROM \"%1\" "
                                                "ORDER BY ID DESC LIMIT 8")
                                     .arg(assembly->activityLog().LogName()));
        while (q.next())
            out << QStringLiteral("entry %1 %2 %3")
                       .arg(q.value(0).toInt())
                       .arg(q.value(1).toString())
                       .arg(q.value(2).toInt());
        return QLatin1Char('\n') + out.join(QLatin1Char('\n'));
    }

    void connectPc(int pc) {
        if (roster().client(pc).connected())
            return;
        // Starts written so far belong to the connection that is ending.
        scanStarts();
        connectAll({pc});
        pump();
    }

    // The PC's connection from its own address, made at once: on the loopback a blocking
    // connect completes as soon as the console's listening socket has room in its queue,
    // and the console takes it in on its next pass. (A QTcpSocket's own connect would first
    // ask for the system's proxy on another thread and take several passes to complete.)
    void startConnecting(int pc) {
        m_framing[pc].clear();
        m_mayStart[pc] = false;
        m_silent[pc] = false;
        pcs[pc] = std::make_unique<QTcpSocket>();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(QHostAddress(address(pc)).toIPv4Address());
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(assembly->connections().port());
        // A connection from any other address would be refused as a stranger's.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 ||
            !pcs[pc]->setSocketDescriptor(fd)) {
            std::fprintf(stderr, "fuzz: PC%d could not connect from %s: %s\n", pc + 1,
                         qPrintable(address(pc)), std::strerror(errno));
            if (fd >= 0)
                ::close(fd);
        }
    }

    void drop(int pc) {
        if (!roster().client(pc).connected())
            return;
        pcs[pc]->abort();
        m_framing[pc].clear();
        waitFor([&] { return !roster().client(pc).connected(); }, "drop not noticed");
    }

    QStringList logTables() {
        QStringList out;
        QSqlQuery& q = cached(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '________SRV' "
            "ORDER BY substr(name, 5, 4), substr(name, 3, 2), substr(name, 1, 2)"));
        while (q.next())
            out << q.value(0).toString();
        q.finish();
        return out;
    }

    // The console's day back to Saturday after an input that went past midnight: what the
    // day change does, backwards, without the daily report (Sunday's log is thrown away).
    void backToSaturday() {
        ConsoleCore& console = assembly->console();
        if (console.DayDate() == kSaturday)
            return;
        ActivityLog& log = assembly->activityLog();
        QString current = console.CurrentLogName();
        log.SetDailyReport({});
        log.OpenDayLog(current, LogDateStem(kSaturday));
        log.SetDailyReport(dailyReport());
        console.SetCurrentLogName(current);
        console.SetDayDate(kSaturday);
        db().ChangeDay(WeekdayNumber(kSaturday));
        assembly->sessionData().Invalidate();
        home.registry().writeString(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Log File"),
                                    current);
    }

    // Every input starts from the same console: Saturday 23:00, every PC connected and idle,
    // nothing in the log, no orders and no snapshots, the tickets as seeded.
    void reset() {
        m_scanning = false;
        clock.set(QDateTime(kSaturday, QTime(23, 0, 0)));
        // A daily report of the last input's midnight finishes before its log goes.
        timed(Phases::ResetDay, [&] {
            assembly->dailyReport().WaitForWorkbook();
            backToSaturday();
        });
        timed(Phases::ResetPcs, [&] { resetPcs(); });
        // Saturday's log is emptied; the days the input reached are dropped, so that the
        // next input starts from the same tables, and the checks stay as cheap as at first.
        timed(Phases::ResetLog, [&] { resetLog(); });
        timed(Phases::ResetTickets, [&] { restoreTickets(); });
        prompter.shown.clear();
        sound.played.clear();
        pump();
        cached(QStringLiteral("DELETE FROM fuzz_faults")).finish();
        m_scanTable = assembly->activityLog().LogName();
        m_scanId = 0;
        m_scanLastLogId = -1;
        m_scanning = true;
        for (bool& may : m_mayStart)
            may = false;
        m_reportWanted = false;
        m_jumped = false;
        for (bool& silent : m_silent)
            silent = false;
    }

    // What SessionSnapshot::RemoveSnapShot does for every PC, in one statement.
    void removeSnapshots() {
        cached(QStringLiteral("DELETE FROM registry WHERE root = ? AND key IN (?, ?, ?, ?)"),
               {int(RegRoot::LocalMachine), snapshotKey(0), snapshotKey(1), snapshotKey(2),
                snapshotKey(3)})
            .finish();
    }

    void resetPcs() {
        removeSnapshots();
        // Closes still queued from the last input (a midnight's, a keep-alive's) land first;
        // a PC they take off its connection, or one a round's own events take off, gets a
        // new one in the next round. The fresh records below keep only live connections:
        // writing a connection time on a PC without one made an entry that stayed
        // "connected" with no socket, which no cut could ever end.
        pump();
        for (int round = 0; round < 3 && renewRound(); ++round) {
        }
        for (int k = 0; k < kPcs; ++k) {
            ClientEntry& r = roster().client(k);
            if (!r.connected() || !r.Socket)
                fail("PC left without its connection at the reset", describe());
            ClientEntry fresh = NewClient();
            fresh.Name = r.Name;
            fresh.IPAddress = r.IPAddress;
            fresh.Socket = r.Socket;
            fresh.ConnectedAt = clock.now() - kMinute;
            fresh.PingCountdown = 30;
            fresh.KioskMode = k == kKioskPc;
            r = fresh;
            roster().setImage(k, fresh.KioskMode ? iconKioskAvailable : iconAvailable);
        }
    }

    // One round of the reset's reconnections; false when every PC was on a live connection.
    bool renewRound() {
        std::vector<int> renew;
        for (int k = 0; k < kPcs; ++k) {
            const ClientEntry& r = roster().client(k);
            // Log-in texts still waiting for their code check (their timer runs on real
            // time, which the manual clock leaves behind) would be answered in some later
            // input: a new connection drops them, as it does for a PC that left.
            if (!r.connected() || !r.Socket || r.Socket->state() != QAbstractSocket::ConnectedState ||
                assembly->sessions().WaitingCodes(r.IPAddress) > 0) {
                renew.push_back(k);
                ++m_renewed[r.connected() ? 1 : 0];
            }
        }
        if (renew.empty())
            return false;
        // All cut first, then all connected at once: one pass of the listening socket
        // takes them in.
        for (int k : renew) {
            if (roster().client(k).connected())
                pcs[k]->abort();
            m_framing[k].clear();
        }
        waitFor([&] {
            return std::none_of(renew.begin(), renew.end(),
                                [&](int k) { return roster().client(k).connected(); });
        }, "drop not noticed");
        connectAll(renew);
        pump();
        // A session a reconnection resumed (its snapshot stored by the drop) goes with the
        // rest of the last input.
        removeSnapshots();
        return true;
    }

    // The log tables of Saturday and the two days after it are emptied and kept (most inputs
    // that pass midnight reach Sunday, whose tables then need not be made again); the days
    // further on are dropped, so that the checks stay as cheap as at first.
    void resetLog() {
        const QStringList tables = logTables();
        bool dropping = false;
        for (const QString& t : tables)
            dropping = dropping || !keptDay(t);
        if (dropping) {
            // Statements prepared on a day's tables go with them.
            for (auto it = m_statements.begin(); it != m_statements.end();)
                it = it.key().contains(QLatin1String("SRV\"")) ? m_statements.erase(it) : std::next(it);
        }
        bool ordered = false;
        for (bool& o : m_ordered)
            ordered = std::exchange(o, false) || ordered;
        RunInTransaction(home.db(), [&] {
            for (const QString& t : tables) {
                if (keptDay(t)) {
                    // Saturday's also holds what the reset itself wrote (reconnections).
                    if (t == assembly->activityLog().LogName() || m_written.contains(t)) {
                        cached(QStringLiteral("DELETE FROM \"%1\"").arg(t)).finish();
                        cached(QStringLiteral("DELETE FROM \"%1_breakdown\"").arg(t)).finish();
                    }
                } else {
                    db().RunSQL(QStringLiteral("DROP TABLE \"%1\"").arg(t));
                    db().RunSQL(QStringLiteral("DROP TABLE \"%1_breakdown\"").arg(t));
                }
            }
            if (ordered)
                cached(QStringLiteral("DELETE FROM orders")).finish();
        });
        m_written.clear();
    }
    static bool keptDay(const QString& table) {
        const QDate day = QDate::fromString(table.left(8), QStringLiteral("ddMMyyyy"));
        return day.isValid() && day >= kSaturday && day <= kSaturday.addDays(2);
    }

    // The start entries written since the last look: each on a PC whose present connection
    // carried a log-in record or got a staff unlock. Faults the audits noted fail here too.
    void scanStarts() {
        const QString table = assembly->activityLog().LogName();
        if (!m_scanning || (table == m_scanTable && db().LastLogID == m_scanLastLogId))
            return;
        QStringList tables;
        if (table != m_scanTable)
            tables << m_scanTable;
        tables << table;
        for (const QString& t : tables) {
            if (t != m_scanTable)
                m_scanId = 0;
            QSqlQuery& q = cached(QStringLiteral("SELECT ID, Type, ClientIP FROM \"%1\" WHERE ID > ? "
                                                 "ORDER BY ID").arg(t), {m_scanId});
            while (q.next()) {
                m_scanId = q.value(0).toLongLong();
                if (q.value(1).toInt() != 5)
                    continue;
                const int k = roster().FindClient(q.value(2).toString());
                if (k >= 0 && !m_mayStart[k])
                    fail("session started on a PC that sent no log-in",
                         QStringLiteral("%1 PC%2").arg(t).arg(k + 1));
            }
            q.finish();
            m_scanTable = t;
        }
        m_scanLastLogId = db().LastLogID;
    }

    void check() {
        // What the audits' triggers noted while the input ran.
        {
            QSqlQuery& f = cached(QStringLiteral("SELECT What, Detail FROM fuzz_faults"));
            if (f.next())
                fail(qPrintable(f.value(0).toString()), f.value(1).toString());
            f.finish();
        }
        bool open[kPcs] = {};
        int lastEndType[kPcs] = {};
        QString lastEndCode[kPcs];
        for (const QString& t : logTables()) {
            QSqlQuery& q = cached(
                QStringLiteral("SELECT Type, ClientIP, LogValue2, LogValue3 FROM \"%1\" ORDER BY ID").arg(t));
            while (q.next()) {
                m_written.insert(t);
                const int type = q.value(0).toInt();
                if (m_verbose)
                    std::fprintf(stderr, "  %s type %d %s charge %lld %s\n", qPrintable(t), type,
                                 qPrintable(q.value(1).toString()), q.value(2).toLongLong(),
                                 qPrintable(q.value(3).toString()));
                const int k = roster().FindClient(q.value(1).toString());
                if (k < 0)
                    continue;
                const QString where = QStringLiteral("%1 PC%2 type %3").arg(t).arg(k + 1).arg(type);
                if ((type == 7 || type == 8 || type == 13) && q.value(2).toLongLong() < 0)
                    fail("negative charge", where);
                if (type == 5) {
                    if (open[k])
                        fail("session started over a running one", where);
                    open[k] = true;
                    lastEndType[k] = 0;
                } else if (type == 7 || type == 8) {
                    if (open[k]) {
                        open[k] = false;
                        lastEndType[k] = type;
                        lastEndCode[k] = q.value(3).toString();
                    } else if (lastEndType[k] == type && lastEndCode[k] != q.value(3).toString()) {
                        lastEndType[k] = 0; // the second ticket's part of the same end
                    } else {
                        fail("session ended twice or never started", where);
                    }
                } else if (type == 13 && !open[k]) {
                    fail("day-change charge of no session", where);
                }
            }
            q.finish();
            QSqlQuery& b = cached(
                QStringLiteral("SELECT COUNT(*) FROM \"%1_breakdown\" WHERE Amount < 0").arg(t));
            if (b.next() && b.value(0).toInt() > 0)
                fail("negative breakdown amount", t);
            b.finish();
        }
        // Each PC's stored session start (the first value of its snapshot), in one look.
        QByteArray stored[kPcs];
        {
            QSqlQuery& q = cached(QStringLiteral("SELECT key, value FROM registry WHERE root = ? AND "
                                                 "name = '1' AND key IN (?, ?, ?, ?)"),
                                  {int(RegRoot::LocalMachine), snapshotKey(0), snapshotKey(1),
                                   snapshotKey(2), snapshotKey(3)});
            while (q.next())
                for (int k = 0; k < kPcs; ++k)
                    if (q.value(0).toString().compare(snapshotKey(k), Qt::CaseInsensitive) == 0)
                        stored[k] = q.value(1).toByteArray();
            q.finish();
        }
        for (int k = 0; k < kPcs; ++k) {
            const int image = roster().image(k);
            if (image < 0 || image >= ClientIconCount)
                fail("picture out of range", QString::number(image));
            const ClientEntry& r = roster().client(k);
            // A stored session is one whose snapshot holds a start (its first value).
            const bool recorded = stored[k] != QByteArray(stored[k].size(), '\0');
            const bool running = r.SessionStart != 0 || recorded;
            if (open[k] != running)
                fail(open[k] ? "started session neither ended nor kept" : "session kept without a start",
                     r.Name.str());
            if (r.CurrentCharge < 0 || r.CarriedCharge < 0)
                fail("negative running charge", r.Name.str());
        }
        // No ticket left with more minutes than it was seeded with, whatever the way.
        QSqlQuery& q = cached(QStringLiteral("SELECT TicketNumber, TicketValue FROM kiosk WHERE "
                                             "TicketNumber IN ('T1','T2','T3','T4','T5','T6','T7','T8')"));
        int seen = 0;
        while (q.next()) {
            ++seen;
            for (const SeedTicket& t : kTickets)
                if (q.value(0).toString() == QLatin1String(t.number) && q.value(1).toLongLong() > t.minutes)
                    fail("ticket minutes grew", QStringLiteral("%1 %2 -> %3").arg(q.value(0).toString())
                                                    .arg(t.minutes).arg(q.value(1).toLongLong()));
        }
        q.finish();
        if (seen != int(std::size(kTickets)))
            fail("seeded ticket gone");
    }

    struct Profile {
        int id;
        QString code;
        Currency perHour;
    };

    test::TempHome home;
    test::ManualClock clock;
    test::ScriptedPrompter prompter;
    test::RecordingSoundPlayer sound;
    std::unique_ptr<ConsoleAssembly> assembly;
    std::unique_ptr<QTcpSocket> pcs[kPcs];
    std::vector<Profile> m_profiles;
    QHash<QString, QSqlQuery> m_statements;
    QSet<QString> m_written; // log tables in which the last input's check found entries
    int m_ticks = 0;
    // What the last input touched: an order record framed on the PC, any change of the
    // kiosk table (noted by a trigger), so that the reset only mends what was changed.
    bool m_ordered[kPcs] = {};
    bool m_ticketsSeeded = false;
    // Per PC: its stream framed as the console frames it, and whether its present connection
    // carried a log-in record in this input or got a staff unlock, the two things that may
    // start a session.
    WireRecordReader m_framing[kPcs];
    bool m_mayStart[kPcs] = {};
    // PCs that stopped answering pings on their present connection; whether the input
    // asked for the daily report.
    bool m_silent[kPcs] = {};
    bool m_reportWanted = false;
    bool m_jumped = false; // the input's first jump came
    // The log entries already looked at by scanStarts: the table and its last ID, and the
    // store's last entry ID then.
    QString m_scanTable;
    qint64 m_scanId = 0;
    int m_scanLastLogId = -1;
    bool m_scanning = false; // not while the harness resets the console
    // ORBALIN_FUZZ_VERBOSE=1: every step and every input's log entries on stderr.
    const bool m_verbose = qEnvironmentVariableIntValue("ORBALIN_FUZZ_VERBOSE") != 0;
    // ORBALIN_FUZZ_PROFILE=1: the harness's time by phase at the end.
    const bool m_profile = qEnvironmentVariableIntValue("ORBALIN_FUZZ_PROFILE") != 0;
    Phases m_phases;
    qint64 m_inputs = 0;
    qint64 m_renewed[2] = {}; // PCs the reset gave a new connection: off theirs, with texts waiting
};

Harness* g_harness = nullptr;

} // namespace

void PcStreamFuzzInit(int* argc, char*** argv) {
    // The data folder lives in memory where that is possible.
    if (QDir(QStringLiteral("/dev/shm")).exists() && qEnvironmentVariableIsEmpty("TMPDIR"))
        qputenv("TMPDIR", "/dev/shm");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QCoreApplication app(*argc, *argv);
    g_harness = new Harness;
    // Before the application object goes: the console and its temporary folder.
    std::atexit([] {
        delete g_harness;
        g_harness = nullptr;
    });
}

void PcStreamFuzzOne(const uint8_t* data, size_t size) {
    try {
        g_harness->run(data, size);
    } catch (const std::exception& e) {
        fail("exception escaped:", QString::fromLocal8Bit(e.what()));
    } catch (...) {
        fail("exception escaped");
    }
}
