#pragma once

#include "OrbalinGlobals.h"

#include <QObject>
#include <QString>
#include <vector>

namespace orbalin {

// Pictures of the side bar's image list. The list view's icons are drawn elsewhere.
enum SideBarImage : int {
    imgClientConnections = 0,
    imgServerSettings = 1,
    imgStaffProfiles = 3,
    imgChargingProfiles = 4,
    imgClientReport = 5,
    imgStaff = 6,
    imgLogout = 7,
    imgStartSession = 8,
    imgCloseClient = 10,
    imgRebootClient = 11,
    imgEndSession = 12,
    imgShutdownClient = 13,
    imgSystemReport = 14,
    imgExtras = 15,
    imgKioskTickets = 16,
    imgSendMessage = 17,
    imgMembers = 18,
    SideBarImageCount = 19
};

enum class SideGroupKind { Staff, Administration, General, Profile };

// What a session started from a charging-profile group is given.
struct ProfileGroupValues {
    qint32 ProfileID = 0;
    QString Caption; // the profile's description, also the session's profile name
    QString ShortCode;
    bool AutoClose = false;
    bool Banner = false;
    qint32 DisplayTime = 0;
    Currency CostPerHour = 0;
    QString LaunchText;
    QString StartURL;
    qint32 CleanupFlags = 0;
    QString Description; // the tariff text, shown as the group's hint
};

struct SideBarItem {
    QString Caption;
    int Image = 0;
    bool Enabled = true;
    qint32 Minutes = 0; // profile groups: the session minutes, 0 = no limit
};

struct SideBarGroup {
    SideGroupKind Kind = SideGroupKind::Staff;
    QString Caption;
    std::vector<SideBarItem> Items;
    ProfileGroupValues Profile; // profile groups only
    QString hint() const {
        return Kind == SideGroupKind::Profile ? Profile.Description : QString();
    }
};

// The side bar's groups and buttons with their enabled state, without widgets. The window
// draws it and hands clicks back to the console's commands.
class SideBar : public QObject {
    Q_OBJECT
public:
    static inline const QString StaffGroup = QStringLiteral("== Staff ==");
    static inline const QString AdministrationGroup = QStringLiteral("== Administration ==");
    static inline const QString GeneralGroup = QStringLiteral("== General ==");
    static inline const QString Logout = QStringLiteral("Logout");

    explicit SideBar(QObject* parent = nullptr) : QObject(parent) {}

    const std::vector<SideBarGroup>& groups() const { return m_groups; }
    int count() const { return int(m_groups.size()); }
    const SideBarGroup& group(int g) const { return m_groups.at(size_t(g)); }
    // Index of the first group of that kind, or -1.
    int indexOf(SideGroupKind kind) const;
    // The item with that caption in the first group of that kind, or null.
    const SideBarItem* item(SideGroupKind kind, const QString& caption) const;
    bool isEnabled(SideGroupKind kind, const QString& caption) const;

    // The fixed groups: staff buttons and "Logout", the administration items, and (outside
    // central-server mode) the general items. Every profile group is removed.
    void BuildFixedGroups(const QStringList& staffNames, bool centralServerMode);
    // Replaces the staff group's buttons.
    void SetStaffButtons(const QStringList& staffNames);
    // Removes every group after the fixed ones and adds one per profile.
    void SetProfileGroups(const std::vector<ProfileGroupValues>& profiles);
    void SetEnabled(SideGroupKind kind, const QString& caption, bool on);
    // Enables every profile group's session buttons and its last ("End Session") button.
    void SetProfileItemsEnabled(bool start, bool end);
    void Clear();

    int current() const { return m_current; }
    // Opens group g; the hint follows it.
    void SetCurrent(int g);

Q_SIGNALS:
    void groupsChanged();
    void enabledChanged();
    void hintChanged(const QString& hint);

private:
    SideBarItem* find(SideGroupKind kind, const QString& caption);
    std::vector<SideBarGroup> m_groups;
    int m_current = 0;
    bool m_profileStart = true;
    bool m_profileEnd = true;
};

} // namespace orbalin
