// Loading and saving a charging profile's rates, zones and settings for the editor, and the
// copy functions, over a real data store.
#include "ProfileCopy.h"
#include "ProfileEditor.h"
#include "StoreFixture.h"

#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Milliseconds since midnight for h:m, the unit the zones table stores.
qint64 at(int h, int m) { return QTime(h, m).msecsSinceStartOfDay(); }

// Each fixture opens the store's tables, adds profiles 1 and 2 to custtypes, and leaves the editor
// on profile 1, day 1.
struct EditorFixture : StoreFixture {
    ProfileEditor editor{*db};
    EditorFixture() {
        PinLocale();
        db->OpenTables();
        sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (1, 'STD', 'Standard')"));
        sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (2, 'STU', 'Student')"));
        editor.SelectProfile(1);
        editor.ChangeDay(1);
    }
    // Every row added here has flat rate and zones on, a 5000 flat charge for 30 minutes and
    // Blocks 15, so copies can be checked field by field.
    void addRate(int id, int day, Currency perHour) {
        sql(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, UseFlatRate, UseTimeZones, "
                           "FlatRateCharge, FlatRateMins, UseMinCharge, MinCharge, Blocks) "
                           "VALUES (?, ?, ?, 1, 1, 5000, 30, 0, NULL, 15)"),
            {id, day, perHour});
    }
    void addZone(int id, int day, qint64 start, qint64 end, Currency rate) {
        sql(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, HourlyRate) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {id, day, start, end, rate});
    }
    // "day start-end rate" of every zone of a profile, in key order.
    QStringList zones(int id) {
        QSqlQuery q = sql(QStringLiteral("SELECT DayOfWeek, StartTime, EndTime, HourlyRate FROM zones "
                                         "WHERE ID = ? ORDER BY DayOfWeek, StartTime"),
                          {id});
        QStringList out;
        while (q.next())
            out << QStringLiteral("%1 %2-%3 %4")
                       .arg(q.value(0).toInt())
                       .arg(QTime::fromMSecsSinceStartOfDay(q.value(1).toInt()).toString(QStringLiteral("hh:mm")),
                            QTime::fromMSecsSinceStartOfDay(q.value(2).toInt()).toString(QStringLiteral("hh:mm")))
                       .arg(q.value(3).toLongLong());
        return out;
    }
    // "day perHour" of every rate row of a profile.
    QStringList rates(int id) {
        // Also returns Blocks as the third field, so the output reads "day perHour blocks".
        QSqlQuery q = sql(QStringLiteral("SELECT DayOfWeek, CostPerHour, Blocks FROM rates WHERE ID = ? "
                                         "ORDER BY DayOfWeek"),
                          {id});
        QStringList out;
        while (q.next())
            out << QStringLiteral("%1 %2 %3").arg(q.value(0).toInt()).arg(q.value(1).toLongLong()).arg(q.value(2).toInt());
        return out;
    }
};
} // namespace

class TestProfileEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cellsAndTimes_data() {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<bool>("isEnd");
        QTest::addColumn<int>("cell");
        // The day is a grid of 96 quarter-hour cells; a start time rounds down to its cell.
        QTest::newRow("midnight start") << at(0, 0) << false << 0;
        // Midnight as an end time is the end of the day, cell 96, not cell 0.
        QTest::newRow("midnight end") << at(0, 0) << true << 96;
        QTest::newRow("18:00") << at(18, 0) << false << 72;
        QTest::newRow("quarter") << at(9, 15) << true << 37;
        // 9:29 rounds down to the 9:15 cell, 37.
        QTest::newRow("inside a cell") << at(9, 29) << false << 37;
        QTest::newRow("last cell") << at(23, 45) << true << 95;
    }
    void cellsAndTimes() {
        QFETCH(qint64, ms);
        QFETCH(bool, isEnd);
        QFETCH(int, cell);
        QCOMPARE(ZoneCellOfTime(ms, isEnd), cell);
    }

    void zonesRoundTrip() {
        EditorFixture f;
        f.addZone(1, 2, at(9, 0), at(10, 0), 1000); // another day stays
        f.addZone(2, 1, at(9, 0), at(10, 0), 1000); // another profile stays
        f.addZone(1, 1, at(3, 0), at(4, 0), 1000);  // replaced
        // Cells 36-68 are 09:00-17:00 and 72-96 is 18:00 to midnight; the second rate, 12345, is
        // expected back as 12300.
        const std::vector<ZoneBlock> blocks{{36, 68, 12000}, {72, 96, 12345}};
        // Only profile 1's day-1 zones are replaced; rows for the other day and the other profile
        // must remain.
        f.editor.SaveZones(blocks);
        QCOMPARE(f.zones(1), (QStringList{QStringLiteral("1 09:00-17:00 12000"),
                                          QStringLiteral("1 18:00-00:00 12300"),
                                          QStringLiteral("2 09:00-10:00 1000")}));
        QCOMPARE(f.zones(2), QStringList{QStringLiteral("1 09:00-10:00 1000")});
        // back on the grid up to 24:00, with the rate as it was stored
        const std::vector<ZoneBlock> loaded = f.editor.LoadZones();
        QCOMPARE(loaded.size(), size_t(2));
        QCOMPARE(loaded[1], (ZoneBlock{72, 96, 12300}));
        // On loading, a stored 00:00 end comes back as cell 96, shown as "24:00".
        QCOMPARE(ZoneCellText(loaded[1].EndCell), QStringLiteral("24:00"));
    }

    void failedZoneSaveKeepsTheOldZones() {
        EditorFixture f;
        f.addZone(1, 1, at(3, 0), at(4, 0), 1000);
        // two blocks with one start time cannot both be stored
        QVERIFY_THROWS_EXCEPTION(std::exception,
                                 f.editor.SaveZones({{8, 10, 100}, {8, 12, 200}}));
        // The save fails as a whole: the zone present before it is still the only one.
        QCOMPARE(f.zones(1), QStringList{QStringLiteral("1 03:00-04:00 1000")});
    }

    // The editor's day is its own: pricing's day (the store's) stays, rows land on the
    // editor's day, and every write moves the store's tariff revision.
    void hasADayOfItsOwn() {
        EditorFixture f;
        // A new editor opens on the current weekday, which the test expects to be Wednesday, day
        // 3.
        QCOMPARE(ProfileEditor(*f.db).CurrentDay(), 3); // opens on today: Wednesday
        f.db->ChangeDay(3);
        f.addRate(1, 3, 30000);
        f.editor.ChangeDay(1);
        // Changing the editor's day leaves the store's CurrentDay alone.
        QCOMPARE(f.db->CurrentDay, 3);
        QVERIFY(!f.editor.LoadRates()); // Monday has none
        const quint64 before = f.db->TariffRevision;
        ProfileRates r = f.editor.NewRates();
        r.CostPerHour = 10000;
        f.editor.SaveRates(r);
        f.editor.SaveZones({{36, 40, 5000}});
        QCOMPARE(f.db->CurrentDay, 3);
        QCOMPARE(f.rates(1), (QStringList{QStringLiteral("1 10000 1"), QStringLiteral("3 30000 15")}));
        QCOMPARE(f.zones(1), QStringList{QStringLiteral("1 09:00-10:00 5000")});
        QCOMPARE(f.editor.LoadRates()->CostPerHour, std::optional<Currency>(10000));
        QCOMPARE(f.editor.LoadZones().size(), size_t(1));
        // Each of the two saves moves TariffRevision on by at least one.
        QVERIFY(f.db->TariffRevision >= before + 2);
        // The store's own handles still show pricing's day.
        f.db->tblCustomerTypesAfterScroll(1);
        QCOMPARE(f.db->tblDefaultRates.rows().size(), 1);
        QCOMPARE(f.db->tblDefaultRates.rows().first().value("DayOfWeek").toInt(), 3);
    }

    void ratesAndSettingsRows() {
        EditorFixture f;
        f.editor.ChangeDay(3);
        QVERIFY(!f.editor.LoadRates());
        ProfileRates r = f.editor.NewRates();
        // New rate rows start with Blocks 1 and every feature off.
        QCOMPARE(r.Blocks, std::optional<qint32>(1));
        QVERIFY(!r.UseFlatRate && !r.UseTimeZones && !r.UseMinCharge);
        r.CostPerHour = 20000;
        f.editor.SaveRates(r);
        r.MinCharge = 10000;
        r.UseMinCharge = true;
        // A second save of the same profile and day updates the row instead of adding one; rates()
        // shows a single row.
        f.editor.SaveRates(r); // the same row again
        QCOMPARE(f.rates(1), QStringList{QStringLiteral("3 20000 1")});
        QCOMPARE(f.editor.LoadRates(), std::optional<ProfileRates>(r));

        QVERIFY(!f.editor.LoadSettings());
        ProfileSettings s = f.editor.NewSettings();
        // Quote characters in the URL must be stored and read back unchanged.
        s.StartURL = QStringLiteral("http://example.org/'; drop table x");
        s.DisplayTime = 5;
        s.Banner = true;
        f.editor.SaveSettings(s);
        s.AutoClose = true;
        f.editor.SaveSettings(s);
        // Two saves of the settings still leave one settings row.
        QCOMPARE(f.count(QStringLiteral("settings")), 1);
        QCOMPARE(f.editor.LoadSettings(), std::optional<ProfileSettings>(s));
    }

    void copyAvailability_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("fromProfile");
        QTest::addColumn<int>("fromDay");
        QTest::addColumn<int>("toProfile");
        QTest::addColumn<int>("toDay");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<bool>("copy");
        QTest::addColumn<bool>("settings");
        // Copy needs a kind, a target profile and a target day, no rate editing under way, and
        // source and target not the same profile and day; source day 8 can only go to day 8.
        QTest::newRow("all chosen") << 0 << 1 << 1 << 2 << 8 << false << true << true;
        // Copying settings needs only a target profile other than the source; kind and day do not
        // matter.
        QTest::newRow("no kind") << -1 << 1 << 1 << 2 << 1 << false << false << true;
        QTest::newRow("no target day") << 2 << 1 << 1 << 2 << 0 << false << false << true;
        QTest::newRow("no target profile") << 2 << 1 << 1 << 0 << 1 << false << false << false;
        QTest::newRow("same profile and day") << 1 << 1 << 3 << 1 << 3 << false << false << false;
        // Same profile on another day may copy rates and zones but not settings.
        QTest::newRow("same profile, other day") << 1 << 1 << 3 << 1 << 4 << false << true << false;
        QTest::newRow("rates being edited") << 0 << 1 << 1 << 2 << 1 << true << false << true;
        QTest::newRow("everyday to everyday") << 0 << 1 << 8 << 2 << 8 << false << true << true;
        QTest::newRow("everyday to one day") << 0 << 1 << 8 << 2 << 2 << false << false << true;
    }
    void copyAvailability() {
        QFETCH(int, kind);
        QFETCH(int, fromProfile);
        QFETCH(int, fromDay);
        QFETCH(int, toProfile);
        QFETCH(int, toDay);
        QFETCH(bool, editing);
        QFETCH(bool, copy);
        QFETCH(bool, settings);
        const ProfileCopyRequest r{ProfileCopyKind(kind), fromProfile, fromDay, toProfile, toDay, false};
        QCOMPARE(ProfileCopyAllowed(r, editing), copy);
        QCOMPARE(ProfileCopySettingsAllowed(r), settings);
    }

    void copyRates_data() {
        QTest::addColumn<int>("fromDay");
        QTest::addColumn<int>("toDay");
        QTest::addColumn<QStringList>("target");
        const QString d = QStringLiteral("%1 %2 15");
        QStringList everyday, monday;
        for (int c = 1; c <= 7; ++c) {
            // Day c of profile 1 has rate 10000 × c with Blocks 15, the values addRate writes.
            everyday << d.arg(c).arg(10000 * c);
            monday << d.arg(c).arg(10000);
        }
        // Copying from one day onto day 8 writes that day's row onto every day 1 to 7.
        QTest::newRow("Monday to Everyday") << 1 << 8 << monday;
        QTest::newRow("Everyday to Everyday") << 8 << 8 << everyday;
        // Only the target day's row is overwritten; profile 2's day-5 row keeps its 99 and Blocks
        // 1.
        QTest::newRow("Wednesday to Tuesday")
            << 3 << 2 << QStringList{QStringLiteral("2 30000 15"), QStringLiteral("5 99 1")};
    }
    void copyRates() {
        QFETCH(int, fromDay);
        QFETCH(int, toDay);
        QFETCH(QStringList, target);
        EditorFixture f;
        for (int c = 1; c <= 7; ++c)
            f.addRate(1, c, 10000 * c);
        // Profile 2 starts with rows on days 5 and 2, so each case shows which target rows are
        // overwritten and which stay.
        f.sql(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, Blocks) VALUES (2, 5, 99, 1)"));
        f.sql(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, Blocks) VALUES (2, 2, 77, 1)"));
        f.addZone(1, 1, at(9, 0), at(10, 0), 500);
        f.editor.ChangeDay(4);
        CopyProfile(*f.db, {ProfileCopyKind::Rates, 1, fromDay, 2, toDay, false});
        QCOMPARE(f.rates(2), target); // rows met on the target are overwritten, others stay
        QVERIFY(f.zones(2).isEmpty()); // rates only
        // Copying must not move the editor's day or profile.
        QCOMPARE(f.editor.CurrentDay(), 4);
        QCOMPARE(f.editor.CurrentProfile(), 1);
        // every other field came along
        QCOMPARE(f.scalar(QStringLiteral("SELECT FlatRateCharge FROM rates WHERE ID = 2 AND DayOfWeek = ?"),
                          {toDay == 8 ? 3 : toDay}).toLongLong(),
                 qint64(5000));
    }

    void copyZonesKeepsOtherStartTimes() {
        EditorFixture f;
        f.addZone(1, 1, at(9, 0), at(17, 0), 12000);
        f.addZone(1, 1, at(18, 0), at(0, 0), 6000);
        f.addZone(1, 2, at(1, 0), at(2, 0), 1); // not Monday: not copied
        f.addZone(2, 3, at(9, 0), at(12, 0), 9999); // same start: overwritten
        f.addZone(2, 3, at(8, 0), at(10, 0), 7777); // other start: stays, overlapping
        f.addRate(1, 1, 10000);
        // Monday's zones of profile 1 go to profile 2's Wednesday; a target zone with the same
        // start time is overwritten, one with another start stays even though it overlaps.
        CopyProfile(*f.db, {ProfileCopyKind::Zones, 1, 1, 2, 3, true /*but profiles differ*/});
        QCOMPARE(f.zones(2), (QStringList{QStringLiteral("3 08:00-10:00 7777"),
                                          QStringLiteral("3 09:00-17:00 12000"),
                                          QStringLiteral("3 18:00-00:00 6000")}));
        QVERIFY(f.rates(2).isEmpty()); // zones only
        // Both onto the same profile's Everyday
        CopyProfile(*f.db, {ProfileCopyKind::Both, 1, 1, 1, 8, false});
        QCOMPARE(f.rates(1).size(), 7);
        // Monday's two zones land on each of the seven days; the one day-2 zone has a start time
        // none of them share, so it stays, giving 15.
        QCOMPARE(f.zones(1).size(), 7 * 2 + 1);
    }

    void copySettings_data() {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("targetHasRow");
        QTest::newRow("not ticked") << false << true;
        QTest::newRow("ticked, row replaced") << true << true;
        QTest::newRow("ticked, row added") << true << false;
    }
    void copySettings() {
        QFETCH(bool, ticked);
        QFETCH(bool, targetHasRow);
        EditorFixture f;
        f.sql(QStringLiteral("INSERT INTO settings (ID, StartURL, StartLaunch, ClearCookies, ClearURLS, "
                             "ClearHistory, CloseApplications, DisplayTime, AutoClose, Banner) "
                             "VALUES (1, 'http://a', 'notepad', 1, 1, 1, 1, 5, 1, 0)"));
        if (targetHasRow)
            f.sql(QStringLiteral("INSERT INTO settings (ID, StartURL, StartLaunch, ClearCookies, ClearURLS, "
                                 "ClearHistory, CloseApplications, DisplayTime, AutoClose, Banner) "
                                 "VALUES (2, 'http://b', NULL, 0, 0, 0, 0, 2, 0, 1)"));
        // Settings go along only when the last flag is ticked, whatever the copy kind.
        CopyProfile(*f.db, {ProfileCopyKind::Rates, 1, 1, 2, 1, ticked});
        QSqlQuery q = f.sql(QStringLiteral("SELECT StartURL, DisplayTime, AutoClose, ClearCookies, Banner "
                                           "FROM settings WHERE ID = 2"));
        if (!ticked) {
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("http://b"));
            QCOMPARE(q.value(1).toInt(), 2);
            return;
        }
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("http://a"));
        QCOMPARE(q.value(1).toInt(), 5);
        QCOMPARE(q.value(2).toInt(), 1);
        QCOMPARE(q.value(3).toInt(), 1);
        // The target's Banner is kept when it had a row and is 0 when the row is new.
        QCOMPARE(q.value(4).toInt(), targetHasRow ? 1 : 0); // the banner is not copied
    }
};

QTEST_GUILESS_MAIN(TestProfileEditor)
#include "tst_profileeditor.moc"
