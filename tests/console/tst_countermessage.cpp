// "Send Message…": a text from the counter to the selected PCs (cmCommand, sub-code 8), for
// staff who may start or end sessions, at most 256 characters, in UTF-8, each PC's message
// logged.
// The PCs are real sockets from their roster addresses.
#include "CommandsFixture.h"
#include "CounterMessage.h"
#include "FakePc.h"

#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;
using K = SideGroupKind;

namespace {

// Sets each listed permission to true on a fresh StaffPermissions; an empty list adds nothing, so
// the result is whatever a default StaffPermissions grants.
StaffPermissions only(const QList<Permission>& list) {
    StaffPermissions p;
    for (Permission x : list)
        p.set(x, true);
    return p;
}

// Opens a FakePc whose address is the roster IP of the client at `index` and connects it to the
// console's listening port, then pumps for up to 400 polls of 5 ms (about 2 s) until cmAccepted
// arrives; it returns even without acceptance, so callers must check got(cmAccepted) themselves.
std::unique_ptr<FakePc> connectPc(CommandsFixture& f, int index) {
    auto pc = std::make_unique<FakePc>(f.roster().client(index).IPAddress.str());
    pc->connectTo(f.assembly->connections().port());
    for (int i = 0; i < 400 && !pc->got(cmAccepted); ++i) {
        QTest::qWait(5);
        pc->pump();
    }
    return pc;
}

// The counter messages a PC has received, after a short wait for them to arrive.
QStringList messages(FakePc& pc) {
    // The wait is always the full 40 polls of 5 ms (about 200 ms), so a message arriving later is
    // not counted; no arrival gives an empty list.
    QStringList out;
    for (int i = 0; i < 40; ++i) {
        QTest::qWait(5);
        pc.pump();
    }
    for (const WireRecord& m : pc.of(cmCommand, scMessage))
        out << CounterMessageText(m);
    return out;
}

// "staff|PC name|LogValue4" of each counter-message entry in today's log.
QStringList logged(CommandsFixture& f) {
    QStringList out;
    // ORDER BY ID keeps the entries in the order they were written, so the expected list below
    // must list PC 1 before PC 2.
    QSqlQuery q = f.db().Query(QStringLiteral("SELECT Staff, ClientID, LogValue4 FROM \"%1\" WHERE Type = 19 ORDER BY ID")
                                   .arg(f.db().tblLogFile.tableName()));
    while (q.next())
        out << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return out;
}

} // namespace

class tst_CounterMessage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void send_data() {
        QTest::addColumn<QList<Permission>>("granted");
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("received"); // by PCs 1 and 2 (PC 3 is not connected)
        QTest::addColumn<QStringList>("prompts");

        using P = Permission;
        // Prompts are compared as exact strings, so this text must match the prompt word for word.
        const QString ask = QStringLiteral("input Message to show on the selected clients (at most 256 characters) :");
        // 257 is one past the limit; full256 is exactly at it and ends in 'z', so a text cut short
        // or altered would not compare equal.
        const QString long257 = QString(257, QLatin1Char('x'));
        const QString full256 = QString(255, QLatin1Char('y')) + QLatin1Char('z');
        QTest::newRow("may start sessions, side bar")
            << QList<P>{P::StartSession} << false << QList<int>{0, 1, 2} << QStringList{"  Your coffee is ready  "}
            << "Your coffee is ready" << QStringList{ask};
        QTest::newRow("may end sessions, client menu")
            << QList<P>{P::EndSession} << true << QList<int>{0, 1, 2} << QStringList{"We close at 22:00."}
            << "We close at 22:00." << QStringList{ask};
        QTest::newRow("accents and signs in UTF-8")
            << QList<P>{P::StartSession} << true << QList<int>{0, 1} << QStringList{"Café: tea €1.50 – “today”"}
            << "Café: tea €1.50 – “today”" << QStringList{ask};
        QTest::newRow("any script in UTF-8")
            << QList<P>{P::StartSession} << true << QList<int>{0, 1} << QStringList{"Ağrı 日本"} << "Ağrı 日本"
            << QStringList{ask};
        QTest::newRow("exactly 256 characters") << QList<P>{P::StartSession} << false << QList<int>{0, 1}
                                                << QStringList{full256} << full256 << QStringList{ask};
        // The first answer is refused with the count shown, then the same prompt comes back and
        // the second queued answer is sent.
        QTest::newRow("too long, asked again")
            << QList<P>{P::StartSession} << false << QList<int>{0, 1} << QStringList{long257, "Closing soon"}
            << "Closing soon"
            << QStringList{ask, "message A message can have at most 256 characters; this one has 257.", ask};
        // No answer is queued, so nothing is sent and nothing is logged.
        QTest::newRow("cancelled") << QList<P>{P::StartSession} << false << QList<int>{0, 1} << QStringList{} << ""
                                   << QStringList{ask};
        QTest::newRow("blank") << QList<P>{P::StartSession} << false << QList<int>{0, 1} << QStringList{"   "} << ""
                               << QStringList{ask};
        // With nothing selected, the error comes before any prompt is shown.
        QTest::newRow("no PC selected") << QList<P>{P::StartSession} << true << QList<int>{} << QStringList{"Hi"}
                                        << "" << QStringList{"message Please select the clients to send the message to."};
        // Index 2 is the roster PC that connectPc never connects, so the text is asked for and
        // then refused.
        QTest::newRow("only a PC that is not connected")
            << QList<P>{P::StartSession} << false << QList<int>{2} << QStringList{"Hi"} << ""
            << QStringList{ask, "message None of the selected clients is connected."};
        // Any permissions other than StartSession or EndSession leave the command disabled, and
        // the refusal replaces the prompt.
        QTest::newRow("may not start or end sessions, side bar")
            << QList<P>{P::CloseClient, P::RebootClient} << false << QList<int>{0, 1} << QStringList{"Hi"} << ""
            << QStringList{"message " + ConsoleCommands::NoSecurityText};
        QTest::newRow("may not start or end sessions, client menu")
            << QList<P>{P::Tickets} << true << QList<int>{0, 1} << QStringList{"Hi"} << ""
            << QStringList{"message " + ConsoleCommands::NoSecurityText};
    }

    void send() {
        QFETCH(QList<Permission>, granted);
        QFETCH(bool, fromMenu);
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, typed);
        QFETCH(QString, received);
        QFETCH(QStringList, prompts);

        CommandsFixture f;
        // The staff name given here is the one the log entries are expected to carry.
        f.commands->ChangeLevel(only(granted), QStringLiteral("Ann"));
        auto pc1 = connectPc(f, 0);
        auto pc2 = connectPc(f, 1);
        QVERIFY(pc1->got(cmAccepted) && pc2->got(cmAccepted));
        // The command is expected to be enabled, both in General() and on the side bar, exactly
        // when either session permission is granted.
        const bool allowed = granted.contains(Permission::StartSession) || granted.contains(Permission::EndSession);
        QCOMPARE(f.commands->General().SendMessage, allowed);
        QCOMPARE(f.bar().isEnabled(K::General, ConsoleCommands::SendMessageCaption), allowed);

        // The answers are queued before the command runs, since the prompter hands them out in
        // order as each prompt is shown.
        for (const QString& t : typed)
            f.prompter.inputs.push_back(t);
        f.select(selected);
        if (fromMenu)
            f.commands->sendMessageIfAllowed();
        else
            f.commands->Click(K::General, ConsoleCommands::SendMessageCaption);

        // Each prompt is flattened to "kind text", the same form as the prompts column.
        QStringList shown;
        for (const auto& s : f.prompter.shown)
            shown << s.kind + QLatin1Char(' ') + s.text;
        QCOMPARE(shown, prompts);
        // Only the too-long row has three prompts; long257 has no spaces, so its trimmed form is
        // the whole 257-character text.
        if (prompts.size() == 3) // asked again with the text as it was typed
            QCOMPARE(f.prompter.shown[2].initial, typed[0].trimmed());
        const QStringList expected = received.isEmpty() ? QStringList{} : QStringList{received};
        QCOMPARE(messages(*pc1), expected);
        QCOMPARE(messages(*pc2), expected);
        QStringList log;
        if (!received.isEmpty())
            for (int i : {0, 1})
                log << QStringLiteral("Ann|%1|%2").arg(f.roster().client(i).Name.str(), received.left(50));
        QCOMPARE(logged(f), log);
    }
};

QTEST_MAIN(tst_CounterMessage)
#include "tst_countermessage.moc"
