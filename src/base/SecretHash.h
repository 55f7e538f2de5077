#pragma once

#include <QString>

namespace orbalin {

// Secrets (client codes, staff passwords) are kept only as salted PBKDF2-SHA256 hashes in
// the form "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
// With caseInsensitive the secret is case-folded first, so the check ignores letter case.
QString HashSecret(const QString& secret, bool caseInsensitive = false);
bool VerifySecret(const QString& secret, const QString& stored, bool caseInsensitive = false);
bool IsHashedSecret(const QString& stored);

} // namespace orbalin
