#include "CodeLogin.h"

#include "SecretHash.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <future>

namespace orbalin {

CodeLogin::CodeLogin(const ServerSettings& settings) : m_settings(settings) {
    m_runKey.resize(32);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_runKey.data()), 8);
}

QByteArray CodeLogin::keyOf(const QString& typed) const {
    // Codes compare exactly, so the verdict belongs to the text as typed.
    return QMessageAuthenticationCode::hash(typed.toUtf8(), m_runKey,
                                            QCryptographicHash::Sha256);
}

void CodeLogin::failed(Attempts& a, DateTimeMs now) {
    while (!a.failures.empty() && now - a.failures.front() >= kFailureWindow)
        a.failures.pop_front();
    a.failures.push_back(now);
    if (int(a.failures.size()) >= kMaxFailures) {
        a.lockedUntil = now + kLockout;
        a.failures.clear();
    }
}

CodeAnswer CodeLogin::Check(const QString& address, const QString& typed, DateTimeMs now) {
    if (!m_settings.AdminCodeSet && !m_settings.UnlockCodeSet)
        return {CodeAnswer::NotSet};
    Attempts& a = m_attempts[address];
    if (now < a.lockedUntil)
        return {CodeAnswer::NotChecked};

    // A code not set is compared with nothing (an empty value matches no text).
    const QString admin = m_settings.AdminCodeSet ? m_settings.ClientAdminCode : QString();
    const QString unlock = m_settings.UnlockCodeSet ? m_settings.ClientUnlockCode : QString();
    if (m_adminStored != admin || m_unlockStored != unlock) {
        m_verdicts.clear();
        m_adminStored = admin;
        m_unlockStored = unlock;
    }

    const QByteArray key = keyOf(typed);
    CodeVerdict verdict = CodeVerdict::None;
    if (auto it = m_verdicts.constFind(key); it != m_verdicts.constEnd()) {
        verdict = *it;
    } else if (typed.size() > kMaxCodeLength) {
        verdict = CodeVerdict::None; // codes are stored cut to 10 characters
    } else if (a.checked && now - a.lastCheck < kCheckSpacing && now >= a.lastCheck) {
        // Too soon for another slow check: not judged, so it does not count as wrong.
        return {CodeAnswer::Wait, CodeVerdict::None, a.lastCheck + kCheckSpacing};
    } else {
        a.checked = true;
        a.lastCheck = now;
        ++m_verifications;
        // The two derivations run side by side, so a check holds up the console for the
        // time of one instead of two; the administration code wins when both match.
        const QString adminStored = m_adminStored;
        auto admin = std::async(std::launch::async,
                                [&typed, adminStored] { return MatchesStoredCode(typed, adminStored); });
        const bool unlock = MatchesStoredCode(typed, m_unlockStored);
        if (admin.get())
            verdict = CodeVerdict::Admin;
        else if (unlock)
            verdict = CodeVerdict::Unlock;
        if (m_verdicts.size() >= kMaxCached)
            m_verdicts.clear();
        m_verdicts.insert(key, verdict);
    }
    if (verdict == CodeVerdict::None)
        failed(a, now);
    return {CodeAnswer::Judged, verdict};
}

} // namespace orbalin
