// The charging profile editor as a window over a real data store: enabling, the guards on
// unsaved changes, zones drawn on the grid and saved, the copy functions, and the side
// bar's command that opens it.
#include "../console/CommandsFixture.h"
#include "../datastore/StoreFixture.h"

#include "DayPlanner.h"
#include "SideBarView.h"
#include "SessionData.h"
#include "ChargingProfilesDialog.h"
#include "MainWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Milliseconds since midnight, the unit of zone start and end times; at(18, 0) is 64,800,000.
qint64 at(int h, int m) { return QTime(h, m).msecsSinceStartOfDay(); }

// Two profiles with a Monday rate and settings only for profile 1. Amounts are stored in
// ten-thousandths, so 20000 shows as "2.00".
struct Editor : StoreFixture {
    std::unique_ptr<ChargingProfilesDialog> form;
    Editor() {
        PinLocale();
        db->OpenTables();
        sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (1, 'STD', 'Standard')"));
        sql(QStringLiteral("INSERT INTO custtypes (ID, ShortCode, Description) VALUES (2, 'STU', 'Student')"));
        sql(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour, UseFlatRate, UseTimeZones, "
                           "UseMinCharge, Blocks) VALUES (1, 1, 20000, 0, 1, 0, 1)"));
        sql(QStringLiteral("INSERT INTO settings (ID, StartURL, Banner, AutoClose) VALUES (1, 'http://a', 1, 0)"));
        // Today is a Monday: the editor opens on it.
        clock.set(QDateTime(QDate(2025, 3, 10), QTime(10, 0)));
        form = std::make_unique<ChargingProfilesDialog>(*db, prompter);
        form->show();
    }
    // Stops the test with the name when an objectName no longer matches, instead of dereferencing
    // null.
    template <class T> T* w(const char* name) {
        T* c = form->findChild<T*>(QLatin1String(name));
        if (!c)
            qFatal("no widget %s", name);
        return c;
    }
    // Selects everything and then sends real key events, so the new text replaces the old and the
    // form's edit handling runs as it would for a user.
    void type(const char* name, const QString& text) {
        auto* e = w<QLineEdit>(name);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Empty when no message has been shown.
    QString lastText() const { return prompter.last() ? prompter.last()->text : QString(); }
    QString lastCaption() const { return prompter.last() ? prompter.last()->caption : QString(); }
};
} // namespace

class tst_EditCustomers : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Tab index 0 is Monday, day 1, and the 20000 stored cost shows as "2.00".
    void opensOnTheFirstProfileAndMonday() {
        Editor e;
        QCOMPARE(e.form->windowTitle(), QStringLiteral("Charging Profiles"));
        QCOMPARE(e.form->currentProfile(), 1);
        QCOMPARE(e.w<QTabBar>("tabDays")->currentIndex(), 0);
        QCOMPARE(e.w<QLineEdit>("edtCostPerHour")->text(), QStringLiteral("2.00"));
        QVERIFY(e.w<QCheckBox>("chkUseTimeZones")->isChecked());
        QCOMPARE(e.w<QLineEdit>("edtShortCode")->text(), QStringLiteral("STD"));
        QCOMPARE(e.w<QLineEdit>("edtStartURL")->text(), QStringLiteral("http://a"));
        QCOMPARE(e.w<QLabel>("lblCurrencySymbol")->text(), QStringLiteral("£"));
        QCOMPARE(e.w<QDoubleSpinBox>("CurrencyEditing")->decimals(), 2);
        QCOMPARE(e.w<QLabel>("lblTimeZone")->text(), QStringLiteral("New Time Zone"));
        QVERIFY(!e.w<QPushButton>("btnRatesSave")->isEnabled());
        QVERIFY(!e.w<QPushButton>("btnCopy")->isEnabled());
    }

    // In Insert mode only the name and code fields work; the day tabs, settings, grid, zone insert
    // and money panel stay disabled until the profile has a row.
    void newProfileIsDisabledUntilSaved() {
        Editor e;
        auto* tabs = e.w<QWidget>("TabControl1");
        auto* settings = e.w<QWidget>("GroupBox3");
        e.form->startNew();
        QCOMPARE(e.form->profileMode(), ChargingProfilesDialog::Mode::Insert);
        QVERIFY(e.w<QLineEdit>("edtDescription")->isVisible());
        QVERIFY(!e.w<QComboBox>("dbvcboCustomerTypeDesc")->isVisible());
        for (QWidget* c : {tabs, settings, static_cast<QWidget*>(e.form->dayPlanner()),
                           e.w<QWidget>("btnInsert"), e.w<QWidget>("pnlMoney")})
            QVERIFY2(!c->isEnabled(), qPrintable(c->objectName()));
        QVERIFY(e.w<QLineEdit>("edtCostPerHour")->text().isEmpty());
        // a reserved short code is refused by the table and the row stays in editing
        e.type("edtDescription", QStringLiteral("Evening"));
        e.type("edtShortCode", QStringLiteral("KIOSK"));
        // The save fails with a "Sorry" message and the row stays in Insert mode, so closing is
        // refused with the unsaved-description text.
        QVERIFY(!e.form->saveProfile());
        QCOMPARE(e.lastCaption(), QStringLiteral("Sorry"));
        QCOMPARE(e.form->profileMode(), ChargingProfilesDialog::Mode::Insert);
        QVERIFY(!e.form->canClose());
        QCOMPARE(e.lastText(),
                 QStringLiteral("Please Save or Cancel the changes made to the customer profile description."));
        e.type("edtShortCode", QStringLiteral("EVE"));
        // The saved profile becomes current as ID 3, and the copy combos gain it as their third
        // entry.
        QVERIFY(e.form->saveProfile());
        QCOMPARE(e.form->profileMode(), ChargingProfilesDialog::Mode::Browse);
        QCOMPARE(e.form->currentProfile(), 3);
        for (QWidget* c : {tabs, settings, static_cast<QWidget*>(e.form->dayPlanner())})
            QVERIFY(c->isEnabled());
        QCOMPARE(e.w<QComboBox>("cboToCust")->count(), 3); // the copy lists follow
        QCOMPARE(e.w<QComboBox>("cboToCust")->itemData(2).toInt(), 3);
        // its first rate: typing starts a row with the table's defaults
        e.type("edtCostPerHour", QStringLiteral("1.5"));
        QCOMPARE(e.w<QLineEdit>("edtBlocks")->text(), QStringLiteral("1"));
        QVERIFY(e.form->saveRates());
        // 1.5 typed is stored as 15000, at 10,000 per currency unit.
        QCOMPARE(e.scalar(QStringLiteral("SELECT CostPerHour FROM rates WHERE ID = 3 AND DayOfWeek = 1")).toLongLong(),
                 qint64(15000));
    }

    // A new profile is offered as "New profile <n>" with the first number not taken.
    void newProfileName_data() {
        // The offered number is the lowest one whose name is not taken, compared without regard to
        // letter case.
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("offered");
        QTest::newRow("none yet") << QStringList{"Standard"} << "New profile 1";
        QTest::newRow("1 taken") << QStringList{"New profile 1", "Standard"} << "New profile 2";
        QTest::newRow("gap") << QStringList{"New profile 2"} << "New profile 1";
        QTest::newRow("letter case") << QStringList{"new PROFILE 1"} << "New profile 2";
    }
    // Builds entries with ids 1, 2 and so on and a placeholder short code; only the descriptions
    // matter to NewProfileName.
    void newProfileName() {
        QFETCH(QStringList, existing);
        QList<ProfileEntry> profiles;
        for (const QString& d : existing)
            profiles.append(ProfileEntry{int(profiles.size()) + 1, QStringLiteral("X"), d});
        QTEST(ChargingProfilesDialog::NewProfileName(profiles), "offered");
    }

    // What is typed replaces what a field shows: the suggested profile name, and the block
    // size the first rate was given, however the field got the focus.
    void typingReplacesTheShownValue() {
        // The window must be active for the focus-based selection to happen.
        Editor e;
        e.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.form.get()));
        QCOMPARE(e.w<QGroupBox>("grpDescription")->title(), QStringLiteral("Profile name"));
        e.form->startNew();
        auto* name = e.w<QLineEdit>("edtDescription");
        QCOMPARE(name->text(), QStringLiteral("New profile 1"));
        QTest::keyClicks(name, QStringLiteral("Evening"));
        QCOMPARE(name->text(), QStringLiteral("Evening"));
        e.form->cancelEdit();

        e.type("edtCostPerHour", QStringLiteral("1.5")); // the row's blocks become "1"
        auto* blocks = e.w<QLineEdit>("edtBlocks");
        QCOMPARE(blocks->text(), QStringLiteral("1"));
        // A click near the right end would normally just place the cursor, so a selection here
        // shows that the field selects its text on focus. QTRY allows that selection to come after
        // the click.
        QTest::mouseClick(blocks, Qt::LeftButton, {}, QPoint(blocks->width() - 4, blocks->height() / 2));
        QTRY_VERIFY(blocks->hasSelectedText());
        QTest::keyClicks(blocks, QStringLiteral("5"));
        QCOMPARE(blocks->text(), QStringLiteral("5"));
        // By the keyboard too.
        e.w<QLineEdit>("edtMinCharge")->setFocus(Qt::TabFocusReason);
        blocks->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(blocks->hasSelectedText());
        QTest::keyClicks(blocks, QStringLiteral("15"));
        QCOMPARE(blocks->text(), QStringLiteral("15"));
    }

    // Changing tabs with edited rates is refused, and the bar snaps back to Monday, tab 0 and day
    // 1.
    void unsavedRatesKeepTheDay() {
        Editor e;
        e.type("edtCostPerHour", QStringLiteral("3"));
        QVERIFY(e.form->ratesEditing());
        QVERIFY(!e.w<QPushButton>("btnCopy")->isEnabled());
        e.w<QTabBar>("tabDays")->setCurrentIndex(2);
        QCOMPARE(e.w<QTabBar>("tabDays")->currentIndex(), 0);
        QCOMPARE(e.form->currentDay(), 1);
        QCOMPARE(e.lastText(),
                 QStringLiteral("Please Save or Cancel the changes made to Monday before changing days."));
        QVERIFY(!e.form->canClose());
        e.form->leaveDayTabs();
        QCOMPARE(e.lastText(), QStringLiteral("Please Save or Cancel the changes made to Monday"));
        QVERIFY(!e.form->MoveToProfile(2)); // nor another profile
        QCOMPARE(e.form->currentProfile(), 1);
        // Cancelling restores the stored value, after which the tab change goes through; index 2
        // is Wednesday, day 3, which has no rate row.
        e.form->cancelRates();
        QCOMPARE(e.w<QLineEdit>("edtCostPerHour")->text(), QStringLiteral("2.00"));
        e.w<QTabBar>("tabDays")->setCurrentIndex(2);
        QCOMPARE(e.form->currentDay(), 3);
        QVERIFY(e.w<QLineEdit>("edtCostPerHour")->text().isEmpty()); // no Wednesday row
    }

    // Moving the focus out of the day tabs or the settings box with unsaved changes is
    // answered once the focus change is over, and the focus goes to the area's Save button.
    void leavingAnAreaWithUnsavedChanges() {
        // The message must not appear while focus is still moving, only later, so the first check
        // is for none and the next one waits.
        Editor e;
        QApplication::setActiveWindow(e.form.get());
        QVERIFY(QTest::qWaitForWindowActive(e.form.get()));
        auto* cost = e.w<QLineEdit>("edtCostPerHour");
        cost->setFocus();
        e.type("edtCostPerHour", QStringLiteral("4"));
        e.w<QLineEdit>("edtStartURL")->setFocus();
        QVERIFY(e.prompter.shown.empty());
        QTRY_COMPARE(e.prompter.shown.size(), size_t(1));
        QCOMPARE(e.lastText(), QStringLiteral("Please Save or Cancel the changes made to Monday"));
        QCOMPARE(QApplication::focusWidget(), e.w<QWidget>("btnRatesSave"));
        QVERIFY(e.form->saveRates());

        // The second round does the same for the settings box, whose message names the current
        // profile and whose focus goes to its own Save button.
        e.w<QLineEdit>("edtStartURL")->setFocus();
        e.type("edtStartURL", QStringLiteral("http://b"));
        e.w<QComboBox>("cboCopyType")->setFocus();
        QTRY_COMPARE(e.prompter.shown.size(), size_t(2));
        QVERIFY(e.lastText().endsWith(QStringLiteral("profile \"Standard\"")));
        QCOMPARE(QApplication::focusWidget(), e.w<QWidget>("btnSettingsSave"));
    }

    // Leaving the box and asking to close both show the same text. Saving writes AutoClose as 1
    // and lets the form close.
    void unsavedSettingsAreGuarded() {
        Editor e;
        e.w<QCheckBox>("chkAutoClose")->click();
        QVERIFY(e.form->settingsEditing());
        e.form->leaveSettingsBox();
        const QString text = QStringLiteral(
            "Please Save or Cancel the changes made to the settings for the customer profile \"Standard\"");
        QCOMPARE(e.lastText(), text);
        e.prompter.shown.clear();
        QVERIFY(!e.form->canClose());
        QCOMPARE(e.lastText(), text);
        QVERIFY(e.form->saveSettings());
        QCOMPARE(e.scalar(QStringLiteral("SELECT AutoClose FROM settings WHERE ID = 1")).toInt(), 1);
        QVERIFY(e.form->canClose());
    }

    // Cells 72-96 are 18:00 to midnight, so the label shows "18:00 - 00:00". A money value of 1.2
    // becomes the block text "£1.20" and a stored rate of 12000.
    void zonesOnTheGrid() {
        Editor e;
        DayPlanner* p = e.form->dayPlanner();
        auto* money = e.w<QDoubleSpinBox>("CurrencyEditing");
        money->setValue(1.2);
        p->SetSelection(72, 96);
        e.form->insertSelectedZone();
        QCOMPARE(p->ItemCount(), 1);
        QCOMPARE(p->ItemAt(0).Text, QStringLiteral("£1.20"));
        QCOMPARE(p->SelectedItem(), 0);
        QCOMPARE(e.w<QLabel>("lblTimeZone")->text(), QStringLiteral("18:00 - 00:00"));
        QVERIFY(e.form->zonesChanged());
        // over the new block: refused
        p->SetSelection(70, 74);
        e.form->insertSelectedZone();
        QCOMPARE(p->ItemCount(), 1);
        QCOMPARE(e.lastCaption(), QStringLiteral("Error"));
        QCOMPARE(e.lastText(),
                 QStringLiteral("Cannot create Time Zone, it would overlap with an existing Time Zone."));
        QCOMPARE(e.prompter.last()->icon, MsgIcon::Information);
        // a second zone, then its rate edited through the money box
        money->setValue(0.5);
        // Cells 36-40 are 09:00 to 10:00. Changing the money box afterwards rewrites the selected
        // new block, giving "£0.75" and a stored 7500.
        p->SetSelection(36, 40);
        e.form->insertSelectedZone();
        money->setValue(0.75);
        QCOMPARE(p->ItemAt(1).Text, QStringLiteral("£0.75"));
        QCOMPARE(e.count(QStringLiteral("zones")), 0); // nothing written yet
        // changing the day writes the zones of the day that is left
        e.w<QTabBar>("tabDays")->setCurrentIndex(1);
        QCOMPARE(p->ItemCount(), 0);
        QSqlQuery q = e.sql(QStringLiteral("SELECT StartTime, EndTime, HourlyRate FROM zones "
                                           "WHERE ID = 1 AND DayOfWeek = 1 ORDER BY StartTime"));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), at(9, 0));
        QCOMPARE(q.value(2).toLongLong(), qint64(7500));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toLongLong(), at(18, 0));
        QCOMPARE(q.value(1).toLongLong(), qint64(0));
        QCOMPARE(q.value(2).toLongLong(), qint64(12000));
        // and back: up to the end of the grid again; selecting shows its rate
        e.w<QTabBar>("tabDays")->setCurrentIndex(0);
        QCOMPARE(p->ItemCount(), 2);
        QCOMPARE(p->ItemAt(1).End, 96);
        p->SelectItem(1);
        QCOMPARE(money->value(), 1.2);
        QVERIFY(!e.form->zonesChanged());
        // With one zone deleted, closing saves the remaining one, so the table holds 1 row.
        e.form->deleteSelected();
        QVERIFY(e.form->canClose()); // closing writes them
        QCOMPARE(e.count(QStringLiteral("zones")), 1);
    }

    // Index 7 of the day combos is Everyday. Copying to the same profile disables the settings
    // option, and copying to the same profile and day disables the copy itself.
    void copyFunctions() {
        Editor e;
        auto* copy = e.w<QPushButton>("btnCopy");
        auto* include = e.w<QCheckBox>("chkIncludeSettings");
        e.w<QComboBox>("cboCopyType")->setCurrentIndex(0);
        e.w<QComboBox>("cboFromCust")->setCurrentIndex(0);
        e.w<QComboBox>("cboFromDay")->setCurrentIndex(0);
        e.w<QComboBox>("cboToCust")->setCurrentIndex(0);
        QVERIFY(!include->isEnabled()); // the same profile
        e.w<QComboBox>("cboToDay")->setCurrentIndex(0);
        QVERIFY(!copy->isEnabled()); // the same profile and day
        e.w<QComboBox>("cboToCust")->setCurrentIndex(1);
        QVERIFY(copy->isEnabled());
        QVERIFY(include->isEnabled());
        e.w<QComboBox>("cboToDay")->setCurrentIndex(7); // Everyday
        include->setChecked(true);
        // With no answer queued, the confirmation is taken as No and nothing is written.
        e.form->copyDayRates(); // answered No
        QCOMPARE(e.lastCaption(), QStringLiteral("Please Confirm"));
        QCOMPARE(e.lastText(), QStringLiteral("Are You Sure You Want To Continue ?"));
        QCOMPARE(e.prompter.last()->buttons, MsgButtons::YesNoCancel);
        QCOMPARE(e.scalar(QStringLiteral("SELECT count(*) FROM rates WHERE ID = 2")).toInt(), 0);
        e.prompter.answers = {MsgAnswer::Yes};
        // On Yes, Monday's 20000 rate is written to all 7 days of profile 2, along with its
        // settings; the test expects StartURL copied and Banner as 0. The editor stays on Monday.
        e.form->copyDayRates();
        QCOMPARE(e.lastCaption(), QStringLiteral("Complete"));
        QCOMPARE(e.lastText(), QStringLiteral("Copy Complete."));
        QCOMPARE(e.scalar(QStringLiteral("SELECT count(*) FROM rates WHERE ID = 2 AND CostPerHour = 20000")).toInt(), 7);
        QCOMPARE(e.scalar(QStringLiteral("SELECT StartURL FROM settings WHERE ID = 2")).toString(),
                 QStringLiteral("http://a"));
        QCOMPARE(e.scalar(QStringLiteral("SELECT Banner FROM settings WHERE ID = 2")).toInt(), 0);
        QCOMPARE(e.form->currentDay(), 1);
        // Everyday as the source takes the target along
        e.w<QComboBox>("cboToDay")->setCurrentIndex(3);
        e.w<QComboBox>("cboFromDay")->setCurrentIndex(7);
        QCOMPARE(e.w<QComboBox>("cboToDay")->currentIndex(), 7);
        QVERIFY(copy->isEnabled());
        e.w<QComboBox>("cboToDay")->setCurrentIndex(3);
        QVERIFY(!copy->isEnabled());
    }

    // Profile 1 owns the only rates and settings rows, so deleting it leaves both tables empty and
    // the editor on profile 2.
    void deletingAProfileMovesOn() {
        Editor e;
        e.prompter.answers = {MsgAnswer::Yes};
        e.form->deleteProfile();
        QCOMPARE(e.lastCaption(), QStringLiteral("Confirm"));
        QCOMPARE(e.form->currentProfile(), 2);
        QCOMPARE(e.w<QComboBox>("dbvcboCustomerTypeDesc")->count(), 1);
        QCOMPARE(e.count(QStringLiteral("rates")), 0);
        QCOMPARE(e.count(QStringLiteral("settings")), 0);
    }

    // At its default size every day's tab shows in full, amounts fit their boxes, and the day
    // grid opens on the first zone (or at 08:00 when the day has none).
    void opensReadable() {
        // "0000.00" is the widest amount each box is expected to show in full.
        Editor e;
        e.form->resize(ChargingProfilesDialog::DefaultSize);
        QVERIFY(QTest::qWaitForWindowExposed(e.form.get()));
        auto* tabs = e.w<QTabBar>("tabDays");
        for (int i = 0; i < 7; ++i)
            QVERIFY2(tabs->rect().contains(tabs->tabRect(i)), qPrintable(tabs->tabText(i)));
        for (const char* name : {"edtFlatRateCharge", "edtCostPerHour", "edtMinCharge"}) {
            auto* box = e.w<QLineEdit>(name);
            QVERIFY2(box->width() >= box->fontMetrics().horizontalAdvance(QStringLiteral("0000.00")),
                     name);
        }
        // With no zones the grid opens on FirstShownCell. After an 18:00 zone is loaded, it opens
        // on cell 72, which is 18 hours times 4 cells.
        DayPlanner* grid = e.form->dayPlanner();
        QCOMPARE(grid->TopCell(), ChargingProfilesDialog::FirstShownCell);
        e.sql(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, HourlyRate) "
                             "VALUES (1, 1, ?, ?, 30000)"),
              {at(18, 0), at(20, 0)});
        e.form->LoadTimeZones();
        QCOMPARE(grid->TopCell(), 72);
        QCOMPARE(e.form->windowTitle(), QStringLiteral("Charging Profiles"));
    }

    // A profile with rates on another day but none today is not offered today: the editor
    // says so once per profile, when its rates are saved or when it closes, and copies them
    // (rates and zones) on Yes.
    void offersTodaysRates_data() {
        QTest::addColumn<bool>("onSave"); // false: on closing
        QTest::addColumn<MsgAnswer>("answer");
        QTest::newRow("saved, Yes") << true << MsgAnswer::Yes;
        QTest::newRow("saved, No") << true << MsgAnswer::No;
        QTest::newRow("closed, Yes") << false << MsgAnswer::Yes;
        QTest::newRow("closed, No") << false << MsgAnswer::No;
    }
    // A Monday zone for profile 1 is added first, so the zones table holds 1 row before any copy
    // and 2 after one.
    void offersTodaysRates() {
        QFETCH(bool, onSave);
        QFETCH(MsgAnswer, answer);
        Editor e;
        e.sql(QStringLiteral("INSERT INTO zones (ID, DayOfWeek, StartTime, EndTime, HourlyRate) "
                             "VALUES (1, 1, ?, ?, 30000)"),
              {at(18, 0), at(20, 0)});
        // The dialog is rebuilt after the clock moves to Sunday, since it takes its opening day
        // when constructed; Sunday is day 7 and tab 6.
        e.form.reset();
        e.clock.set(QDateTime(QDate(2025, 3, 16), QTime(10, 0))); // a Sunday
        e.form = std::make_unique<ChargingProfilesDialog>(*e.db, e.prompter);
        QCOMPARE(e.form->currentDay(), 7); // opens on today
        QCOMPARE(e.w<QTabBar>("tabDays")->currentIndex(), 6);
        e.prompter.answers = {answer};
        // On the save path Monday's cost is first changed to 2.50, so the copied Sunday rate is
        // 25000. On the close path the copy carries Monday's 20000.
        if (onSave) {
            QVERIFY(e.form->SelectDay(0));
            e.type("edtCostPerHour", QStringLiteral("2.50"));
            QVERIFY(e.form->saveRates());
        } else {
            QVERIFY(e.form->canClose());
        }
        // Profile 2 has no rates on any day, so it is not offered a copy, and only one question is
        // asked.
        QCOMPARE(e.prompter.shown.size(), size_t(1)); // profile 2 has no rates at all
        QCOMPARE(e.lastCaption(), QStringLiteral("Charging Profiles"));
        QCOMPARE(e.lastText(), QStringLiteral("This profile has no rates for Sunday, so it is not "
                                              "offered today. Copy them from Monday?"));
        QCOMPARE(e.prompter.last()->buttons, MsgButtons::YesNo);
        const bool yes = answer == MsgAnswer::Yes;
        QCOMPARE(e.scalar(QStringLiteral("SELECT CostPerHour FROM rates WHERE ID = 1 AND DayOfWeek = 7")),
                 yes ? QVariant(qint64(onSave ? 25000 : 20000)) : QVariant());
        QCOMPARE(e.count(QStringLiteral("zones")), yes ? 2 : 1);
        // Asked once per profile: closing after the save asks nothing more.
        QVERIFY(e.form->canClose());
        QCOMPARE(e.prompter.shown.size(), size_t(1));
    }

    // The side bar's command: the editor opens on today's weekday and keeps a day of its own.
    // While it is open, pricing stays on today's tariff whatever tab is shown and uses saved
    // rates at once; after it, the profile groups are rebuilt.
    void sideBarCommand() {
        // Checks that the tariff for today is 20000 while the inserted Monday row holds 10000, so
        // pricing follows today's rate, not Monday's.
        CommandsFixture f;
        MainWindow window{f.console()};
        window.AttachCommands(*f.commands);
        // Answers the password prompt from the log-in path without a dialog.
        f.commands->hooks.askPassword = [] { return std::optional<QString>(QStringLiteral("qinmara")); };
        window.show();
        const int id = f.addProfile(QStringLiteral("STD"), QStringLiteral("Standard"), 6, 20000);
        f.db().RunSQL(QStringLiteral("INSERT INTO rates (ID, DayOfWeek, CostPerHour) VALUES (?, 1, 10000)"), {id});
        f.commands->AddButtons();
        QCOMPARE(f.assembly->sessionData().Tariff(id)->Rate->CostPerHour, Currency(20000));
        f.loginAdmin();
        int seenDay = 0;
        int storeDayOnMonday = 0;
        Currency pricedOnMonday = 0;
        Currency pricedAfterSave = 0;
        bool saved = false;
        // Click opens the editor modally and does not return until it closes, so the checks run
        // from this timer inside the modal loop. If no editor is active, the captured values stay
        // at their defaults and the comparisons below fail.
        QTimer::singleShot(0, &window, [&] {
            auto* editor = qobject_cast<ChargingProfilesDialog*>(QApplication::activeModalWidget());
            if (!editor)
                return;
            seenDay = editor->currentDay();
            // Showing Monday's tab must leave both the store's CurrentDay and the live tariff on
            // today, day 6.
            if (editor->SelectDay(0)) { // Monday's tab
                storeDayOnMonday = f.db().CurrentDay;
                pricedOnMonday = f.assembly->sessionData().Tariff(id)->Rate->CostPerHour;
            }
            // Tab 5 is Saturday, today. Saving a cost of 3 there must change the live tariff to
            // 30000 at once, before the editor closes.
            if (editor->SelectDay(5)) { // Saturday, today
                auto* cost = editor->findChild<QLineEdit*>(QStringLiteral("edtCostPerHour"));
                cost->selectAll();
                QTest::keyClicks(cost, QStringLiteral("3"));
                saved = editor->saveRates();
                pricedAfterSave = f.assembly->sessionData().Tariff(id)->Rate->CostPerHour;
            }
            // done(0) ends the modal loop if the Close button left the editor open, so Click can
            // return.
            editor->findChild<QPushButton*>(QStringLiteral("btnClose"))->click();
            if (editor->isVisible())
                editor->done(0);
        });
        f.commands->Click(SideGroupKind::Administration, QStringLiteral("Charging Profiles"));
        QCOMPARE(seenDay, 6);
        QCOMPARE(storeDayOnMonday, 6);
        QCOMPARE(pricedOnMonday, Currency(20000));
        QVERIFY(saved);
        QCOMPARE(pricedAfterSave, Currency(30000));
        QCOMPARE(f.db().CurrentDay, 6);
        QCOMPARE(f.assembly->sessionData().Tariff(id)->Rate->CostPerHour, Currency(30000));
        // After the editor closes, the side bar's profile groups must carry the 30000 rate,
        // showing they were rebuilt.
        bool rebuilt = false; // today's group shows the new rate
        for (const SideBarGroup& g : f.bar().groups())
            rebuilt = rebuilt || (g.Kind == SideGroupKind::Profile && g.Profile.CostPerHour == 30000);
        QVERIFY(rebuilt);
    }
};

QTEST_MAIN(tst_EditCustomers)
#include "tst_editcustomers.moc"
