// Which folder holds data/: ORBALIN_HOME, the program's own folder (build tree), or the
// per-user folder of a copy installed from the package.
#include "InstallationFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace orbalin;

class TestInstallationFolder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data() {
        QTest::addColumn<QString>("env");       // ORBALIN_HOME, relative to the temp folder
        QTest::addColumn<bool>("installed");    // the package's marker beside bin/
        QTest::addColumn<QString>("userData");  // the per-user folder offered
        QTest::addColumn<QString>("expected");  // relative to the temp folder
        QTest::newRow("build tree") << "" << false << "user/Orbalin" << "prefix/bin";
        QTest::newRow("installed") << "" << true << "user/Orbalin" << "user/Orbalin";
        QTest::newRow("ORBALIN_HOME over the build tree") << "home" << false << "user/Orbalin"
                                                          << "home";
        QTest::newRow("ORBALIN_HOME over the installed copy") << "home" << true << "user/Orbalin"
                                                              << "home";
        QTest::newRow("installed without a user folder") << "" << true << "" << "prefix/bin";
    }
    void rule() {
        QFETCH(QString, env);
        QFETCH(bool, installed);
        QFETCH(QString, userData);
        QFETCH(QString, expected);
        QTemporaryDir tmp;
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("prefix/bin")));
        QVERIFY(QDir(tmp.path()).mkpath(QStringLiteral("prefix/share/orbalin")));
        if (installed) {
            QFile marker(tmp.filePath(QStringLiteral("prefix/share/orbalin/installed")));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        const QString base = QFileInfo(tmp.path()).canonicalFilePath();
        auto abs = [&](const QString& rel) { return rel.isEmpty() ? rel : base + '/' + rel; };
        const QString programFolder = abs(QStringLiteral("prefix/bin"));
        QCOMPARE(IsInstalledProgram(programFolder), installed);
        // The folders need not exist yet: the console creates data/ below them.
        QCOMPARE(ResolveInstallationFolder(abs(env), programFolder, abs(userData)), abs(expected));
    }

    void sharedFilesBesideBin() {
        QCOMPARE(SharedFilesFolder(QStringLiteral("/usr/bin")), QStringLiteral("/usr/share/orbalin"));
        QCOMPARE(SharedFilesFolder(QStringLiteral("/src/build/bin")),
                 QStringLiteral("/src/build/share/orbalin"));
    }

    void userFolderFollowsXdg() {
        QStandardPaths::setTestModeEnabled(false);
        qputenv("XDG_DATA_HOME", "/tmp/xdg-data-test");
        QCOMPARE(UserDataFolder(), QStringLiteral("/tmp/xdg-data-test/Orbalin"));
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(UserDataFolder(), QDir::homePath() + QStringLiteral("/.local/share/Orbalin"));
    }
};

QTEST_MAIN(TestInstallationFolder)
#include "tst_installationfolder.moc"
