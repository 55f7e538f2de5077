/*
 * Stores a client's session fields as one registry key under the local-machine root, named by the
 * PC's address, and reads them back; a second key per address holds the kiosk flag. Values are
 * named by the numbers "1" to "27", with no "20". Text goes in as strings, counts and flags as
 * integers, times as 8-byte little-endian doubles and money as 8-byte little-endian 64-bit
 * integers. SnapShot and ReadSnapShot must agree on each number's type, because a read that meets
 * a missing or differently typed value stops there. In central-server mode nothing is read back.
 */
#include "SessionSnapshot.h"

#include <QHash>
#include <QtEndian>
#include <cstring>

namespace orbalin {

namespace {
const RegRoot LM = RegRoot::LocalMachine;

// Copies the double's bit pattern into a 64-bit integer and stores it little-endian, so the 8
// bytes come out the same on any host byte order; unpackDouble reverses exactly these steps.
QByteArray packDouble(double v) {
    QByteArray b(8, '\0');
    quint64 bits;
    std::memcpy(&bits, &v, 8);
    qToLittleEndian(bits, b.data());
    return b;
}
QByteArray packInt64(qint64 v) {
    QByteArray b(8, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
// A value that is absent, or of any length other than 8 bytes, gives nullopt, and ReadSnapShot
// then treats the record as ending there.
std::optional<double> unpackDouble(const std::optional<QByteArray>& b) {
    if (!b || b->size() != 8)
        return std::nullopt;
    const quint64 bits = qFromLittleEndian<quint64>(b->constData());
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
std::optional<qint64> unpackInt64(const std::optional<QByteArray>& b) {
    if (!b || b->size() != 8)
        return std::nullopt;
    return qFromLittleEndian<qint64>(b->constData());
}
} // namespace

QString SessionSnapshot::SessionKey(const QString& address) {
    return QStringLiteral("\\Software\\Orbalin\\Data\\") + address;
}
QString SessionSnapshot::KioskKey(const QString& address) {
    return QStringLiteral("\\Software\\Orbalin\\Data\\kiosk_") + address;
}

// Flags are stored as Integer values, and ReadSnapShot turns any non-zero integer back into true.
// Number "20" is neither written here nor read back.
void SessionSnapshot::SnapShot(const ClientEntry& c) {
    auto str = [](const char* n, const QString& v) { return RegValue{QString::fromLatin1(n), RegType::String, v}; };
    auto num = [](const char* n, qint32 v) { return RegValue{QString::fromLatin1(n), RegType::Integer, v}; };
    auto bin = [](const char* n, const QByteArray& v) { return RegValue{QString::fromLatin1(n), RegType::Binary, v}; };
    // One write of the whole record: a snapshot is taken at every start, change and loss.
    m_registry.writeValues(LM, SessionKey(c.IPAddress), {
        bin("1", packDouble(DateTimeToFloat(c.SessionStart))),
        num("2", c.ContactLost),
        num("3", c.ExpectDisconnect),
        num("4", c.ProfileID),
        str("5", c.ShortCode),
        num("6", c.MinutesAllowed),
        str("7", c.UnlockedBy),
        bin("8", packDouble(DateTimeToFloat(c.PausedAt))),
        bin("9", packDouble(DateTimeToFloat(c.PausedTotal))),
        num("10", c.AutoClose),
        str("11", c.ProfileName),
        num("12", c.DisplayTime),
        num("13", c.WarningDue),
        bin("14", packInt64(c.CarriedCharge)),
        num("15", c.CarriedMinutes),
        bin("16", packInt64(c.CostPerHour)),
        num("17", c.DaySplit),
        bin("18", packDouble(DateTimeToFloat(c.FirstStart))),
        num("19", c.CleanupFlags),
        num("21", c.Banner),
        num("22", c.SecondTicketMinutes),
        str("23", c.SecondTicket),
        num("24", c.SecondTicketProfileID),
        str("25", c.Member),
        num("26", c.MemberHold),
        bin("27", packInt64(c.MemberBalance)),
    });
}

bool SessionSnapshot::Exists(const QString& address) const {
    return m_registry.keyExists(LM, SessionKey(address));
}

// Returns true whenever the key exists, even if reading stops at the very first value. Fields
// after the stop keep whatever `c` held before, apart from the member fields that are reset below.
bool SessionSnapshot::ReadSnapShot(ClientEntry& c, bool centralServerMode) const {
    if (centralServerMode)
        return false;
    // The whole record in one read.
    const std::optional<QList<RegValue>> values = m_registry.readKey(LM, SessionKey(c.IPAddress));
    if (!values)
        return false;
    // The names are lowered to form the hash keys. If the same name appears twice, the value read
    // last replaces the earlier one.
    QHash<QString, RegValue> byName;
    for (const RegValue& v : *values)
        byName.insert(v.name.toLower(), v);
    // A value whose stored type differs from the expected one counts as missing; for example, a
    // date written as an Integer yields nullopt.
    auto value = [&](const char* n, RegType type) -> std::optional<QVariant> {
        const auto it = byName.constFind(QString::fromLatin1(n));
        if (it == byName.constEnd() || it->type != type)
            return std::nullopt;
        return it->value;
    };
    auto str = [&](const char* n) -> std::optional<QString> {
        auto v = value(n, RegType::String);
        return v ? std::optional<QString>(v->toString()) : std::nullopt;
    };
    auto num = [&](const char* n) -> std::optional<qint32> {
        auto v = value(n, RegType::Integer);
        return v ? std::optional<qint32>(v->toInt()) : std::nullopt;
    };
    auto bytes = [&](const char* n) -> std::optional<QByteArray> {
        auto v = value(n, RegType::Binary);
        return v ? std::optional<QByteArray>(v->toByteArray()) : std::nullopt;
    };
    auto dt = [&](const char* n) { return unpackDouble(bytes(n)); };
    auto cur = [&](const char* n) { return unpackInt64(bytes(n)); };

    // Each step reads one value; the first missing or malformed one ends the reading.
    const std::function<bool()> steps[] = {
        [&] { auto v = dt("1"); if (v) c.SessionStart = FloatToDateTime(*v); return bool(v); },
        [&] { auto v = num("2"); if (v) c.ContactLost = *v != 0; return bool(v); },
        [&] { auto v = num("3"); if (v) c.ExpectDisconnect = *v != 0; return bool(v); },
        [&] { auto v = num("4"); if (v) c.ProfileID = *v; return bool(v); },
        [&] { auto v = str("5"); if (v) c.ShortCode = *v; return bool(v); },
        [&] { auto v = num("6"); if (v) c.MinutesAllowed = *v; return bool(v); },
        [&] { auto v = str("7"); if (v) c.UnlockedBy = *v; return bool(v); },
        [&] { auto v = dt("8"); if (v) c.PausedAt = FloatToDateTime(*v); return bool(v); },
        [&] { auto v = dt("9"); if (v) c.PausedTotal = FloatToDateTime(*v); return bool(v); },
        [&] { auto v = num("10"); if (v) c.AutoClose = *v != 0; return bool(v); },
        [&] { auto v = str("11"); if (v) c.ProfileName = *v; return bool(v); },
        [&] { auto v = num("12"); if (v) c.DisplayTime = *v; return bool(v); },
        [&] { auto v = num("13"); if (v) c.WarningDue = *v != 0; return bool(v); },
        [&] { auto v = cur("14"); if (v) c.CarriedCharge = *v; return bool(v); },
        [&] { auto v = num("15"); if (v) c.CarriedMinutes = *v; return bool(v); },
        [&] { auto v = cur("16"); if (v) c.CostPerHour = *v; return bool(v); },
        [&] { auto v = num("17"); if (v) c.DaySplit = *v != 0; return bool(v); },
        [&] { auto v = dt("18"); if (v) c.FirstStart = FloatToDateTime(*v); return bool(v); },
        [&] { auto v = num("19"); if (v) c.CleanupFlags = *v; return bool(v); },
        [&] { auto v = num("21"); if (v) c.Banner = *v != 0; return bool(v); },
        [&] { auto v = num("22"); if (v) c.SecondTicketMinutes = *v; return bool(v); },
        [&] { auto v = str("23"); if (v) c.SecondTicket = *v; return bool(v); },
        // Snapshots of earlier versions end here: their second ticket goes the first's way.
        [&] { auto v = num("24"); c.SecondTicketProfileID = v ? *v : 0; return bool(v); },
        // Snapshots before member sessions end here: no member.
        [&] { auto v = str("25"); c.Member = v ? *v : QString(); return bool(v); },
        // A member of this server's accounts has no hold.
        [&] { auto v = num("26"); c.MemberHold = v ? *v : 0; return bool(v); },
        [&] { auto v = cur("27"); c.MemberBalance = v ? *v : 0; return bool(v); },
    };
    // A snapshot that ended early holds no member (the reading stopped before it).
    if (!byName.contains(QStringLiteral("25")))
        c.Member = QString();
    // Example: for a record that ends at "23", step "24" sets SecondTicketProfileID to 0 and stops
    // the loop. These checks then leave Member empty and both hold and balance at zero.
    if (!byName.contains(QStringLiteral("26"))) {
        c.MemberHold = 0;
        c.MemberBalance = 0;
    }
    // Steps run in number order, and the first one that returns false ends the loop, so any later
    // values are ignored even when they are present.
    for (const auto& step : steps)
        if (!step())
            break;
    return true;
}

// Deletes the key only when it exists, so removing a session that was never saved does nothing.
void SessionSnapshot::RemoveSnapShot(const ClientEntry& c) {
    const QString k = SessionKey(c.IPAddress);
    if (m_registry.keyExists(LM, k))
        m_registry.deleteKey(LM, k);
}

void SessionSnapshot::SnapShotKiosk(const ClientEntry& c) {
    // KioskMode is written as an integer under the value name "Data"; ReadSnapShotKiosk treats any
    // non-zero value as true.
    m_registry.writeInteger(LM, KioskKey(c.IPAddress), QStringLiteral("Data"), c.KioskMode);
}

// Central-server mode always clears the flag. Otherwise a missing value leaves KioskMode
// unchanged.
void SessionSnapshot::ReadSnapShotKiosk(ClientEntry& c, bool centralServerMode) const {
    if (centralServerMode) {
        c.KioskMode = false;
        return;
    }
    if (auto v = m_registry.readInteger(LM, KioskKey(c.IPAddress), QStringLiteral("Data")))
        c.KioskMode = *v != 0;
}

} // namespace orbalin
