// The encrypted branch link: a real central server (the whole console without windows) and a
// branch's link client, with the central server's setting on or off and each side holding
// the branch's key, another key or none. Whether the branch is accepted, and whether its
// lock request is answered, follow the keys; a refused branch is logged.
#include "TicketsFixture.h"

#include "BranchLink.h"
#include "CentralClient.h"
#include "ServerSettings.h"
#include "SettingsForm.h"

using namespace orbalin;
using test::TicketsFixture;

namespace {
const QString kSecret = QStringLiteral("K7QRM-2XW9P-ABCDE-FGHJK-LMNPQ");
const QString kOtherSecret = QStringLiteral("ZZZZZ-YYYYY-XXXXX-WWWWW-VVVV3");
const QString kBranch = QStringLiteral("127.0.0.31"); // roster entry 0 of the fixture

// Type 9 entries of the central server's log for the branch.
int refusalsLogged(TicketsFixture& f) {
    QSqlQuery q = f.db().Query(QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE Type = 9 AND ClientIP = ?")
                                   .arg(f.db().tblLogFile.tableName()),
                               {kBranch});
    return q.next() ? q.value(0).toInt() : -1;
}
} // namespace

class tst_BranchLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secrets();
    void settingsKeepTheKeyNotTheSecret_data();
    void settingsKeepTheKeyNotTheSecret();
    void keysDecideTheLink_data();
    void keysDecideTheLink();
};

// A made secret is five groups of five from an alphabet without look-alikes; its key ignores
// letter case, blanks and dashes; a short text is no secret.
void tst_BranchLink::secrets() {
    const QString s = BranchLink::MakeSecret();
    QVERIFY2(QRegularExpression(QStringLiteral("^([A-HJ-NP-Z2-9]{5}-){4}[A-HJ-NP-Z2-9]{5}$")).match(s).hasMatch(),
             qPrintable(s));
    QVERIFY(BranchLink::MakeSecret() != s);
    QCOMPARE(BranchLink::KeyOf(s).size(), 32);
    QCOMPARE(BranchLink::KeyOf(s.toLower().replace(QLatin1Char('-'), QLatin1Char(' '))), BranchLink::KeyOf(s));
    QVERIFY(BranchLink::KeyOf(kSecret) != BranchLink::KeyOf(kOtherSecret));
    QVERIFY(BranchLink::KeyOf(QStringLiteral("ABC-DEF")).isEmpty());
    QVERIFY(BranchLink::Available());
}

// The branch's settings take the secret as typed and keep only its key; an empty field keeps
// the stored key; a text too short to be a secret is refused before anything is written.
void tst_BranchLink::settingsKeepTheKeyNotTheSecret_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored"); // afterwards; "old" = the key stored before
    QTest::addColumn<bool>("refused");
    const QString key = ServerSettings::BranchLinkKeyOf(kSecret);
    QTest::newRow("as shown") << kSecret << key << false;
    QTest::newRow("lower case, blanks") << QStringLiteral(" k7qrm 2xw9p abcde fghjk lmnpq ") << key << false;
    QTest::newRow("empty keeps the key") << QString() << "old" << false;
    QTest::newRow("too short") << QStringLiteral("K7QRM") << "old" << true;
}

void tst_BranchLink::settingsKeepTheKeyNotTheSecret() {
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, refused);
    TicketsFixture f;
    Registry& reg = f.home.registry();
    ServerSettings& settings = f.console().settings();
    const QString old = ServerSettings::BranchLinkKeyOf(kOtherSecret);
    settings.CentralServerKey = old;
    SettingsForm form = FromSettings(settings);
    form.CentralServerKey = typed;
    const std::optional<SettingsCheckFailure> failure = CheckSettingsForm(form);
    QCOMPARE(failure.has_value(), refused);
    if (!refused)
        ApplySettingsForm(form, settings, reg);
    const QString expected = stored == QLatin1String("old") ? old : stored;
    QCOMPARE(settings.CentralServerKey, expected);
    if (!refused)
        QCOMPARE(reg.readString(RegRoot::LocalMachine, kOrbalinKey, QStringLiteral("Central Server Key"))
                     .value_or(QString()),
                 expected);
    QVERIFY(!expected.contains(QStringLiteral("K7QRM")));
}

void tst_BranchLink::keysDecideTheLink_data() {
    QTest::addColumn<bool>("secure");          // the central server's "Secure Branch Link"
    QTest::addColumn<QString>("centralSecret"); // the branch's key at the central server
    QTest::addColumn<QString>("branchSecret");  // the branch's "Central Server Key"
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("answered");         // its lock request is answered
    QTest::addColumn<bool>("logged");           // a refused connection is logged
    QTest::newRow("off, no keys: as before") << false << "" << "" << true << true << false;
    QTest::newRow("on, the branch's key") << true << kSecret << kSecret << true << true << false;
    QTest::newRow("on, branch in plain") << true << kSecret << "" << false << false << true;
    QTest::newRow("on, another key") << true << kSecret << kOtherSecret << false << false << true;
    QTest::newRow("on, entry without key: plain, no branch requests")
        << true << "" << "" << true << false << false;
    QTest::newRow("off, branch with a key: no fall-back to plain")
        << false << kSecret << kSecret << false << false << false;
}

void tst_BranchLink::keysDecideTheLink() {
    QFETCH(bool, secure);
    QFETCH(QString, centralSecret);
    QFETCH(QString, branchSecret);
    QFETCH(bool, accepted);
    QFETCH(bool, answered);
    QFETCH(bool, logged);
    TicketsFixture f(true);
    f.addTicket(QStringLiteral("ZC1"), 60);
    f.console().settings().SecureBranchLink = secure;
    f.assembly->branchLink().SetHandshakeWait(1000); // a branch in plain says nothing
    if (!centralSecret.isEmpty())
        f.home.registry().writeString(RegRoot::LocalMachine, BranchLink::Keys::RegistryKey, kBranch,
                                      ServerSettings::BranchLinkKeyOf(centralSecret));

    CentralClient branch(f.clock);
    branch.Address = QStringLiteral("127.0.0.1");
    branch.Port = f.port();
    branch.BindAddress = QHostAddress(kBranch);
    branch.LinkKey = BranchLink::KeyOf(branchSecret);
    bool wasAccepted = false;
    QString opened;
    branch.OnAccept = [&] { wasAccepted = true; };
    branch.OnTicketOpen = [&](qint32, qint32, const QString& text) { opened = text; };
    branch.OnTicketFail = [&](const QString& text) { opened = QStringLiteral("refused ") + text; };
    branch.ConnectToServer([](bool) {});
    f.waitFor([&] { return wasAccepted; }, nullptr, 1500);
    QCOMPARE(wasAccepted, accepted);
    QCOMPARE(branch.Encrypted(), accepted && !branchSecret.isEmpty());
    if (accepted) {
        branch.SendLockTicket(QStringLiteral("ZC1|10.0.0.5"));
        f.waitFor([&] { return !opened.isEmpty(); }, nullptr, answered ? 5000 : 500);
        QCOMPARE(opened, answered ? QStringLiteral("10.0.0.5|ZC1") : QString());
        QCOMPARE(f.ticketState(QStringLiteral("ZC1")), answered ? QStringLiteral("60 in use")
                                                                  : QStringLiteral("60 free"));
    }
    if (logged)
        f.waitFor([&] { return refusalsLogged(f) > 0; }, nullptr, 3000);
    QCOMPARE(refusalsLogged(f) > 0, logged);
    QCOMPARE(f.assembly->branchLink().PendingHandshakes(), 0);
}

QTEST_GUILESS_MAIN(tst_BranchLink)
#include "tst_branchlink.moc"
