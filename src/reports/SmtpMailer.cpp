/*
 * Sends mail over SMTP with libcurl. prepare() turns a MailMessage into a Transfer that owns the
 * easy handle, the MIME body, and the recipient and header lists. Post() runs that Transfer's
 * run() on a thread of its own and keeps it in Impl's list; the m_pump timer's step() then joins
 * each finished transfer and emits finished() and sent() on the owner's thread. Send() runs the
 * same run() on the caller's thread instead. Each Transfer records its sockets through libcurl's
 * open and close callbacks, so cutConnection() and the abort flag can end a transfer from another
 * thread.
 */
#include "SmtpMailer.h"

#include "OrbalinErrors.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <atomic>
#include <curl/curl.h>
#include <list>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace orbalin {

namespace {

constexpr int kDefaultSmtpPort = 25;
// How often step() looks for finished transfers; WaitForIdle() also waits in slices of this
// length.
constexpr int kPumpIntervalMs = 20;

// curl_global_init is not thread-safe, so call_once runs it just once however many mailers are
// built.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Any UTF-16 unit of 0x80 or more counts, so surrogate halves of characters outside the BMP also
// make this false.
bool isAscii(const QString& s) {
    for (QChar c : s)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// A header value: as it is when it is plain ASCII, else an RFC 2047 encoded word.
QByteArray headerText(const QString& s) {
    if (isAscii(s))
        return s.toLatin1();
    // The whole value goes into one encoded word, e.g. "Café" becomes "=?UTF-8?B?" + base64 of its
    // UTF-8 bytes + "?=".
    return "=?UTF-8?B?" + s.toUtf8().toBase64() + "?=";
}

// "display" <address>, the display name quoted.
QByteArray mailbox(const QString& name, const QString& address) {
    // Backslashes are doubled before quotes are escaped, so the backslash added before each quote
    // is not doubled again.
    QString quoted = name;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('"'), QLatin1String("\\\""));
    // A non-ASCII name is encoded from the original, not the escaped, text, because an encoded
    // word needs no quoting.
    const QByteArray display = isAscii(quoted) ? "\"" + quoted.toLatin1() + "\"" : headerText(name);
    return display + " <" + address.toUtf8() + ">";
}

// No line breaks may reach a header from a setting.
QString oneLine(const QString& s) {
    QString out = s;
    out.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return out;
}

} // namespace

struct SmtpMailer::Transfer {
    CURL* easy = nullptr;
    curl_mime* mime = nullptr;
    curl_slist* recipients = nullptr;
    curl_slist* headers = nullptr;
    QByteArray url, from;
    char errorText[CURL_ERROR_SIZE] = {};

    quint64 id = 0; // the number Post() handed out
    // Shared between the console's thread and the transfer's own (Post).
    std::thread worker;
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
    // Read by step() only after it sees `done`; the atomic store of `done` after this write makes
    // the value visible to the other thread.
    CURLcode result = CURLE_OK; // written by the worker before `done`
    std::mutex socketsMutex;
    std::vector<curl_socket_t> sockets; // the transfer's open sockets

    // The worker is joined first, so it no longer touches the handle or the sockets when they are
    // freed; after run() `easy` is already null.
    ~Transfer() {
        if (worker.joinable())
            worker.join();
        if (easy)
            curl_easy_cleanup(easy);
        if (mime)
            curl_mime_free(mime);
        curl_slist_free_all(recipients);
        curl_slist_free_all(headers);
    }

    void run() {
        result = curl_easy_perform(easy);
        // The server has taken the mail or never will: libcurl's goodbye (QUIT and the
        // wait for its answer) is skipped.
        cutConnection();
        // Cleanup closes the sockets through closeSocket(); `easy` is nulled so the destructor
        // does not free the handle a second time.
        curl_easy_cleanup(easy);
        easy = nullptr;
        // Set last, after `result` and the cleanup, so step() never joins or reads a half-finished
        // transfer.
        done = true;
    }

    // Makes every read and write on the transfer's sockets fail at once, even one that
    // libcurl is waiting in.
    void cutConnection() {
        std::lock_guard lock(socketsMutex);
        // shutdown() rather than close() keeps the descriptor valid, so libcurl still closes it
        // itself through closeSocket().
        for (curl_socket_t s : sockets)
            ::shutdown(s, SHUT_RDWR);
    }
    static curl_socket_t openSocket(void* self, curlsocktype, curl_sockaddr* a) {
        auto* t = static_cast<Transfer*>(self);
        std::lock_guard lock(t->socketsMutex);
        // SOCK_CLOEXEC keeps the socket out of any process this one starts.
        const curl_socket_t s = ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
        if (s != CURL_SOCKET_BAD)
            t->sockets.push_back(s);
        return s;
    }
    static int closeSocket(void* self, curl_socket_t s) {
        auto* t = static_cast<Transfer*>(self);
        std::lock_guard lock(t->socketsMutex);
        // The descriptor leaves the list before it is closed, so cutConnection() never shuts down
        // a number the system has handed out again.
        t->sockets.erase(std::remove(t->sockets.begin(), t->sockets.end(), s), t->sockets.end());
        return ::close(s);
    }
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        // A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
        return static_cast<Transfer*>(self)->abort ? 1 : 0;
    }
    QString error(CURLcode code) const {
        return errorText[0] ? QString::fromLocal8Bit(errorText)
                            : QString::fromLatin1(curl_easy_strerror(code));
    }
};

struct SmtpMailer::Impl {
    // Each Transfer is held by unique_ptr, so its address stays fixed while the worker thread and
    // the libcurl callbacks use it.
    std::list<std::unique_ptr<Transfer>> running;
};

SmtpMailer::SmtpMailer(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {
    initCurlOnce();
    m_pump.setInterval(kPumpIntervalMs);
    connect(&m_pump, &QTimer::timeout, this, &SmtpMailer::step);
}

SmtpMailer::~SmtpMailer() {
    // A send still under way is given up: the console is closing.
    for (auto& t : d->running) {
        // The abort flag stops the transfer at its next progress call, and cutting the connection
        // wakes a read or write it is blocked in.
        t->abort = true;
        t->cutConnection();
    }
    d->running.clear(); // joins each worker, which ends within moments
}

QString SmtpMailer::ServerUrl(const QString& server) {
    QString host = server.trimmed();
    int port = kDefaultSmtpPort;
    static const QRegularExpression withPort(QStringLiteral("^(.*[^:]):(\\d{1,5})$"));
    const auto m = withPort.match(host);
    if (m.hasMatch() &&
        (!m.captured(1).contains(QLatin1Char(':')) || m.captured(1).endsWith(QLatin1Char(']')))) {
        host = m.captured(1);
        port = m.captured(2).toInt();
    }
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']'); // an IPv6 address
    return QStringLiteral("smtp://%1:%2").arg(host).arg(port);
}

QStringList SmtpMailer::SplitAddresses(const QString& list) {
    QStringList out;
    for (const QString& piece : list.split(QLatin1Char(';'))) {
        const QString a = piece.trimmed();
        if (!a.isEmpty())
            out << a;
    }
    return out;
}

SmtpMailer::Transfer* SmtpMailer::prepare(const MailMessage& message, const QString& server,
                                            QString* error) {
    auto fail = [&](const QString& why) -> Transfer* {
        if (error)
            *error = why;
        return nullptr;
    };
    // These checks run before any libcurl handle exists; fail() stores the reason and returns
    // null.
    if (server.trimmed().isEmpty())
        return fail(QStringLiteral("No mail server is set."));
    QStringList to;
    // Each recipient has its line breaks turned into spaces and is trimmed; blank entries are
    // dropped.
    for (const QString& r : message.recipients)
        if (!oneLine(r).trimmed().isEmpty())
            to << oneLine(r).trimmed();
    if (to.isEmpty())
        return fail(QStringLiteral("The message has no recipient."));
    for (const QString& path : message.attachments)
        if (!QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
            return fail(QStringLiteral("The attachment %1 cannot be read.").arg(path));

    // From here on, a failed step frees what has been built through ~Transfer, which has no worker
    // to join yet.
    auto t = std::make_unique<Transfer>();
    t->easy = curl_easy_init();
    if (!t->easy)
        return fail(QStringLiteral("The mail transfer could not be set up."));
    CURL* c = t->easy;
    t->url = ServerUrl(server).toUtf8();
    t->from = "<" + oneLine(message.fromAddress).trimmed().toUtf8() + ">";
    // libcurl writes its error text into this buffer, which lives as long as the Transfer that
    // owns the handle.
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, t->errorText);
    curl_easy_setopt(c, CURLOPT_URL, t->url.constData());
    // Opportunistic STARTTLS, as mail servers use it among themselves: encrypt when the
    // server offers it, without insisting on a certificate a public authority signed. The
    // alternative to an unchecked certificate is not a checked one but plain text (the
    // server's offer itself travels unprotected), and café mail servers on the local
    // network commonly have certificates of their own making.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, t->from.constData());
    // The transfer runs off the main thread, so libcurl must not use signals for its timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Progress calls must be switched on, or the progress callback that checks `abort` is never
    // called.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Transfer::progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, t.get());
    curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &Transfer::openSocket);
    curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, t.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, &Transfer::closeSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, t.get());
    // The limits are read now, so SetTimeouts() affects only messages prepared after it.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.connect.count()));
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(m_timeouts.total.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, m_timeouts.lowSpeedBytes);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_timeouts.lowSpeedTime.count()));

    QByteArrayList toHeader;
    for (const QString& r : std::as_const(to)) {
        t->recipients = curl_slist_append(t->recipients, ("<" + r.toUtf8() + ">").constData());
        // The address also serves as its own display name: "a@b" is shown as "a@b" <a@b>.
        toHeader << mailbox(r, r);
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, t->recipients);

    const QByteArray date = QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1();
    for (const QByteArray& h :
         {"Date: " + date,
          "From: " + mailbox(oneLine(message.fromName), oneLine(message.fromAddress).trimmed()),
          "To: " + toHeader.join(", "), "Subject: " + headerText(oneLine(message.subject))})
        t->headers = curl_slist_append(t->headers, h.constData());
    // libcurl sends this header list as the top-level headers of the MIME message.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, t->headers);

    t->mime = curl_mime_init(c);
    curl_mimepart* body = curl_mime_addpart(t->mime);
    const QString bodyText =
        message.bodyLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    const QByteArray bodyBytes = bodyText.toUtf8();
    curl_mime_data(body, bodyBytes.constData(), static_cast<size_t>(bodyBytes.size()));
    curl_mime_type(body, "text/plain; charset=UTF-8");
    curl_mime_encoder(body, isAscii(bodyText) ? "7bit" : "quoted-printable");
    for (const QString& path : message.attachments) {
        curl_mimepart* part = curl_mime_addpart(t->mime);
        if (curl_mime_filedata(part, QFile::encodeName(path).constData()) != CURLE_OK)
            return fail(QStringLiteral("The attachment %1 cannot be read.").arg(path));
        const bool workbook = path.endsWith(QLatin1String(".xls"), Qt::CaseInsensitive);
        curl_mime_type(part, workbook ? "application/vnd.ms-excel" : "application/octet-stream");
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, t->mime);
    // Ownership passes to the caller; Post() and Send() put the pointer straight back into a
    // unique_ptr.
    return t.release();
}

bool SmtpMailer::Post(const MailMessage& message, const QString& server, QString* error,
                       quint64* id) {
    std::unique_ptr<Transfer> t(prepare(message, server, error));
    if (!t)
        return false;
    Transfer* raw = t.get();
    // The number is used up before the thread starts, so a start that fails still consumes one.
    raw->id = m_nextId++;
    if (id)
        *id = raw->id;
    try {
        // The lambda holds the raw pointer; the Transfer is then moved into the list at an
        // unchanged address, and its destructor joins the thread before freeing it.
        raw->worker = std::thread([raw] { raw->run(); });
    } catch (const std::system_error&) {
        if (error)
            *error = QStringLiteral("The mail transfer could not be started.");
        return false;
    }
    d->running.push_back(std::move(t));
    if (!m_pump.isActive())
        m_pump.start();
    return true;
}

void SmtpMailer::step() {
    for (auto it = d->running.begin(); it != d->running.end();) {
        Transfer& t = **it;
        // Only transfers marked done are joined, so step() never waits on a running send.
        if (!t.done) {
            ++it;
            continue;
        }
        t.worker.join();
        const bool ok = t.result == CURLE_OK;
        const QString why = ok ? QString() : t.error(t.result);
        const quint64 id = t.id;
        // The entry is removed before the signals are emitted, so a slot that calls Pending() no
        // longer counts it.
        it = d->running.erase(it);
        emit finished(id, ok, why);
        emit sent(ok, why);
    }
    if (d->running.empty())
        m_pump.stop();
}

int SmtpMailer::Pending() const {
    return int(d->running.size());
}

bool SmtpMailer::WaitForIdle(std::chrono::milliseconds timeout) {
    QElapsedTimer clock;
    clock.start();
    // Each slice runs a local event loop, so m_pump's step() can fire and clear finished
    // transfers; the result is false if sends are still running when the time is up.
    while (!d->running.empty() && clock.elapsed() < timeout.count()) {
        QEventLoop loop;
        QTimer::singleShot(kPumpIntervalMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return d->running.empty();
}

void SmtpMailer::Send(const MailMessage& message, const QString& server) {
    QString error;
    std::unique_ptr<Transfer> t(prepare(message, server, &error));
    if (!t)
        throw EOrbalinError(error);
    // Runs on the caller's thread with no id and no signal; `t` is freed on return or when this
    // function throws.
    t->run();
    const CURLcode code = t->result;
    if (code != CURLE_OK)
        throw EOrbalinError(QStringLiteral("The mail could not be sent: %1").arg(t->error(code)));
}

} // namespace orbalin
