#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <memory>

namespace orbalin {

// A plain-text message with file attachments.
struct MailMessage {
    QString subject;
    QString fromName;
    QString fromAddress;
    QStringList recipients; // addresses; each is also shown as its own display name
    QStringList bodyLines;
    QStringList attachments; // file paths
};

// How long a send may take at most. A dead or silent mail server costs at most `total`.
struct MailTimeouts {
    std::chrono::milliseconds connect{10'000};
    std::chrono::milliseconds total{30'000};
    // Abort when fewer than `lowSpeedBytes` per second flow for `lowSpeedTime`.
    long lowSpeedBytes = 1;
    std::chrono::seconds lowSpeedTime{15};
};

// Sends mail over SMTP with libcurl: no authentication, STARTTLS when the server offers it
// (opportunistic: the certificate is not checked, see docs/dailyreport.md), the message as
// text/plain in UTF-8 with the attachments as base64 parts.
//
// The mail server is "host" (port 25) or "host:port". Post() does not block: the transfer
// runs on a thread of its own (libcurl's SMTP waits for some answers even in its
// non-blocking interface) within the time limits, and sent() reports its end on the
// caller's thread, from a timer that looks for finished sends while any is under way.
// Nothing else is shared with that thread. Send() is the blocking form.
class SmtpMailer : public QObject {
    Q_OBJECT
public:
    explicit SmtpMailer(QObject* parent = nullptr);
    ~SmtpMailer() override;

    void SetTimeouts(const MailTimeouts& t) { m_timeouts = t; }
    const MailTimeouts& Timeouts() const { return m_timeouts; }

    // Starts sending; the result comes by sent(). Returns false (and emits nothing) when the
    // message cannot even be prepared (no recipient, no server, unreadable attachment);
    // `error` then says why. `id`, when given, receives the number finished() will carry.
    bool Post(const MailMessage& message, const QString& server, QString* error = nullptr,
              quint64* id = nullptr);
    // Sends and waits; throws EOrbalinError with libcurl's reason when it fails.
    void Send(const MailMessage& message, const QString& server);

    // Sends still under way.
    int Pending() const;
    // Runs the event loop until no send is under way or `timeout` has passed; true when idle.
    bool WaitForIdle(std::chrono::milliseconds timeout);

    // The URL libcurl is given for a "Mail Server" value: smtp://host:25 or smtp://host:port.
    static QString ServerUrl(const QString& server);
    // The addresses of a ";"-separated list: blanks around each removed, empty ones skipped.
    static QStringList SplitAddresses(const QString& list);

signals:
    // A posted message was handed to the server (`ok`) or failed with `error`; emitted on
    // the thread that posted it.
    void sent(bool ok, const QString& error);
    // The same end, with the number Post() gave the message; emitted just before sent().
    void finished(quint64 id, bool ok, const QString& error);

private:
    struct Transfer;
    void step();
    Transfer* prepare(const MailMessage& message, const QString& server, QString* error);

    struct Impl;
    std::unique_ptr<Impl> d;
    MailTimeouts m_timeouts;
    QTimer m_pump;
    quint64 m_nextId = 1;
};

} // namespace orbalin
