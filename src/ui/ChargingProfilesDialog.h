#pragma once

#include "OrbalinGlobals.h"
#include "ProfileCopy.h"
#include "ProfileEditor.h"

#include <QDialog>
#include <QSet>
#include <QSize>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace orbalin {

class DayPlanner;
class Prompter;
class DataStore;

// "Charging Profiles": creates, renames and deletes charging profiles and edits, per
// weekday, a profile's rates and time zones, plus the profile's session settings; copies
// rates, zones and settings between profiles and days. Rates and settings are written by
// their own Save buttons; zones are written when they changed, before the profile or the
// day changes, before a copy and when the window closes.
class ChargingProfilesDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Browse, Edit, Insert };
    // The window's size when it opens (smaller on a smaller screen).
    static constexpr QSize DefaultSize{1220, 680};
    // The cell the day grid opens on when the day has no zone: 08:00.
    static constexpr int FirstShownCell = 32;

    ChargingProfilesDialog(DataStore& db, Prompter& prompter, QWidget* parent = nullptr,
                      CurrencyFormat fmt = CurrencyFormat::fromLocale());
    ~ChargingProfilesDialog() override;

    Mode profileMode() const { return m_mode; }
    bool ratesEditing() const { return m_ratesEditing; }
    bool settingsEditing() const { return m_settingsEditing; }
    bool zonesChanged() const { return m_zonesChanged; }
    int currentProfile() const;
    int currentDay() const;
    DayPlanner* dayPlanner() const { return m_planner; }

    // --- the profile row ---------------------------------------------------------------
    // The name a new profile is offered with: "New profile 1", or the first number that no
    // profile has yet.
    static QString NewProfileName(const QList<ProfileEntry>& profiles);
    void startNew();
    void editSelected();
    bool saveProfile();
    void cancelEdit();
    void deleteProfile();
    // Makes another profile current (false: refused or failed).
    bool MoveToProfile(int id);

    // --- day, rates, settings ----------------------------------------------------------
    // Switches to the tab of `index` (0 = Monday); false when it was refused.
    bool SelectDay(int index);
    bool saveRates();
    void cancelRates();
    // When `profile` has rates on `fromDay` but none today (so the side bar does not offer it
    // today), asks once whether to copy them (rates and zones) to today; true when copied.
    bool OfferTodaysRates(int profile, int fromDay);
    bool saveSettings();
    void cancelSettings();
    // Focus left the day tabs / the settings box.
    void leaveDayTabs();
    void leaveSettingsBox();

    // --- zones -------------------------------------------------------------------------
    void LoadTimeZones();
    bool SaveTimeZones();
    // Inserts a zone over the grid's selected cells with the money box's rate.
    void insertSelectedZone();
    void deleteSelected();

    // --- copy --------------------------------------------------------------------------
    void EnableCopyButton();
    void copyDayRates();

    // The close request; false (with a message) while something is unsaved.
    bool canClose();
    // Escape and the window's close button come here too.
    void reject() override;

private:
    void buildProfileArea(QBoxLayout* column);
    void buildDayArea(QBoxLayout* column);
    void buildSettingsArea(QBoxLayout* row);
    void buildCopyArea(QBoxLayout* row);

    void reloadProfiles(int select);
    void showProfile();
    void showRates();
    void showSettings();
    void setMode(Mode mode);
    void updateProfileFields();
    void followEditState();
    void updateRatesButtons();
    void startProfileEditing();
    void startRatesEditing(QObject* source);
    void startSettingsEditing();
    bool mayLeaveProfile();
    void insertZone(int start, int end);
    void DayPlannerItemSelect(int index);
    void applyZoneRate();
    void updateCopyDays();
    void onFocusChanged(QWidget* old, QWidget* now);
    void guard(const QString& text, QWidget* focus);
    ProfileRates ratesFromFields() const;
    ProfileSettings settingsFromFields() const;
    ProfileCopyRequest copyRequest() const;
    QString dayName() const;

    DataStore& m_db;
    Prompter& m_prompter;
    CurrencyFormat m_fmt;
    ProfileEditor m_editor;

    Mode m_mode = Mode::Browse;
    int m_previousProfile = 0; // current before a New, for Cancel
    bool m_ratesEditing = false;
    bool m_ratesExist = false;
    bool m_settingsEditing = false;
    bool m_zonesChanged = false;
    bool m_filling = false;
    bool m_guardShowing = false;
    QSet<int> m_offered; // profiles already asked about today's rates

    // profile row
    QStackedWidget* m_descStack = nullptr;
    QComboBox* dbvcboCustomerTypeDesc = nullptr;
    QLineEdit* edtDescription = nullptr;
    QLineEdit* edtShortCode = nullptr;
    QPushButton* nbNew = nullptr;
    QPushButton* nbDelete = nullptr;
    QPushButton* nbEdit = nullptr;
    QPushButton* nbPost = nullptr;
    QPushButton* nbCancel = nullptr;
    // day tabs, rates and zones
    QWidget* TabControl1 = nullptr;
    QTabBar* tabDays = nullptr;
    QLineEdit* edtFlatRateCharge = nullptr;
    QLineEdit* edtFlatRateMins = nullptr;
    QCheckBox* chkUseFlatRate = nullptr;
    QCheckBox* chkUseTimeZones = nullptr;
    QLineEdit* edtCostPerHour = nullptr;
    QLineEdit* edtMinCharge = nullptr;
    QCheckBox* chkUseMinCharge = nullptr;
    QLineEdit* edtBlocks = nullptr;
    QPushButton* btnRatesSave = nullptr;
    QPushButton* btnRatesCancel = nullptr;
    DayPlanner* m_planner = nullptr;
    QWidget* pnlMoney = nullptr;
    QLabel* lblCurrencySymbol = nullptr;
    QDoubleSpinBox* CurrencyEditing = nullptr;
    QLabel* lblTimeZone = nullptr;
    QPushButton* btnInsert = nullptr;
    QPushButton* btnDelete = nullptr;
    // settings
    QGroupBox* GroupBox3 = nullptr;
    QLineEdit* edtStartURL = nullptr;
    QLineEdit* edtStartLaunch = nullptr;
    QLineEdit* edtDisplayTime = nullptr;
    QCheckBox* chkBanner = nullptr;
    QCheckBox* chkAutoClose = nullptr;
    QCheckBox* chkCloseApplications = nullptr;
    QCheckBox* chkClearURLS = nullptr;
    QCheckBox* chkClearHistory = nullptr;
    QCheckBox* chkClearCookies = nullptr;
    QPushButton* btnSettingsSave = nullptr;
    QPushButton* btnSettingsCancel = nullptr;
    // copy
    QComboBox* cboCopyType = nullptr;
    QComboBox* cboFromCust = nullptr;
    QComboBox* cboFromDay = nullptr;
    QComboBox* cboToCust = nullptr;
    QComboBox* cboToDay = nullptr;
    QPushButton* btnCopy = nullptr;
    QCheckBox* chkIncludeSettings = nullptr;
    QPushButton* btnClose = nullptr;
};

} // namespace orbalin
