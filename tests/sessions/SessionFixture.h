/*
 * Wires a roster of three PCs, a SessionManager and a ConnectionServer over a manual clock as the
 * console does, and points the hooks it sets at in-memory vectors and maps that tests fill
 * beforehand or read afterwards. The connection hooks forward into the session manager, so a
 * message from a FakePc reaches session code through the listening socket. Tests set tariffs,
 * orders or offers before the calls that ask for them, then inspect logs, summaries, traces and
 * ticket closes. waitFor and settle spin the Qt event loop so socket traffic is delivered and a
 * FakePc's input is pumped.
 */
#pragma once

#include "ConnectionServer.h"
#include "SessionManager.h"
#include "FakePc.h"
#include "TestSupport.h"

#include <QTcpSocket>
#include <QtTest>

namespace orbalin::test {

// One writeLog call, with its fields in the order the hook receives them; breakdown gathers the
// writeBreakdown lines that follow it.
struct LogRow {
    int type;
    QString ip, id, staff;
    int v1;
    Currency v2;
    QString v3, v4;
    QStringList breakdown; // "n|description|extra|amount"
};


// Roster, connection handling and sessions wired together as in the console, with the
// log, tariffs, orders and summaries recorded in memory.
class SessionFixture {
public:
    TempHome home;
    // Relies on home being declared, and so constructed, before roster, since it reads
    // home.registry().
    ClientRoster roster{home.registry()};
    ManualClock clock;
    RecordingSoundPlayer sound;
    ScriptedPrompter prompter;
    ServerSettings settings;
    std::vector<LogRow> logs;
    std::vector<SessionSummary> summaries;
    std::vector<LastStatusRow> lastStatus;
    std::vector<std::tuple<QString, qint32, qint32>> ticketCloses;
    // Keyed by profile id; the tariff hook answers nullptr for an id with no entry.
    std::map<qint32, DayTariff> tariffs;
    // Keyed by PC IP address; takeOrders hands over and erases the list, so a second call for the
    // same IP gets an empty one.
    std::map<QString, std::vector<SessionOrder>> orders;
    std::vector<QString> ticketLogins;
    std::vector<ExtraOffer> offers;     // what extrasOffer answers
    std::vector<qint32> offersAskedFor; // the profiles it was asked for
    QDate dayDate;
    bool dayOpen = true; // false: connections are refused as during the day change
    std::vector<QDate> dayChanges;
    QStringList traces;
    std::unique_ptr<ConnectionServer> connections;
    std::unique_ptr<SessionManager> sessions;

    explicit SessionFixture(const QDateTime& start) {
        PinLocale();
        clock.set(start);
        dayDate = start.date();
        // Codes as an owner sets them; they compare exactly.
        settings.SetAdminCode(QStringLiteral("vosta"));
        settings.SetUnlockCode(QStringLiteral("Kalder"));
        for (int k = 1; k <= 3; ++k) {
            ClientEntry r = NewClient();
            r.Name = QStringLiteral("PC%1").arg(k);
            r.IPAddress = QStringLiteral("127.0.0.%1").arg(20 + k);
            roster.append(r);
        }
        SessionHooks sh;
        sh.writeLog = [this](int t, const QString& ip, const QString& id, const QString& st, int v1,
                             Currency v2, const QString& v3, const QString& v4) {
            logs.push_back({t, ip, id, st, v1, v2, v3, v4, {}});
        };
        // This hook and replaceLastLogValue2 act on logs.back(), so a writeLog must have come
        // first.
        sh.writeBreakdown = [this](int n, const QString& d, const QString& e, Currency a) {
            logs.back().breakdown << QStringLiteral("%1|%2|%3|%4").arg(n).arg(d, e).arg(a);
        };
        sh.replaceLastLogValue2 = [this](Currency v) { logs.back().v2 = v; };
        sh.tariff = [this](qint32 id) -> const DayTariff* {
            auto it = tariffs.find(id);
            return it == tariffs.end() ? nullptr : &it->second;
        };
        sh.takeOrders = [this](const QString& ip) {
            auto o = orders[ip];
            orders.erase(ip);
            return o;
        };
        sh.extrasOffer = [this](qint32 profileId) {
            offersAskedFor.push_back(profileId);
            return offers;
        };
        sh.showSummary = [this](const SessionSummary& s) { summaries.push_back(s); };
        sh.endKioskTicket = [this](const QString& t, qint32 p, qint32 m) {
            ticketCloses.emplace_back(t, p, m);
            return true;
        };
        sh.writeLastStatus = [this](const LastStatusRow& r) { lastStatus.push_back(r); };
        sh.ticketLogin = [this](int, const QString& t) { ticketLogins.push_back(t); };
        // Staff name shared with the connection hooks; profile() uses the same name as UnlockedBy.
        sh.staffName = [] { return QStringLiteral("Ann"); };
        sh.keepAlive = [this](int) {};
        sh.debug = [this](const QString& t) { traces << t; };
        sh.dayDate = [this] { return dayDate; };
        sh.dayChanged = [this](const QDate& d) {
            dayChanges.push_back(d);
            dayDate = d;
        };
        sh.centralServerMode = [] { return false; };
        // Built before the connection hooks, which dereference sessions when the server calls
        // them.
        sessions = std::make_unique<SessionManager>(roster, clock, sound, prompter, home.registry(),
                                                     settings, sh);
        ConnectionHooks ch;
        // Both components log into the same logs vector, so lastOf sees rows from either.
        ch.writeLog = sh.writeLog;
        ch.staffName = sh.staffName;
        ch.dayOpen = [this] { return dayOpen; };
        ch.readKioskMode = [this](int i) {
            sessions->snapshots().ReadSnapShotKiosk(roster.client(i), false);
        };
        ch.resumeSession = [this](int i, DateTimeMs) { return sessions->ResumeSession(i); };
        ch.storeSnapshot = [this](int i) { sessions->snapshots().SnapShot(roster.client(i)); };
        ch.removeSnapshot = [this](int i) { sessions->snapshots().RemoveSnapShot(roster.client(i)); };
        ch.clientEnd = [this](int i, int m, bool w, SpanMs ago) { sessions->ClientEnd(i, m, w, ago); };
        ch.login = [this](int i, const QString& t) { sessions->Login(i, t); };
        ch.rebootRequest = [this](int i) { sessions->PcRebootRequest(i); };
        connections = std::make_unique<ConnectionServer>(roster, clock, sound, ch);
        QString err;
        // Port 0 lets the system pick a free port, which connectPc reads back from
        // connections->port(); failing to listen ends the test run.
        if (!connections->Listen(0, QHostAddress::LocalHost, &err))
            qFatal("cannot listen: %s", qPrintable(err));
    }

    // Up to 400 rounds of 5 ms, about two seconds, pumping pc each round; the result is the
    // condition checked once more after the loop.
    bool waitFor(const std::function<bool()>& cond, FakePc* pc = nullptr) {
        for (int i = 0; i < 400 && !cond(); ++i) {
            QTest::qWait(5);
            if (pc)
                pc->pump();
        }
        return cond();
    }
    // Connects PC k (1-based) and waits until it is accepted.
    std::unique_ptr<FakePc> connectPc(int k) {
        // Uses the roster's address for PC k so the server can match the connection to that
        // client.
        auto pc = std::make_unique<FakePc>(QStringLiteral("127.0.0.%1").arg(20 + k));
        pc->connectTo(connections->port());
        FakePc* p = pc.get();
        if (!waitFor([p] { return !p->of(cmAccepted).empty(); }, p))
            qWarning("PC %d was not accepted", k);
        return pc;
    }
    // A fixed 30 ms of event loop for traffic nobody waits on explicitly, then one pump of pc.
    void settle(FakePc* pc = nullptr) {
        QTest::qWait(30);
        if (pc)
            pc->pump();
    }
    // A tariff with a single rate row at the given cost per hour, e.g. flat(6.0) for £6 an hour.
    static DayTariff flat(double perHour) {
        DayTariff t;
        t.ProfileExists = true;
        DayRateRow r;
        r.CostPerHour = CurrencyFromDouble(perHour);
        t.Rate = r;
        return t;
    }
    UnlockRequest profile(qint32 minutes, const QString& name = QStringLiteral("Standard")) {
        UnlockRequest q;
        // Always profile 1, the key tests give their flat tariff in tariffs[1].
        q.ProfileID = 1;
        q.Minutes = minutes;
        q.UnlockedBy = QStringLiteral("Ann");
        q.ProfileName = name;
        q.ShortCode = QStringLiteral("STD");
        q.CostPerHour = CurrencyFromDouble(2.0);
        q.AutoClose = true;
        q.CleanupFlags = 15;
        return q;
    }
    // Scans from the newest row, so it returns the latest log of that type, or nullptr when none
    // was written.
    const LogRow* lastOf(int type) const {
        for (auto it = logs.rbegin(); it != logs.rend(); ++it)
            if (it->type == type)
                return &*it;
        return nullptr;
    }
};

} // namespace orbalin::test
