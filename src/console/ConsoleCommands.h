#pragma once

#include "ClientMenu.h"
#include "ProfileGroups.h"
#include "StaffPermissions.h"
#include "SideBar.h"

#include <QObject>
#include <functional>
#include <initializer_list>
#include <optional>

namespace orbalin {

class ConsoleAssembly;

// Windows and subsystems the commands open or reach. An empty member does nothing.
struct CommandHooks {
    // The staff log-in dialog: the password typed, or nothing when it was cancelled.
    std::function<std::optional<QString>()> askPassword;
    // The new password (typed twice) of member `name`, who still has the default one, or
    // nothing when cancelled.
    std::function<std::optional<QString>(const QString& name)> askNewPassword;
    std::function<void()> openSettings;         // stops and restarts the idle timer itself
    std::function<void()> openStaffEditor;      // modal
    std::function<void()> openTickets;          // modal
    std::function<void()> openMembers;          // modal
    std::function<void()> openChargingProfiles; // modal
    std::function<void()> openExtras;
    std::function<void(int index)> usageReport; // -1: every PC
    // Builds and mails the daily report of the log in use (unset: the console's own report).
    std::function<void(const QString& logName)> dailyReportNow;
    // Picks one of the days offered ("dd/mm/yyyy", newest first) for "Daily Report for a Past
    // Day…": its index, or nothing when cancelled. Unset: an input box asks for the date.
    std::function<std::optional<int>(const QStringList& days)> choosePastDay;
    std::function<void(int index)> viewOutstandingOrders;
    // The central server link: whether it is connected, and the staff log-in message.
    std::function<bool()> centralLinkConnected;
    std::function<void(const QString& name)> sendStaffLogin;
};

// Availability of the main menu's drop-downs.
struct MainMenuState {
    bool File = false;
    bool Reports = false;
    bool Help = false;
};

// The console's commands: staff log-in and log-out with the permissions they bring, the side
// bar with its clicks and refusals, the charging-profile groups, the main menu's rules and the
// client status menu. Widgets call these and show what they hold.
class ConsoleCommands : public QObject {
    Q_OBJECT
public:
    static inline const QString NoSecurityText =
        QStringLiteral("You do not have the correct security for this option.");
    static inline const QString NotLoggedInText = QStringLiteral("You must be logged in first.");
    // A wrong password while Administrator still has the installation's one: where to find it.
    static inline const QString IncorrectFirstPasswordText = QStringLiteral(
        "Incorrect Password.\n\nThe password of a new installation is in the user guide: "
        "Help \u2192 Orbalin Help (F1), section \"First start and the Administrator "
        "password\".");
    // Asked before "Show Taskmanager"; %1 names the PC(s).
    static inline const QString TaskManagerQuestion = QStringLiteral(
        "Show Taskmanager opens a process monitor on the screen of %1. Whoever sits at the PC "
        "can end programs with it, so use it only while a member of staff is at the PC.\n\n"
        "Open it now?");
    // The forced change of the installation's password was cancelled; %1 is the member.
    static inline const QString PasswordNotChangedText = QStringLiteral(
        "%1 is not logged in: the password the program was installed with must be changed "
        "first. You will be asked again at the next log-in.");
    static inline const QString MultipleText =
        QStringLiteral("Sorry, this function is not available for multiple selected clients.");
    static inline const QString SelectOneText =
        QStringLiteral("Please select a client in the list first.");
    // %1: the workbook's file.
    static inline const QString NotMailedText =
        QStringLiteral("The daily report was written to %1.\nIt was not mailed: set \"Mail "
                       "Server\" and \"Email Reports To\" in Server Settings to have it mailed.");
    // The counter's message to PCs: sub-code 8 of cmCommand, a text of at most 256 characters.
    // "Members" on a branch of a central server: the accounts are kept there. %1: its address.
    static inline const QString MembersOnCentralText = QStringLiteral(
        "Member accounts are kept on the central server (%1): add members, top them up and "
        "correct balances at its console.");
    static inline const QString SendMessageCaption = QStringLiteral("Send Message\u2026");
    static constexpr int MessageMaxChars = 256;

    // Takes over the console's side-bar and log-out hooks and the profile-group rebuild.
    explicit ConsoleCommands(ConsoleAssembly& assembly, QObject* parent = nullptr);
    ~ConsoleCommands() override;

    CommandHooks hooks;
    SideBar& sideBar() { return m_sideBar; }
    ConsoleAssembly& assembly() { return m_a; }

    // --- staff ----------------------------------------------------------------------
    // Rebuilds the staff group from the staff table (opening the tables first).
    void RedoStaffButtons();
    // Logs the current member out and `name` in with `perms`; an empty name logs everybody
    // out.
    void ChangeLevel(const StaffPermissions& perms, const QString& name);
    void StaffLogin(const QString& name);
    // The member whose password is being asked for (empty outside a log-in).
    QString LoggingIn() const { return m_loggingIn; }
    void StaffLogout();
    const StaffPermissions& permissions() const { return m_perms; }

    MainMenuState mainMenu() const { return m_menu; }
    bool ClientListEnabled() const { return !m_levelName.isEmpty(); }
    QString StaffStatusText() const;

    // --- side bar -------------------------------------------------------------------
    void BuildSideBar();
    // Removes every profile group and adds today's.
    void AddButtons();
    void runMenuItem(int group, int item);
    // Convenience: the item with that caption in the first group of that kind.
    void Click(SideGroupKind kind, const QString& caption);
    void ClickProfile(int profileGroup, const QString& caption);

    // --- main menu ------------------------------------------------------------------
    // The "Reports" drop-down is opening: availability of its first two items.
    bool ClientActivityEnabled() const;
    bool SystemActivityEnabled() const;
    void showClientActivity();
    void showSystemActivity();
    void makeDailyReportNow();
    // "Daily Report for a Past Day…": a day whose log tables exist, its workbook and mail.
    void makePastDayReport();

    // --- client status menu ---------------------------------------------------------
    GeneralCommands General() const;
    // Nothing when no PC is selected.
    std::optional<ClientMenuState> ClientMenu() const;
    void endSelectedSession();
    void orderExtras();
    void toggleKioskMode();
    void closeClient();
    void rebootClient();
    void shutDownClient();
    void showTaskManager();
    // "Send Message…": asks for a text and shows it on every selected PC that is connected.
    void sendMessageIfAllowed();
    void resetError();
    void ToggleKioskMode(int index);

Q_SIGNALS:
    // Permissions, main menu, client list or status text changed.
    void levelChanged();

private:
    void refuse(bool loggedIn);
    // Whether the member logged in now may run a command: somebody is logged in and holds
    // `needed` (or one of `orAnyOf`); otherwise the refusal is shown.
    bool mayRun(std::optional<Permission> needed = std::nullopt,
                std::initializer_list<Permission> orAnyOf = {});
    bool oneSelected(int* index, bool tell);
    void endSession();
    // Ends the session of PC `index`, asking first when one is running.
    void endSessionOf(int index);
    // Asks "Please Confirm" with No as the default; true on Yes.
    bool confirm(const QString& text);
    void sendMessage();
    void administration(const QString& caption);
    void general(const QString& caption);
    void profile(const SideBarGroup& group, int item);
    // Runs `op` on every selected PC, asking first ("<verb> the N selected clients ?") when
    // there are more than one.
    void forEachSelected(bool (SessionManager::*op)(int), const QString& verb);
    void chargingProfiles();
    // True while the member's password is still the one the installation created (the
    // mark goes when it was changed by other means).
    bool stillDefaultPassword(const TableRow& row);
    // Asks for a new password until one is given that is not blank and differs from the
    // installation's, and stores it; false when the member cancelled.
    bool changeDefaultPassword(const TableRow& row);

    ConsoleAssembly& m_a;
    SideBar m_sideBar;
    StaffPermissions m_perms;
    QString m_levelName;
    MainMenuState m_menu;
    QString m_loggingIn;
};

} // namespace orbalin
