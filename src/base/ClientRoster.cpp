/*
 * Holds the client PCs as a list of owned records with their icon state, position and selection,
 * and keeps them in the registry as numbered "Client n ID/IP/X/Y" values under a count. Load
 * builds the list and flags values it could not place within the count; Save then refuses, so
 * those values are never overwritten. The view asks for a redraw through itemChanged for one entry
 * and itemsChanged for the whole list. The edit commands work on the selection, ask their
 * questions through a Prompter and call back for closing or ending a PC's session.
 */
#include "ClientRoster.h"

#include "ServerSettings.h"

#include <QRect>
#include <QRegularExpression>

namespace orbalin {

namespace {
const QString kClientsKey = QStringLiteral("\\Software\\Orbalin\\Clients\\");
}

ClientRoster::ClientRoster(Registry& registry, QObject* parent)
    : QObject(parent), m_registry(registry) {}

ClientRoster::~ClientRoster() = default;

// Example: valueName(3, "IP") gives "Client 3 IP", the same name that Load reads and Save writes.
QString ClientRoster::valueName(int n, const char* what) {
    return QStringLiteral("Client %1 %2").arg(n).arg(QLatin1String(what));
}

void ClientRoster::setImage(int i, int image) {
    // at() throws std::out_of_range on a bad index rather than touching memory outside the list.
    m_entries.at(size_t(i)).image = image;
    Q_EMIT itemChanged(i);
}

void ClientRoster::setPosition(int i, QPoint p) {
    Entry& e = m_entries.at(size_t(i));
    e.pos = p;
    e.placed = true;
    Q_EMIT itemChanged(i);
}

void ClientRoster::setSelected(int i, bool on) {
    Entry& e = m_entries.at(size_t(i));
    // No signal when nothing changes, so clearSelection redraws only the entries that were
    // selected.
    if (e.selected == on)
        return;
    e.selected = on;
    Q_EMIT itemChanged(i);
}

void ClientRoster::clearSelection() {
    for (int i = 0; i < count(); ++i)
        setSelected(i, false);
}

QList<int> ClientRoster::selectedIndexes() const {
    QList<int> out;
    for (int i = 0; i < count(); ++i)
        if (m_entries[size_t(i)].selected)
            out << i;
    return out;
}

int ClientRoster::FindClient(const QString& address) const {
    for (int i = 0; i < count(); ++i)
        if (m_entries[size_t(i)].record->IPAddress.str() == address)
            return i;
    return -1;
}

bool ClientRoster::ClientsUnlocked() const {
    for (const Entry& e : m_entries)
        if (e.record->SessionStart != 0)
            return true;
    return false;
}

int ClientRoster::append(const ClientEntry& record, int image) {
    Entry e;
    e.record = std::make_unique<ClientEntry>(record);
    e.image = image;
    m_entries.push_back(std::move(e));
    Q_EMIT itemsChanged();
    return count() - 1;
}

void ClientRoster::remove(int i) {
    // Each entry after i moves down one place, so indexes held by callers go stale.
    m_entries.erase(m_entries.begin() + i);
    Q_EMIT itemsChanged();
}

void ClientRoster::clear() {
    m_entries.clear();
    Q_EMIT itemsChanged();
}

bool ClientRoster::Load(bool centralServerMode,
                        const std::function<bool(const QString&)>& contactLostIn) {
    const RegRoot lm = RegRoot::LocalMachine;
    const int n = StoredClientCount(m_registry);
    // Entries stored beyond the count (a count that reads as less than was meant) are not
    // loaded; the roster must then never be saved over them.
    m_unloadedEntries = false;
    // Requires a space after the number, so "Client 5 IP" matches but "Client5 IP" is ignored.
    static const QRegularExpression entryValue(QStringLiteral("^Client (\\d+) "),
                                               QRegularExpression::CaseInsensitiveOption);
    for (const QString& name : m_registry.valueNames(lm, kClientsKey)) {
        const QRegularExpressionMatch m = entryValue.match(name);
        bool ok = false;
        const qlonglong k = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
        // With a count of 3, "Client 5 X", "Client 0 ID" or a number too long to read all set the
        // flag; a value that does not match is not counted.
        if (m.hasMatch() && (!ok || k < 1 || k > n))
            m_unloadedEntries = true;
    }
    bool anyLost = false;
    // The key is created only when entries exist, so an empty roster leaves no trace.
    if (n > 0)
        m_registry.createKey(lm, kClientsKey);
    for (int k = 1; k <= n; ++k) {
        ClientEntry r = NewClient();
        if (auto v = m_registry.readString(lm, kClientsKey, valueName(k, "ID"))) {
            r.Name = *v;
        } else {
            r.Name = QStringLiteral("WS%1").arg(k);
            m_registry.writeString(lm, kClientsKey, valueName(k, "ID"), r.Name);
        }
        if (auto v = m_registry.readString(lm, kClientsKey, valueName(k, "IP"))) {
            r.IPAddress = *v;
        } else {
            r.IPAddress = QStringLiteral("10.10.10.%1").arg(k);
            m_registry.writeString(lm, kClientsKey, valueName(k, "IP"), r.IPAddress);
        }
        r.SavedX = m_registry.integerOr(lm, kClientsKey, valueName(k, "X"), 0);
        r.SavedY = m_registry.integerOr(lm, kClientsKey, valueName(k, "Y"), 0);
        // In central-server mode UnlockedBy is emptied and the contact-lost check is skipped.
        if (centralServerMode) {
            r.UnlockedBy = QString();
        } else if (contactLostIn && contactLostIn(r.IPAddress)) {
            r.ContactLost = true;
            anyLost = true;
        }
        Entry e;
        e.record = std::make_unique<ClientEntry>(r);
        // A stored position of (0, 0) means "unplaced": LayoutUnplaced gives such an entry a grid
        // cell later.
        if (r.SavedX != 0 || r.SavedY != 0) {
            e.pos = QPoint(r.SavedX, r.SavedY);
            e.placed = true;
        }
        m_entries.push_back(std::move(e));
    }
    Q_EMIT itemsChanged();
    return anyLost;
}

int ClientRoster::StoredClientCount(const Registry& registry) {
    const RegRoot lm = RegRoot::LocalMachine;
    const QString name = QStringLiteral("Number Of Clients");
    std::optional<qint32> n = registry.readInteger(lm, kOrbalinKey, name);
    // A number stored as an integer wins; only when none is found is a text value tried, and " 12
    // " is read as 12 after trimming.
    if (!n) {
        // Seeded by hand as text ("12"): a whole number reads as that number.
        if (auto text = registry.readString(lm, kOrbalinKey, name)) {
            bool ok = false;
            const int v = text->trimmed().toInt(&ok, 10);
            if (ok)
                n = v;
        }
    }
    // A negative count becomes 0, so Load reads no entries.
    return qMax(0, n.value_or(0));
}

bool ClientRoster::Save() {
    // Load saw values beyond the count: rewriting the key would delete them.
    if (m_unloadedEntries)
        return false;
    const RegRoot lm = RegRoot::LocalMachine;
    // The whole key is deleted and rewritten in one write, so values of removed entries do not
    // linger and entries are numbered 1 … count with no gaps.
    m_registry.atomically([&] {
        m_registry.deleteKey(lm, kClientsKey);
        m_registry.writeInteger(lm, kOrbalinKey, QStringLiteral("Number Of Clients"), count());
        m_registry.createKey(lm, kClientsKey);
        for (int i = 0; i < count(); ++i) {
            const Entry& e = m_entries[size_t(i)];
            m_registry.writeString(lm, kClientsKey, valueName(i + 1, "ID"), e.record->Name);
            m_registry.writeString(lm, kClientsKey, valueName(i + 1, "IP"), e.record->IPAddress);
            // An entry never placed still has the position (0, 0), which Load reads back as
            // unplaced.
            m_registry.writeInteger(lm, kClientsKey, valueName(i + 1, "X"), e.pos.x());
            m_registry.writeInteger(lm, kClientsKey, valueName(i + 1, "Y"), e.pos.y());
        }
    });
    return true;
}

void ClientRoster::SavePosition(int i) {
    const RegRoot lm = RegRoot::LocalMachine;
    const Entry& e = m_entries.at(size_t(i));
    m_registry.atomically([&] {
        // Uses the same numbering, index + 1, as Save.
        m_registry.writeInteger(lm, kClientsKey, valueName(i + 1, "X"), e.pos.x());
        m_registry.writeInteger(lm, kClientsKey, valueName(i + 1, "Y"), e.pos.y());
    });
}

void ClientRoster::LayoutUnplaced(int clientWidth) {
    // Example: width 350 gives 3 columns and offsetX 26, so cell 4 lies at (126, 94); a width
    // below 100 still gives one column.
    const int columns = qMax(1, clientWidth / CellWidth);
    const int offsetX = (CellWidth - IconSize) / 2;
    int cell = 0;
    auto cellPos = [&](int c) {
        return QPoint((c % columns) * CellWidth + offsetX, (c / columns) * CellHeight + 4);
    };
    auto occupied = [&](QPoint p) {
        // A cell counts as taken when its 92 × 82 area meets any placed icon, including icons
        // placed earlier in this loop.
        const QRect r(p, QSize(CellWidth - 8, CellHeight - 8));
        for (const Entry& e : m_entries)
            if (e.placed && r.intersects(QRect(e.pos, QSize(IconSize, IconSize))))
                return true;
        return false;
    };
    bool any = false;
    for (Entry& e : m_entries) {
        if (e.placed)
            continue;
        // Ends, because the cells go on without limit while the placed icons are finite.
        while (occupied(cellPos(cell)))
            ++cell;
        e.pos = cellPos(cell++);
        e.placed = true;
        any = true;
    }
    if (any)
        Q_EMIT itemsChanged();
}

void ClientRoster::AutoArrange(int clientWidth) {
    for (Entry& e : m_entries) {
        // The saved coordinates are cleared too, so the record no longer holds the old place.
        e.record->SavedX = 0;
        e.record->SavedY = 0;
        e.placed = false;
    }
    LayoutUnplaced(clientWidth);
}

bool ClientRoster::Nudge(int dx, int dy, QSize clientSize) {
    const QList<int> sel = selectedIndexes();
    if (sel.size() != 1)
        return false;
    Entry& e = m_entries[size_t(sel.first())];
    QPoint p = e.pos + QPoint(dx, dy);
    // Clamped only in the direction of the move: x = 3 with dx = −5 becomes 1; moving right in a
    // width of 800 stops at 752.
    if (dx < 0)
        p.setX(qMax(1, p.x()));
    if (dy < 0)
        p.setY(qMax(1, p.y()));
    if (dx > 0)
        p.setX(qMin(clientSize.width() - IconSize, p.x()));
    if (dy > 0)
        p.setY(qMin(clientSize.height() - IconSize, p.y()));
    setPosition(sel.first(), p);
    return true;
}

int ClientRoster::AddClient() {
    const int i = append(NewClient());
    clearSelection();
    setSelected(i, true);
    return i;
}

void ClientRoster::DeleteSelected(Prompter& prompter,
                                  const std::function<void(int)>& closeRequest,
                                  const std::function<void(int)>& endSession) {
    const QList<int> sel = selectedIndexes();
    if (sel.isEmpty())
        return;
    const QString question =
        sel.size() == 1
            ? QStringLiteral("Delete Client %1\r\nAre you sure ?").arg(client(sel.first()).Name.str())
            : QStringLiteral("Delete the %1 selected clients\r\nAre you sure ?").arg(sel.size());
    if (prompter.question(QStringLiteral("Please Confirm"), question, MsgButtons::YesNoCancel) !=
        MsgAnswer::Yes)
        return;
    // The selection is read afresh each round because remove shifts indexes; a kept entry is
    // deselected, so the loop always ends.
    for (QList<int> s = selectedIndexes(); !s.isEmpty(); s = selectedIndexes()) {
        const int i = s.first();
        if (client(i).inUse()) {
            // A PC in use goes only with its session ended (charged and logged) first.
            const QString inUse =
                QStringLiteral("Client %1 is in use.\r\nEnd its session and delete it ?")
                    .arg(client(i).Name.str());
            if (!endSession ||
                prompter.question(QStringLiteral("Please Confirm"), inUse,
                                  MsgButtons::YesNoCancel) != MsgAnswer::Yes) {
                // With no endSession callback a PC in use is never deleted.
                setSelected(i, false); // this one stays
                continue;
            }
            endSession(i);
            // endSession may fail to end the session; the entry is then kept rather than removed
            // with a session running.
            if (client(i).inUse()) {
                setSelected(i, false);
                continue;
            }
        }
        // A connected PC is told to close before its entry goes, since its socket is not owned by
        // the roster.
        if (client(i).connected() && closeRequest)
            closeRequest(i);
        remove(i);
    }
}

bool IsIPv4Address(const QString& text) {
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3)
            return false;
        for (QChar c : p)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

namespace {
// The four numbers of a dotted IPv4 address (IsIPv4Address holds).
quint32 ipv4Value(const QString& address) {
    quint32 v = 0;
    for (const QString& part : address.trimmed().split(QLatin1Char('.')))
        v = (v << 8) | part.toUInt();
    return v;
}
} // namespace

int ClientRoster::sameAddress(const QString& address, int except) const {
    const quint32 wanted = ipv4Value(address);
    // Entries whose stored address is not valid IPv4 are skipped rather than compared.
    for (int k = 0; k < count(); ++k)
        if (k != except && IsIPv4Address(client(k).IPAddress.str()) &&
            ipv4Value(client(k).IPAddress.str()) == wanted)
            return k;
    return -1;
}

void ClientRoster::EditSelected(Prompter& prompter) {
    const QList<int> sel = selectedIndexes();
    if (sel.size() != 1) {
        prompter.message(QStringLiteral("Sorry"),
                         QStringLiteral("Sorry, this function is not available for multiple "
                                        "selected clients."),
                         MsgIcon::Information);
        return;
    }
    const int i = sel.first();
    ClientEntry& r = client(i);
    auto name = prompter.input(QStringLiteral("Client ID"),
                               QStringLiteral("Please enter a new client ID"), r.Name);
    // Cancel or a blank answer keeps the old name; a longer name is cut to 50 characters on
    // assignment.
    if (!name || name->trimmed().isEmpty())
        return;
    r.Name = name->trimmed();
    // The address of a connected PC cannot be changed here: only its name is asked.
    if (!r.connected()) {
        // The console knows a PC by its address alone: only a valid IPv4 address is taken.
        // Asked again until it is one; Cancel (or an empty answer) keeps the old address.
        QString initial = r.IPAddress;
        for (;;) {
            auto ip = prompter.input(QStringLiteral("Client IP Address"),
                                     QStringLiteral("Please enter the client IP Address"), initial);
            if (!ip || ip->trimmed().isEmpty())
                break;
            if (!IsIPv4Address(*ip)) {
                prompter.message(QStringLiteral("Sorry"), InvalidAddressText.arg(ip->trimmed()),
                                 MsgIcon::Warning);
            } else if (const int other = sameAddress(*ip, i); other >= 0) {
                // Two entries with one address would share the PC's records.
                prompter.message(QStringLiteral("Sorry"),
                                 DuplicateAddressText.arg(ip->trimmed(), client(other).Name.str()),
                                 MsgIcon::Warning);
            } else {
                r.IPAddress = ip->trimmed();
                break;
            }
            // The next prompt shows what was typed, so the user can correct it rather than start
            // again.
            initial = *ip;
        }
    }
    // The view is asked to redraw even when only the name changed.
    RedrawClient(i);
}

} // namespace orbalin
