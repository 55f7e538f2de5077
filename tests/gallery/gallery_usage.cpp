#include "../usage/UsageFixture.h"
#include "UsageWindow.h"

#include <QDir>
#include <QTreeWidget>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

// Renders the activity report of a morning with three PCs, with the charts of the day beside
// its tree, to usage.png: PCs with a total
// opened one level, two sessions opened further to show their breakdown lines, and a PC whose
// only session cost nothing left closed.
class GalleryUsage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    void systemReport() {
        UsageFixture f;
        f.cafeMorning();
        UsageReader reader;
        UsageReportEnv env{*f.db, f.logName, f.prompter, f.clock, nullptr, {}, reader};
        UsageWindow* w = nullptr;
        ShowUsageReport(env, std::nullopt, [&](UsageWindow* opened) { w = opened; });
        reader.Wait();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        w->resize(1120, 520);
        QTreeWidget* tree = w->tree();
        tree->topLevelItem(0)->child(1)->setExpanded(true);
        tree->topLevelItem(2)->child(0)->setExpanded(true);
        tree->setCurrentItem(tree->topLevelItem(0)->child(1));
        QCoreApplication::processEvents();
        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
        QVERIFY(w->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/usage.png")));
        delete w;
    }
};

QTEST_MAIN(GalleryUsage)
#include "gallery_usage.moc"
