// Builds the Debian package from this build tree, unpacks it into a temporary root with
// dpkg-deb and starts the unpacked console as an installed copy: no ORBALIN_HOME, its data in
// the user's ~/.local/share/Orbalin.

#include "OrbalinDb.h"
#include "ServerSettings.h"
#include "SqlRegistry.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using namespace orbalin;

namespace {
// Runs a program to its end; its exit code, or -1 when it did not end in time.
int run(const QString& program, const QStringList& args, QString* output = nullptr,
        int timeoutMs = 300'000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool listening(quint16 port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(100);
}
} // namespace

class TestPackage : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_tmp;
    QString m_deb;
    QString m_root;
    QString m_clientRoot;

private Q_SLOTS:
    void initTestCase() {
        for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps"})
            if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        QVERIFY(m_tmp.isValid());
        const QString out = m_tmp.filePath(QStringLiteral("out"));
        QString log;
        const int rc = run(QStringLiteral(ORBALIN_CPACK),
                           {QStringLiteral("--config"),
                            QStringLiteral(ORBALIN_BUILD_DIR "/CPackConfig.cmake"),
                            QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out},
                           &log);
        QVERIFY2(rc == 0, qPrintable(log));
        // One run makes the console's package and the customer PCs' package.
        const QStringList debs = QDir(out).entryList({QStringLiteral("orbalin_*.deb")}, QDir::Files);
        const QStringList clientDebs =
            QDir(out).entryList({QStringLiteral("orbalin-client_*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        QCOMPARE(clientDebs.size(), 1);
        m_deb = QDir(out).filePath(debs.first());
        m_root = m_tmp.filePath(QStringLiteral("root"));
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root}), 0);
        m_clientRoot = m_tmp.filePath(QStringLiteral("client-root"));
        QCOMPARE(run(QStringLiteral("dpkg-deb"),
                     {QStringLiteral("-x"), QDir(out).filePath(clientDebs.first()), m_clientRoot}),
                 0);
    }

    // The client's package holds the program, its settings and the kiosk session, and none
    // of the console's files.
    void clientPackage_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("present");
        QTest::newRow("program") << "usr/bin/orbalin-client" << true;
        QTest::newRow("settings") << "etc/orbalin/client.conf" << true;
        QTest::newRow("session") << "usr/share/xsessions/orbalin-kiosk.desktop" << true;
        QTest::newRow("no console") << "usr/bin/orbalin" << false;
    }
    void clientPackage() {
        QFETCH(QString, path);
        QFETCH(bool, present);
        QCOMPARE(QFileInfo(QDir(m_clientRoot).filePath(path)).isFile(), present);
    }

    void controlFields() {
        QString fields;
        QCOMPARE(run(QStringLiteral("dpkg-deb"),
                     {QStringLiteral("-f"), m_deb, QStringLiteral("Package"),
                      QStringLiteral("Depends")},
                     &fields),
                 0);
        QVERIFY2(fields.contains(QStringLiteral("Package: orbalin")), qPrintable(fields));
        // Found from the shared libraries the programs link, plus the SQL driver plugin.
        for (const char* dep : {"libqt6widgets6", "libqt6charts6", "libqt6network6", "libc6",
                                "libqt6sql6-sqlite"})
            QVERIFY2(fields.contains(QLatin1String(dep)), dep);
    }

    void installedFiles_data() {
        QTest::addColumn<QString>("path");
        for (const char* p : {"usr/bin/orbalin", "usr/lib/orbalin/clientsim",
                              "usr/share/doc/orbalin/copyright",
                              "usr/share/doc/orbalin/changelog.gz",
                              "usr/share/applications/orbalin.desktop",
                              "usr/share/orbalin/userguide.md", "usr/share/orbalin/README.md",
                              "usr/share/orbalin/installed",
                              "usr/share/icons/hicolor/48x48/apps/orbalin.png",
                              "usr/share/icons/hicolor/256x256/apps/orbalin.png"})
            QTest::newRow(p) << QString::fromLatin1(p);
    }
    void installedFiles() {
        QFETCH(QString, path);
        QVERIFY2(QFileInfo(QDir(m_root).filePath(path)).isFile(), qPrintable(path));
    }

    // The simulated PCs are a test tool: not on everybody's path.
    void clientsimIsNotACommand() {
        QVERIFY(!QFileInfo::exists(QDir(m_root).filePath(QStringLiteral("usr/bin/clientsim"))));
    }

    // --help and --version answer on a machine without a display.
    void helpAndVersionWithoutDisplay_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("says");
        QTest::newRow("--help") << "--help" << "--reset-admin-password";
        QTest::newRow("--version") << "--version" << "Orbalin Server " ORBALIN_VERSION;
    }
    void helpAndVersionWithoutDisplay() {
        QFETCH(QString, option);
        QFETCH(QString, says);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(v));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QDir(m_root).filePath(QStringLiteral("usr/bin/orbalin")), {option});
        QVERIFY(p.waitForFinished(20000));
        QCOMPARE(p.exitCode(), 0);
        QVERIFY2(QString::fromLocal8Bit(p.readAllStandardOutput()).contains(says),
                 qPrintable(option));
    }

    void desktopEntryAndIcons() {
        QSettings entry(QDir(m_root).filePath("usr/share/applications/orbalin.desktop"),
                        QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        QCOMPARE(entry.value(QStringLiteral("Type")).toString(), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Exec")).toString(), QStringLiteral("orbalin"));
        QCOMPARE(entry.value(QStringLiteral("Icon")).toString(), QStringLiteral("orbalin"));
        // One main category (Network); Qt is an additional one. (QSettings takes ';' for a
        // comment, so the line is read as text.)
        QFile desktop(QDir(m_root).filePath("usr/share/applications/orbalin.desktop"));
        QVERIFY(desktop.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(desktop.readAll()).split(QLatin1Char('\n'));
        QCOMPARE(lines.filter(QStringLiteral("Categories=")),
                 QStringList{QStringLiteral("Categories=Network;Qt;")});
        for (int size : {48, 256}) {
            const QImage icon(QDir(m_root).filePath(
                QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/orbalin.png").arg(size)));
            QCOMPARE(icon.size(), QSize(size, size));
            QVERIFY(icon.hasAlphaChannel());
            // Drawn, not blank: the middle is opaque.
            QCOMPARE(qAlpha(icon.pixel(size / 2, size / 2)), 255);
        }
    }

    // The unpacked console runs headless, keeps its data in ~/.local/share/Orbalin (the
    // installed copy's folder cannot be written), and a second start finds it running there.
    void installedConsoleStarts() {
        const QString userHome = m_tmp.filePath(QStringLiteral("home"));
        const QString data = userHome + QStringLiteral("/.local/share/Orbalin/data");
        QVERIFY(QDir().mkpath(data));
        const quint16 port = freePort();
        {
            QSqlDatabase db = OpenOrbalinDatabase(data + QStringLiteral("/orbalin.db"),
                                                  QStringLiteral("seed"));
            {
                SqlRegistry reg(db);
                reg.writeInteger(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("TCP/IP Port"),
                                 port);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ORBALIN_HOME"));
        env.remove(QStringLiteral("XDG_DATA_HOME"));
        env.insert(QStringLiteral("HOME"), userHome);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ORBALIN_LISTEN_ADDRESS"), QStringLiteral("127.0.0.1"));
        const QString program = QDir(m_root).filePath(QStringLiteral("usr/bin/orbalin"));
        QProcess console;
        console.setProcessEnvironment(env);
        console.setProcessChannelMode(QProcess::ForwardedChannels);
        console.start(program, {});
        QVERIFY(console.waitForStarted(10000));
        bool up = false;
        for (int i = 0; i < 200 && !up && console.state() == QProcess::Running; ++i) {
            up = listening(port);
            if (!up)
                QTest::qWait(50);
        }
        QVERIFY2(up, "the installed console did not start to listen");

        // Its data went to the user's folder, nothing beside the program.
        QVERIFY(!QFileInfo::exists(QDir(m_root).filePath(QStringLiteral("usr/bin/data"))));
        QVERIFY(QFileInfo::exists(data + QStringLiteral("/orbalin.db")));

        // A second start in the same folder hands over to the running one and ends.
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, {});
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(console.state(), QProcess::Running);

        console.terminate();
        if (!console.waitForFinished(5000))
            console.kill();
        console.waitForFinished(2000);
    }
};

QTEST_MAIN(TestPackage)
#include "tst_package.moc"
