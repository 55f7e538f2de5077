/*
 * Turns side-bar clicks and menu choices into staff actions: staff log-in and log-out against the
 * staff table, enabling side-bar items by the logged-in permissions, and running a chosen item on
 * the selected PCs. Clicks enter through Click, ClickProfile or runMenuItem, which refuse disabled
 * items and then dispatch by group kind to staff log-in, administration windows, general PC
 * commands or a profile's session start. Menu entries go through mayRun instead, which checks
 * m_levelName and m_perms again at the moment of the choice. Dialogs are reached through hooks
 * that may be unset, and most modal steps put the console in Idle(false) and back in Idle(true)
 * around them. The constructor installs callbacks into the console and the assembly, and the
 * destructor clears those four again.
 */
#include "ConsoleCommands.h"

#include "SecretHash.h"
#include "CounterMessage.h"
#include "WireRecord.h"
#include "ConsoleAssembly.h"
#include "DailyReport.h"

#include <QDir>
#include <memory>

namespace orbalin {

namespace {
// Event types given to WriteServerEvent when a staff member's level ends and begins.
constexpr int kLogStaffIn = 3;
constexpr int kLogStaffOut = 4;
const QString kSorry = QStringLiteral("Sorry");
} // namespace

// Puts this object's side-bar and level callbacks into hooks owned by the console and the
// assembly, so the console can rebuild the side bar or drop to nobody without knowing this class.
ConsoleCommands::ConsoleCommands(ConsoleAssembly& assembly, QObject* parent)
    : QObject(parent), m_a(assembly) {
    ConsoleHooks& h = m_a.console().hooks;
    h.buildSideBar = [this] { BuildSideBar(); };
    h.clearSideBar = [this] { m_sideBar.Clear(); };
    h.changeLevelNobody = [this] { ChangeLevel(StaffPermissions::none(), QString()); };
    m_a.ui.rebuildProfileGroups = [this] { AddButtons(); };
    hooks.centralLinkConnected = [this] { return m_a.CentralLinkConnected(); };
    hooks.sendStaffLogin = [this](const QString& name) { m_a.SendStaffLogin(name); };
}

// Clears every callback the constructor placed in the console and assembly hooks, because they
// capture this and would otherwise call into a destroyed object.
ConsoleCommands::~ConsoleCommands() {
    ConsoleHooks& h = m_a.console().hooks;
    h.buildSideBar = nullptr;
    h.clearSideBar = nullptr;
    h.changeLevelNobody = nullptr;
    m_a.ui.rebuildProfileGroups = nullptr;
}

// --- staff ------------------------------------------------------------------------------

void ConsoleCommands::RedoStaffButtons() {
    DataStore& db = m_a.databases();
    // Tables are opened before the staff rows are read; there is one button per row's Name, in the
    // order the table returns the rows.
    db.OpenTables();
    QStringList names;
    for (const TableRow& row : db.tblStaff.rows({QStringLiteral("Name")}))
        names << row.value(QStringLiteral("Name")).toString();
    m_sideBar.SetStaffButtons(names);
}

// Order matters: the previous name is logged out first, then the items are enabled, m_perms is
// stored, the new name is logged in, the central server is told, and the console's staff is
// updated. Calling with none() and an empty name is a log-out: it writes a staff-out event for the
// previous name and no staff-in.
void ConsoleCommands::ChangeLevel(const StaffPermissions& p, const QString& name) {
    ConsoleCore& console = m_a.console();
    if (!m_levelName.isEmpty())
        m_a.activityLog().WriteServerEvent(kLogStaffOut, m_levelName);

    using P = Permission;
    using K = SideGroupKind;
    SideBar& bar = m_sideBar;
    bar.SetEnabled(K::Administration, QStringLiteral("Server Settings"), p.has(P::ServerSettings));
    bar.SetEnabled(K::Administration, QStringLiteral("Client Connections"),
                   p.has(P::ClientConnections));
    bar.SetEnabled(K::Administration, QStringLiteral("Staff Profiles"), p.has(P::StaffProfiles));
    // Without the permission no member data is shown, on a branch or a central server.
    bar.SetEnabled(K::Administration, QStringLiteral("Members"), p.has(P::Members));
    // On a central server only the four Administration items above change; everything set below
    // keeps whatever state it already had.
    if (!console.CentralServerMode()) {
        // The central server's ticket window stays open to everybody.
        bar.SetEnabled(K::Administration, QStringLiteral("Kiosk Tickets"), p.has(P::Tickets));
        bar.SetEnabled(K::Administration, QStringLiteral("Charging Profiles"),
                       p.has(P::ChargingProfiles));
        bar.SetEnabled(K::Administration, QStringLiteral("Extras"), p.has(P::Extras));
        for (const char* report : {"Client Report", "System Report", "Daily Report"})
            bar.SetEnabled(K::Administration, QString::fromLatin1(report),
                           p.has(P::ActivityReports));
        bar.SetEnabled(K::General, QStringLiteral("End Session"), p.has(P::EndSession));
        bar.SetEnabled(K::General, QStringLiteral("Close Client"), p.has(P::CloseClient));
        bar.SetEnabled(K::General, QStringLiteral("Reboot Client"), p.has(P::RebootClient));
        bar.SetEnabled(K::General, QStringLiteral("Shutdown Client"), p.has(P::ShutdownClient));
        bar.SetEnabled(K::General, SendMessageCaption,
                       p.has(P::StartSession) || p.has(P::EndSession));
        bar.SetProfileItemsEnabled(p.has(P::StartSession), p.has(P::EndSession));
    }
    m_perms = p;
    // The three flags are, in order, exit, activity reports and help menu permission.
    m_menu = {p.has(P::ExitSoftware), p.has(P::ActivityReports), p.has(P::HelpMenu)};

    if (!name.isEmpty())
        m_a.activityLog().WriteServerEvent(kLogStaffIn, name);
    m_levelName = name;

    const ServerSettings& s = console.settings();
    // The central server hears of every level change, the empty name of a log-out included, but
    // only when a central server address is set, the link is up and both hooks are installed.
    if (!s.CentralServerIP.isEmpty() && hooks.centralLinkConnected &&
        hooks.centralLinkConnected() && hooks.sendStaffLogin)
        hooks.sendStaffLogin(name);

    // SetStaff is called only on a real change; ExitAllowed is expected true only for a non-empty
    // name with the exit permission. Example: a log-out when the console already has no name and
    // exit is refused calls nothing.
    if (console.StaffName() != name ||
        console.ExitAllowed() != (!name.isEmpty() && p.has(P::ExitSoftware)))
        console.SetStaff(name, p.has(P::ExitSoftware));
    Q_EMIT levelChanged();
}

QString ConsoleCommands::StaffStatusText() const {
    return m_levelName.isEmpty() ? QString() : m_levelName + QStringLiteral(" Logged In.");
}

// m_loggingIn holds the name only while the password dialog is open. Cancelling, or an unset hook,
// leaves the current level as it was; a wrong password drops the level to nobody, so a failed try
// also logs out whoever was logged in.
void ConsoleCommands::StaffLogin(const QString& name) {
    ConsoleCore& console = m_a.console();
    console.Idle(false);
    m_loggingIn = name;
    const std::optional<QString> typed = hooks.askPassword ? hooks.askPassword() : std::nullopt;
    m_loggingIn.clear();
    if (!typed) {
        console.Idle(true);
        return;
    }
    const std::optional<TableRow> row = m_a.databases().tblStaff.findKey({name});
    // The name comes from a side-bar button, so the row can have gone since the buttons were
    // built.
    if (!row) {
        // The member was deleted while the button was still shown.
        console.Idle(true);
        return;
    }
    // VerifySecret checks the typed text against the stored hash; the plain password is never
    // kept.
    if (VerifySecret(*typed, row->value(QStringLiteral("Password")).toString())) {
        // A member who still has the installation's password is logged in only once it is
        // changed: until then the password anybody can read in the guide opens nothing.
        if (stillDefaultPassword(*row) && !changeDefaultPassword(*row)) {
            // A refused change leaves nobody logged in, not the previous staff member.
            ChangeLevel(StaffPermissions::none(), QString());
            console.Idle(true);
            return;
        }
        console.PlaySound(QStringLiteral("Staff Logs In"));
        // Permissions and the shown name both come from the row just read, not from the button
        // caption.
        ChangeLevel(StaffPermissions::fromRow(*row), row->value(QStringLiteral("Name")).toString());
        console.Idle(true);
    } else {
        console.PlaySound(QStringLiteral("Staff Login Failed"));
        // While the installation's password is unchanged the failure says where it is.
        const bool firstLogin = m_a.console().registry().valueExists(
            RegRoot::LocalMachine, kOrbalinKey, ConsoleAssembly::kDefaultPasswordHashValue);
        console.prompter().message(QStringLiteral("Error"),
                                   firstLogin ? IncorrectFirstPasswordText
                                              : QStringLiteral("Incorrect Password."),
                                   MsgIcon::Warning);
        ChangeLevel(StaffPermissions::none(), QString());
    }
}

// The registry holds the installation password's hash. It is still in use only when that value
// exists and equals the row's stored hash exactly; when it differs the value is deleted, so later
// checks and the failure text treat the installation as changed.
bool ConsoleCommands::stillDefaultPassword(const TableRow& row) {
    Registry& reg = m_a.console().registry();
    const QString& value = ConsoleAssembly::kDefaultPasswordHashValue;
    const std::optional<QString> noted = reg.readString(RegRoot::LocalMachine, kOrbalinKey, value);
    if (!noted)
        return false;
    if (*noted != row.value(QStringLiteral("Password")).toString()) {
        // Changed in the staff editor (or reset from the terminal) meanwhile.
        reg.deleteValue(RegRoot::LocalMachine, kOrbalinKey, value);
        return false;
    }
    return true;
}

// Loops until a usable password is entered or the dialog is cancelled; an unset hook counts as a
// cancel. Blank input (after trimming) or input that matches the old hash asks again. On success
// the staff row gets the new hash and the registry value is deleted, so stillDefaultPassword
// returns false from then on.
bool ConsoleCommands::changeDefaultPassword(const TableRow& row) {
    const QString name = row.value(QStringLiteral("Name")).toString();
    const QString stored = row.value(QStringLiteral("Password")).toString();
    Prompter& prompter = m_a.console().prompter();
    prompter.message(QStringLiteral("Message"),
                     QStringLiteral("%1 still has the password the program was installed with. "
                                    "Please choose a new password.")
                         .arg(name),
                     MsgIcon::Information);
    for (;;) {
        const std::optional<QString> fresh =
            hooks.askNewPassword ? hooks.askNewPassword(name) : std::nullopt;
        if (!fresh) {
            prompter.message(QStringLiteral("Sorry"), PasswordNotChangedText.arg(name),
                             MsgIcon::Warning);
            return false;
        }
        // The dialog had it typed twice; it must be a password and not the old one again.
        if (fresh->trimmed().isEmpty() || VerifySecret(*fresh, stored)) {
            prompter.message(QStringLiteral("Sorry"),
                             QStringLiteral("The new password must be different from the one "
                                            "the program was installed with, and not blank."),
                             MsgIcon::Warning);
            continue;
        }
        // The row is updated by name; the caller keeps using the old row only for its permissions
        // and name, which this step does not change.
        m_a.databases().RunSQL(QStringLiteral("UPDATE staff SET Password = ? WHERE Name = ?"),
                               {HashSecret(*fresh), name});
        m_a.console().registry().deleteValue(RegRoot::LocalMachine, kOrbalinKey,
                                             ConsoleAssembly::kDefaultPasswordHashValue);
        prompter.message(QStringLiteral("Message"),
                         QStringLiteral("The password of %1 was changed. Use the new password "
                                        "from now on.")
                             .arg(name),
                         MsgIcon::Information);
        return true;
    }
}

// Selection is cleared before the level drops, and the console is left with Idle(false).
void ConsoleCommands::StaffLogout() {
    ConsoleCore& console = m_a.console();
    console.PlaySound(QStringLiteral("Staff Logged Out"));
    console.roster().clearSelection();
    ChangeLevel(StaffPermissions::none(), QString());
    console.Idle(false);
}

// --- side bar ---------------------------------------------------------------------------

void ConsoleCommands::BuildSideBar() {
    // Fixed groups first, then the staff buttons; profile groups are added only outside central
    // server mode.
    m_sideBar.BuildFixedGroups({}, m_a.console().CentralServerMode());
    RedoStaffButtons();
    if (!m_a.console().CentralServerMode())
        AddButtons();
}

void ConsoleCommands::AddButtons() {
    // Profile groups are loaded for the store's current day.
    m_sideBar.SetProfileGroups(LoadProfileGroups(m_a.databases(), m_a.databases().CurrentDay));
}

// A logged-in person lacking the permission hears a sound and gets the no-security text; nobody
// logged in only gets the not-logged-in text.
void ConsoleCommands::refuse(bool loggedIn) {
    ConsoleCore& console = m_a.console();
    console.Idle(false);
    if (loggedIn) {
        console.PlaySound(QStringLiteral("Admin No Security"));
        console.prompter().message(kSorry, NoSecurityText, MsgIcon::Warning);
    } else {
        console.prompter().message(kSorry, NotLoggedInText, MsgIcon::Warning);
    }
    console.Idle(true);
}

// Out-of-range indexes are ignored. The group is copied because a command can rebuild the side
// bar, which would leave a reference into it dangling; item points into that copy. A disabled item
// is refused with the text that fits whether someone is logged in.
void ConsoleCommands::runMenuItem(int g, int i) {
    if (g < 0 || g >= m_sideBar.count())
        return;
    const SideBarGroup group = m_sideBar.group(g); // a command may rebuild the side bar
    if (i < 0 || i >= int(group.Items.size()))
        return;
    const SideBarItem& item = group.Items[size_t(i)];
    if (!item.Enabled) {
        refuse(m_a.console().LoggedIn());
        return;
    }
    switch (group.Kind) {
    case SideGroupKind::Staff:
        // Logout counts only as the last item of the staff group, so a staff button with the same
        // caption elsewhere still logs that person in.
        if (item.Caption == SideBar::Logout && i + 1 == int(group.Items.size()))
            StaffLogout();
        else
            StaffLogin(item.Caption);
        break;
    case SideGroupKind::Administration:
        administration(item.Caption);
        break;
    case SideGroupKind::General:
        general(item.Caption);
        break;
    case SideGroupKind::Profile:
        profile(group, i);
        break;
    }
}

void ConsoleCommands::Click(SideGroupKind kind, const QString& caption) {
    // Only the first group of that kind and its first item with that caption are run; an unknown
    // caption does nothing.
    const int g = m_sideBar.indexOf(kind);
    if (g < 0)
        return;
    const auto& items = m_sideBar.group(g).Items;
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Caption == caption)
            return runMenuItem(g, int(i));
}

// profileGroup counts profile groups only, from 0: with groups Staff, Administration, General, A,
// B, the value 1 finds B. seen is incremented only for profile groups because the kind test
// short-circuits first.
void ConsoleCommands::ClickProfile(int profileGroup, const QString& caption) {
    int seen = 0;
    for (int g = 0; g < m_sideBar.count(); ++g) {
        if (m_sideBar.group(g).Kind != SideGroupKind::Profile || seen++ != profileGroup)
            continue;
        const auto& items = m_sideBar.group(g).Items;
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].Caption == caption)
                return runMenuItem(g, int(i));
    }
}

void ConsoleCommands::administration(const QString& caption) {
    ConsoleCore& console = m_a.console();
    // Wraps a possibly unset dialog hook in Idle(false) and Idle(true).
    auto modal = [&console](const std::function<void()>& open) {
        console.Idle(false);
        if (open)
            open();
        console.Idle(true);
    };
    if (caption == QLatin1String("Server Settings")) {
        if (hooks.openSettings)
            hooks.openSettings();
    } else if (caption == QLatin1String("Client Connections")) {
        // Edit mode is entered with the console left in Idle(false).
        console.Idle(false);
        console.SetEditMode(true);
    } else if (caption == QLatin1String("Staff Profiles")) {
        console.Idle(false);
        if (hooks.openStaffEditor)
            hooks.openStaffEditor();
        // The staff buttons are rebuilt after the editor closes, so added, renamed or deleted
        // staff show at once.
        RedoStaffButtons();
        console.Idle(true);
    } else if (caption == QLatin1String("Kiosk Tickets")) {
        modal(hooks.openTickets);
    } else if (caption == QLatin1String("Members")) {
        // A branch of a central server prices its members' sessions by the accounts there;
        // its own store holds none.
        const QString central = console.settings().CentralServerIP;
        if (!central.isEmpty() && !console.CentralServerMode())
            console.prompter().message(QStringLiteral("Members"), MembersOnCentralText.arg(central),
                                       MsgIcon::Information);
        else
            modal(hooks.openMembers);
    } else if (caption == QLatin1String("Charging Profiles")) {
        chargingProfiles();
    } else if (caption == QLatin1String("Extras")) {
        if (hooks.openExtras)
            hooks.openExtras();
    } else if (caption == QLatin1String("Client Report")) {
        // The client report needs exactly one selected PC; none and several each get their own
        // message.
        const QList<int> sel = console.roster().selectedIndexes();
        if (sel.isEmpty())
            console.prompter().message(kSorry, SelectOneText, MsgIcon::Information);
        else if (sel.size() > 1)
            console.prompter().message(kSorry, MultipleText, MsgIcon::Information);
        else if (hooks.usageReport)
            hooks.usageReport(sel.first());
    } else if (caption == QLatin1String("System Report")) {
        if (hooks.usageReport)
            hooks.usageReport(-1);
    } else if (caption == QLatin1String("Daily Report")) {
        makeDailyReportNow();
    }
}

// Profiles cannot change while any client is unlocked. After the editor closes, the cached session
// data is invalidated and the profile buttons are rebuilt, so prices and buttons follow the edited
// profiles.
void ConsoleCommands::chargingProfiles() {
    ConsoleCore& console = m_a.console();
    console.Idle(false);
    if (console.roster().ClientsUnlocked()) {
        console.prompter().message(
            kSorry,
            QStringLiteral(
                "You cannot make changes to the customer profiles whilst clients are in use."),
            MsgIcon::Warning);
    } else {
        // The editor has a day of its own; pricing keeps today's meanwhile.
        if (hooks.openChargingProfiles)
            hooks.openChargingProfiles();
        m_a.sessionData().Invalidate();
        AddButtons();
    }
    console.Idle(true);
}

// index is written only when exactly one PC is selected. With tell set, the multiple-selection
// text is shown also when nothing is selected.
bool ConsoleCommands::oneSelected(int* index, bool tell) {
    const QList<int> sel = m_a.console().roster().selectedIndexes();
    if (sel.size() == 1) {
        *index = sel.first();
        return true;
    }
    if (tell)
        m_a.console().prompter().message(kSorry, MultipleText, MsgIcon::Information);
    return false;
}

// A modal Yes/No question; every other answer counts as no.
bool ConsoleCommands::confirm(const QString& text) {
    ConsoleCore& console = m_a.console();
    console.Idle(false);
    const bool yes =
        console.prompter().question(QStringLiteral("Please Confirm"), text) == MsgAnswer::Yes;
    console.Idle(true);
    return yes;
}

void ConsoleCommands::endSessionOf(int index) {
    // A running session ends (and is charged) only when the person says so.
    const ClientEntry& c = m_a.console().roster().client(index);
    // A PC that is neither connected nor in use but has an away session goes to EndAwaySession
    // after a confirmation, and never to EndClientSession.
    if (!c.connected() && !c.inUse() && m_a.AwaySession(index)) {
        // A PC away with its session paused: billed to the moment contact was lost; the PC
        // finds no session when it comes back and stays locked.
        if (confirm(QStringLiteral("End the session on %1 ?").arg(c.Name.str())))
            m_a.EndAwaySession(index);
        return;
    }
    // Only a PC in use asks first; an idle one is ended without a question.
    if (c.inUse() &&
        !confirm(QStringLiteral("End the session on %1 ?").arg(c.Name.str())))
        return;
    m_a.sessions().EndClientSession(index, false, 0);
}

void ConsoleCommands::endSession() {
    int index = -1;
    if (oneSelected(&index, true))
        endSessionOf(index);
}

// A confirmation is asked only when more than one PC is selected. op is a SessionManager member
// taking the PC index; its bool result is ignored.
void ConsoleCommands::forEachSelected(bool (SessionManager::*op)(int), const QString& verb) {
    const QList<int> selected = m_a.console().roster().selectedIndexes();
    if (selected.size() > 1 &&
        !confirm(QStringLiteral("%1 the %2 selected clients ?").arg(verb).arg(selected.size())))
        return;
    // Each PC answers for itself: a refusal for one does not stop the others.
    for (int index : selected)
        (m_a.sessions().*op)(index);
}

void ConsoleCommands::general(const QString& caption) {
    if (caption == QLatin1String("End Session"))
        endSession();
    else if (caption == QLatin1String("Close Client"))
        forEachSelected(&SessionManager::CloseClientSession, QStringLiteral("Close"));
    else if (caption == QLatin1String("Reboot Client"))
        forEachSelected(&SessionManager::RebootClientSession, QStringLiteral("Reboot"));
    else if (caption == QLatin1String("Shutdown Client"))
        forEachSelected(&SessionManager::ShutdownClientSession, QStringLiteral("Shut down"));
    else if (caption == SendMessageCaption)
        sendMessage();
}

// Asks until the trimmed text fits in MessageMaxChars; the too-long text is offered again for
// shortening. Cancel or blank input ends without sending. Only connected PCs receive it, each send
// is logged under the current staff name, and a message follows when none was connected.
void ConsoleCommands::sendMessage() {
    ConsoleCore& console = m_a.console();
    ClientRoster& roster = console.roster();
    const QList<int> sel = roster.selectedIndexes();
    if (sel.isEmpty()) {
        console.prompter().message(kSorry, QStringLiteral("Please select the clients to send the message to."),
                                   MsgIcon::Information);
        return;
    }
    console.Idle(false);
    QString text;
    for (;;) {
        const std::optional<QString> typed = console.prompter().input(
            QStringLiteral("Send Message"),
            QStringLiteral("Message to show on the selected clients (at most %1 characters) :")
                .arg(MessageMaxChars),
            text);
        if (!typed || typed->trimmed().isEmpty()) {
            console.Idle(true);
            return;
        }
        text = typed->trimmed();
        if (text.size() <= MessageMaxChars)
            break;
        console.prompter().message(
            kSorry, QStringLiteral("A message can have at most %1 characters; this one has %2.")
                        .arg(MessageMaxChars)
                        .arg(text.size()),
            MsgIcon::Information);
    }
    console.Idle(true);
    int sent = 0;
    for (int index : sel) {
        ClientEntry& c = roster.client(index);
        if (!c.connected())
            continue;
        SendCounterMessage(c.Socket, text);
        m_a.activityLog().WriteLog(ltCounterMessage, c.IPAddress.str(), c.Name.str(), console.StaffName(), 0,
                                   0, QString(), text);
        ++sent;
    }
    if (sent == 0)
        console.prompter().message(kSorry, QStringLiteral("None of the selected clients is connected."),
                                   MsgIcon::Information);
}

void ConsoleCommands::profile(const SideBarGroup& group, int item) {
    int index = -1;
    if (!oneSelected(&index, true))
        return;
    // The last item of a profile group ends the session instead of starting one.
    if (item + 1 == int(group.Items.size())) {
        endSessionOf(index);
        return;
    }
    ConsoleCore& console = m_a.console();
    // A PC in kiosk mode is refused before any unlock request is built.
    if (console.roster().client(index).KioskMode) {
        console.prompter().message(
            kSorry, QStringLiteral("You cannot start a session for a client in Kiosk Mode."),
            MsgIcon::Information);
        return;
    }
    // The request is built from the group's profile and the chosen item's minutes, in the current
    // staff member's name.
    m_a.sessions().UnlockClient(index, ProfileUnlockRequest(group.Profile,
                                                            group.Items[size_t(item)].Minutes,
                                                            console.StaffName()));
}

// --- main menu --------------------------------------------------------------------------

bool ConsoleCommands::ClientActivityEnabled() const {
    // The client activity entry needs exactly one selected PC and is off on a central server.
    return !m_a.console().CentralServerMode() &&
           m_a.console().roster().selectedIndexes().size() == 1;
}

bool ConsoleCommands::SystemActivityEnabled() const {
    return !m_a.console().CentralServerMode();
}

// needed is tested only when orAnyOf is empty; a non-empty orAnyOf replaces it, and any one
// permission in it suffices. Example: mayRun(std::nullopt, {StartSession, EndSession}) with only
// EndSession passes. mayRun() with no arguments needs only someone logged in.
bool ConsoleCommands::mayRun(std::optional<Permission> needed,
                              std::initializer_list<Permission> orAnyOf) {
    // A menu stays open as long as the person likes; the idle log-out or another member's
    // log-in may have changed the permissions since it opened.
    if (m_levelName.isEmpty()) {
        refuse(false);
        return false;
    }
    bool ok = !needed || m_perms.has(*needed);
    if (orAnyOf.size() > 0) {
        ok = false;
        for (Permission p : orAnyOf)
            ok = ok || m_perms.has(p);
    }
    if (!ok)
        refuse(true);
    return ok;
}

void ConsoleCommands::showClientActivity() {
    if (!mayRun(Permission::ActivityReports))
        return;
    const QList<int> sel = m_a.console().roster().selectedIndexes();
    if (sel.size() == 1 && hooks.usageReport)
        hooks.usageReport(sel.first());
}

void ConsoleCommands::showSystemActivity() {
    if (!mayRun(Permission::ActivityReports))
        return;
    if (hooks.usageReport)
        hooks.usageReport(-1);
}

// An installed dailyReportNow hook takes the whole job. Otherwise, with no mail server or no
// recipient, a one-shot connection waits for this log's workbook: the shared pointer lets the
// lambda disconnect itself, completions for other log names are ignored, and it disconnects on the
// first match before looking at the error.
void ConsoleCommands::makeDailyReportNow() {
    if (!mayRun(Permission::ActivityReports))
        return;
    const QString logName = m_a.databases().tblLogFile.tableName();
    if (hooks.dailyReportNow) {
        hooks.dailyReportNow(logName);
        return;
    }
    DailyReport& report = m_a.dailyReport();
    const DataStore& db = m_a.databases();
    if (db.MailServer.trimmed().isEmpty() || db.EmailReportsTo.trimmed().isEmpty()) {
        // Nothing is mailed: once the workbook is written, say where it is.
        auto done = std::make_shared<QMetaObject::Connection>();
        *done = connect(&report, &DailyReport::workbookDone, this,
                        [this, logName, done](const QString& written, const QString& error) {
                            if (written != logName)
                                return;
                            disconnect(*done);
                            if (!error.isEmpty())
                                return; // the report has said why
                            m_a.console().prompter().message(
                                QStringLiteral("Daily Report"),
                                NotMailedText.arg(QDir::toNativeSeparators(
                                    m_a.dailyReport().WorkbookFile(written))),
                                MsgIcon::Information);
                        });
    }
    report.MakeDailyReport(logName, true);
}

// IdleAgain puts the console back in Idle(true) on every return below. texts feed the chooser hook
// and dates the typed fallback; both are built in the order of days, so one index serves all
// three. Typed input must equal a date text exactly.
void ConsoleCommands::makePastDayReport() {
    if (!mayRun(Permission::ActivityReports))
        return;
    ConsoleCore& console = m_a.console();
    Prompter& prompter = console.prompter();
    const QString caption = QStringLiteral("Daily Report for a Past Day");
    const QStringList days = m_a.dailyReport().PastLogNames();
    console.Idle(false);
    struct IdleAgain {
        ConsoleCore& c;
        ~IdleAgain() { c.Idle(true); }
    } idleAgain{console};
    if (days.isEmpty()) {
        prompter.message(QStringLiteral("Message"),
                         QStringLiteral("There is no earlier day with an activity log."),
                         MsgIcon::Information);
        return;
    }
    // A day whose mail failed says so, and why: choosing it makes and mails it again.
    QStringList dates, texts;
    for (const QString& d : days) {
        dates << DailyReport::DateText(d);
        const QString failed = m_a.dailyReport().MailFailure(d);
        texts << (failed.isEmpty() ? dates.last()
                                   : QStringLiteral("%1 (not mailed: %2)").arg(dates.last(), failed));
    }
    std::optional<int> chosen;
    if (hooks.choosePastDay) {
        chosen = hooks.choosePastDay(texts);
    } else if (const auto typed = prompter.input(caption, QStringLiteral("Day to report (dd/mm/yyyy):"),
                                                 dates.first())) {
        const qsizetype i = dates.indexOf(typed->trimmed());
        if (i < 0)
            prompter.message(QStringLiteral("Sorry"),
                             QStringLiteral("There is no activity log for %1.").arg(typed->trimmed()),
                             MsgIcon::Warning);
        else
            chosen = int(i);
    }
    // A chosen index outside days, or no choice at all, ends without a report.
    if (!chosen || *chosen < 0 || *chosen >= days.size())
        return;
    if (hooks.dailyReportNow)
        hooks.dailyReportNow(days[*chosen]);
    else
        m_a.dailyReport().MakeDailyReport(days[*chosen], true);
}

// --- client status menu -----------------------------------------------------------------

GeneralCommands ConsoleCommands::General() const {
    using K = SideGroupKind;
    // The menu mirrors the side bar's General items, so both refuse the same things.
    return {m_sideBar.isEnabled(K::General, QStringLiteral("End Session")),
            m_sideBar.isEnabled(K::General, QStringLiteral("Close Client")),
            m_sideBar.isEnabled(K::General, QStringLiteral("Reboot Client")),
            m_sideBar.isEnabled(K::General, QStringLiteral("Shutdown Client")),
            m_sideBar.isEnabled(K::General, SendMessageCaption)};
}

// Empty selection gives no menu; the first selected PC supplies the entry. The last-status row,
// keyed by the PC's address text, is read only for a single PC with no running session.
std::optional<ClientMenuState> ConsoleCommands::ClientMenu() const {
    const ClientRoster& roster = m_a.console().roster();
    const QList<int> sel = roster.selectedIndexes();
    if (sel.isEmpty())
        return std::nullopt;
    const ClientEntry& c = roster.client(sel.first());
    std::optional<LastStatusRow> last;
    if (sel.size() == 1 && c.SessionStart == 0) {
        if (auto row = m_a.databases().tblLastStatus.findKey({c.IPAddress.str()})) {
            LastStatusRow r;
            r.IPAddress = c.IPAddress;
            r.LastMins = row->value(QStringLiteral("LastMins")).toInt();
            r.LastCost = row->value(QStringLiteral("LastCost")).toLongLong();
            r.LastProfile = row->value(QStringLiteral("LastProfile")).toString();
            r.LastUnlockedBy = row->value(QStringLiteral("LastUnlockedBy")).toString();
            r.LastUnlockedAt = row->value(QStringLiteral("LastUnlockedAt")).toLongLong();
            last = r;
        }
    }
    // Away is shown only for a single disconnected PC with an away session.
    const bool away = sel.size() == 1 && !c.connected() && m_a.AwaySession(sel.first());
    return BuildClientMenu(int(sel.size()), c, last, General(), m_a.console().SystemDateFormat(), away);
}

void ConsoleCommands::endSelectedSession() {
    if (mayRun(Permission::EndSession))
        endSession();
}

void ConsoleCommands::orderExtras() {
    if (!mayRun())
        return;
    int index = -1;
    if (oneSelected(&index, true) && hooks.viewOutstandingOrders)
        hooks.viewOutstandingOrders(index);
}

void ConsoleCommands::toggleKioskMode() {
    if (!mayRun())
        return;
    int index = -1;
    if (!oneSelected(&index, true))
        return;
    // RemoteOrder is cleared before the mode flips.
    m_a.console().roster().client(index).RemoteOrder = false;
    ToggleKioskMode(index);
}

// Flips the flag, sets the matching icon, tells the PC with 1 for on and 0 for off, and stores the
// kiosk state in its snapshot so it is restored later.
void ConsoleCommands::ToggleKioskMode(int index) {
    ClientRoster& roster = m_a.console().roster();
    ClientEntry& c = roster.client(index);
    c.KioskMode = !c.KioskMode;
    roster.setImage(index, c.KioskMode ? iconKioskAvailable : iconAvailable);
    SendClientMessage(c.Socket, cmKioskMode, 0, c.KioskMode ? 1 : 0);
    m_a.sessions().snapshots().SnapShotKiosk(c);
}

void ConsoleCommands::closeClient() {
    if (mayRun(Permission::CloseClient))
        forEachSelected(&SessionManager::CloseClientSession, QStringLiteral("Close"));
}
void ConsoleCommands::rebootClient() {
    if (mayRun(Permission::RebootClient))
        forEachSelected(&SessionManager::RebootClientSession, QStringLiteral("Reboot"));
}
void ConsoleCommands::shutDownClient() {
    if (mayRun(Permission::ShutdownClient))
        forEachSelected(&SessionManager::ShutdownClientSession, QStringLiteral("Shut down"));
}

void ConsoleCommands::sendMessageIfAllowed() {
    if (mayRun(std::nullopt, {Permission::StartSession, Permission::EndSession}))
        sendMessage();
}

// Any one of the close, reboot or shutdown permissions opens it; the confirmation names every
// selected PC before any of them is asked.
void ConsoleCommands::showTaskManager() {
    using P = Permission;
    if (!mayRun(std::nullopt, {P::CloseClient, P::RebootClient, P::ShutdownClient}))
        return;
    const QList<int> selected = m_a.console().roster().selectedIndexes();
    if (selected.isEmpty())
        return;
    // The monitor lets whoever sits at the PC end programs: it is for staff at the PC.
    QStringList names;
    for (int index : selected)
        names << m_a.console().roster().client(index).Name.str();
    if (!confirm(TaskManagerQuestion.arg(names.join(QStringLiteral(", ")))))
        return;
    for (int index : selected)
        m_a.sessions().ShowTaskManager(index);
}

void ConsoleCommands::resetError() {
    if (!mayRun())
        return;
    int index = -1;
    // A selection of anything but exactly one PC is ignored without a message.
    if (!oneSelected(&index, false))
        return;
    ClientRoster& roster = m_a.console().roster();
    ClientEntry& c = roster.client(index);
    c.ContactLost = false;
    c.PausedAt = 0;
    // The live entry loses its lost-contact state and shows not connected, whatever the snapshot
    // work below does.
    roster.setImage(index, iconNotConnected);

    // While the PC is away its session lives only in the stored snapshot; a PC that dropped
    // with no session running has none, so an earlier session's ticket is never touched.
    SessionSnapshot& snaps = m_a.sessions().snapshots();
    if (c.connected() || !snaps.Exists(c.IPAddress))
        return;
    // A copy, so reading the snapshot does not overwrite the live roster entry.
    ClientEntry stored = c;
    if (!snaps.ReadSnapShot(stored, m_a.console().CentralServerMode()))
        return;
    if (stored.SessionStart == 0) {
        // The PC dropped while idle: only its lost contact is stored, and that is cleared,
        // so the alarm does not start again at the next start-up.
        stored.ContactLost = false;
        stored.PausedAt = 0;
        snaps.SnapShot(stored);
        return;
    }
    const bool ticket =
        stored.ProfileID == ProfileTicketLocal || stored.ProfileID == ProfileTicketCentral;
    if (ticket) {
        // The tickets are settled with the minutes used up to the loss; the session cannot
        // come back on closed tickets, so its snapshot goes with the closes.
        const DateTimeMs lostAt =
            stored.PausedAt > 0 ? stored.PausedAt : SessionClock(stored, m_a.console().clock());
        const qint32 used = SessionManager::SpanMinutesUsed(stored, lostAt);
        // When the first ticket closes, the snapshot is already removed inside
        // CloseLostTicketSession and the carried minutes are cleared.
        if (m_a.CloseLostTicketSession(stored, used)) {
            c.CarriedMinutes = 0;
            return;
        }
    }
    // A non-ticket session, or a ticket whose close failed, keeps its snapshot with only the
    // lost-contact flag cleared.
    stored.ContactLost = false;
    snaps.SnapShot(stored);
}

} // namespace orbalin
