/*
 * Builds the whole console without windows for command tests. The constructor writes the registry
 * settings, assembles the console over the temporary home, wires the command hooks to record into
 * `opened` or to answer from `passwords`, starts the console and then appends the roster PCs.
 * Tests act through `commands`: `login` queues a password and clicks a staff button, and
 * `addStaff` rebuilds those buttons. They read results back through `db()`, `roster()`, `opened`
 * and `sound`. The destructor drops the commands before it shuts the assembly down.
 */
#pragma once

#include "SecretHash.h"
#include "ConsoleCore.h"
#include "ConsoleAssembly.h"
#include "ConsoleCommands.h"
#include "TestSupport.h"

#include <QSqlQuery>
#include <QtTest>

namespace orbalin::test {

// The whole console without windows over a temporary installation, started on Saturday
// 12 Dec 2026 10:15:30, every sound event with a file so that each one is recorded, three
// PCs in the roster (not connected) and the commands wired in.
struct CommandsFixture {
    // Declared first because members are built in declaration order, and the assembly is made from
    // this home's database and registry.
    TempHome home;
    ManualClock clock{FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 15, 30)))};
    ScriptedPrompter prompter;
    RecordingSoundPlayer sound;
    std::unique_ptr<ConsoleAssembly> assembly;
    std::unique_ptr<ConsoleCommands> commands;
    // Each password dialog takes the front answer. A queued nullopt, or an empty queue, answers as
    // a cancelled dialog.
    std::deque<std::optional<QString>> passwords; // answers of the log-in dialog
    QStringList opened;                           // windows the commands opened

    explicit CommandsFixture(bool centralServerMode = false, int pcs = 3) {
        PinLocale();
        Registry& reg = home.registry();
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Central Server"),
                         centralServerMode ? 1 : 0);
        for (const QString& event : ConsoleCore::SoundEvents)
            reg.writeString(RegRoot::CurrentUser,
                            ConsoleCore::SoundSchemeKey + QLatin1Char('\\') + event +
                                QStringLiteral("\\.Current"),
                            QString(QLatin1String("")), event + QStringLiteral(".wav"));
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        assembly = std::make_unique<ConsoleAssembly>(home.db(), reg, clock, prompter, sound, o);
        commands = std::make_unique<ConsoleCommands>(*assembly);
        CommandHooks& h = commands->hooks;
        // Records "login" before looking at the queue, so a test sees that the dialog was asked
        // even when it was answered with a cancel.
        h.askPassword = [this]() -> std::optional<QString> {
            opened << QStringLiteral("login");
            if (passwords.empty())
                return std::nullopt;
            auto p = passwords.front();
            passwords.pop_front();
            return p;
        };
        h.openSettings = [this] { opened << QStringLiteral("settings"); };
        h.openStaffEditor = [this] { opened << QStringLiteral("staff"); };
        h.openTickets = [this] { opened << QStringLiteral("tickets"); };
        h.openMembers = [this] { opened << QStringLiteral("members"); };
        h.openChargingProfiles = [this] {
            // Records the day the database holds at the moment the editor is opened, as "profiles
            // day=N".
            opened << QStringLiteral("profiles day=%1").arg(db().CurrentDay);
        };
        h.openExtras = [this] { opened << QStringLiteral("extras"); };
        h.usageReport = [this](int i) { opened << QStringLiteral("usage %1").arg(i); };
        h.dailyReportNow = [this](const QString& n) { opened << QStringLiteral("daily ") + n; };
        h.viewOutstandingOrders = [this](int i) { opened << QStringLiteral("orders %1").arg(i); };
        assembly->Startup();
        // The Administrator's password counts as changed already, so logging in with it asks
        // nothing (tst_defaultpassword covers the first log-in with the default).
        reg.deleteValue(RegRoot::LocalMachine, kOrbalinKey,
                        ConsoleAssembly::kDefaultPasswordHashValue);
        for (int k = 1; k <= pcs; ++k) {
            ClientEntry r = NewClient();
            r.Name = QStringLiteral("PC%1").arg(k);
            r.IPAddress = QStringLiteral("127.0.0.%1").arg(30 + k);
            roster().append(r);
        }
        // Sounds played while setting up are cleared, so a test sees only the ones its own steps
        // caused.
        sound.played.clear();
    }
    // `commands` was made over `*assembly`, so it is destroyed before the assembly shuts down.
    ~CommandsFixture() {
        commands.reset();
        assembly->Shutdown();
    }

    ConsoleCore& console() { return assembly->console(); }
    DataStore& db() { return assembly->databases(); }
    ClientRoster& roster() { return console().roster(); }
    SideBar& bar() { return commands->sideBar(); }

    // The password is stored as its hash. On a failed post, QVERIFY returns early and the staff
    // buttons are not rebuilt. Rebuilding them lets `login` find the new name on the side bar.
    void addStaff(const QString& name, const QString& password,
                  StaffPermissions perms = StaffPermissions::all()) {
        TableRow row = db().tblStaff.newRecord();
        row.insert(QStringLiteral("Name"), name);
        row.insert(QStringLiteral("Password"), HashSecret(password));
        perms.toRow(row);
        QVERIFY(db().tblStaff.post(row));
        commands->RedoStaffButtons();
    }
    void login(const QString& name, const QString& password) {
        // Queued before the click, because clicking the staff button calls `askPassword`, which
        // takes this answer.
        passwords.push_back(password);
        commands->Click(SideGroupKind::Staff, name);
    }
    void loginAdmin() { login(QStringLiteral("Administrator"), QStringLiteral("qinmara")); }

    // Marks PC i connected (no socket: what would be sent is dropped).
    void connect(int i) { roster().client(i).ConnectedAt = clock.now() - 60'000; }
    void select(const QList<int>& indexes) {
        // The selection is cleared first, so afterwards only the listed indexes are selected.
        roster().clearSelection();
        for (int i : indexes)
            roster().setSelected(i, true);
    }

    // "type staff" of every entry in today's log, in order.
    QStringList logEntries(const QList<int>& types = {}) {
        QStringList out;
        QSqlQuery q = db().Query(
            QStringLiteral("SELECT Type, Staff, ClientIP, ClientID FROM \"%1\" ORDER BY ID")
                .arg(db().tblLogFile.tableName()));
        // An empty `types` keeps every row. For example, a type 3 entry by Ann is listed as "3
        // Ann".
        while (q.next())
            if (types.isEmpty() || types.contains(q.value(0).toInt()))
                out << QStringLiteral("%1 %2").arg(q.value(0).toInt()).arg(q.value(1).toString());
        return out;
    }

    // A charging profile with a rate row for `day` (or none when cost is empty).
    int addProfile(const QString& code, const QString& description, int day,
                   std::optional<Currency> costPerHour) {
        db().RunSQL(QStringLiteral("INSERT INTO custtypes (ShortCode, Description) VALUES (?, ?)"),
                    {code, description});
        // The profile's ID is read back as the largest ID in custtypes, which is the row just
        // inserted.
        QSqlQuery q = db().Query(QStringLiteral("SELECT MAX(ID) FROM custtypes"));
        q.next();
        const int id = q.value(0).toInt();
        // The rates row always gets the profile's ID. An empty `costPerHour` stores NULL in
        // CostPerHour.
        db().RunSQL(
            QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour) VALUES (?, ?, ?)"),
            {id, day, costPerHour ? QVariant(*costPerHour) : QVariant()});
        return id;
    }
};

} // namespace orbalin::test
