#pragma once

#include "OrbalinGlobals.h"
#include "ServerSettings.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <deque>

namespace orbalin {

enum class CodeVerdict { None, Admin, Unlock };

// What a check says about one text.
struct CodeAnswer {
    enum Kind {
        Judged,     // `verdict` holds
        NotChecked, // too many wrong texts lately: the PC's texts are not checked
        Wait,       // too soon after the PC's last slow check: ask again at `waitUntil`
        NotSet,     // the owner has set neither code yet: no text is a code
    };
    Kind kind = Judged;
    CodeVerdict verdict = CodeVerdict::None;
    DateTimeMs waitUntil = 0;
};

// Decides whether a text typed at a PC is the administration or the unlock code, cheaply.
// The codes are kept only as slow salted hashes; checking a text against both costs two
// derivations, so:
// - each text's verdict is kept, under a keyed hash of the text made with a key of this run
//   (the typed text itself is never kept); the verdicts are dropped when a code changes;
// - a text longer than a code can be (10 characters) is no code, without any check;
// - a PC gets at most one check per second: a text that would need another one sooner is
//   not judged but told when it may be checked (its caller queues it until then);
// - after 5 texts judged wrong within a minute the PC's texts are not checked for a minute
//   at all. Only judged texts count: a text told to wait counts only once it is checked;
// - a code the owner has not set matches nothing; while neither is set no text is checked
//   and the customer is told to ask at the counter (NotSetText).
// Codes compare exactly: letter case counts.
class CodeLogin {
public:
    static constexpr int kMaxFailures = 5;
    static constexpr SpanMs kFailureWindow = 60'000;
    static constexpr SpanMs kLockout = 60'000;
    static constexpr SpanMs kCheckSpacing = 1'000;
    static constexpr int kMaxCodeLength = 10;
    static constexpr int kMaxCached = 64;
    // What the PC shows for a text typed while the owner has set no code.
    static inline const QString NotSetText =
        QStringLiteral("Codes cannot be used at this PC yet. Please ask at the counter.");

    explicit CodeLogin(const ServerSettings& settings);

    // What is known about `typed` from the PC at `address` at `now`.
    CodeAnswer Check(const QString& address, const QString& typed, DateTimeMs now);

    // Slow checks made so far (for tests and measurements).
    int Verifications() const { return m_verifications; }

private:
    struct Attempts {
        std::deque<DateTimeMs> failures;
        DateTimeMs lockedUntil = 0;
        DateTimeMs lastCheck = 0;
        bool checked = false;
    };
    QByteArray keyOf(const QString& typed) const;
    void failed(Attempts& a, DateTimeMs now);

    const ServerSettings& m_settings;
    QByteArray m_runKey;
    QString m_adminStored, m_unlockStored; // the stored codes the verdicts belong to
    QHash<QByteArray, CodeVerdict> m_verdicts;
    QHash<QString, Attempts> m_attempts;
    int m_verifications = 0;
};

} // namespace orbalin
