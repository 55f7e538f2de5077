// The Administrator of a new installation gets the registry's "Default Admin Password"; the
// clear-text value does not stay in the registry, and the first log-in with it asks for a
// new password.
#include "AdminPassword.h"
#include "OrbalinErrors.h"
#include "SecretHash.h"
#include "DataStore.h"
#include "ConsoleAssembly.h"
#include "ConsoleCommands.h"
#include "TestSupport.h"

#include <QSqlQuery>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

// Each slot builds its own temporary home, registry, clock and console, so rows share no state;
// password prompts and the new-password dialog are replaced by hooks whose answers come from the
// test.
class tst_DefaultPassword : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The installation's password opens nothing until it is changed: the member is asked
    // for a new one until it is given (not blank, not the old one; the dialog has it typed
    // twice), and a cancelled change leaves nobody logged in and asks again next time.
    void usedOnceThenChanged_data() {
        QTest::addColumn<QStringList>("answers"); // of the new-password dialog; "-" cancels
        // Whether the member ends up logged in with a new password; it also decides which password
        // the second log-in types.
        QTest::addColumn<bool>("changed");
        QTest::newRow("changed") << QStringList{"Better2"} << true;
        QTest::newRow("cancelled") << QStringList{"-"} << false;
        // The old password is refused and the dialog opens again, so this row opens it twice and
        // the second answer cancels.
        QTest::newRow("same again, then cancelled") << QStringList{"Sesame1", "-"} << false;
        QTest::newRow("same again, then a new one") << QStringList{"Sesame1", "Better2"} << true;
        // A blank answer is refused like the old one, so the dialog opens a second time and takes
        // "Better2".
        QTest::newRow("blank, then a new one") << QStringList{"  ", "Better2"} << true;
    }
    void usedOnceThenChanged() {
        QFETCH(QStringList, answers);
        QFETCH(bool, changed);
        TempHome home;
        Registry& reg = home.registry();
        const RegRoot lm = RegRoot::LocalMachine;
        reg.writeInteger(lm, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        // Written before Startup, which must take this value for the Administrator and remove the
        // clear text, as the check after Startup shows.
        reg.writeString(lm, kOrbalinKey, QStringLiteral("Default Admin Password"),
                        QStringLiteral("Sesame1"));
        // A fixed manual clock keeps every timestamp the console writes independent of the real
        // time.
        ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0))));
        ScriptedPrompter prompter;
        RecordingSoundPlayer sound;
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        ConsoleAssembly a(home.db(), reg, clock, prompter, sound, o);
        ConsoleCommands c(a);
        // The password hook takes the front entry without looking at the queue's size, so each
        // StaffLogin needs exactly one entry pushed beforehand.
        std::deque<QString> typed;
        // Answers for the new-password dialog, used in order across both log-ins.
        std::deque<QString> fresh(answers.begin(), answers.end());
        // Counts every opening of the new-password dialog, over both log-ins.
        int asked = 0;
        c.hooks.askPassword = [&]() -> std::optional<QString> {
            const QString t = typed.front();
            typed.pop_front();
            return t;
        };
        // Once the answers run out this hook cancels; in the "cancelled" row the second log-in
        // gets this cancel, which raises asked to 2 against one answer.
        c.hooks.askNewPassword = [&](const QString&) -> std::optional<QString> {
            ++asked;
            const QString answer = fresh.empty() ? QStringLiteral("-") : fresh.front();
            if (!fresh.empty())
                fresh.pop_front();
            if (answer == QLatin1String("-"))
                return std::nullopt;
            return answer;
        };
        // Startup must run before the registry check, because Startup is what removes the
        // clear-text value.
        a.Startup();
        QVERIFY(!reg.valueExists(lm, kOrbalinKey, QStringLiteral("Default Admin Password")));

        typed.push_back(QStringLiteral("Sesame1"));
        c.StaffLogin(QStringLiteral("Administrator"));
        // Each answer stands for one opening: {"Sesame1", "Better2"} gives 2, the first refused as
        // the old password and the second accepted.
        QCOMPARE(asked, int(answers.size()));
        if (changed) {
            QCOMPARE(a.console().StaffName(), QStringLiteral("Administrator"));
            QVERIFY(c.permissions().has(Permission::StaffProfiles));
        } else {
            // A cancelled change leaves nobody logged in, gives no staff rights and shows a box
            // naming the member.
            QCOMPARE(a.console().StaffName(), QString());
            QVERIFY(!c.permissions().has(Permission::StaffProfiles));
            QCOMPARE(prompter.last()->text,
                     ConsoleCommands::PasswordNotChangedText.arg(QStringLiteral("Administrator")));
        }
        // Logging out makes the second log-in start with nobody logged in, whatever the first one
        // did.
        c.StaffLogout();

        // The second log-in: with the new password when it was changed, else with the
        // default again, which asks again.
        prompter.shown.clear();
        // Changed rows type the new password; cancelled rows type the default again, which opens
        // the dialog again.
        typed.push_back(changed ? QStringLiteral("Better2") : QStringLiteral("Sesame1"));
        c.StaffLogin(QStringLiteral("Administrator"));
        QCOMPARE(a.console().StaffName(), changed ? QStringLiteral("Administrator") : QString());
        // Only a cancelled row opens the dialog once more, since its default is still unchanged.
        QCOMPARE(asked, int(answers.size()) + (changed ? 0 : 1));
        c.StaffLogout();
        // After a change the old default opens nothing, and it gets the plain wrong-password text,
        // not the first-password one.
        if (changed) {
            prompter.shown.clear();
            typed.push_back(QStringLiteral("Sesame1"));
            c.StaffLogin(QStringLiteral("Administrator"));
            QCOMPARE(a.console().StaffName(), QString());
            QCOMPARE(prompter.last()->text, QStringLiteral("Incorrect Password."));
        }
        a.Shutdown();
    }

    // A wrong password while the installation's one is unchanged says where the first
    // password is written.
    void wrongFirstPasswordSaysWhereItIs() {
        TempHome home;
        Registry& reg = home.registry();
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0))));
        ScriptedPrompter prompter;
        RecordingSoundPlayer sound;
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        ConsoleAssembly a(home.db(), reg, clock, prompter, sound, o);
        ConsoleCommands c(a);
        // Every password prompt answers "admin", which this test expects the Administrator's first
        // password not to be.
        c.hooks.askPassword = [] { return std::optional<QString>(QStringLiteral("admin")); };
        a.Startup();
        c.StaffLogin(QStringLiteral("Administrator"));
        // While the installation's password is unchanged, a wrong one gets
        // IncorrectFirstPasswordText instead of "Incorrect Password.".
        QCOMPARE(prompter.last()->text, ConsoleCommands::IncorrectFirstPasswordText);
        // Fixes the wording of the constant itself, so a change to its text fails here.
        QVERIFY(ConsoleCommands::IncorrectFirstPasswordText.contains(
            QStringLiteral("First start and the Administrator password")));
        a.Shutdown();
    }

    // The forced change says when it is done, and the member gets the dialog's name.
    void changeIsConfirmed() {
        TempHome home;
        Registry& reg = home.registry();
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0))));
        ScriptedPrompter prompter;
        RecordingSoundPlayer sound;
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        ConsoleAssembly a(home.db(), reg, clock, prompter, sound, o);
        ConsoleCommands c(a);
        QString askedFor;
        // No default is written to the registry, so this answer has to pass the password check on
        // its own; only then does the change dialog open and set askedFor.
        c.hooks.askPassword = [] { return std::optional<QString>(QStringLiteral("qinmara")); };
        // The dialog receives the member's name, and the hook keeps it so the test can compare it.
        c.hooks.askNewPassword = [&](const QString& name) -> std::optional<QString> {
            askedFor = name;
            return QStringLiteral("Better2");
        };
        a.Startup();
        c.StaffLogin(QStringLiteral("Administrator"));
        QCOMPARE(askedFor, QStringLiteral("Administrator"));
        QCOMPARE(prompter.last()->text,
                 QStringLiteral("The password of Administrator was changed. Use the new password "
                                "from now on."));
        a.Shutdown();
    }

    // The owner's way back: the Administrator's password set from outside the console.
    void resetAdministratorPassword_data() {
        // "admin", "no admin", "no admin, older layout", "no staff table"
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("done");
        QTest::newRow("changed") << "admin" << "Fresh1" << true;
        QTest::newRow("deleted Administrator comes back") << "no admin" << "Fresh1" << true;
        QTest::newRow("deleted, staff table before member accounts")
            << "no admin, older layout" << "Fresh1" << true;
        QTest::newRow("blank refused") << "admin" << "  " << false;
        QTest::newRow("too long refused") << "admin" << QString(21, QLatin1Char('x')) << false;
        // No store is ever opened in this row, so the staff table does not exist and the reset
        // must throw.
        QTest::newRow("console never started") << "no staff table" << "Fresh1" << false;
    }
    void resetAdministratorPassword() {
        QFETCH(QString, store);
        QFETCH(QString, password);
        QFETCH(bool, done);
        TempHome home;
        Registry& reg = home.registry();
        // OpenTables creates the tables. The "no admin" rows then empty staff, and the
        // older-layout row also drops the Members column.
        if (store != QLatin1String("no staff table")) {
            ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0))));
            ScriptedPrompter prompter;
            // The store lives only inside this branch, so it is gone before
            // ResetAdministratorPassword works on home.db() by itself.
            DataStore db(home.db(), prompter, clock, reg, {home.path(), QStringLiteral("SRV")});
            db.OpenTables();
            if (store.startsWith(QLatin1String("no admin")))
                db.RunSQL(QStringLiteral("DELETE FROM staff"));
            if (store.endsWith(QLatin1String("older layout")))
                db.RunSQL(QStringLiteral("ALTER TABLE staff DROP COLUMN Members"));
        }
        // A hash value is placed in the registry so the test can check that a successful reset
        // removes it.
        reg.writeString(RegRoot::LocalMachine, kOrbalinKey,
                        ConsoleAssembly::kDefaultPasswordHashValue, QStringLiteral("x"));
        // Refused rows must throw EOrbalinError and leave before the query, since the "no staff
        // table" row has no table to read.
        if (!done) {
            QVERIFY_THROWS_EXCEPTION(EOrbalinError,
                                     ResetAdministratorPassword(home.db(), reg, password));
            return;
        }
        ResetAdministratorPassword(home.db(), reg, password);
        QSqlQuery q(home.db());
        QVERIFY(q.exec(QStringLiteral("SELECT Password, StaffProfiles FROM staff "
                                      "WHERE Name = 'Administrator'")));
        QVERIFY(q.next());
        // The column holds a hash, so the clear text is checked through VerifySecret, not by
        // comparing strings.
        QVERIFY(VerifySecret(password, q.value(0).toString()));
        QCOMPARE(q.value(1).toInt(), 1); // may manage the staff again
        // A successful reset also removes the default-password hash value from the registry.
        QVERIFY(!reg.valueExists(RegRoot::LocalMachine, kOrbalinKey,
                                 ConsoleAssembly::kDefaultPasswordHashValue));
    }

    // A store that already has its staff is left as it is: nothing is asked.
    void existingStoreAsksNothing() {
        TempHome home;
        Registry& reg = home.registry();
        reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("TCP/IP Port"), 0);
        ManualClock clock(FromQDateTime(QDateTime(QDate(2026, 12, 12), QTime(10, 0))));
        ScriptedPrompter prompter;
        RecordingSoundPlayer sound;
        ConsoleAssembly::Options o;
        o.appFolder = home.path();
        o.computerName = QStringLiteral("SRV");
        o.listenAddress = QHostAddress::LocalHost;
        {
            // The first assembly creates the store and its Administrator. It is shut down and
            // destroyed in this scope before the second assembly opens the same database and
            // registry.
            ConsoleAssembly first(home.db(), reg, clock, prompter, sound, o);
            first.Startup();
            first.Shutdown();
        }
        // Changed meanwhile in the staff editor.
        QSqlQuery q(home.db());
        // Sets the Administrator's password to the hash of "Other3", as the staff editor would, so
        // it is no longer the installation's password.
        QVERIFY(q.prepare(QStringLiteral("UPDATE staff SET Password = ? WHERE Name = ?")));
        q.addBindValue(HashSecret(QStringLiteral("Other3")));
        q.addBindValue(QStringLiteral("Administrator"));
        QVERIFY(q.exec());
        ConsoleAssembly a(home.db(), reg, clock, prompter, sound, o);
        ConsoleCommands c(a);
        int asked = 0;
        c.hooks.askPassword = [] { return std::optional<QString>(QStringLiteral("Other3")); };
        c.hooks.askNewPassword = [&](const QString&) -> std::optional<QString> {
            ++asked;
            return std::nullopt;
        };
        a.Startup();
        c.StaffLogin(QStringLiteral("Administrator"));
        QCOMPARE(a.console().StaffName(), QStringLiteral("Administrator"));
        // The password was changed outside the forced flow, so the new-password dialog never
        // opens.
        QCOMPARE(asked, 0);
        // Startup on a store that already has its staff leaves no default-password hash in the
        // registry.
        QVERIFY(!reg.valueExists(RegRoot::LocalMachine, kOrbalinKey,
                                 ConsoleAssembly::kDefaultPasswordHashValue));
        a.Shutdown();
    }
};

QTEST_GUILESS_MAIN(tst_DefaultPassword)
#include "tst_defaultpassword.moc"
