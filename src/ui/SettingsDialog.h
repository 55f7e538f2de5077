#pragma once

#include "MemberBook.h"
#include "Prompter.h"
#include "Registry.h"
#include "ServerSettings.h"
#include "SettingsForm.h"

#include <QDialog>
#include <QImage>
#include <QStringList>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orbalin {

// What the window that opens the settings dialog does around it.
struct SettingsDialogHooks {
    std::function<void()> stopIdleTimer;    // before the dialog is created
    std::function<void()> settingsApplied;  // after OK applied the settings: reload the banner
    std::function<void()> restartIdleTimer; // after the dialog has closed, OK or Cancel
    // The charging profiles offered as the "Member Profile"; unset: none.
    std::function<QList<ProfileChoice>()> chargingProfiles;
};

// The "Settings" dialog. OK checks the entries, applies them to the settings and writes them
// all in one transaction; Cancel writes nothing.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Under the code fields: what each code does, and that a PC takes neither until set.
    static inline const QString CodesNoteText = QStringLiteral(
        "Both codes are typed on a PC's lock screen and start a session there that is not "
        "charged: the administration code for staff work at the PC, the unlock code to let "
        "somebody use it free. A PC accepts no code until it is set here.");

    // `printers`: the installed printers' names, offered for the receipt printer.
    SettingsDialog(ServerSettings& settings, Registry& registry, Prompter& prompter,
                 const QStringList& printers, QWidget* parent = nullptr);

    // Opens the dialog modally from the side bar: stops the idle timer, fills and shows the
    // dialog, applies on OK, tells that central-server changes wait for a restart, restarts
    // the idle timer. True when OK was pressed and the settings were applied.
    static bool RunSettingsDialog(ServerSettings& settings, Registry& registry, Prompter& prompter,
                                  const QStringList& printers, QWidget* parent,
                                  const SettingsDialogHooks& hooks = {});

    // Fills every field from the settings.
    void SetSettings();
    // The charging profiles the "Member Profile" is chosen from; the choice made stays.
    void setMemberProfiles(const QList<ProfileChoice>& profiles);
    // The fields' values as they stand.
    SettingsForm form() const;
    void setForm(const SettingsForm& form);

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void selectLogo();
    void showLogo();
    void serverNameEdited();
    void showBranchLinkState();
    // Makes a new key for the branch at the typed address, stores it at once and shows its
    // secret (the only time it is shown).
    void makeBranchKey();
    // Fills the member profile choice: "(none)", the profiles, and `chosen` when it is not
    // among them (a deleted profile stays chosen until another is picked).
    void fillMemberProfiles(qint32 chosen);

    ServerSettings& m_settings;
    Registry& m_registry;
    Prompter& m_prompter;
    QString m_logoFile;
    QImage m_logoImage;
    QString m_unlistedPrinter; // the stored printer when it is not installed
    QList<ProfileChoice> m_profiles;
    bool m_serverNameWarned = false;

    QLabel* imgLogo = nullptr;
    QLineEdit* edtLogo = nullptr;
    QPushButton* btnSelectLogo = nullptr;
    QLineEdit* edtIdleTimeout = nullptr;
    QLineEdit* edtTCPPort = nullptr;
    QCheckBox* chkEnableSoundOnError = nullptr;
    QCheckBox* chkCharge1Min = nullptr;
    QComboBox* cboReceiptPrinter = nullptr;
    QLineEdit* edtHeading = nullptr;
    QCheckBox* chkPopupClose = nullptr;
    QComboBox* cboMemberProfile = nullptr;
    QLineEdit* edtServerName = nullptr;
    QLineEdit* edtEmailReportsTo = nullptr;
    QLineEdit* edtMailServer = nullptr;
    QLineEdit* edtMailFrom = nullptr;
    QLineEdit* edtClientAdminPassword = nullptr;
    QLineEdit* edtClientAdminPasswordConfirm = nullptr;
    QLineEdit* edtClientUnlockPassword = nullptr;
    QLineEdit* edtClientUnlockPasswordConfirm = nullptr;
    QLabel* lblCodesNote = nullptr;
    QCheckBox* chkKioskBanners = nullptr;
    QCheckBox* chkKioskCloseApps = nullptr;
    QCheckBox* chkKioskClearURLs = nullptr;
    QCheckBox* chkKioskClearHistory = nullptr;
    QCheckBox* chkKioskClearCookies = nullptr;
    QCheckBox* chkKioskDisableWarning = nullptr;
    QLineEdit* edtKioskURL = nullptr;
    QLineEdit* edtCentralServer = nullptr;
    QCheckBox* chkCentralServer = nullptr;
    QLineEdit* edtCentralServerKey = nullptr;
    QCheckBox* chkSecureBranchLink = nullptr;
    QLabel* lblSecureBranchLink = nullptr;
    QLineEdit* edtBranchAddress = nullptr;
    QPushButton* btnMakeBranchKey = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

} // namespace orbalin
