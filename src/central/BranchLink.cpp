/*
 * Builds and stores the pre-shared keys of the branch link. MakeSecret draws the secret to be
 * typed, KeyOf turns it into a 32-byte key through ServerSettings, and Keys keeps each branch's
 * key in the registry as hex under its address. TlsConfiguration limits TLS to version 1.2 and to
 * those of the listed PSK suites the TLS library knows.
 */
#include "BranchLink.h"

#include "ServerSettings.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSslCipher>
#include <QSslSocket>

namespace orbalin::BranchLink {

namespace {
// No 0/O and 1/I: the secret is read off a screen and typed.
constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int kSecretLength = 25; // 125 bits
// Forward-secret PSK suites only; a plain PSK suite would let a stolen key read old links.
constexpr const char* kCiphers[] = {"ECDHE-PSK-CHACHA20-POLY1305", "ECDHE-PSK-AES256-CBC-SHA384",
                                    "DHE-PSK-AES256-GCM-SHA384", "DHE-PSK-CHACHA20-POLY1305"};
} // namespace

QString MakeSecret() {
    QString out;
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < kSecretLength; ++i) {
        // A dash before characters 5, 10, 15 and 20 gives five groups of five, 29 characters in
        // all.
        if (i > 0 && i % 5 == 0)
            out += QLatin1Char('-');
        // sizeof counts the terminating NUL, so the bound is 32 and each of the 32 characters is
        // equally likely.
        out += QLatin1Char(kAlphabet[random->bounded(quint32(sizeof kAlphabet - 1))]);
    }
    return out;
}

QByteArray KeyOf(const QString& secret) {
    return KeyFromStored(ServerSettings::BranchLinkKeyOf(secret));
}

QString StoredKey(const QByteArray& key) { return QString::fromLatin1(key.toHex()); }

QByteArray KeyFromStored(const QString& stored) {
    const QByteArray key = QByteArray::fromHex(stored.trimmed().toLatin1());
    // Any other length, such as a truncated stored value, reads as no key at all.
    return key.size() == 32 ? key : QByteArray();
}

QSslConfiguration TlsConfiguration() {
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setProtocol(QSsl::TlsV1_2);
    // The key proves both sides; there is no certificate to check.
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    QList<QSslCipher> ciphers;
    for (const char* name : kCiphers)
        if (const QSslCipher cipher(QString::fromLatin1(name)); !cipher.isNull())
            ciphers << cipher;
    c.setCiphers(ciphers);
    return c;
}

bool Available() {
    return QSslSocket::supportsSsl() && !TlsConfiguration().ciphers().isEmpty();
}

QString Keys::Make(const QString& address) {
    const QString secret = MakeSecret();
    m_registry.writeString(RegRoot::LocalMachine, RegistryKey, address, StoredKey(KeyOf(secret)));
    return secret;
}

QByteArray Keys::KeyFor(const QString& address) const {
    // An empty address yields no key without looking in the registry.
    if (address.isEmpty())
        return {};
    const std::optional<QString> stored = m_registry.readString(RegRoot::LocalMachine, RegistryKey, address);
    return stored ? KeyFromStored(*stored) : QByteArray();
}

void Keys::Remove(const QString& address) {
    m_registry.deleteValue(RegRoot::LocalMachine, RegistryKey, address);
}

} // namespace orbalin::BranchLink
