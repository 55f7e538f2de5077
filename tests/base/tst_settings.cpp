/*
 * Checks how ServerSettings is loaded from a registry, how the admin and unlock codes are stored
 * and matched, and how a SettingsForm is checked and applied. Each test builds a fresh
 * test::TempHome, seeds or alters its registry, loads through LoadFrom, and compares fields
 * against fixed numbers or against a default-constructed ServerSettings. The form tests go from
 * settings to form with FromSettings, then through CheckSettingsForm or ApplySettingsForm, and
 * load again to see what reached the store. Apply is expected to write the registry and update the
 * settings passed to it together, or neither.
 */
#include "OrbalinGlobals.h"
#include "SecretHash.h"
#include "ServerSettings.h"
#include "SettingsForm.h"
#include "TestSupport.h"

#include <QtTest>

using namespace orbalin;

namespace {
// Every value these tests read or write sits under this one root and key.
const RegRoot LM = RegRoot::LocalMachine;
const QString K = kOrbalinKey;

// Fixing the install folder and the printer name makes the defaults derived from them predictable:
// the logo path and the receipt printer below.
ServerSettings LoadFrom(Registry& reg) {
    return ServerSettings::Load(reg, QStringLiteral("/opt/orbalin"), QStringLiteral("Till"));
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- loading ---------------------------------------------------------------------
    void defaultsFromEmptyRegistry() {
        // A fresh home starts with an empty registry, so every field must come from the built-in
        // defaults.
        test::TempHome home;
        const ServerSettings s = LoadFrom(home.registry());
        QCOMPARE(s.TcpPort, 4999);
        QCOMPARE(s.IdleTime, 2);
        // 15 has four flag bits set, so every kiosk cleanup step is on by default.
        QCOMPARE(s.KioskCleanupFlags(), 15);
        QCOMPARE(s.CentralServer, false);
        QCOMPARE(s.ClientFailureSound, true);
        QCOMPARE(s.RequireMoneyTaken, true);
        // The printer default is the third argument LoadFrom passes, not a fixed name.
        QCOMPARE(s.ReceiptPrinter, QStringLiteral("Till"));
        QCOMPARE(s.ReceiptHeading, QStringLiteral("Orbalin Server"));
        // Built from the install folder given to Load plus the file name.
        QCOMPARE(s.Logo, QStringLiteral("/opt/orbalin/banner.jpg"));
        QVERIFY(!s.ServerName.has_value());
        // Loading creates the key even though it writes no values under it.
        QVERIFY(home.registry().keyExists(LM, K));
        // Defaults are not written back, apart from the key itself.
        QVERIFY(!home.registry().valueExists(LM, K, QStringLiteral("TCP/IP Port")));
    }

    // A new installation has no code: the published defaults, in any letter case, open
    // nothing.
    void noCodeBeforeTheOwnerSetsOne_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("Vosta") << QStringLiteral("Vosta");
        QTest::newRow("vosta") << QStringLiteral("vosta");
        QTest::newRow("KALDER") << QStringLiteral("KALDER");
        QTest::newRow("Kalder") << QStringLiteral("Kalder");
        // A null string is tried too, so an empty entry cannot match an unset code.
        QTest::newRow("empty") << QString();
    }
    void noCodeBeforeTheOwnerSetsOne() {
        QFETCH(QString, typed);
        test::TempHome home;
        const ServerSettings s = LoadFrom(home.registry());
        // All three flags are checked, so CodesSet cannot be true while either code is unset.
        QVERIFY(!s.AdminCodeSet && !s.UnlockCodeSet && !s.CodesSet());
        QVERIFY(!s.IsAdminCode(typed));
        QVERIFY(!s.IsUnlockCode(typed));
    }

    // A value of another type than expected reads as missing.
    void wrongTypeReadsAsDefault_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("asString"); // seed as string (else as number)
        QTest::newRow("port as text") << QStringLiteral("TCP/IP Port") << true;
        QTest::newRow("idle as text") << QStringLiteral("Idle Time") << true;
        QTest::newRow("sound as text") << QStringLiteral("Client Failure Sound") << true;
        QTest::newRow("kiosk flag as text") << QStringLiteral("Kiosk Clear Cookies") << true;
        QTest::newRow("heading as number") << QStringLiteral("Receipt Heading") << false;
        QTest::newRow("admin code as number") << QStringLiteral("Client Admin Code") << false;
        QTest::newRow("server name as number") << QStringLiteral("Server Name") << false;
    }
    void wrongTypeReadsAsDefault() {
        QFETCH(QString, name);
        QFETCH(bool, asString);
        test::TempHome home;
        auto& reg = home.registry();
        // Each row stores a value of the opposite type to the one the field expects: text for
        // numbers and flags, a number for text.
        if (asString)
            reg.writeString(LM, K, name, QStringLiteral("0"));
        else
            reg.writeInteger(LM, K, name, 0);
        const ServerSettings s = LoadFrom(reg);
        // Default construction needs no registry, so its fields are the reference the loaded
        // values must equal.
        const ServerSettings d; // built-in defaults
        QCOMPARE(s.TcpPort, d.TcpPort);
        QCOMPARE(s.IdleTime, d.IdleTime);
        QCOMPARE(s.ClientFailureSound, d.ClientFailureSound);
        // A text value in a kiosk flag keeps its bit set, giving 15 as with nothing stored.
        QCOMPARE(s.KioskCleanupFlags(), 15);
        QCOMPARE(s.ReceiptHeading, d.ReceiptHeading);
        QVERIFY(!s.AdminCodeSet);
        QVERIFY(!s.ServerName.has_value());
    }

    void centralServerUnreadableIsRewritten_data() {
        QTest::addColumn<int>("seed"); // 0 text, 1 binary
        QTest::newRow("text") << 0;
        QTest::newRow("binary") << 1;
    }
    void centralServerUnreadableIsRewritten() {
        QFETCH(int, seed);
        test::TempHome home;
        auto& reg = home.registry();
        const QString name = QStringLiteral("Central Server");
        // Both seeds hold something that reads as a non-zero value in its own type; neither may be
        // taken as true.
        if (seed == 0)
            reg.writeString(LM, K, name, QStringLiteral("1"));
        else
            reg.writeBinary(LM, K, name, QByteArray("\x01\x00\x00\x00", 4));
        const ServerSettings s = LoadFrom(reg);
        QCOMPARE(s.CentralServer, false);
        // Unlike the defaults left unwritten in defaultsFromEmptyRegistry, an unreadable Central
        // Server value is replaced in the store by the integer 0.
        QCOMPARE(reg.valueType(LM, K, name), RegType::Integer);
        QCOMPARE(reg.readInteger(LM, K, name), std::optional<qint32>(0));
    }

    void nonZeroNumberReadsAsTrue() {
        test::TempHome home;
        auto& reg = home.registry();
        // Any non-zero number counts as true, not only 1.
        reg.writeInteger(LM, K, QStringLiteral("Central Server"), 7);
        // Only this flag is cleared: 15 minus its bit of value 1 leaves 14.
        reg.writeInteger(LM, K, QStringLiteral("Kiosk Close Apps"), 0);
        const ServerSettings s = LoadFrom(reg);
        QCOMPARE(s.CentralServer, true);
        QCOMPARE(s.KioskCleanupFlags(), 14);
    }

    // --- codes -----------------------------------------------------------------------
    // A code set by the owner is stored hashed with its mark, compares exactly (letter
    // case counts) and is cut to 10 characters.
    void codeRoundTrip() {
        test::TempHome home;
        auto& reg = home.registry();
        ServerSettings s = LoadFrom(reg);
        s.SetAdminCode(QStringLiteral("aBc"));
        // "Open Sesame" has 11 characters; the first 10 are "Open Sesam", which is what is matched
        // later.
        s.SetUnlockCode(QStringLiteral("Open Sesame")); // cut to 10 characters
        s.Save(reg);

        const QString stored = *reg.readString(LM, K, QStringLiteral("Client Admin Code"));
        QVERIFY(IsHashedSecret(stored));
        // Neither the stored text nor a case variant of it may show the code.
        QVERIFY(!stored.contains(QStringLiteral("abc"), Qt::CaseInsensitive));

        ServerSettings back = LoadFrom(reg);
        QVERIFY(back.CodesSet());
        QVERIFY(back.IsAdminCode(QStringLiteral("aBc")));
        // Letter case counts, so both other spellings must fail.
        QVERIFY(!back.IsAdminCode(QStringLiteral("ABC")));
        QVERIFY(!back.IsAdminCode(QStringLiteral("abc")));
        QVERIFY(back.IsUnlockCode(QStringLiteral("Open Sesam")));
        QVERIFY(!back.IsUnlockCode(QStringLiteral("OPEN SESAM")));
        // The full 11-character text no longer matches, since only the cut form was hashed.
        QVERIFY(!back.IsUnlockCode(QStringLiteral("Open Sesame")));

        // A stored value read back and stored again is unchanged.
        back.Save(reg);
        // Saving a loaded hash writes it back unchanged rather than hashing it a second time, so
        // it still matches after another load.
        QCOMPARE(*reg.readString(LM, K, QStringLiteral("Client Admin Code")), stored);
        QVERIFY(LoadFrom(reg).CodesSet());
    }

    // Codes stored before the owner had to set them (the older scrambled form, or a hash
    // that ignored letter case, without the mark) open nothing until set again, and are
    // kept as they are meanwhile.
    void olderStoredCodesMustBeSetAgain_data() {
        QTest::addColumn<QString>("stored");
        // Scramble produces the older stored form from the same code, so both rows cover a code
        // that once meant "abc".
        QTest::newRow("scrambled") << QString::fromLatin1(Scramble("abc"));
        QTest::newRow("case-folded hash") << HashSecret(QStringLiteral("abc"), true);
    }
    void olderStoredCodesMustBeSetAgain() {
        QFETCH(QString, stored);
        test::TempHome home;
        auto& reg = home.registry();
        reg.writeString(LM, K, QStringLiteral("Client Unlock Code"), stored);
        ServerSettings s = LoadFrom(reg);
        QVERIFY(!s.UnlockCodeSet);
        for (const char* typed : {"abc", "ABC"})
            QVERIFY(!s.IsUnlockCode(QString::fromLatin1(typed)));
        s.Save(reg);
        // Save must not drop or rewrite an older value it refuses to accept; it stays as it was
        // until the owner sets a new code.
        QCOMPARE(*reg.readString(LM, K, QStringLiteral("Client Unlock Code")), stored);
        QVERIFY(!LoadFrom(reg).UnlockCodeSet);
    }

    // The settings refuse the published defaults as codes, in any letter case.
    void publishedCodesRefused_data() {
        QTest::addColumn<QString>("admin");
        QTest::addColumn<QString>("unlock");
        // The name of the form field the check blames, compared with failure->field.
        QTest::addColumn<QString>("field"); // "" = accepted
        QTest::newRow("own codes") << "Brisk7" << "tallow3" << "";
        QTest::newRow("admin Vosta") << "Vosta" << "tallow3" << "edtClientAdminPassword";
        QTest::newRow("admin KALDER") << "KALDER" << "" << "edtClientAdminPassword";
        QTest::newRow("unlock kalder") << "" << "kalder" << "edtClientUnlockPassword";
        QTest::newRow("unlock vOSTA") << "Brisk7" << "vOSTA" << "edtClientUnlockPassword";
        // Empty code fields mean the stored codes are kept, so the check accepts them.
        QTest::newRow("both kept") << "" << "" << "";
    }
    void publishedCodesRefused() {
        QFETCH(QString, admin);
        QFETCH(QString, unlock);
        QFETCH(QString, field);
        // Confirm fields are set equal to the codes below, so the only reason left to refuse is
        // the published defaults.
        SettingsForm f = FromSettings(ServerSettings());
        f.AdminCode = f.AdminConfirm = admin;
        f.UnlockCode = f.UnlockConfirm = unlock;
        const auto failure = CheckSettingsForm(f);
        // An accepted form gives no failure and so an empty field name, matching the "" rows.
        QCOMPARE(failure ? failure->field : QString(), field);
        if (failure)
            QVERIFY(failure->message.contains(QStringLiteral("published")));
    }

    // --- saving ----------------------------------------------------------------------
    void serverNameNeverWrittenBlank_data() {
        QTest::addColumn<QString>("stored"); // "" = none stored
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected"); // "" = still none stored
        // A name of blanks only counts as empty and leaves the stored name in place.
        QTest::newRow("blank keeps stored") << QStringLiteral("FRONT") << QStringLiteral("   ")
                                            << QStringLiteral("FRONT");
        // With nothing stored and nothing typed, the value must stay absent, not be written as
        // empty.
        QTest::newRow("blank, none stored") << QString() << QString() << QString();
        // A typed name is stored with its surrounding blanks, unlike the central server address,
        // which applyWritesEveryValue expects trimmed.
        QTest::newRow("typed as typed") << QStringLiteral("FRONT") << QStringLiteral(" Back ")
                                        << QStringLiteral(" Back ");
    }
    void serverNameNeverWrittenBlank() {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        test::TempHome home;
        auto& reg = home.registry();
        if (!stored.isEmpty())
            reg.writeString(LM, K, QStringLiteral("Server Name"), stored);
        ServerSettings s = LoadFrom(reg);
        SettingsForm f = FromSettings(s);
        f.ServerName = typed;
        // Writes the registry and updates s in place, so both are compared afterwards.
        ApplySettingsForm(f, s, reg);
        const auto now = reg.readString(LM, K, QStringLiteral("Server Name"));
        QCOMPARE(now.value_or(QString()), expected);
        QCOMPARE(s.ServerName.value_or(QString()), expected);
    }

    void applyConvertsTypedNumbers_data() {
        QTest::addColumn<QString>("idle");
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("idleStored");
        QTest::addColumn<int>("portStored");
        QTest::newRow("numbers") << QStringLiteral("15") << QStringLiteral("5000") << 15 << 5000;
        QTest::newRow("blanks around") << QStringLiteral(" 0 ") << QStringLiteral(" 6000 ") << 0
                                       << 6000;
        // Text that is no number stores idle as 0 but keeps the port at its default 4999; the two
        // fields fall back differently.
        QTest::newRow("not numbers") << QStringLiteral("ten") << QStringLiteral("x") << 0 << 4999;
        QTest::newRow("empty") << QString() << QString() << 0 << 4999;
        // 70000 is above the highest TCP port 65535, so the default 4999 is kept while idle 5 is
        // stored.
        QTest::newRow("port out of range") << QStringLiteral("5") << QStringLiteral("70000") << 5
                                           << 4999;
        QTest::newRow("port zero") << QStringLiteral("5") << QStringLiteral("0") << 5 << 4999;
        // "never", with blanks and in any letter case, stores 0, the value FromSettings shows as
        // "never".
        QTest::newRow("idle never") << QStringLiteral(" Never ") << QStringLiteral("5000") << 0
                                    << 5000;
    }
    void applyConvertsTypedNumbers() {
        QFETCH(QString, idle);
        QFETCH(QString, port);
        QFETCH(int, idleStored);
        QFETCH(int, portStored);
        test::TempHome home;
        auto& reg = home.registry();
        ServerSettings s = LoadFrom(reg);
        SettingsForm f = FromSettings(s);
        f.IdleTimeout = idle;
        f.TcpPort = port;
        ApplySettingsForm(f, s, reg);
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("Idle Time")), idleStored);
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("TCP/IP Port")), portStored);
        QCOMPARE(s.IdleTime, idleStored);
        QCOMPARE(s.TcpPort, portStored);
    }

    // No idle log-out (0 minutes) shows as "never", and "never" passes the check.
    void idleZeroShowsAsNever() {
        // A default-constructed value is enough here: FromSettings and CheckSettingsForm are tried
        // without any registry.
        ServerSettings s;
        s.IdleTime = 0;
        SettingsForm f = FromSettings(s);
        QCOMPARE(f.IdleTimeout, QStringLiteral("never"));
        QVERIFY(!CheckSettingsForm(f));
        s.IdleTime = 7;
        QCOMPARE(FromSettings(s).IdleTimeout, QStringLiteral("7"));
    }

    // Everything the form holds is written, and reads back as the same form.
    void applyWritesEveryValue() {
        test::TempHome home;
        auto& reg = home.registry();
        ServerSettings s = LoadFrom(reg);
        // Built empty rather than with FromSettings, so every field compared below is set by hand
        // and the code fields stay empty.
        SettingsForm f;
        f.Logo = QStringLiteral("/srv/logo.png");
        f.IdleTimeout = QStringLiteral("30");
        f.TcpPort = QStringLiteral("5001");
        f.EnableSoundOnError = false;
        f.Charge1Min = true;
        f.ReceiptPrinter = QStringLiteral("Counter");
        f.Heading = QStringLiteral("Net Corner");
        f.PopupClose = false;
        f.ServerName = QStringLiteral("BRANCH1");
        f.EmailReportsTo = QStringLiteral("a@b.example;c@d.example");
        f.MailServer = QStringLiteral("mail.example");
        f.MailFrom = QStringLiteral("till@b.example");
        f.KioskBanners = false;
        f.KioskCloseApps = true;
        f.KioskClearURLs = false;
        f.KioskClearHistory = true;
        f.KioskClearCookies = false;
        f.KioskDisableWarning = true;
        f.KioskURL = QStringLiteral("http://x.example/^TICKET^");
        // Typed with blanks around it; expected reads it back trimmed.
        f.CentralServerIP = QStringLiteral(" 10.0.0.5 ");
        f.CentralServer = false;
        ApplySettingsForm(f, s, reg);

        const ServerSettings back = LoadFrom(reg);
        SettingsForm expected = f;
        expected.CentralServerIP = QStringLiteral("10.0.0.5");
        const SettingsForm got = FromSettings(back);
        QCOMPARE(got.Logo, expected.Logo);
        QCOMPARE(got.IdleTimeout, expected.IdleTimeout);
        QCOMPARE(got.TcpPort, expected.TcpPort);
        QCOMPARE(got.EnableSoundOnError, expected.EnableSoundOnError);
        QCOMPARE(got.Charge1Min, expected.Charge1Min);
        QCOMPARE(got.ReceiptPrinter, expected.ReceiptPrinter);
        QCOMPARE(got.Heading, expected.Heading);
        QCOMPARE(got.PopupClose, expected.PopupClose);
        QCOMPARE(got.ServerName, expected.ServerName);
        QCOMPARE(got.EmailReportsTo, expected.EmailReportsTo);
        QCOMPARE(got.MailServer, expected.MailServer);
        QCOMPARE(got.MailFrom, expected.MailFrom);
        QCOMPARE(got.KioskBanners, expected.KioskBanners);
        QCOMPARE(got.KioskDisableWarning, expected.KioskDisableWarning);
        QCOMPARE(got.KioskURL, expected.KioskURL);
        QCOMPARE(got.CentralServerIP, expected.CentralServerIP);
        QCOMPARE(got.CentralServer, expected.CentralServer);
        // Only Close Apps and Clear History are on here; from the other tests Close Apps is the
        // bit of value 1, so Clear History is the 4.
        QCOMPARE(back.KioskCleanupFlags(), 1 + 4);
        QCOMPARE(s.KioskCleanupFlags(), 1 + 4);
        // The codes were left alone: still not set.
        QVERIFY(!back.AdminCodeSet && !back.UnlockCodeSet);
    }

    // A write that fails leaves nothing half-written and the settings in memory unchanged.
    void applyIsAtomic() {
        test::TempHome home;
        auto& reg = home.registry();
        ServerSettings s = LoadFrom(reg);
        SettingsForm f = FromSettings(s);
        f.TcpPort = QStringLiteral("5005");
        // A code change is part of the batch too, so the rollback must also cover the hashed code.
        f.AdminCode = f.AdminConfirm = QStringLiteral("newcode");
        // Make the last write of the batch fail.
        ExecSql(home.db(), QStringLiteral(
                               "CREATE TRIGGER no_ip BEFORE INSERT ON registry "
                               "WHEN NEW.name = 'Central Server IP' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        // The trigger throws inside the apply; the checks after it show that the earlier writes of
        // the same batch, port and admin code, were undone with it.
        QVERIFY_THROWS_EXCEPTION(std::exception, ApplySettingsForm(f, s, reg));
        QVERIFY(!reg.valueExists(LM, K, QStringLiteral("TCP/IP Port")));
        QVERIFY(!reg.valueExists(LM, K, QStringLiteral("Client Admin Code")));
        // The in-memory settings keep their loaded values; apply must not change s before the
        // store has accepted every write.
        QCOMPARE(s.TcpPort, 4999);
        QVERIFY(!s.AdminCodeSet);
        QVERIFY(!s.IsAdminCode(QStringLiteral("newcode")));
    }
};

// Runs the tests with a core application and no GUI.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
