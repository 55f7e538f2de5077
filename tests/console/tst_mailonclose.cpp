// A daily report mailed shortly before the console closes still reaches the mail server:
// closing waits a few seconds for a send under way, and the outcome of the last send is
// known afterwards.
#include "CommandsFixture.h"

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
        QSignalSpy outcome(f.assembly.get(), &TConsoleAssembly::mailOutcome);
        f.db().EmailReportsTo = QStringLiteral("owner@example.com");
        f.db().MailFrom = QStringLiteral("counter@example.com");
        f.db().MailServer = QStringLiteral("127.0.0.1:%1").arg(smtp.port());
        f.assembly->dailyReport().MakeDailyReport(f.db().tblLogFile.tableName(), true);
        QCOMPARE(f.assembly->dailyReport().Mailer().Pending(), 1);
        QVERIFY(f.assembly->LastMailOutcome().isEmpty());

        f.assembly->Shutdown();
        QVERIFY(smtp.messageComplete);
        QCOMPARE(f.assembly->dailyReport().Mailer().Pending(), 0);
        QCOMPARE(outcome.size(), 1);
        QCOMPARE(f.assembly->LastMailOutcome(), QStringLiteral("Daily report mailed at 10:15"));
    }
};

QTEST_GUILESS_MAIN(tst_MailOnClose)
#include "tst_mailonclose.moc"
