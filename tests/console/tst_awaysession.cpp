// A PC that went away in the middle of a session: staff can end its paused session from the
// console; it is billed to the moment contact was lost, and the PC, back, stays locked.
#include "CommandsFixture.h"
#include "FakePc.h"

using namespace orbalin;
using test::CommandsFixture;
using test::FakePc;

namespace {
bool waitFor(const std::function<bool()>& cond, FakePc* pc = nullptr) {
    for (int i = 0; i < 400 && !cond(); ++i) {
        QTest::qWait(5);
        if (pc && pc->socket.state() == QAbstractSocket::ConnectedState)
            pc->pump();
    }
    return cond();
}

std::unique_ptr<FakePc> connectPc(CommandsFixture& f) {
    auto pc = std::make_unique<FakePc>(QStringLiteral("127.0.0.31"));
    pc->connectTo(f.assembly->connections().port());
    waitFor([&] { return pc->got(cmAccepted); }, pc.get());
    return pc;
}
} // namespace

class TestAwaySession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staffEndAPausedSession() {
        CommandsFixture f;
        f.commands->ChangeLevel(StaffPermissions::all(), QStringLiteral("Ann"));
        auto pc = connectPc(f);
        UnlockRequest q;
        q.ProfileID = ProfileUnlockCode;
        q.ProfileName = QStringLiteral("Admin 2");
        q.UnlockedBy = QStringLiteral("Remote User");
        f.assembly->sessions().UnlockClient(0, q);
        f.clock.advance(20 * MsPerMinute);
        pc->socket.abort(); // the cable is pulled
        QVERIFY(waitFor([&] { return !f.roster().client(0).connected(); }));
        f.clock.advance(30 * MsPerMinute);

        f.select({0});
        const auto menu = f.commands->ClientMenu();
        QVERIFY(menu);
        QCOMPARE(menu->Status, QStringLiteral("Disconnected"));
        QVERIFY(menu->EndSession);

        f.prompter.answers = {MsgAnswer::Yes};
        f.commands->endSelectedSession();
        QCOMPARE(f.prompter.shown.back().text, QStringLiteral("End the session on PC1 ?"));
        QSqlQuery end = f.db().Query(QStringLiteral("SELECT LogValue1 FROM \"%1\" WHERE Type = 7")
                                         .arg(f.db().tblLogFile.tableName()));
        QVERIFY(end.next());
        QCOMPARE(end.value(0).toInt(), 20); // to the loss, not the 50 minutes since the start
        QVERIFY(!f.assembly->sessions().snapshots().Exists(QStringLiteral("127.0.0.31")));
        QVERIFY(!f.commands->ClientMenu()->EndSession);

        // Back, the PC is not unlocked again.
        pc = connectPc(f);
        QTest::qWait(50);
        pc->pump();
        QVERIFY(pc->got(cmAccepted));
        QVERIFY(!pc->got(cmUnlock));
        QCOMPARE(f.roster().client(0).SessionStart, DateTimeMs(0));
    }
};

QTEST_MAIN(TestAwaySession)
#include "tst_awaysession.moc"
