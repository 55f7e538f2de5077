#pragma once

#include "Prompter.h"
#include "Registry.h"
#include "ClientEntry.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <functional>
#include <memory>
#include <vector>

namespace orbalin {

// True for a dotted IPv4 address: four numbers of 0 … 255 (at most three digits each),
// blanks around allowed.
bool IsIPv4Address(const QString& text);
// Why an address typed for a PC was refused; %1 is the address.
inline const QString InvalidAddressText =
    QStringLiteral("\"%1\" is not a valid IP address.\nType four numbers from 0 to 255 with "
                   "dots between them, for example 192.168.1.21.");

// Why an address typed for a PC was refused: another entry has it. %1 is the address, %2
// the other PC's name.
inline const QString DuplicateAddressText =
    QStringLiteral("%1 is already the address of %2.\nEach PC needs an address of its own: "
                   "the console tells the PCs apart by their addresses.");

// The roster of client PCs in list order: each entry owns its ClientEntry and carries what
// the icon list shows of it (icon state, position, selection). UI-free: the list view draws
// it and forwards the user's actions here.
class ClientRoster : public QObject {
    Q_OBJECT
public:
    // Grid used when the list places icons itself.
    static constexpr int CellWidth = 100;
    static constexpr int CellHeight = 90;
    static constexpr int IconSize = 48;

    explicit ClientRoster(Registry& registry, QObject* parent = nullptr);
    ~ClientRoster() override;

    int count() const { return int(m_entries.size()); }
    ClientEntry& client(int i) { return *m_entries.at(size_t(i)).record; }
    const ClientEntry& client(int i) const { return *m_entries.at(size_t(i)).record; }

    int image(int i) const { return m_entries.at(size_t(i)).image; }
    void setImage(int i, int image);
    QPoint position(int i) const { return m_entries.at(size_t(i)).pos; }
    bool hasPosition(int i) const { return m_entries.at(size_t(i)).placed; }
    void setPosition(int i, QPoint p);

    bool isSelected(int i) const { return m_entries.at(size_t(i)).selected; }
    void setSelected(int i, bool on);
    void clearSelection();
    QList<int> selectedIndexes() const;

    // First entry whose address equals `address` exactly, or -1.
    int FindClient(const QString& address) const;
    // True if any entry has a session running.
    bool ClientsUnlocked() const;
    // Asks the view to draw entry i again now.
    void RedrawClient(int i) { Q_EMIT itemChanged(i); }

    int append(const ClientEntry& record, int image = iconNotConnected);
    void remove(int i);
    void clear();

    // Reads the roster from the registry; values missing for an entry are written back with
    // their defaults. `contactLostIn(address)` tells whether a stored session snapshot for
    // that address was left with lost contact (not asked in central-server mode).
    // Returns true when at least one entry came back with ContactLost set.
    bool Load(bool centralServerMode,
              const std::function<bool(const QString&)>& contactLostIn = {});
    // Replaces the stored roster with the current list, entry n = index + 1, in one write.
    // Writes nothing and returns false when the registry holds entries that Load did not
    // read (see UnloadedEntries).
    bool Save();
    // True when the last Load found "Client n" values beyond "Number Of Clients".
    bool UnloadedEntries() const { return m_unloadedEntries; }
    // "Number Of Clients" as stored (a number, or a whole number stored as text); 0 when
    // missing or unreadable.
    static int StoredClientCount(const Registry& registry);
    // Writes one entry's current position at once (after an icon was dropped).
    void SavePosition(int i);

    // Places every entry without a position in the first free grid cell of a list that is
    // `clientWidth` pixels wide.
    void LayoutUnplaced(int clientWidth);
    // Forgets every position, so that the list places all icons in its default grid.
    void AutoArrange(int clientWidth);
    // Moves the one selected icon by (dx, dy), kept within 1 … client size − 48.
    bool Nudge(int dx, int dy, QSize clientSize);

    // Edit-mode commands. `closeRequest(i)` asks a connected PC to close before it is
    // removed; an entry in use is removed only when the user agrees and `endSession(i)` ended
    // its session. The question texts go through the prompter.
    int AddClient();
    void DeleteSelected(Prompter& prompter, const std::function<void(int)>& closeRequest,
                        const std::function<void(int)>& endSession = {});
    // Asks for the selected entry's name and, while its PC is not connected, its address:
    // a valid IPv4 address that no other entry has, asked again until it is one.
    void EditSelected(Prompter& prompter);

Q_SIGNALS:
    void itemChanged(int index);
    void itemsChanged(); // entries added, removed or moved

private:
    struct Entry {
        std::unique_ptr<ClientEntry> record;
        int image = iconNotConnected;
        QPoint pos;
        bool placed = false;
        bool selected = false;
    };
    static QString valueName(int n, const char* what);
    // The first entry other than `except` with the same IPv4 address (leading zeros and
    // blanks aside), or -1.
    int sameAddress(const QString& address, int except) const;
    Registry& m_registry;
    std::vector<Entry> m_entries;
    bool m_unloadedEntries = false;
};

} // namespace orbalin
