/*
 * Keeps the side bar as plain data: a vector of groups, each with items holding caption, image,
 * enabled flag and session minutes, plus the index of the open group. BuildFixedGroups lays out
 * the staff, administration and, outside central-server mode, general groups. SetProfileGroups
 * appends one group per profile after them. The setters change that state in place and emit
 * groupsChanged, enabledChanged or hintChanged so the window can redraw. Lookups by kind and
 * caption search only the first group of that kind.
 */
#include "SideBar.h"

namespace orbalin {

namespace {
// Items start enabled; minutes stay 0 unless a profile session length is given.
SideBarItem Item(const char* caption, int image, qint32 minutes = 0) {
    return {QString::fromLatin1(caption), image, true, minutes};
}
} // namespace

int SideBar::indexOf(SideGroupKind kind) const {
    for (int g = 0; g < count(); ++g)
        if (m_groups[size_t(g)].Kind == kind)
            return g;
    return -1;
}

// Shares the search with the non-const find; callers only get a read-only pointer back.
const SideBarItem* SideBar::item(SideGroupKind kind, const QString& caption) const {
    return const_cast<SideBar*>(this)->find(kind, caption);
}

// Only the first group of the kind is searched. For profile groups that means only the first
// profile, and the first item with a matching caption wins.
SideBarItem* SideBar::find(SideGroupKind kind, const QString& caption) {
    const int g = indexOf(kind);
    if (g < 0)
        return nullptr;
    for (SideBarItem& it : m_groups[size_t(g)].Items)
        if (it.Caption == caption)
            return &it;
    return nullptr;
}

bool SideBar::isEnabled(SideGroupKind kind, const QString& caption) const {
    const SideBarItem* it = item(kind, caption);
    return it && it->Enabled;
}

// Clearing also drops every profile group, so SetProfileGroups must run again afterwards. The
// order is staff, administration, then general.
void SideBar::BuildFixedGroups(const QStringList& staffNames, bool centralServerMode) {
    m_groups.clear();
    SideBarGroup staff{SideGroupKind::Staff, StaffGroup, {}, {}};
    m_groups.push_back(staff);

    SideBarGroup admin{SideGroupKind::Administration, AdministrationGroup, {}, {}};
    admin.Items = {Item("Server Settings", imgServerSettings),
                   Item("Client Connections", imgClientConnections),
                   Item("Staff Profiles", imgStaffProfiles),
                   Item("Kiosk Tickets", imgKioskTickets), Item("Members", imgMembers)};
    // In central-server mode the administration group keeps only its first five items and the
    // general group is not built.
    if (!centralServerMode) {
        admin.Items.push_back(Item("Charging Profiles", imgChargingProfiles));
        admin.Items.push_back(Item("Extras", imgExtras));
        admin.Items.push_back(Item("Client Report", imgClientReport));
        admin.Items.push_back(Item("System Report", imgSystemReport));
        admin.Items.push_back(Item("Daily Report", imgSystemReport));
    }
    m_groups.push_back(admin);

    if (!centralServerMode) {
        SideBarGroup general{SideGroupKind::General, GeneralGroup, {}, {}};
        // "Send Message…" is built directly because Item takes a Latin-1 string and the ellipsis
        // is not Latin-1.
        general.Items = {Item("End Session", imgEndSession), Item("Close Client", imgCloseClient),
                         Item("Reboot Client", imgRebootClient),
                         Item("Shutdown Client", imgShutdownClient),
                         SideBarItem{QStringLiteral("Send Message\u2026"), imgSendMessage, true, 0}};
        m_groups.push_back(general);
    }
    // Opens the staff group again without emitting hintChanged.
    m_current = 0;
    SetStaffButtons(staffNames); // emits groupsChanged
}

void SideBar::SetStaffButtons(const QStringList& staffNames) {
    // With no staff group, after Clear for example, nothing changes and no signal is sent.
    const int g = indexOf(SideGroupKind::Staff);
    if (g < 0)
        return;
    auto& items = m_groups[size_t(g)].Items;
    items.clear();
    for (const QString& name : staffNames)
        items.push_back({name, imgStaff, true, 0});
    // "Logout" always follows the staff names as the group's last button.
    items.push_back({Logout, imgLogout, true, 0});
    Q_EMIT groupsChanged();
}

void SideBar::SetProfileGroups(const std::vector<ProfileGroupValues>& profiles) {
    // Pops only profile groups from the back, so the fixed groups in front survive repeated calls.
    while (!m_groups.empty() && m_groups.back().Kind == SideGroupKind::Profile)
        m_groups.pop_back();
    for (const ProfileGroupValues& p : profiles) {
        SideBarGroup g{SideGroupKind::Profile, p.Caption, {}, p};
        g.Items = {Item("15 Minutes", imgStartSession, 15), Item("30 Minutes", imgStartSession, 30),
                   Item("1 Hour", imgStartSession, 60), Item("Unlimited", imgStartSession, 0),
                   Item("End Session", imgEndSession)};
        // Every item but the last takes the stored start permission, and the last ("End Session")
        // takes the end one. With five items, indexes 0–3 follow m_profileStart and index 4
        // follows m_profileEnd.
        for (size_t i = 0; i < g.Items.size(); ++i)
            g.Items[i].Enabled = i + 1 < g.Items.size() ? m_profileStart : m_profileEnd;
        m_groups.push_back(std::move(g));
    }
    // If the open group was a profile group that no longer exists, the staff group at index 0
    // opens instead.
    if (m_current >= count())
        m_current = 0;
    Q_EMIT groupsChanged();
}

void SideBar::SetEnabled(SideGroupKind kind, const QString& caption, bool on) {
    // An unknown caption is ignored, and the signal goes out only when the flag actually changes.
    if (SideBarItem* it = find(kind, caption); it && it->Enabled != on) {
        it->Enabled = on;
        Q_EMIT enabledChanged();
    }
}

void SideBar::SetProfileItemsEnabled(bool start, bool end) {
    // Kept so that groups built later (a new weekday) start with the same permissions.
    m_profileStart = start;
    m_profileEnd = end;
    for (SideBarGroup& g : m_groups) {
        if (g.Kind != SideGroupKind::Profile)
            continue;
        for (size_t i = 0; i < g.Items.size(); ++i)
            g.Items[i].Enabled = i + 1 < g.Items.size() ? start : end;
    }
    // Emitted even when no flag changed or no profile group exists.
    Q_EMIT enabledChanged();
}

void SideBar::Clear() {
    m_groups.clear();
    m_current = 0;
    Q_EMIT groupsChanged();
}

void SideBar::SetCurrent(int g) {
    // An out-of-range index or the already open group is ignored without a signal.
    if (g < 0 || g >= count() || g == m_current)
        return;
    m_current = g;
    // Non-profile groups give an empty hint.
    Q_EMIT hintChanged(group(g).hint());
}

} // namespace orbalin
