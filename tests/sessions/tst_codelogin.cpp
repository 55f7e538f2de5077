// Code log-ins typed at a PC: the codes are slow hashes, so a PC must not be able to make the
// console hash at will. Verdicts are kept per text, checks are spaced, and a PC that types
// too many wrong codes is refused for a minute without any check.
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
        f.sessions->Login(0, QStringLiteral("VOSTA"));
        QVERIFY(f.roster.client(0).SessionStart != 0);
        QCOMPARE(f.roster.client(0).ProfileID, ProfileAdminCode);
    }

    // A text already judged is not hashed again, whatever its letter case; a changed code
    // drops the verdicts.
    void eachTextIsCheckedOnce() {
        SessionFixture f(at(10, 0));
        auto pc = f.connectPc(1);
        f.sessions->Login(0, QStringLiteral("nope"));
        f.clock.advance(30'000);
        f.sessions->Login(0, QStringLiteral("NOPE"));
        f.clock.advance(30'000);
        f.sessions->Login(0, QStringLiteral("nope"));
        QCOMPARE(f.sessions->codeLogin().Verifications(), 1);

        f.settings.SetAdminCode(QStringLiteral("nope"));
        f.clock.advance(61'000);
        f.sessions->Login(0, QStringLiteral("Nope"));
        QCOMPARE(f.sessions->codeLogin().Verifications(), 2);
        QCOMPARE(f.roster.client(0).ProfileID, ProfileAdminCode);
    }

    // A burst of different texts in one read costs one check: the others come too soon and
    // count as wrong, and after five the PC is refused without checks. A text longer than a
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
        QCOMPARE(f.roster.client(0).SessionStart, DateTimeMs(0));
        if (kiosk) {
            QCOMPARE(f.ticketLogins.size(), size_t(201));
        } else {
            f.settle(pc.get());
            QVERIFY(f.waitFor([&] { return pc->of(cmLoginRefused).size() == 201; }, pc.get()));
        }
    }
};

QTEST_GUILESS_MAIN(TestCodeLogin)
#include "tst_codelogin.moc"
