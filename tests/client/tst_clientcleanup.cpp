// The end of a session on the PC: which clean-up bit ends what and removes what, the browser
// chosen for the start page with its throw-away profile, and real process groups that end
// with everything their programs started.
#include "SessionPrograms.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace orbalin::client;

namespace {

// Records every start and end as one line of text and starts nothing, so a row can compare the
// exact order of calls. Every start reports success.
struct FakeStarter : ProcessStarter {
    QStringList calls;
    // Example: a program "libreoffice" with the arguments "--writer" and "My File.odt" becomes
    // "program libreoffice --writer My File.odt", so an argument holding a space reads the same as
    // two arguments.
    bool start(ProgramKind kind, const QString& program, const QStringList& args) override {
        calls << QStringLiteral("%1 %2 %3")
                     .arg(kind == ProgramKind::Browser ? QStringLiteral("browser") : QStringLiteral("program"), program,
                          args.join(QLatin1Char(' ')));
        return true;
    }
    // No kind means every program and is written "end all". The browser kind gives "end browser",
    // and any other kind gives "end programs".
    void end(std::optional<ProgramKind> kind) override {
        calls << (!kind ? QStringLiteral("end all")
                        : *kind == ProgramKind::Browser ? QStringLiteral("end browser") : QStringLiteral("end programs"));
    }
};

// Acts as a lookup where exactly one name is installed. FindOnly("firefox", "firefox") gives
// "/usr/bin/firefox"; any other name gives an empty string, which is read as not found.
QString FindOnly(const QString& name, const QString& wanted) {
    return name == wanted ? QStringLiteral("/usr/bin/") + name : QString();
}

// A process that has gone, or only waits to be reaped as a zombie.
bool Gone(pid_t pid) {
    // Signal 0 is not delivered, only checked, and any failure counts as gone.
    if (::kill(pid, 0) != 0)
        return true;
    // The stat file can vanish between the two checks, so a failed open also counts as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray s = stat.readAll();
    // The state letter follows the command name. That name sits in parentheses and may itself hold
    // ")", so the last ")" is taken: for "42 (sleep) Z 1" that is index 9, and the letter at index
    // 11 is "Z".
    const int close = s.lastIndexOf(')');
    return close > 0 && s.mid(close + 2, 1) == "Z";
}

} // namespace

class TestClientCleanup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Bit 1 alone ends everything and keeps the profile. Each of 2, 4 and 8 ends only the browser
    // and removes the profile. 15 ends all first, then the browser, and removes the profile.
    void bits_data() {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QStringList>("ends");
        QTest::addColumn<bool>("profileRemoved");
        QTest::newRow("none") << 0 << QStringList{} << false;
        QTest::newRow("close applications") << 1 << QStringList{"end all"} << false;
        QTest::newRow("clear URLs") << 2 << QStringList{"end browser"} << true;
        QTest::newRow("clear history") << 4 << QStringList{"end browser"} << true;
        QTest::newRow("clear cookies") << 8 << QStringList{"end browser"} << true;
        QTest::newRow("everything") << 15 << QStringList{"end all", "end browser"} << true;
    }
    // Only "firefox" can be found, so opening a page makes a throw-away profile. The cookie file
    // written into it means cleanUp must remove a directory that is not empty.
    void bits() {
        QFETCH(int, bits);
        QFETCH(QStringList, ends);
        QFETCH(bool, profileRemoved);
        QTemporaryDir home;
        const QString profile = home.filePath(QStringLiteral("browser-profile"));
        FakeStarter starter;
        DesktopSessionPrograms programs(starter, QStringLiteral("auto"), profile,
                                        [](const QString& n) { return FindOnly(n, QStringLiteral("firefox")); });
        programs.openUrl(QUrl(QStringLiteral("https://example.org/")));
        QVERIFY(QDir(profile).exists());
        QFile cookie(profile + QStringLiteral("/cookies.sqlite"));
        QVERIFY(cookie.open(QIODevice::WriteOnly));
        cookie.close();
        // The start made by openUrl is dropped, so only what cleanUp calls is compared.
        starter.calls.clear();
        programs.cleanUp(bits);
        QCOMPARE(starter.calls, ends);
        QCOMPARE(!QDir(profile).exists(), profileRemoved);
    }

    // Every row opens the same page with the profile path "/p". When nothing is found the address
    // goes to xdg-open with no throw-away profile. A setting that is a path to firefox keeps that
    // path and gets the firefox flags. A setting naming another browser is used as written, with
    // only the address and no throw-away profile.
    void browsers_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("installed");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("throwAway");
        QTest::newRow("firefox found") << "auto" << "firefox-esr"
                                       << "/usr/bin/firefox-esr --no-remote --profile /p https://example.org/" << true;
        QTest::newRow("chromium found")
            << "auto" << "chromium"
            << "/usr/bin/chromium --user-data-dir=/p --no-first-run --no-default-browser-check https://example.org/"
            << true;
        QTest::newRow("none found") << "auto" << "" << "xdg-open https://example.org/" << false;
        QTest::newRow("named firefox") << "/opt/firefox/firefox" << ""
                                       << "/opt/firefox/firefox --no-remote --profile /p https://example.org/" << true;
        QTest::newRow("other browser") << "epiphany" << "" << "epiphany https://example.org/" << false;
    }
    void browsers() {
        QFETCH(QString, setting);
        QFETCH(QString, installed);
        QFETCH(QString, command);
        QFETCH(bool, throwAway);
        const BrowserCommand b = ChooseBrowser(setting, QStringLiteral("/p"), QUrl(QStringLiteral("https://example.org/")),
                                               [&](const QString& n) { return FindOnly(n, installed); });
        // Program and arguments are joined with spaces, so each row can give the whole command as
        // one string.
        QCOMPARE(QStringList(QStringList{b.program} + b.args).join(QLatin1Char(' ')), command);
        QCOMPARE(b.throwAwayProfile, throwAway);
    }

    // In the first row the quotes hold "My File.odt" together and are dropped. A bare address goes
    // to xdg-open. In "no shell" the expected start is echo itself rather than a shell, so ";" and
    // "~" are not read by one.
    void launches_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("started");
        QTest::newRow("program with arguments") << "libreoffice --writer \"My File.odt\""
                                                << "program libreoffice --writer My File.odt";
        QTest::newRow("address") << "https://example.org/menu" << "program xdg-open https://example.org/menu";
        QTest::newRow("no shell") << "echo hi; rm -rf ~" << "program echo hi; rm -rf ~";
    }
    void launches() {
        QFETCH(QString, text);
        QFETCH(QString, started);
        FakeStarter starter;
        // Empty profile path and a finder that finds nothing. Each text must lead to exactly one
        // start.
        DesktopSessionPrograms programs(starter, QStringLiteral("auto"), QString(), [](const QString&) { return QString(); });
        programs.launch(text);
        QCOMPARE(starter.calls, QStringList{started});
    }

    // A real program that starts a background child and exits: ending the session's
    // programs ends the child too, through the process group it inherited.
    void processGroupEndsDescendants() {
        QTemporaryDir dir;
        const QString pidFile = dir.filePath(QStringLiteral("child.pid"));
        ProcessGroupStarter starter(false, false);
        // The shell puts one sleep in the background, writes that sleep's pid ($!) to the file and
        // then sleeps itself. The background child is a process the starter never started
        // directly.
        QVERIFY(starter.start(ProgramKind::Program, QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("sleep 300 & echo $! > '%1'; sleep 300").arg(pidFile)}));
        // A second group as the browser, so ending the browser can be seen to leave the program's
        // group alone.
        QVERIFY(starter.start(ProgramKind::Browser, QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 300")}));
        // Polls until the shell has written the pid, for up to the default five seconds.
        QTRY_VERIFY(QFile(pidFile).size() > 0);
        QFile f(pidFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A missing or unreadable number gives 0, which the next check rejects.
        const pid_t child = pid_t(f.readAll().trimmed().toInt());
        QVERIFY(child > 0);
        QVERIFY(!Gone(child));
        const QList<qint64> groups = starter.groups();
        // One group per start, with the program's first. The child's group matching groups[0]
        // shows it inherited that group.
        QCOMPARE(groups.size(), 2);
        QCOMPARE(qint64(::getpgid(child)), groups[0]);

        // Ending the browser leaves only the program's group, and the background child still runs.
        starter.end(ProgramKind::Browser);
        QCOMPARE(starter.groups(), QList<qint64>{groups[0]});
        QVERIFY(!Gone(child));
        // No kind ends every group, and with it the processes the shell started.
        starter.end(std::nullopt);
        QVERIFY(starter.groups().isEmpty());
        // The child is signalled but may linger as a zombie until it is reaped, which Gone
        // accepts. QTRY_VERIFY waits for either.
        QTRY_VERIFY(Gone(child));
    }
};

// Runs the test with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestClientCleanup)
#include "tst_clientcleanup.moc"
