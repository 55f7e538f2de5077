// Member accounts in the whole console without windows: the accounts and their ledger, the
// password limits, a member's log-in at a simulated PC and its refusals, and the charge of
// a member's session (and its extras) from the balance at the session's end.
#include "TicketsFixture.h"

#include "LogTypes.h"
#include "MemberAccounts.h"
#include "MemberLogins.h"
#include "SessionSnapshot.h"

using namespace orbalin;
using test::FakePc;
using test::TicketsFixture;

namespace {
// Ledger text shows amounts in these units: £10 appears as 100000 and 2p as 200, so one pound is
// 10000.
constexpr Currency kPound = CurrencyScale;
constexpr Currency kPenny = CurrencyScale / 100;
// Looked up in any case ("anna", "ANNA", "aNnA" all find this member), while the stored name keeps
// this spelling.
const QString kAnna = QStringLiteral("Anna");
// Its "secret" part is what the log search in memberLoginStartsASessionTheBalanceBuys looks for,
// so a leak of this password into the log would be found.
const QString kPassword = QStringLiteral("secret1");

// The console with a member profile (£1.20 an hour, 2p a minute, on the fixture's Saturday)
// and the member Anna with `balance`.
struct MembersFixture : TicketsFixture {
    // Id returned by addProfile; the sessions started by a member's log-in must carry it as their
    // ProfileID.
    int profile = 0;
    // One copy per ended session, filled by the showSummary hook in the constructor, so a test can
    // read the cost and balance left that the end reported.
    std::vector<SessionSummary> summaries;

    // Anna is added with nothing, then topped up only for a positive balance, because TopUp
    // refuses a zero amount; MembersFixture(0) therefore leaves her with an empty ledger.
    explicit MembersFixture(Currency balance = kPound) {
        profile = addProfile(QStringLiteral("MEM"), QStringLiteral("Members"), 6, 12000);
        console().settings().MemberProfile = profile;
        // The hook captures this, so summaries only arrive while the fixture is alive.
        assembly->ui.showSummary = [this](const SessionSummary& s) { summaries.push_back(s); };
        QString error;
        QVERIFY2(members().Add(kAnna, kPassword, 0, error), qPrintable(error));
        if (balance > 0)
            QVERIFY2(members().TopUp(kAnna, balance, QStringLiteral("Ann"), error), qPrintable(error));
    }
    MemberAccounts& members() { return assembly->members(); }
    // Find's result is used without a check, so the name must belong to an existing member.
    Currency balance(const QString& name = kAnna) { return members().Find(name)->Balance; }
    // The ledger rows of a member as "kind amount pc".
    QStringList ledger(const QString& name = kAnna) {
        QStringList out;
        for (const LedgerEntry& e : members().Ledger(name))
            out << QStringLiteral("%1 %2 %3").arg(int(e.Kind)).arg(e.Amount).arg(e.Pc).trimmed();
        return out;
    }
    // Connects PC i and sends "name|password" as one text; settle only lets the first messages
    // through, so callers still wait for cmUnlock or cmLoginRefused themselves.
    std::unique_ptr<FakePc> memberLogin(int i, const QString& text) {
        auto pc = connectPc(i, false);
        pc->send(cmMemberLogin, 0, text);
        settle(pc.get());
        return pc;
    }
    // Entries of `types` in today's log as "type v1 v2 v3 v4".
    QStringList memberLog(const QList<int>& types) {
        QStringList out;
        // Ordered by ID, the entries come back in the order they were written, so expected lists
        // are in write order too.
        QSqlQuery q = db().Query(
            QStringLiteral("SELECT Type, LogValue1, LogValue2, LogValue3, LogValue4 FROM \"%1\" ORDER BY ID")
                .arg(db().tblLogFile.tableName()));
        // Types are filtered here rather than in SQL; simplified() collapses the blanks left by
        // empty values, giving e.g. "5 50 0 MEM Members".
        while (q.next())
            if (types.contains(q.value(0).toInt()))
                out << QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(q.value(0).toInt())
                           .arg(q.value(1).toInt())
                           .arg(q.value(2).toLongLong())
                           .arg(q.value(3).toString(), q.value(4).toString())
                           .simplified();
        return out;
    }
    // Each step moves the clock one second before sessions().tick(), so periodic checks see time
    // pass as they would live; 20 ticks add 20 seconds.
    void ticks(int n) {
        for (int k = 0; k < n; ++k) {
            clock.advance(1000);
            assembly->sessions().tick();
        }
    }
};

// The last refusal counts; an empty string means the PC was never refused.
QString refusalOf(const FakePc& pc) {
    auto r = pc.of(cmLoginRefused);
    return r.empty() ? QString() : r.back().text();
}
} // namespace

class tst_Members : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void addRefusesBadNames_data();
    void addRefusesBadNames();
    void balanceIsTheSumOfItsLedger();
    void wrongPasswordsLockTheAccount();
    void memberLoginStartsASessionTheBalanceBuys();
    void refusedLogins_data();
    void refusedLogins();
    void fiveWrongAMinutePerPc();
    void lockedAtThePcUntilStaffUnlock();
    void alreadyLoggedInAtAnotherPc();
    void endTakesTheChargeFromTheBalance();
    void usedUpBalanceEndsTheSession();
    void extrasBilledToTheBalance_data();
    void extrasBilledToTheBalance();
    void snapshotKeepsTheMember();
};

// Each row must be refused: "ANNA" clashes with Anna in another case, 21 characters is one over
// the 20 allowed, and the passwords are too short ("abc") or one over 20.
void tst_Members::addRefusesBadNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::newRow("same name, other case") << QStringLiteral("ANNA") << kPassword;
    QTest::newRow("empty") << QString() << kPassword;
    QTest::newRow("blanks only") << QStringLiteral("   ") << kPassword;
    QTest::newRow("21 characters") << QString(21, QLatin1Char('x')) << kPassword;
    QTest::newRow("a bar") << QStringLiteral("Bo|b") << kPassword;
    QTest::newRow("a control character") << QStringLiteral("Bo\tb") << kPassword;
    QTest::newRow("password too short") << QStringLiteral("Bob") << QStringLiteral("abc");
    QTest::newRow("password too long") << QStringLiteral("Bob") << QString(21, QLatin1Char('p'));
}

void tst_Members::addRefusesBadNames() {
    QFETCH(QString, name);
    QFETCH(QString, password);
    MembersFixture f;
    QString error;
    QVERIFY(!f.members().Add(name, password, 0, error));
    QVERIFY(!error.isEmpty());
    // The refused Add created nothing, so only Anna is listed.
    QCOMPARE(f.members().List().size(), size_t(1));
    // 20 characters and any case of a new name are fine.
    QVERIFY(f.members().Add(QString(20, QLatin1Char('x')), kPassword, 0, error));
    QCOMPARE(f.members().Find(QStringLiteral("aNnA"))->Name, kAnna);
}

void tst_Members::balanceIsTheSumOfItsLedger() {
    // Starting from 0 leaves the ledger empty, so its rows are exactly the ones made below.
    MembersFixture f(0);
    MemberAccounts& m = f.members();
    QString error;
    Currency after = 0;
    // 0 + £10 gives 100000; the correction of -£3 then leaves 70000, matched in any case of the
    // name.
    QVERIFY(m.TopUp(kAnna, 10 * kPound, QStringLiteral("Ann"), error, &after));
    QCOMPARE(after, 10 * kPound);
    QVERIFY(m.Correct(QStringLiteral("anna"), -3 * kPound, QStringLiteral("refund"), QStringLiteral("Ann"), error, &after));
    QCOMPARE(after, 7 * kPound);
    // Refused, nothing changed: below 0, no reason, nothing to top up, no such member.
    QVERIFY(!m.Correct(kAnna, -8 * kPound, QStringLiteral("too much"), QStringLiteral("Ann"), error));
    QVERIFY(error.contains(QStringLiteral("below 0")));
    QVERIFY(!m.Correct(kAnna, kPound, QStringLiteral("  "), QStringLiteral("Ann"), error));
    QVERIFY(!m.TopUp(kAnna, 0, QStringLiteral("Ann"), error));
    QVERIFY(!m.TopUp(QStringLiteral("Nobody"), kPound, QStringLiteral("Ann"), error));
    // A charge takes no more than the balance.
    QCOMPARE(m.Charge(kAnna, 9 * kPound, LedgerKind::SessionCharge, QStringLiteral("127.0.0.31"),
                      QStringLiteral("test")),
             7 * kPound);
    // With nothing left the charge takes 0 and writes no ledger row; only three rows follow.
    QCOMPARE(m.Charge(kAnna, kPound, LedgerKind::SessionCharge, QString(), QString()), Currency(0));
    QCOMPARE(f.balance(), Currency(0));
    // Kinds as numbers: 1 for the top-up, 3 for the correction, 2 for the session charge, which
    // alone carries a PC.
    QCOMPARE(f.ledger(), (QStringList{QStringLiteral("1 100000"), QStringLiteral("3 -30000"),
                                      QStringLiteral("2 -70000 127.0.0.31")}));
    QCOMPARE(m.LedgerSum(kAnna), f.balance());
    const std::vector<LedgerEntry> rows = m.Ledger(kAnna);
    QCOMPARE(rows[1].Note, QStringLiteral("refund"));
    QCOMPARE(rows[1].Staff, QStringLiteral("Ann"));
    // Each row keeps the balance after it, so the last one matches the final 0.
    QCOMPARE(rows.back().BalanceAfter, Currency(0));
}

void tst_Members::wrongPasswordsLockTheAccount() {
    MembersFixture f;
    MemberAccounts& m = f.members();
    bool justLocked = false;
    // Below the limit a wrong password answers Unknown, the same as for a name that does not
    // exist.
    for (int k = 0; k < MemberAccounts::MaxWrongPerHour - 1; ++k)
        QCOMPARE(m.CheckLogin(kAnna, QStringLiteral("wrong"), &justLocked), MemberLoginCheck::Unknown);
    QCOMPARE(m.WrongPasswords(kAnna), MemberAccounts::MaxWrongPerHour - 1);
    // An hour later those no longer count.
    f.clock.advance(MemberAccounts::WrongWindowMs);
    QCOMPARE(m.WrongPasswords(kAnna), 0);
    for (int k = 0; k < MemberAccounts::MaxWrongPerHour - 1; ++k)
        QCOMPARE(m.CheckLogin(kAnna, QStringLiteral("wrong"), &justLocked), MemberLoginCheck::Unknown);
    QVERIFY(!justLocked);
    // The MaxWrongPerHour-th failure inside the window locks the account and sets justLocked on
    // that call only.
    QCOMPARE(m.CheckLogin(QStringLiteral("ANNA"), QStringLiteral("wrong"), &justLocked), MemberLoginCheck::Locked);
    QVERIFY(justLocked);
    QVERIFY(m.Find(kAnna)->Locked);
    // Locked: even the right password is refused, and nothing more counts.
    QCOMPARE(m.CheckLogin(kAnna, kPassword, &justLocked), MemberLoginCheck::Locked);
    QVERIFY(!justLocked);
    QString error;
    QVERIFY(m.Unlock(kAnna, error));
    // After Unlock the right password passes and the visit time is set to the clock's now.
    QCOMPARE(m.CheckLogin(kAnna, kPassword), MemberLoginCheck::Ok);
    QCOMPARE(m.Find(kAnna)->LastVisit, f.clock.now());
    // The password is kept as a salted hash only.
    QSqlQuery q = f.db().Query(QStringLiteral("SELECT Password FROM members"));
    QVERIFY(q.next());
    QVERIFY(IsHashedSecret(q.value(0).toString()));
}

void tst_Members::memberLoginStartsASessionTheBalanceBuys() {
    MembersFixture f;
    // Logs in as "anna" in lower case, which must still find Anna.
    auto pc = f.memberLogin(0, QStringLiteral("anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmUnlock); }, pc.get()));
    const WireRecord unlock = pc->of(cmUnlock).back();
    // £1 is 10000 units; at 12000 an hour a minute costs 200, and 10000 / 200 = 50 minutes.
    QCOMPARE(unlock.Value1, 50); // £1 at 2p a minute
    QCOMPARE(unlock.Value2, 3);  // a member's log-in
    QCOMPARE(unlock.Sub, quint8(1)); // ends by itself when the time is used up
    const ClientEntry& c = f.roster().client(0);
    QCOMPARE(c.Member.str(), kAnna);
    QCOMPARE(c.ProfileID, f.profile);
    QCOMPARE(c.MinutesAllowed, 50);
    // Type 5 is the ordinary session start with its minutes and profile; type 21 adds the member,
    // the 50 minutes and 10000, the £1 she had.
    QCOMPARE(f.memberLog({ltSessionStart, ltMemberSessionStart}),
             (QStringList{QStringLiteral("5 50 0 MEM Members"), QStringLiteral("21 50 10000 Anna")}));
    QVERIFY(!pc->got(cmLoginRefused));
    // The password is nowhere in the log.
    QSqlQuery q = f.db().Query(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE Staff LIKE ? OR LogValue3 "
                                              "LIKE ? OR LogValue4 LIKE ?")
                                   .arg(f.db().tblLogFile.tableName()),
                               {QStringLiteral("%secret%"), QStringLiteral("%secret%"), QStringLiteral("%secret%")});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), 0);
}

void tst_Members::refusedLogins_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("refusal");
    // "Anna" without a bar has no password part and gets the same answer as a wrong password,
    // telling nothing of whether the name exists.
    QTest::newRow("wrong password") << QStringLiteral("Anna|nope") << QString() << MemberLogins::UnknownText;
    QTest::newRow("unknown name") << QStringLiteral("Zed|secret1") << QString() << MemberLogins::UnknownText;
    QTest::newRow("no password") << QStringLiteral("Anna") << QString() << MemberLogins::UnknownText;
    QTest::newRow("inactive") << QStringLiteral("Anna|secret1") << QStringLiteral("inactive")
                              << MemberLogins::InactiveText;
    QTest::newRow("no balance") << QStringLiteral("Anna|secret1") << QStringLiteral("empty")
                                << MemberLogins::NoBalanceText;
    // Leaves 1p, while a minute costs 2p, so a positive balance still buys no minute.
    QTest::newRow("balance buys no minute") << QStringLiteral("Anna|secret1") << QStringLiteral("penny")
                                            << MemberLogins::NoBalanceText;
    QTest::newRow("no member profile") << QStringLiteral("Anna|secret1") << QStringLiteral("noprofile")
                                       << MemberLogins::NoProfileText;
    // The fixture's day is Saturday, so a profile priced only for Sundays gives no rate today.
    QTest::newRow("profile without a rate today") << QStringLiteral("Anna|secret1")
                                                  << QStringLiteral("norate") << MemberLogins::NoProfileText;
    QTest::newRow("PC in a session") << QStringLiteral("Anna|secret1") << QStringLiteral("inuse")
                                     << MemberLogins::PcInUseText;
}

// Each setup changes the console before the log-in; afterwards the PC must carry no member, no
// member session may be logged, exactly one refusal is logged and the ledger still sums to the
// balance.
void tst_Members::refusedLogins() {
    QFETCH(QString, text);
    QFETCH(QString, setup);
    QFETCH(QString, refusal);
    MembersFixture f;
    QString error;
    if (setup == QLatin1String("inactive"))
        QVERIFY(f.members().SetActive(kAnna, false, error));
    if (setup == QLatin1String("empty"))
        QVERIFY(f.members().Correct(kAnna, -kPound, QStringLiteral("test"), QString(), error));
    if (setup == QLatin1String("penny"))
        QVERIFY(f.members().Correct(kAnna, -kPound + kPenny, QStringLiteral("test"), QString(), error));
    if (setup == QLatin1String("noprofile"))
        f.console().settings().MemberProfile = 0;
    if (setup == QLatin1String("norate"))
        f.console().settings().MemberProfile =
            f.addProfile(QStringLiteral("SUN"), QStringLiteral("Sundays"), 7, 12000);
    auto pc = f.connectPc(0, false);
    // An ordinary session on PC 0 makes the member's log-in arrive at a PC already in use.
    if (setup == QLatin1String("inuse")) {
        UnlockRequest q;
        q.ProfileID = f.profile;
        q.ProfileName = QStringLiteral("Members");
        f.assembly->sessions().UnlockClient(0, q);
    }
    pc->send(cmMemberLogin, 0, text);
    QVERIFY(f.waitFor([&] { return pc->got(cmLoginRefused); }, pc.get()));
    QCOMPARE(refusalOf(*pc), refusal);
    QVERIFY(f.roster().client(0).Member.isEmpty());
    QCOMPARE(f.memberLog({ltMemberSessionStart}), QStringList());
    QCOMPARE(f.memberLog({ltMemberLoginRefused}).size(), qsizetype(1));
    QCOMPARE(f.balance(), f.members().LedgerSum(kAnna));
}

void tst_Members::fiveWrongAMinutePerPc() {
    MembersFixture f;
    auto pc = f.connectPc(0, false);
    // Each PC has a budget of failures a minute; this spends it all.
    for (int k = 0; k < MemberLogins::MaxFailuresPerMinute; ++k)
        pc->send(cmMemberLogin, 0, QStringLiteral("Anna|wrong%1").arg(k));
    QVERIFY(f.waitFor([&] { return int(pc->of(cmLoginRefused).size()) == MemberLogins::MaxFailuresPerMinute; },
                      pc.get()));
    // The sixth is refused at once, the right password too.
    pc->send(cmMemberLogin, 0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return int(pc->of(cmLoginRefused).size()) == MemberLogins::MaxFailuresPerMinute + 1; },
                      pc.get()));
    QCOMPARE(refusalOf(*pc), MemberLogins::TooManyTriesText);
    QVERIFY(!pc->got(cmUnlock));
    // The count on the account stays at the budget, showing the refused attempt never reached
    // CheckLogin.
    QCOMPARE(f.members().WrongPasswords(kAnna), MemberLogins::MaxFailuresPerMinute); // not checked
    // Another PC is not held up.
    auto other = f.memberLogin(1, QStringLiteral("Zed|x1234"));
    QVERIFY(f.waitFor([&] { return other->got(cmLoginRefused); }, other.get()));
    QCOMPARE(refusalOf(*other), MemberLogins::UnknownText);
    // A minute later the first PC may try again.
    f.clock.advance(FailureLimit::WindowMs);
    pc->send(cmMemberLogin, 0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmUnlock); }, pc.get()));
}

void tst_Members::lockedAtThePcUntilStaffUnlock() {
    MembersFixture f;
    // Failures counted straight on the account, so the single wrong attempt from the PC is the one
    // that locks, and the PC gets LockedText rather than UnknownText.
    for (int k = 0; k < MemberAccounts::MaxWrongPerHour - 1; ++k)
        f.members().CheckLogin(kAnna, QStringLiteral("wrong"));
    auto pc = f.memberLogin(0, QStringLiteral("Anna|wrong"));
    QVERIFY(f.waitFor([&] { return pc->got(cmLoginRefused); }, pc.get()));
    QCOMPARE(refusalOf(*pc), MemberLogins::LockedText);
    QCOMPARE(f.memberLog({ltMemberLocked}), QStringList{QStringLiteral("25 10 0 locked Anna")});
    // The lock is stored: the right password is refused too.
    pc->received.clear();
    pc->send(cmMemberLogin, 0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmLoginRefused); }, pc.get()));
    QCOMPARE(refusalOf(*pc), MemberLogins::LockedText);
    QString error;
    QVERIFY(f.members().Unlock(kAnna, error));
    pc->send(cmMemberLogin, 0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmUnlock); }, pc.get()));
}

void tst_Members::alreadyLoggedInAtAnotherPc() {
    MembersFixture f;
    // The client's Name is the PC name the refusal shows: "PC 7".
    f.roster().client(0).Name = QStringLiteral("7");
    auto first = f.memberLogin(0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return first->got(cmUnlock); }, first.get()));
    // The other case of the name is still the same member, so the second PC is refused.
    auto second = f.memberLogin(1, QStringLiteral("ANNA|") + kPassword);
    QVERIFY(f.waitFor([&] { return second->got(cmLoginRefused); }, second.get()));
    QCOMPARE(refusalOf(*second), QStringLiteral("You are already logged in at PC 7"));
    QVERIFY(!second->got(cmUnlock));
    // Also while the first PC is away, its session stored and paused.
    first->socket.abort();
    QVERIFY(f.waitFor([&] { return !f.roster().client(0).connected(); }));
    second->received.clear();
    second->send(cmMemberLogin, 0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return second->got(cmLoginRefused); }, second.get()));
    QCOMPARE(refusalOf(*second), QStringLiteral("You are already logged in at PC 7"));
}

void tst_Members::endTakesTheChargeFromTheBalance() {
    MembersFixture f;
    auto pc = f.memberLogin(0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmUnlock); }, pc.get()));
    // Twenty minutes and ten seconds pass; the charge below is for 20 minutes.
    f.clock.advance(20 * MsPerMinute + 10'000);
    f.assembly->sessions().EndClientSession(0, false, 0);
    // 20 minutes at 2p.
    QCOMPARE(f.balance(), 60 * kPenny);
    QCOMPARE(f.ledger(), (QStringList{QStringLiteral("1 10000"), QStringLiteral("2 -4000 127.0.0.31")}));
    QCOMPARE(f.members().LedgerSum(kAnna), f.balance());
    QCOMPARE(f.summaries.size(), size_t(1));
    QCOMPARE(f.summaries[0].Member, kAnna);
    QCOMPARE(f.summaries[0].BalanceLeft, std::optional<Currency>(60 * kPenny));
    QCOMPARE(f.summaries[0].Cost, 40 * kPenny);
    // Type 7 ends the session with minutes and charge; type 22 adds the balance left as text,
    // "0.60", and the member.
    QCOMPARE(f.memberLog({ltSessionEndConsole, ltMemberSessionEnd}),
             (QStringList{QStringLiteral("7 20 4000 MEM Members"), QStringLiteral("22 20 4000 0.60 Anna")}));
    QVERIFY(f.roster().client(0).Member.isEmpty());
    // The end clears the member from the PC and removes the stored snapshot for its address.
    QVERIFY(!SessionSnapshot(f.home.registry()).Exists(QStringLiteral("127.0.0.31")));
}

void tst_Members::usedUpBalanceEndsTheSession() {
    MembersFixture f;
    auto pc = f.memberLogin(0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmUnlock); }, pc.get()));
    // The usual warning, five minutes before the balance is used up.
    f.clock.advance(46 * MsPerMinute);
    f.ticks(20);
    f.settle(pc.get());
    QVERIFY(!pc->of(cmCommand, scTimeWarning).empty());
    QVERIFY(!pc->got(cmEndSession));
    // Five more minutes pass the 50 bought, so a tick ends the session and resets its start to 0.
    f.clock.advance(5 * MsPerMinute);
    f.ticks(20);
    QVERIFY(f.waitFor([&] { return pc->got(cmEndSession); }, pc.get()));
    QCOMPARE(f.roster().client(0).SessionStart, DateTimeMs(0));
    QCOMPARE(f.balance(), Currency(0));
    QCOMPARE(f.members().LedgerSum(kAnna), Currency(0));
    // BalanceLeft holds 0 rather than being empty, since this was a member's session.
    QCOMPARE(f.summaries.back().BalanceLeft, std::optional<Currency>(0));
}

void tst_Members::extrasBilledToTheBalance_data() {
    QTest::addColumn<Currency>("balance");
    QTest::addColumn<QStringList>("ledger");
    QTest::addColumn<Currency>("left");
    // Ten minutes (20p) and two extras at £1.
    QTest::newRow("covered") << 5 * kPound
                             << QStringList{QStringLiteral("1 50000"), QStringLiteral("2 -2000 127.0.0.31"),
                                            QStringLiteral("4 -20000 127.0.0.31")}
                             << 280 * kPenny;
    // £1 pays the 20p session, leaving 80p; the £2 of extras is not taken from the balance, so no
    // row of kind 4 is written.
    QTest::newRow("paid at the counter") << kPound
                                         << QStringList{QStringLiteral("1 10000"),
                                                        QStringLiteral("2 -2000 127.0.0.31")}
                                         << 80 * kPenny;
}

void tst_Members::extrasBilledToTheBalance() {
    QFETCH(Currency, balance);
    QFETCH(QStringList, ledger);
    QFETCH(Currency, left);
    MembersFixture f(balance);
    auto pc = f.memberLogin(0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmUnlock); }, pc.get()));
    // SessionID is the client's FirstStart, which ties the order of two colas at £1 to this
    // session.
    f.db().RunSQL(QStringLiteral("INSERT INTO orders (IPAddress, ExtraID, \"When\", ShortCode, Description, "
                                 "PriceEach, Quantity, Delivered, SessionID) VALUES (?, 1, ?, 'COLA', 'Cola', ?, 2, 1, ?)"),
                  {QStringLiteral("127.0.0.31"), f.clock.now(), kPound, f.roster().client(0).FirstStart});
    f.clock.advance(10 * MsPerMinute);
    f.assembly->sessions().EndClientSession(0, false, 0);
    QCOMPARE(f.ledger(), ledger);
    QCOMPARE(f.balance(), left);
    QCOMPARE(f.members().LedgerSum(kAnna), left);
    // The cost is 20p of time plus £2 of extras in both rows, however the extras were paid.
    QCOMPARE(f.summaries.back().Cost, 220 * kPenny);
    QCOMPARE(f.summaries.back().BalanceLeft, std::optional<Currency>(left));
}

void tst_Members::snapshotKeepsTheMember() {
    MembersFixture f;
    auto pc = f.memberLogin(0, QStringLiteral("Anna|") + kPassword);
    QVERIFY(f.waitFor([&] { return pc->got(cmUnlock); }, pc.get()));
    ClientEntry stored = NewClient();
    stored.IPAddress = QStringLiteral("127.0.0.31");
    // The snapshot is found by the PC's address and must carry the member's name.
    QVERIFY(f.assembly->sessions().snapshots().ReadSnapShot(stored, false));
    QCOMPARE(stored.Member.str(), kAnna);
    // The PC comes back on a new connection: the session resumes as a member's.
    pc->socket.abort();
    QVERIFY(f.waitFor([&] { return !f.roster().client(0).connected(); }));
    // After a minute away the same PC reconnects and the stored session is unlocked again.
    f.clock.advance(MsPerMinute);
    auto again = f.connectPc(0, false);
    QVERIFY(f.waitFor([&] { return again->got(cmUnlock); }, again.get()));
    // Value2 of 3 marks the resumed unlock as a member's log-in, as at the first log-in.
    QCOMPARE(again->of(cmUnlock).back().Value2, 3);
    QCOMPARE(f.roster().client(0).Member.str(), kAnna);
}

QTEST_MAIN(tst_Members)
#include "tst_members.moc"
