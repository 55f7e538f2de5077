// The daily report's mail: received by a real SMTP server (python3-aiosmtpd), the error
// variant, and mail servers that are closed or never answer.
#include "OrbalinErrors.h"
#include "StoreFixture.h"
#include "ActivityLog.h"
#include "DailyReport.h"
#include "SmtpMailer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;
using namespace std::chrono_literals;

namespace {

// The report's log name; the tests expect it to give the subject "COUNTER Daily Report 12/03/2025"
// and the attachment name "12032025COUNTER_endofday.xls".
const QString kLog = QStringLiteral("12032025COUNTER");

// Binds an ephemeral loopback port, reads its number and frees it when the server goes out of
// scope. Nothing listens there afterwards, so connecting to it is refused, though another process
// could take the port in between.
int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// python3-aiosmtpd on a loopback port, keeping what it receives in a folder.
class SmtpSink {
public:
    // Empty while the sink is usable; otherwise it holds the reason each test passes to QSKIP.
    QString missing;
    int port = 0;

    // With `tls`, the server has a self-signed certificate and takes mail only after STARTTLS.
    explicit SmtpSink(bool tls = false) {
        // Checks that the module can be imported, allowing 30 s. A python that cannot start or
        // exits non-zero counts as missing.
        QProcess check;
        check.start(QStringLiteral("/usr/bin/python3"), {"-c", "import aiosmtpd"});
        if (!check.waitForFinished(30000) || check.exitCode() != 0) {
            missing = QStringLiteral(
                "python3-aiosmtpd is not installed (apt-get install python3-aiosmtpd)");
            return;
        }
        // The port is chosen before the script starts and is passed to it along with the folder it
        // writes messages into.
        port = freePort();
        QStringList args{QStringLiteral(ORBALIN_REPORTS_TEST_DIR "/smtp_sink.py"),
                         QString::number(port), m_dir.path()};
        if (tls) {
            // The certificate and key go in their own temporary folder, apart from the message
            // folder that messages() reads.
            const QString cert = m_keys.filePath(QStringLiteral("cert.pem"));
            const QString key = m_keys.filePath(QStringLiteral("key.pem"));
            QProcess openssl;
            // Makes a self-signed certificate with an unencrypted key (-nodes), valid for two
            // days. The sink then gets the paths as two extra arguments.
            openssl.start(QStringLiteral("openssl"),
                          {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                           "/CN=mail.cafe.example", "-keyout", key, "-out", cert});
            if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
                missing = QStringLiteral("openssl cannot make a test certificate");
                return;
            }
            args << cert << key;
        }
        m_proc.start(QStringLiteral("/usr/bin/python3"), args);
        QElapsedTimer t;
        t.start();
        // Polls in 500 ms slices for up to 20 s until the script prints its first line. A timeout
        // leaves no line, so readLine gives an empty result and the check below also fails.
        while (!m_proc.canReadLine() && t.elapsed() < 20000)
            m_proc.waitForReadyRead(500);
        if (m_proc.readLine().trimmed() != "ready")
            missing = QStringLiteral("the SMTP sink did not start: ") +
                      QString::fromUtf8(m_proc.readAllStandardError());
    }
    ~SmtpSink() {
        // Closing stdin gives the script a chance to exit on its own. If it is still running after
        // 5 s it is killed, and the second wait collects it.
        m_proc.closeWriteChannel();
        if (!m_proc.waitForFinished(5000))
            m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port); }
    // Reads every msg*.json in name order. The open result is not checked, so an unreadable file
    // yields an empty object.
    QList<QJsonObject> messages() const {
        QList<QJsonObject> out;
        QDir d(m_dir.path());
        for (const QString& name :
             d.entryList({QStringLiteral("msg*.json")}, QDir::Files, QDir::Name)) {
            QFile f(d.filePath(name));
            f.open(QIODevice::ReadOnly);
            out << QJsonDocument::fromJson(f.readAll()).object();
        }
        return out;
    }

private:
    // These folders are declared before m_proc, so they are destroyed after it. The folders are
    // removed only once the destructor has stopped the process.
    QTemporaryDir m_dir;
    QTemporaryDir m_keys;
    QProcess m_proc;
};

// report must stay declared before log, because log is built from report.AsDailyReportFn(). The
// db, clock and prompter used here come from StoreFixture.
struct MailFixture : StoreFixture {
    DailyReport report{*db};
    ActivityLog log{*db, report.AsDailyReportFn()};

    explicit MailFixture(const QString& server) {
        db->OpenTables();
        // The clock is pinned to 12/03/2025 10:00, the date the subject and body checks expect.
        clock.set(FromQDateTime(QDateTime(QDate(2025, 3, 12), QTime(10, 0))));
        log.OpenAtStartup();
        // One console session and its one breakdown line give the report something to put in the
        // workbook.
        log.WriteLog(ltSessionEndConsole, "10.0.0.1", "PC1", "Ann", 60, CurrencyFromDouble(1.5),
                     "STD", "Standard");
        log.WriteBreakdown(1, "09:00 Day rate 60 mins", QString(), CurrencyFromDouble(1.5));
        // Blanks and empty pieces are deliberate: splitting must leave exactly boss@ and owner@,
        // which is what the rcpt_tos check expects.
        db->EmailReportsTo = QStringLiteral(" boss@cafe.example ;owner@cafe.example; ;");
        db->MailFrom = QStringLiteral("counter@cafe.example");
        db->MailServer = server;
    }
    // Runs the report and waits for its mail to be handed over or to fail.
    QList<QVariant> reportAndWait() {
        // Returns an empty list if nothing is emitted within 60 s. Otherwise it returns the first
        // emission's arguments, where [0] is success and [1] is the text the tests print on
        // failure.
        QSignalSpy spy(&report.Mailer(), &SmtpMailer::sent);
        report.MakeDailyReport(kLog, true);
        if (!spy.wait(60000))
            return {};
        return spy.takeFirst();
    }
};

} // namespace

class TestReportMail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    // SplitAddresses splits on ';', trims each piece and drops empty ones. Input that is only
    // blanks gives an empty list.
    void splitAddresses_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("two with blanks")
            << " a@x.example ; b@y.example " << QStringList{"a@x.example", "b@y.example"};
        QTest::newRow("empty pieces skipped") << ";a@x.example;; ;" << QStringList{"a@x.example"};
        QTest::newRow("one") << "a@x.example" << QStringList{"a@x.example"};
        QTest::newRow("nothing") << "  " << QStringList{};
    }
    void splitAddresses() {
        QFETCH(QString, list);
        QFETCH(QStringList, addresses);
        QCOMPARE(SmtpMailer::SplitAddresses(list), addresses);
    }

    // "Mail Server" is a host on port 25, or host:port.
    void serverUrl_data() {
        // Covers the defaults: surrounding blanks are trimmed, port 25 is added when none is
        // given, and an IPv6 host is put in brackets whether or not a port follows.
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("url");
        QTest::newRow("name") << "mail.cafe.example"
                              << "smtp://mail.cafe.example:25";
        QTest::newRow("blanks") << " 10.0.0.2 "
                                << "smtp://10.0.0.2:25";
        QTest::newRow("with port") << "127.0.0.1:2525"
                                   << "smtp://127.0.0.1:2525";
        QTest::newRow("IPv6") << "::1"
                              << "smtp://[::1]:25";
        QTest::newRow("IPv6 with port") << "[::1]:2525"
                                        << "smtp://[::1]:2525";
    }
    void serverUrl() {
        QFETCH(QString, server);
        QFETCH(QString, url);
        QCOMPARE(SmtpMailer::ServerUrl(server), url);
    }

    // End to end through a real SMTP server: the envelope, the headers, the body and the
    // attachment are each checked against what the sink stored.
    void reportMailArrives() {
        SmtpSink sink;
        if (!sink.missing.isEmpty())
            QSKIP(qPrintable(sink.missing));
        MailFixture f(sink.server());
        const QList<QVariant> result = f.reportAndWait();
        QVERIFY(!result.isEmpty());
        QVERIFY2(result[0].toBool(), qPrintable(result[1].toString()));

        const QList<QJsonObject> got = sink.messages();
        QCOMPARE(got.size(), 1);
        const QJsonObject m = got[0];
        QCOMPARE(m["mail_from"].toString(), QStringLiteral("counter@cafe.example"));
        // Recipients arrive in the order they appear in EmailReportsTo, with blanks and empty
        // pieces gone.
        QCOMPARE(m["rcpt_tos"].toArray().toVariantList(),
                 (QVariantList{"boss@cafe.example", "owner@cafe.example"}));
        QCOMPARE(m["subject"].toString(), QStringLiteral("COUNTER Daily Report 12/03/2025"));
        QCOMPARE(m["from"].toString(), QStringLiteral("Orbalin Software <counter@cafe.example>"));
        // The To header uses each address as its own quoted display name, separated by ", ".
        QCOMPARE(m["to"].toString(), QStringLiteral("\"boss@cafe.example\" <boss@cafe.example>, "
                                                    "\"owner@cafe.example\" <owner@cafe.example>"));
        QVERIFY(!m["date"].toString().isEmpty());
        // The body is one text part with CRLF line ends. It ends with a CRLF after the signature
        // line.
        QCOMPARE(m["body"].toArray().toVariantList(),
                 (QVariantList{"Daily Report for 12/03/2025 has been processed.\r\nThe workbook "
                               "has 7 sheets; the complete log takes 2 of them.\r\n\r\nAutomated "
                               "by Orbalin Software.\r\n"}));
        const QJsonArray attachments = m["attachments"].toArray();
        QCOMPARE(attachments.size(), 1);
        const QJsonObject a = attachments[0].toObject();
        QCOMPARE(a["filename"].toString(), QStringLiteral("12032025COUNTER_endofday.xls"));
        QCOMPARE(a["type"].toString(), QStringLiteral("application/vnd.ms-excel"));
        QFile file(f.report.WorkbookFile(kLog));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The attachment must be byte-identical to the workbook on disk once the base64 is
        // decoded.
        QCOMPARE(QByteArray::fromBase64(a["data"].toString().toLatin1()), file.readAll());
    }

    // A mail server on the café's network that offers STARTTLS with a certificate of its
    // own making still gets the report, encrypted.
    void startTlsWhenOffered() {
        // This sink accepts mail only after STARTTLS, so a success here means the mailer upgraded
        // the connection and accepted the self-signed certificate.
        SmtpSink sink(true);
        if (!sink.missing.isEmpty())
            QSKIP(qPrintable(sink.missing));
        MailFixture f(sink.server());
        const QList<QVariant> result = f.reportAndWait();
        QVERIFY(!result.isEmpty());
        QVERIFY2(result[0].toBool(), qPrintable(result[1].toString()));
        const QList<QJsonObject> got = sink.messages();
        QCOMPARE(got.size(), 1);
        // The sink records whether the session was encrypted.
        QVERIFY(got[0]["tls"].toBool());
        QCOMPARE(got[0]["attachments"].toArray().size(), 1);
    }

    void errorMailWithoutAttachment() {
        SmtpSink sink;
        if (!sink.missing.isEmpty())
            QSKIP(qPrintable(sink.missing));
        MailFixture f(sink.server());
        // A folder at the workbook's path makes writing the workbook fail. The report then mails
        // its error text instead of the file.
        QVERIFY(QDir().mkpath(f.report.WorkbookFile(kLog))); // the workbook cannot be created
        const QList<QVariant> result = f.reportAndWait();
        // The mail itself must still be delivered successfully even though the report failed.
        QVERIFY(!result.isEmpty() && result[0].toBool());
        const QList<QJsonObject> got = sink.messages();
        QCOMPARE(got.size(), 1);
        const QStringList body =
            got[0]["body"].toArray().first().toString().split(QStringLiteral("\r\n"));
        // Splitting the CRLF-terminated body gives four pieces: the error line, a blank line, the
        // signature and the empty piece after the last CRLF.
        QCOMPARE(body.size(), 4);
        QVERIFY2(body[0].startsWith(QStringLiteral(
                     "There was an error trying to generate the report : The file ")),
                 qPrintable(body[0]));
        // The error line is the fixed prefix followed by exactly the report's LastError().
        QCOMPARE(body[0], QStringLiteral("There was an error trying to generate the report : ") +
                              f.report.LastError());
        QCOMPARE(body.mid(1), (QStringList{"", "Automated by Orbalin Software.", ""}));
        QVERIFY(got[0]["attachments"].toArray().isEmpty());
        QCOMPARE(got[0]["rcpt_tos"].toArray().size(), 2);
    }

    void noRecipientsNoMail_data() {
        QTest::addColumn<QString>("reportsTo");
        QTest::newRow("empty setting") << "";
        QTest::newRow("only separators") << " ; ;";
    }
    void noRecipientsNoMail() {
        QFETCH(QString, reportsTo);
        // Nothing listens on this port, but no connection should be attempted at all.
        MailFixture f(QStringLiteral("127.0.0.1:%1").arg(freePort()));
        f.db->EmailReportsTo = reportsTo;
        QSignalSpy spy(&f.report.Mailer(), &SmtpMailer::sent);
        f.report.MakeDailyReport(kLog, true);
        // No signal will come, so the test waits for the workbook instead. Pending() being 0 shows
        // that nothing was queued, even though the workbook was still written.
        f.report.WaitForWorkbook();
        QCOMPARE(f.report.Mailer().Pending(), 0);
        QVERIFY(QFile::exists(f.report.WorkbookFile(kLog)));
        QCOMPARE(spy.count(), 0);
    }

    // A dead mail server: the report returns at once, the console's event loop keeps
    // running while the send waits, and the failure comes within the send's time limits
    // and is dropped (no prompt).
    void deadMailServer_data() {
        QTest::addColumn<bool>("listening"); // accepts connections but never says a word
        QTest::newRow("closed port") << false;
        QTest::newRow("silent server") << true;
    }
    void deadMailServer() {
        QFETCH(bool, listening);
        // In the listening case the kernel accepts the connection but nothing ever writes, so the
        // SMTP greeting never arrives. In the other case the port from freePort refuses the
        // connection.
        QTcpServer silent;
        int port = freePort();
        if (listening) {
            QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
            port = silent.serverPort();
        }
        MailFixture f(QStringLiteral("127.0.0.1:%1").arg(port));
        int ticks = 0;
        // Counts 100 ms timer ticks to show whether the event loop kept running while the send
        // waited.
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);

        QSignalSpy spy(&f.report.Mailer(), &SmtpMailer::sent);
        QElapsedTimer t;
        t.start();
        f.report.MakeDailyReport(kLog, true);
        const qint64 returnedAfter = t.elapsed();
        // The report must hand the mail off and return within 5 s rather than block on the
        // connection.
        QVERIFY2(returnedAfter < 5000, qPrintable(QString::number(returnedAfter)));
        const auto& limits = f.report.Mailer().Timeouts();
        // A refused connection may already have failed by now. Otherwise the test waits up to the
        // mailer's total limit plus 10 s.
        QVERIFY(spy.count() == 1 || spy.wait(int(limits.total.count()) + 10000));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][0].toBool(), false);
        qInfo("failed after %lld ms: %s", qint64(t.elapsed()), qPrintable(spy[0][1].toString()));
        // The failure must arrive no later than the total limit plus 5 s after the report started.
        QVERIFY(t.elapsed() < limits.total.count() + 5000);
        if (listening)
            QVERIFY2(ticks >= 10,
                     qPrintable(QString::number(ticks))); // the loop was served meanwhile
        // A failed send shows no prompt.
        QVERIFY(f.prompter.shown.empty());
        QVERIFY(QFile::exists(f.report.WorkbookFile(kLog)));
    }

    // The console closing while a send still waits for the server gives the send up.
    void sendUnderWayAtShutdown() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QTemporaryDir dir;
        // A one-byte attachment, so the send gets as far as connecting to the server.
        QFile attachment(dir.filePath(QStringLiteral("a.xls")));
        QVERIFY(attachment.open(QIODevice::WriteOnly));
        attachment.write("x");
        attachment.close();
        MailMessage m;
        m.recipients << QStringLiteral("a@x.example");
        m.attachments << attachment.fileName();
        QElapsedTimer t;
        t.start();
        {
            SmtpMailer mailer;
            QVERIFY(mailer.Post(m, QStringLiteral("127.0.0.1:%1").arg(silent.serverPort())));
            // The silent server never answers, so the send is still pending after 300 ms.
            QVERIFY(!mailer.WaitForIdle(300ms));
            QCOMPARE(mailer.Pending(), 1);
        }
        // The destructor, including the 300 ms wait, must finish within 5 s. It gives the send up
        // instead of waiting out its time limits.
        QVERIFY(t.elapsed() < 5000);
    }

    void blockingSendReportsFailure() {
        SmtpMailer mailer;
        MailMessage m;
        m.recipients << QStringLiteral("a@x.example");
        m.bodyLines << QStringLiteral("x");
        // Send is the blocking variant, and it reports failure by throwing EOrbalinError. A port
        // with nothing listening must throw.
        QVERIFY_THROWS_EXCEPTION(EOrbalinError,
                                 mailer.Send(m, QStringLiteral("127.0.0.1:%1").arg(freePort())));
        // With an attachment that does not exist, the error must name the unreadable file,
        // whatever is or isn't listening on port 25.
        m.attachments << QStringLiteral("/no/such/file.xls");
        try {
            mailer.Send(m, QStringLiteral("127.0.0.1:25"));
            QFAIL("sent with a missing attachment");
        } catch (const EOrbalinError& e) {
            QVERIFY2(e.message().contains(QStringLiteral("cannot be read")),
                     qPrintable(e.message()));
        }
    }
};

// Runs the tests under a QCoreApplication, so no GUI is needed. The event loop still serves
// spy.wait and the timer.
QTEST_GUILESS_MAIN(TestReportMail)
#include "tst_reports_mail.moc"
