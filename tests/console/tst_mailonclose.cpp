// A daily report mailed shortly before the console closes still reaches the mail server:
// closing waits for a workbook under way and then a few seconds for a send under way, and
// the outcome of the last send is known afterwards. The day change does not wait for the
// workbook of the ended day.
#include "CommandsFixture.h"
#include "ActivityLog.h"
#include "ConsoleCore.h"
#include "DailyReport.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace orbalin;
using test::CommandsFixture;

namespace {

// A small SMTP server on the test's own event loop: it only answers while the console lets
// the event loop run.
class FakeSmtp : public QObject {
public:
    bool messageComplete = false;
    QByteArray message; // the lines of the last message's data
    quint16 port() const { return m_server.serverPort(); }
    bool start() {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_server.nextPendingConnection();
            s->write("220 fake ESMTP\r\n");
            connect(s, &QTcpSocket::readyRead, this, [this, s] { serve(s); });
        });
        return m_server.listen(QHostAddress::LocalHost);
    }

private:
    void serve(QTcpSocket* s) {
        m_buffer += s->readAll();
        int eol;
        while ((eol = m_buffer.indexOf("\r\n")) >= 0) {
            const QByteArray line = m_buffer.left(eol);
            m_buffer.remove(0, eol + 2);
            if (m_inData) {
                message += line + "\n";
                if (line == ".") {
                    m_inData = false;
                    messageComplete = true;
                    s->write("250 queued\r\n");
                }
                continue;
            }
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "DATA") {
                m_inData = true;
                message.clear();
                s->write("354 go ahead\r\n");
            } else if (verb == "QUIT") {
                s->write("221 bye\r\n");
                s->disconnectFromHost();
            } else {
                s->write("250 OK\r\n");
            }
        }
    }
    QTcpServer m_server;
    QByteArray m_buffer;
    bool m_inData = false;
};

} // namespace

class tst_MailOnClose : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closingWaitsForTheMail() {
        FakeSmtp smtp;
        QVERIFY(smtp.start());
        CommandsFixture f;
        QSignalSpy outcome(f.assembly.get(), &ConsoleAssembly::mailOutcome);
        f.db().EmailReportsTo = QStringLiteral("owner@example.com");
        f.db().MailFrom = QStringLiteral("counter@example.com");
        f.db().MailServer = QStringLiteral("127.0.0.1:%1").arg(smtp.port());
        const QString logName = f.db().tblLogFile.tableName();
        f.assembly->dailyReport().MakeDailyReport(logName, true);
        QVERIFY(f.assembly->dailyReport().WorkbookPending());
        QVERIFY(f.assembly->LastMailOutcome().isEmpty());

        f.assembly->Shutdown();
        QVERIFY(!f.assembly->dailyReport().WorkbookPending());
        QVERIFY(QFile::exists(f.assembly->dailyReport().WorkbookFile(logName)));
        QVERIFY(smtp.messageComplete);
        QVERIFY(smtp.message.contains("Daily Report for 12/12/2026 has been processed."));
        QCOMPARE(f.assembly->dailyReport().Mailer().Pending(), 0);
        QCOMPARE(outcome.size(), 1);
        QCOMPARE(f.assembly->LastMailOutcome(), QStringLiteral("Daily report mailed at 10:15"));
    }

    // The first tick of a new day opens the new day's log and returns; the ended day's
    // workbook follows from its own thread, whole, and is mailed as before.
    void dayChangeDoesNotWaitForTheWorkbook() {
        FakeSmtp smtp;
        QVERIFY(smtp.start());
        CommandsFixture f;
        f.db().EmailReportsTo = QStringLiteral("owner@example.com");
        f.db().MailFrom = QStringLiteral("counter@example.com");
        f.db().MailServer = QStringLiteral("127.0.0.1:%1").arg(smtp.port());
        ActivityLog& log = f.assembly->activityLog();
        for (int i = 0; i < 300; ++i) {
            log.WriteLog(ltSessionEndConsole, QStringLiteral("127.0.0.31"), QStringLiteral("WS1"),
                         QStringLiteral("Ann"), 30, 15000, QStringLiteral("STD"),
                         QStringLiteral("Standard"));
            log.WriteBreakdown(1, QStringLiteral("10:00 Day 30 mins"), QString(), 15000);
        }
        const QString ended = f.db().tblLogFile.tableName();
        DailyReport& report = f.assembly->dailyReport();
        const QString file = report.WorkbookFile(ended);
        QSignalSpy done(&report, &DailyReport::workbookDone);
        QSignalSpy outcome(f.assembly.get(), &ConsoleAssembly::mailOutcome);

        f.clock.set(FromQDateTime(QDateTime(QDate(2026, 12, 13), QTime(0, 0, 1))));
        f.assembly->console().onSecond();
        QVERIFY(f.db().tblLogFile.tableName() != ended);
        QVERIFY(report.WorkbookPending());
        QVERIFY(!QFile::exists(file));
        // The new day's entries are written while the ended day's workbook is being made.
        log.WriteLog(ltSessionEndConsole, QStringLiteral("127.0.0.31"), QStringLiteral("WS1"),
                     QStringLiteral("Ann"), 5, 2000, QStringLiteral("STD"),
                     QStringLiteral("Standard"));

        QVERIFY(done.wait(60000));
        QCOMPARE(done[0][0].toString(), ended);
        QCOMPARE(done[0][1].toString(), QString());
        QVERIFY(outcome.size() == 1 || outcome.wait(30000));
        QCOMPARE(outcome[0][0].toString(), QStringLiteral("Daily report mailed at 00:00"));
        QVERIFY(smtp.messageComplete);
        QVERIFY(smtp.message.contains("Daily Report for 12/12/2026 has been processed."));
        QVERIFY(smtp.message.contains(QFileInfo(file).fileName().toUtf8()));

        // The same bytes as a report of that day made afterwards, with nothing in flight.
        QFile first(file);
        QVERIFY(first.open(QIODevice::ReadOnly));
        const QByteArray bytes = first.readAll();
        first.close();
        QVERIFY(QFile::remove(file));
        report.MakeDailyReport(ended, true);
        report.WaitForWorkbook();
        QFile second(file);
        QVERIFY(second.open(QIODevice::ReadOnly));
        QCOMPARE(second.readAll(), bytes);
        QVERIFY(f.prompter.shown.empty());
    }
};

QTEST_GUILESS_MAIN(tst_MailOnClose)
#include "tst_mailonclose.moc"
