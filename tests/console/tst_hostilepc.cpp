// What a PC sends at will must never throw, stall or crash the console: counts out of range,
// records that open a message box, a PC that goes away while such a box is open.
#include "CommandsFixture.h"
#include "FakePc.h"

#include <QElapsedTimer>
#include <limits>

using namespace orbalin;
using test::CommandsFixture;
using test::FakePc;

namespace {

std::unique_ptr<FakePc> connectPc(CommandsFixture& f, int k) {
    auto pc = std::make_unique<FakePc>(QStringLiteral("127.0.0.%1").arg(30 + k));
    pc->connectTo(f.assembly->connections().port());
    for (int i = 0; i < 400 && !pc->got(cmAccepted); ++i) {
        QTest::qWait(5);
        pc->pump();
    }
    if (!pc->got(cmAccepted))
        qWarning("PC %d was not accepted", k);
    return pc;
}

WireRecord record(quint8 cmd, qint32 v1 = 0, const QString& text = {}) {
    WireRecord m;
    m.Command = cmd;
    m.Value1 = v1;
    m.setText(text);
    return m;
}

// Several records in one write, so that they arrive in one read.
void sendTogether(FakePc& pc, const std::vector<WireRecord>& records) {
    QByteArray bytes;
    for (const WireRecord& m : records)
        bytes += m.pack();
    pc.socket.write(bytes);
    pc.socket.flush();
}

// "banner=clicks" of every banner-click entry in today's log.
QStringList bannerEntries(CommandsFixture& f) {
    QStringList out;
    QSqlQuery q = f.db().Query(
        QStringLiteral("SELECT Staff, LogValue1 FROM \"%1\" WHERE Type = 15 ORDER BY ID")
            .arg(f.db().tblLogFile.tableName()));
    while (q.next())
        out << QStringLiteral("%1=%2").arg(q.value(0).toString()).arg(q.value(1).toInt());
    return out;
}

bool waitFor(const std::function<bool()>& cond, FakePc* pc = nullptr) {
    for (int i = 0; i < 400 && !cond(); ++i) {
        QTest::qWait(5);
        if (pc && pc->socket.state() == QAbstractSocket::ConnectedState)
            pc->pump();
    }
    return cond();
}

} // namespace

class tst_HostilePc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A count the log cannot hold is clamped (too big) or dropped (negative); the records
    // after it in the same read are still handled and nothing is shown.
    void countsOutOfRangeNeverThrow_data() {
        QTest::addColumn<qint32>("clicks");
        QTest::addColumn<int>("logged"); // -1: dropped
        QTest::newRow("in range") << qint32(40) << 40;
        QTest::newRow("largest the log holds") << qint32(32767) << 32767;
        QTest::newRow("too many") << qint32(100000) << 32767;
        QTest::newRow("largest 32-bit") << std::numeric_limits<qint32>::max() << 32767;
        QTest::newRow("negative") << qint32(-5) << -1;
        QTest::newRow("smallest 32-bit") << std::numeric_limits<qint32>::min() << -1;
    }
    void countsOutOfRangeNeverThrow() {
        QFETCH(qint32, clicks);
        QFETCH(int, logged);
        CommandsFixture f;
        auto pc = connectPc(f, 1);
        sendTogether(*pc, {record(cmBannerClicks, clicks, QStringLiteral("Big")),
                           record(cmBannerClicks, clicks, QStringLiteral("Big2")),
                           record(cmBannerClicks, 3, QStringLiteral("After"))});
        QVERIFY(waitFor([&] { return bannerEntries(f).contains(QStringLiteral("After=3")); }));
        QStringList expected;
        if (logged >= 0)
            expected << QStringLiteral("Big=%1").arg(logged) << QStringLiteral("Big2=%1").arg(logged);
        expected << QStringLiteral("After=3");
        QCOMPARE(bannerEntries(f), expected);
        QVERIFY(f.prompter.shown.empty());
        QVERIFY(f.roster().client(0).connected());
    }

    // A reboot request during a session is refused with a box, but only after the read
    // handler has returned: the PC's later records of the same read are handled first. The
    // PC goes away while the box is open (and its socket is deleted); nothing touches it
    // afterwards and the second request of the dead PC opens no box.
    void boxFromAPcRecordOpensOutsideTheReadHandler() {
        CommandsFixture f;
        auto pc = connectPc(f, 1);
        UnlockRequest q;
        q.ProfileID = ProfileUnlockCode;
        q.ProfileName = QStringLiteral("Admin 2");
        q.UnlockedBy = QStringLiteral("Remote User");
        f.assembly->sessions().UnlockClient(0, q);
        QVERIFY(f.roster().client(0).SessionStart != 0);

        QStringList seenAtBox;
        f.prompter.whileShown = [&] {
            seenAtBox = bannerEntries(f);
            pc->socket.abort();
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 2000 && f.roster().client(0).connected())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        sendTogether(*pc, {record(cmRebootRequest), record(cmBannerClicks, 2, QStringLiteral("B")),
                           record(cmRebootRequest)});
        QVERIFY(waitFor([&] { return !f.prompter.shown.empty(); }));
        QTest::qWait(50);
        QCOMPARE(f.prompter.shown.size(), size_t(1));
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Sorry"));
        QCOMPARE(f.prompter.shown[0].text,
                 QStringLiteral("You cannot reboot a client whilst it is in use."));
        QCOMPARE(seenAtBox, QStringList{QStringLiteral("B=2")});
        f.prompter.whileShown = nullptr;
        QVERIFY(!f.roster().client(0).connected());
        QCOMPARE(f.roster().client(0).Socket, nullptr);
    }

    // A PC in use asking again and again to be rebooted raises the refusal once a minute
    // at most; a minute later it may raise it once more.
    void rebootRequestsRaiseOneBoxAMinute() {
        CommandsFixture f;
        auto pc = connectPc(f, 1);
        UnlockRequest q;
        q.ProfileID = ProfileUnlockCode;
        q.ProfileName = QStringLiteral("Admin 2");
        q.UnlockedBy = QStringLiteral("Remote User");
        f.assembly->sessions().UnlockClient(0, q);
        for (int i = 0; i < 8; ++i) {
            pc->send(cmRebootRequest);
            QTest::qWait(20);
            f.clock.advance(500);
        }
        QVERIFY(waitFor([&] { return !f.prompter.shown.empty(); }, pc.get()));
        QTest::qWait(100);
        QCOMPARE(f.prompter.shown.size(), size_t(1));
        f.clock.advance(60'000);
        pc->send(cmRebootRequest);
        QVERIFY(waitFor([&] { return f.prompter.shown.size() == 2; }, pc.get()));
    }

    // A PC in kiosk mode is told so with its acceptance: a client started afresh then asks
    // for a ticket number.
    void kioskPcIsToldItsModeWhenAccepted() {
        CommandsFixture f;
        ClientEntry kiosk = f.roster().client(0);
        kiosk.KioskMode = true;
        f.assembly->sessions().snapshots().SnapShotKiosk(kiosk);
        auto pc = connectPc(f, 1);
        QVERIFY(waitFor([&] { return pc->got(cmKioskMode); }, pc.get()));
        QCOMPARE(pc->of(cmKioskMode).back().Value1, 1);
        auto other = connectPc(f, 2);
        QTest::qWait(50);
        other->pump();
        QVERIFY(!other->got(cmKioskMode));
    }

    // A PC flooding banner clicks writes one entry a minute with their sum, and an idle PC
    // connecting and closing over and over writes its first connection and then one entry
    // a minute carrying the count.
    void floodsWriteOneEntryAMinute() {
        CommandsFixture f;
        auto pc = connectPc(f, 1);
        std::vector<WireRecord> clicks(100, record(cmBannerClicks, 1, QStringLiteral("B")));
        sendTogether(*pc, clicks);
        QVERIFY(waitFor([&] { return !bannerEntries(f).isEmpty(); }, pc.get()));
        QTest::qWait(100);
        QCOMPARE(bannerEntries(f), QStringList{QStringLiteral("B=1")});
        f.clock.advance(61'000);
        pc->send(cmBannerClicks, 1, QStringLiteral("B"));
        QVERIFY(waitFor([&] { return bannerEntries(f).size() == 2; }, pc.get()));
        QCOMPARE(bannerEntries(f), (QStringList{QStringLiteral("B=1"), QStringLiteral("B=100")}));

        auto connects = [&f] {
            QStringList out;
            QSqlQuery q = f.db().Query(QStringLiteral("SELECT LogValue1 FROM \"%1\" WHERE Type = 10 "
                                                      "AND ClientIP = '127.0.0.32' ORDER BY ID")
                                           .arg(f.db().tblLogFile.tableName()));
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        for (int i = 0; i < 20; ++i) {
            auto other = connectPc(f, 2);
            other->socket.abort();
            QVERIFY(waitFor([&] { return !f.roster().client(1).connected(); }));
        }
        QCOMPARE(connects(), QStringList{QStringLiteral("0")});
        f.clock.advance(61'000);
        auto last = connectPc(f, 2);
        QCOMPARE(connects(), (QStringList{QStringLiteral("0"), QStringLiteral("20")}));
    }
};

QTEST_GUILESS_MAIN(tst_HostilePc)
#include "tst_hostilepc.moc"
