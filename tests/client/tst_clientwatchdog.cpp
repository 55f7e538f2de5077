// The watchdog that keeps the kiosk user's sessions locked: one round of the real script over
// a made-up /proc and a fake loginctl that lists sessions and records which it was asked to
// end. A session whose client is missing, stopped, a zombie or started with options of its
// own is ended; a session with a live client, another user's and a text session are not.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Client = QStringLiteral("/usr/bin/orbalin-client");

// One made-up process: "pid exe session state args" ("-" for no argument, "env" in place of
// the session's cgroup: the session comes from XDG_SESSION_ID in its environment).
bool AddProcess(const QDir& proc, const QString& line) {
    const QStringList f = line.split(QLatin1Char(' '));
    const QString pid = f[0];
    if (!proc.mkpath(pid))
        return false;
    const QDir dir(proc.filePath(pid));
    if (!QFile::link(f[1], dir.filePath(QStringLiteral("exe"))))
        return false;
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QLatin1String(name)));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const bool viaEnv = f[2].startsWith(QLatin1String("env"));
    const QString session = viaEnv ? f[2].mid(3) : f[2];
    QByteArray cmdline = f[1].toUtf8() + '\0';
    if (f[4] != QLatin1String("-"))
        cmdline += f[4].toUtf8() + '\0';
    return write("cgroup", viaEnv ? QByteArray("0::/user.slice/user-1000.slice/user@1000.service/app.slice/x.scope\n")
                                  : "0::/user.slice/user-1000.slice/session-" + session.toUtf8() + ".scope\n") &&
           write("environ", QByteArray("HOME=/home/kiosk") + '\0' + "XDG_SESSION_ID=" + session.toUtf8() + '\0') &&
           write("stat", pid.toUtf8() + " (orbalin-client) " + f[3].toUtf8() + " 1 2 3\n") &&
           write("cmdline", cmdline);
}

} // namespace

class TestClientWatchdog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneRound_data() {
        QTest::addColumn<QStringList>("processes"); // AddProcess lines
        QTest::addColumn<QString>("ended");         // sessions asked to end, in order
        const QString other = QStringLiteral("/usr/bin/xterm");
        QTest::newRow("live client") << QStringList{"100 " + Client + " 2 S -"} << "";
        QTest::newRow("live client started by the desktop") << QStringList{"100 " + Client + " env2 S -"} << "";
        QTest::newRow("no client") << QStringList{"100 " + other + " 2 S -"} << "2";
        QTest::newRow("client stopped") << QStringList{"100 " + Client + " 2 T -"} << "2";
        QTest::newRow("client traced and stopped") << QStringList{"100 " + Client + " 2 t -"} << "2";
        QTest::newRow("client a zombie") << QStringList{"100 " + Client + " 2 Z -"} << "2";
        QTest::newRow("client started windowed") << QStringList{"100 " + Client + " 2 S --windowed"} << "2";
        QTest::newRow("client of the other session only") << QStringList{"100 " + Client + " 5 R -"} << "2";
        QTest::newRow("a program named like it") << QStringList{"100 /home/kiosk/orbalin-client 2 S -"} << "2";
        QTest::newRow("stopped one and a live one") << QStringList{"100 " + Client + " 2 T -", "101 " + Client + " 2 S -"}
                                                    << "";
    }
    void oneRound() {
        QFETCH(QStringList, processes);
        QFETCH(QString, ended);
        const QString script = QStringLiteral(ORBALIN_SOURCE_DIR "/packaging/client/orbalin-client-watchdog");
        if (!QFile::exists(QStringLiteral("/bin/bash")))
            QSKIP("bash is not installed");
        QTemporaryDir tmp;
        QDir root(tmp.path());
        QVERIFY(root.mkpath(QStringLiteral("proc")) && root.mkpath(QStringLiteral("bin")));
        for (const QString& p : processes)
            QVERIFY(AddProcess(QDir(root.filePath(QStringLiteral("proc"))), p));
        // Sessions: 2 the kiosk user's X session; 3 its text log-in; 4 the owner's desktop.
        QFile loginctl(root.filePath(QStringLiteral("bin/loginctl")));
        QVERIFY(loginctl.open(QIODevice::WriteOnly));
        loginctl.write("#!/bin/sh\n"
                       "case \"$1 $2 $3 $4\" in\n"
                       "'list-sessions --no-legend  ') printf '      2 1000 kiosk seat0 tty7\\n      3 1000 kiosk - tty2\\n"
                       "      4 1001 owner seat0 tty8\\n' ;;\n"
                       "'show-session 2 -p Type') echo x11 ;;\n"
                       "'show-session 3 -p Type') echo tty ;;\n"
                       "'show-session 4 -p Type') echo x11 ;;\n"
                       "'show-session '*' -p State') echo active ;;\n"
                       "'terminate-session '*) echo \"$2\" >> \"$ENDED\" ;;\n"
                       "esac\n");
        loginctl.close();
        loginctl.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile conf(root.filePath(QStringLiteral("client.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("server = 127.0.0.1\n# kiosk_user = nobody\nkiosk-user = kiosk\n");
        conf.close();

        QProcess watchdog;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("ORBALIN_WATCHDOG_PROC"), root.filePath(QStringLiteral("proc")));
        env.insert(QStringLiteral("ORBALIN_WATCHDOG_CONF"), conf.fileName());
        env.insert(QStringLiteral("ENDED"), root.filePath(QStringLiteral("ended")));
        watchdog.setProcessEnvironment(env);
        watchdog.start(QStringLiteral("/bin/bash"), {script, QStringLiteral("--once")});
        QVERIFY(watchdog.waitForFinished(20000));
        QCOMPARE(watchdog.exitCode(), 0);
        QFile endedFile(root.filePath(QStringLiteral("ended")));
        QString got;
        if (endedFile.open(QIODevice::ReadOnly))
            got = QString::fromUtf8(endedFile.readAll()).trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
        QCOMPARE(got, ended);
    }
};

QTEST_GUILESS_MAIN(TestClientWatchdog)
#include "tst_clientwatchdog.moc"
