/*
 * Turns a secret into a salted PBKDF2-SHA256 string and checks a typed secret against such a
 * string. HashSecret draws a fresh 16-byte salt, derives a 32-byte key and joins scheme, iteration
 * count, salt and key with '$'. VerifySecret splits that string, derives the key again from the
 * stored salt and count, and compares the bytes. Both go through derive, so the case-folding flag
 * must be the same when hashing and when checking.
 */
#include "SecretHash.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace orbalin {

namespace {
constexpr int kIterations = 20000;
const QLatin1String kScheme("pbkdf2-sha256");

QByteArray derive(const QString& secret, const QByteArray& salt, int iterations,
                  bool caseInsensitive) {
    const QString s = caseInsensitive ? secret.toCaseFolded() : secret;
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, s.toUtf8(), salt,
                                              iterations, 32);
}
} // namespace

QString HashSecret(const QString& secret, bool caseInsensitive) {
    QByteArray salt(16, Qt::Uninitialized);
    // Four 32-bit words fill all 4 × 4 = 16 salt bytes, so none stays uninitialised.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
    const QByteArray key = derive(secret, salt, kIterations, caseInsensitive);
    return QStringLiteral("%1$%2$%3$%4")
        .arg(kScheme)
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool IsHashedSecret(const QString& stored) { return stored.startsWith(kScheme + QLatin1Char('$')); }

bool VerifySecret(const QString& secret, const QString& stored, bool caseInsensitive) {
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    bool ok = false;
    // The count comes from the stored string rather than kIterations, so hashes made with another
    // count still verify.
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations <= 0)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    const QByteArray actual = derive(secret, salt, iterations, caseInsensitive);
    if (actual.size() != expected.size())
        return false;
    unsigned char diff = 0; // compare in constant time
    for (int i = 0; i < actual.size(); ++i)
        diff |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return diff == 0;
}

} // namespace orbalin
