// Code log-ins typed at a PC: the codes are slow hashes, so a PC must not be able to make the
// console hash at will. Verdicts are kept per text, checks are spaced, and a PC that types
// too many wrong codes is refused for a minute without any check. Codes the owner has not
// set open nothing, and codes compare exactly.
#include "SessionFixture.h"

using namespace orbalin;
using test::FakePc;
using test::SessionFixture;

namespace {
QDateTime at(int h, int m, int s = 0) { return QDateTime(QDate(2026, 12, 10), QTime(h, m, s)); }
const QString kIncorrect = QStringLiteral("Sorry, Login Failure - Incorrect Entry.");
} // namespace

class TestCodeLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Five wrong codes within a minute lock the PC out for a minute: even the right code is
    // refused then, and nothing is checked; a minute later the right code works again.
    void fiveWrongCodesLockThePcOutForAMinute() {
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(1);
        for (int k = 0; k < 5; ++k) {
            f.sessions->Login(0, QStringLiteral("wrong%1").arg(k));
            f.clock.advance(2'000);
        }
        QCOMPARE(f.sessions->codeLogin().Verifications(), 5);
        f.sessions->Login(0, QStringLiteral("vosta"));
        QCOMPARE(f.roster.client(0).SessionStart, DateTimeMs(0));
        QCOMPARE(f.sessions->codeLogin().Verifications(), 5);
        f.settle(pc.get());
        QCOMPARE(pc->of(cmLoginRefused).size(), size_t(6));
        QCOMPARE(pc->of(cmLoginRefused).back().text(), kIncorrect);

        // Another PC is not affected.
        auto other = f.connectPc(2);
        f.sessions->Login(1, QStringLiteral("Kalder"));
        QCOMPARE(f.roster.client(1).ProfileID, ProfileUnlockCode);

        f.clock.advance(60'000);
        f.sessions->Login(0, QStringLiteral("vosta"));
        QVERIFY(f.roster.client(0).SessionStart != 0);
        QCOMPARE(f.roster.client(0).ProfileID, ProfileAdminCode);
    }

    // A text already judged is not hashed again; another letter case is another text. A
    // changed code drops the verdicts.
    void eachTextIsCheckedOnce() {
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(1);
        f.sessions->Login(0, QStringLiteral("nope"));
        f.clock.advance(30'000);
        f.sessions->Login(0, QStringLiteral("nope"));
        QCOMPARE(f.sessions->codeLogin().Verifications(), 1);
        f.clock.advance(30'000);
        f.sessions->Login(0, QStringLiteral("NOPE"));
        QCOMPARE(f.sessions->codeLogin().Verifications(), 2);

        f.settings.SetAdminCode(QStringLiteral("nope"));
        f.clock.advance(61'000);
        f.sessions->Login(0, QStringLiteral("nope"));
        QCOMPARE(f.sessions->codeLogin().Verifications(), 3);
        QCOMPARE(f.roster.client(0).ProfileID, ProfileAdminCode);
    }

    // Until the owner sets the codes, a code typed at a PC is refused with a text that sends
    // the customer to the counter, and nothing is checked; a ticket at a kiosk PC still
    // reaches its booking. A code set opens only as typed (letter case counts), and the
    // published defaults open nothing in any case.
    void codesCountOnlyOnceSetAndExactly_data() {
        QTest::addColumn<bool>("adminSet");
        QTest::addColumn<bool>("unlockSet");
        QTest::addColumn<bool>("kiosk");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("answer"); // "admin", "unlock", "ticket" or the refusal
        const QString notSet = CodeLogin::NotSetText;
        QTest::newRow("none set: published admin code") << false << false << false << "Vosta" << notSet;
        QTest::newRow("none set: KALDER") << false << false << false << "KALDER" << notSet;
        QTest::newRow("none set: the old admin code") << false << false << false << "vosta" << notSet;
        QTest::newRow("none set: kiosk ticket") << false << false << true << "ZZZ0000001" << "ticket";
        QTest::newRow("admin set: it opens") << true << false << false << "vosta" << "admin";
        QTest::newRow("admin set: unset unlock code") << true << false << false << "Kalder" << kIncorrect;
        QTest::newRow("both set: admin") << true << true << false << "vosta" << "admin";
        QTest::newRow("both set: unlock") << true << true << false << "Kalder" << "unlock";
        QTest::newRow("both set: other case") << true << true << false << "VOSTA" << kIncorrect;
        QTest::newRow("both set: lower case unlock") << true << true << false << "kalder" << kIncorrect;
    }
    void codesCountOnlyOnceSetAndExactly() {
        QFETCH(bool, adminSet);
        QFETCH(bool, unlockSet);
        QFETCH(bool, kiosk);
        QFETCH(QString, typed);
        QFETCH(QString, answer);
        SessionFixture f(at(10, 0));
        f.settings.AdminCodeSet = adminSet;
        f.settings.UnlockCodeSet = unlockSet;
        auto pc = f.connectPc(1);
        f.roster.client(0).KioskMode = kiosk;
        f.sessions->Login(0, typed);
        f.settle(pc.get());
        const qint32 profile = f.roster.client(0).SessionStart != 0 ? f.roster.client(0).ProfileID : 0;
        if (answer == QLatin1String("admin")) {
            QCOMPARE(profile, ProfileAdminCode);
        } else if (answer == QLatin1String("unlock")) {
            QCOMPARE(profile, ProfileUnlockCode);
        } else if (answer == QLatin1String("ticket")) {
            QCOMPARE(f.ticketLogins, std::vector<QString>{typed});
        } else {
            QCOMPARE(profile, 0);
            QCOMPARE(pc->of(cmLoginRefused).size(), size_t(1));
            QCOMPARE(pc->of(cmLoginRefused).back().text(), answer);
        }
        if (!adminSet && !unlockSet)
            QCOMPARE(f.sessions->codeLogin().Verifications(), 0);
    }

    // A burst of different texts in one read costs one check at once: the next texts wait
    // for their turn (a few per PC), the rest are dropped unanswered. A text longer than a
    // code can be is never checked. A PC in kiosk mode still reaches its ticket log-in.
    void aBurstCostsOneCheck_data() {
        QTest::addColumn<bool>("kiosk");
        QTest::newRow("normal") << false;
        QTest::newRow("kiosk") << true;
    }
    void aBurstCostsOneCheck() {
        QFETCH(bool, kiosk);
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(1);
        f.roster.client(0).KioskMode = kiosk;
        f.sessions->Login(0, QStringLiteral("ABCDEFGHIJKLMNOP"));
        QCOMPARE(f.sessions->codeLogin().Verifications(), 0);
        for (int k = 0; k < 200; ++k)
            f.sessions->Login(0, QStringLiteral("try%1").arg(k));
        QCOMPARE(f.sessions->codeLogin().Verifications(), 1);
        QCOMPARE(f.sessions->WaitingCodes(f.roster.client(0).IPAddress),
                 SessionManager::kMaxWaitingCodes);
        QCOMPARE(f.roster.client(0).SessionStart, DateTimeMs(0));
        f.settle(pc.get());
        if (kiosk)
            QCOMPARE(f.ticketLogins, (std::vector<QString>{"ABCDEFGHIJKLMNOP", "try0"}));
        else
            QCOMPARE(pc->of(cmLoginRefused).size(), size_t(2));
    }

    // A text typed too soon after the PC's last check is not refused: it waits until the
    // PC may be checked again and then gets the answer it deserves; only texts that were
    // checked and found wrong count towards the five a minute. Each row: what the PC sends
    // ("ms text", ms after the row's start; "end" ends the session from the PC) and the
    // answer to each text with the least delay after its sending ("-": dropped unanswered);
    // then the slow checks made.
    void aTextTooSoonWaitsForItsCheck_data() {
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("checks");
        QTest::newRow("right code 0.2 s after a right code")
            << QStringList{"0 vosta", "100 end", "200 Kalder"}
            << QStringList{"admin 0", "unlock 800"} << 2;
        QTest::newRow("right code 0.2 s after a wrong one")
            << QStringList{"0 nope", "200 vosta"} << QStringList{"refused 0", "admin 800"} << 2;
        QTest::newRow("six wrong texts in one burst")
            << QStringList{"0 w1", "0 w2", "0 w3", "0 w4", "0 w5", "0 w6"}
            << QStringList{"refused 0",    "refused 1000", "refused 2000",
                           "refused 3000", "refused 4000", "-"}
            << 5;
        QTest::newRow("a right code after five wrong ones")
            << QStringList{"0 w1", "0 w2", "0 w3", "0 w4", "0 w5", "4500 vosta"}
            << QStringList{"refused 0",    "refused 1000", "refused 2000",
                           "refused 3000", "refused 4000", "refused 0"}
            << 5;
    }
    void aTextTooSoonWaitsForItsCheck() {
        QFETCH(QStringList, sent);
        QFETCH(QStringList, answers);
        QFETCH(int, checks);
        // Slack for a loaded machine on top of the least delay.
        constexpr SpanMs kSlack = 900;
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(1);
        f.clock.run(); // the waits are ended by real timers
        const DateTimeMs start = f.clock.now();
        std::vector<DateTimeMs> sentAt; // per text (not "end")
        std::vector<std::pair<QString, DateTimeMs>> got;
        size_t next = 0, seen = 0;
        const qsizetype expected = answers.size() - answers.count(QStringLiteral("-"));
        const QString address = f.roster.client(0).IPAddress;
        QElapsedTimer limit;
        limit.start();
        while (limit.elapsed() < 15'000) {
            while (next < size_t(sent.size()) &&
                   f.clock.now() - start >= sent[qsizetype(next)].section(' ', 0, 0).toLongLong()) {
                const QString what = sent[qsizetype(next++)].section(' ', 1);
                if (what == QStringLiteral("end")) {
                    pc->send(cmClientEnd);
                } else {
                    sentAt.push_back(f.clock.now());
                    pc->send(cmLogin, 0, what);
                }
            }
            QTest::qWait(2);
            pc->pump();
            for (; seen < pc->received.size(); ++seen) {
                const WireRecord& m = pc->received[seen];
                if (m.Command == cmUnlock)
                    got.emplace_back(m.Value2 == 2 ? "admin" : "unlock", f.clock.now());
                else if (m.Command == cmLoginRefused)
                    got.emplace_back("refused", f.clock.now());
            }
            if (next == size_t(sent.size()) && qsizetype(got.size()) >= expected &&
                f.sessions->WaitingCodes(address) == 0)
                break;
        }
        f.settle(pc.get());
        QCOMPARE(qsizetype(got.size()), expected);
        size_t answered = 0;
        for (qsizetype i = 0; i < answers.size(); ++i) {
            if (answers[i] == QStringLiteral("-"))
                continue;
            const auto& [kind, when] = got[answered++];
            const SpanMs delay = when - sentAt[size_t(i)];
            const SpanMs least = answers[i].section(' ', 1).toLongLong();
            const QString where = QStringLiteral("text %1: %2 after %3 ms").arg(i + 1).arg(kind).arg(delay);
            QVERIFY2(kind == answers[i].section(' ', 0, 0), qPrintable(where));
            QVERIFY2(delay >= least && delay < least + kSlack, qPrintable(where));
        }
        QCOMPARE(f.sessions->codeLogin().Verifications(), checks);
    }
};

QTEST_GUILESS_MAIN(TestCodeLogin)
#include "tst_codelogin.moc"
