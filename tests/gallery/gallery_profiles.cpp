#include "../datastore/StoreFixture.h"

#include "DayPlanner.h"
#include "ChargingProfilesDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

using namespace orbalin;

// Renders the charging profile editor at its default size on a profile whose Monday (today)
// has three time zones (profiles.png, with the afternoon zone selected) and its settings box
// (profiles_settings.png), and a new profile being named (profiles_new.png).
class GalleryProfiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profileEditor() {
        test::StoreFixture f;
        test::PinLocale();
        f.db->OpenTables();
        auto ms = [](int h, int m) { return QTime(h, m).msecsSinceStartOfDay(); };
        f.sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (1, 'STD', 'Standard')"));
        f.sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (2, 'STU', 'Students')"));
        f.sql(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, UseFlatRate, UseTimeZones, "
                             "FlatRateCharge, FlatRateMins, UseMinCharge, MinCharge, Blocks) "
                             "VALUES (1, 1, 20000, 1, 1, 5000, 15, 1, 10000, 5)"));
        const struct { int h1, m1, h2, m2; Currency rate; } zones[] = {
            {12, 0, 14, 0, 10000}, {14, 0, 17, 30, 15000}, {18, 0, 0, 0, 12000}};
        for (const auto& z : zones)
            f.sql(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, HourlyRate) "
                                 "VALUES (1, 1, ?, ?, ?)"),
                  {ms(z.h1, z.m1), ms(z.h2, z.m2), z.rate});
        f.sql(QStringLiteral("INSERT INTO settings (ID, StartURL, StartLaunch, ClearCookies, ClearURLS, "
                             "ClearHistory, CloseApplications, DisplayTime, AutoClose, Banner) "
                             "VALUES (1, 'http://www.netcorner.example/welcome', NULL, 1, 1, 1, 1, 5, 1, 1)"));
        f.clock.set(QDateTime(QDate(2025, 3, 10), QTime(10, 0))); // a Monday: the editor opens on it

        ChargingProfilesDialog form(*f.db, f.prompter);
        // The size it opens at on a 1366x768 screen (the test's screen is smaller).
        form.resize(ChargingProfilesDialog::DefaultSize);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        DayPlanner* planner = form.dayPlanner();
        QCOMPARE(planner->TopCell(), 48); // the first zone, 12:00
        planner->SelectItem(1);

        QDir().mkpath(QStringLiteral(ORBALIN_GALLERY_DIR));
        QVERIFY(form.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/profiles.png")));
        auto* settings = form.findChild<QWidget*>(QStringLiteral("GroupBox3"));
        QVERIFY(settings);
        QVERIFY(settings->grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/profiles_settings.png")));

        // "New": the suggested name, selected so that typing replaces it (profiles_new.png).
        form.startNew();
        QCoreApplication::processEvents();
        QVERIFY(form.grab().save(QStringLiteral(ORBALIN_GALLERY_DIR "/profiles_new.png")));
        form.cancelEdit();
    }
};

QTEST_MAIN(GalleryProfiles)
#include "gallery_profiles.moc"
