/*
 * Checks the client roster kept in the registry store. It covers new-entry defaults and length
 * limits, loading that fills in and writes back missing values, lookup, deletion and editing
 * driven by test::ScriptedPrompter, address rules, icon placement and the store itself. Tests that
 * touch a roster build their own test::TempHome. Load takes the client count from kOrbalinKey and
 * the "Client N …" values from kClients. Save writes them back numbered from 1 in list order.
 */
#include "ClientRoster.h"
#include "ServerSettings.h"
#include "TestSupport.h"

#include <QtTest>

using namespace orbalin;

namespace {
// The leading and trailing backslashes do not change the key meant, as the last test shows.
const QString kClients = QStringLiteral("\\Software\\Orbalin\\Clients\\");
const RegRoot LM = RegRoot::LocalMachine;
} // namespace

class TestRoster : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Assignments truncate rather than refuse. The address keeps its first 15 characters, so a
    // five-part value is cut to four parts, and a 60-character name keeps 50.
    void newClientDefaultsAndLimits() {
        ClientEntry r = NewClient();
        QCOMPARE(r.Name.str(), QStringLiteral("New Client"));
        QCOMPARE(r.IPAddress.str(), QStringLiteral("0.0.0.0"));
        QCOMPARE(r.ShortCode.str(), QStringLiteral("Unknown"));
        QCOMPARE(r.UnlockedBy.str(), QStringLiteral("Unknown"));
        QCOMPARE(r.ProfileName.str(), QStringLiteral("Unknown"));
        QVERIFY(r.ShowTimeUsed);
        QVERIFY(!r.connected() && !r.inUse());
        r.IPAddress = QStringLiteral("192.168.100.200.7");
        QCOMPARE(r.IPAddress.str(), QStringLiteral("192.168.100.200"));
        r.Name = QString(60, QLatin1Char('x'));
        QCOMPARE(r.Name.str().size(), 50);
    }

    // With no stored count, Load reports false and must not create the Clients key, so opening an
    // empty store leaves it unchanged.
    void emptyRegistryLoadsNothingAndWritesNothing() {
        test::TempHome home;
        ClientRoster roster(home.registry());
        QVERIFY(!roster.Load(false));
        QCOMPARE(roster.count(), 0);
        QVERIFY(!home.registry().keyExists(LM, kClients));
    }

    void missingValuesGetDefaultsWrittenBack() {
        test::TempHome home;
        auto& reg = home.registry();
        reg.writeInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients"), 3);
        reg.writeString(LM, kClients, QStringLiteral("Client 1 ID"), QStringLiteral("Front"));
        reg.writeString(LM, kClients, QStringLiteral("Client 1 IP"), QStringLiteral("127.0.0.11"));
        reg.writeInteger(LM, kClients, QStringLiteral("Client 1 X"), 0);
        reg.writeInteger(LM, kClients, QStringLiteral("Client 1 Y"), 5);
        reg.writeString(LM, kClients, QStringLiteral("Client 2 IP"),
                        QStringLiteral("10.0.0.2XXXXXXXXXXXX"));
        reg.writeString(LM, kClients, QStringLiteral("Client 2 X"), QStringLiteral("junk"));
        ClientRoster roster(reg);
        roster.Load(false);
        QCOMPARE(roster.count(), 3);
        QCOMPARE(roster.client(0).Name.str(), QStringLiteral("Front"));
        QVERIFY(roster.hasPosition(0));
        QCOMPARE(roster.position(0), QPoint(0, 5));
        QCOMPARE(roster.client(1).Name.str(), QStringLiteral("WS2"));
        QCOMPARE(roster.client(1).IPAddress.str(), QStringLiteral("10.0.0.2XXXXXXX"));
        QVERIFY(!roster.hasPosition(1)); // unreadable position: placed automatically
        QCOMPARE(roster.client(2).Name.str(), QStringLiteral("WS3"));
        QCOMPARE(roster.client(2).IPAddress.str(), QStringLiteral("10.10.10.3"));
        QCOMPARE(reg.readString(LM, kClients, QStringLiteral("client 3 id")), QStringLiteral("WS3"));
        QCOMPARE(reg.readString(LM, kClients, QStringLiteral("Client 3 IP")),
                 QStringLiteral("10.10.10.3"));
        QCOMPARE(reg.readString(LM, kClients, QStringLiteral("Client 2 ID")), QStringLiteral("WS2"));
    }

    void contactLostRestoredFromSnapshots() {
        test::TempHome home;
        auto& reg = home.registry();
        reg.writeInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients"), 2);
        auto lost = [](const QString& ip) { return ip == QStringLiteral("10.10.10.2"); };
        ClientRoster roster(reg);
        QVERIFY(roster.Load(false, lost));
        QVERIFY(!roster.client(0).ContactLost);
        QVERIFY(roster.client(1).ContactLost);
        ClientRoster central(reg);
        // With true, Load returns false here and leaves the lost client's UnlockedBy empty instead
        // of NewClient's Unknown.
        QVERIFY(!central.Load(true, lost));
        QVERIFY(central.client(1).UnlockedBy.isEmpty());
    }

    void findClientIsExact() {
        test::TempHome home;
        ClientRoster roster(home.registry());
        ClientEntry a = NewClient();
        a.IPAddress = QStringLiteral("10.0.0.5");
        roster.append(a);
        roster.append(a);
        // With two equal addresses, FindClient gives the first index and compares text exactly, so
        // a trailing blank misses.
        QCOMPARE(roster.FindClient(QStringLiteral("10.0.0.5")), 0);
        QCOMPARE(roster.FindClient(QStringLiteral("10.0.0.5 ")), -1);
        QCOMPARE(roster.FindClient(QStringLiteral("10.0.0.6")), -1);
        QVERIFY(!roster.ClientsUnlocked());
        // A nonzero SessionStart on any entry, even the last, is enough for ClientsUnlocked.
        roster.client(1).SessionStart = 1;
        QVERIFY(roster.ClientsUnlocked());
    }

    void deleteAndSaveRenumbers() {
        test::TempHome home;
        auto& reg = home.registry();
        reg.writeInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients"), 5);
        ClientRoster roster(reg);
        roster.Load(false);
        roster.setSelected(1, true);
        roster.setSelected(2, true);
        test::ScriptedPrompter prompter;
        prompter.answers.push_back(MsgAnswer::Yes);
        QList<int> closed;
        roster.client(2).ConnectedAt = 5;
        roster.DeleteSelected(prompter, [&](int i) { closed << i; });
        QCOMPARE(prompter.last()->caption, QStringLiteral("Please Confirm"));
        QCOMPARE(prompter.last()->text,
                 QStringLiteral("Delete the 2 selected clients\r\nAre you sure ?"));
        QCOMPARE(closed, QList<int>{1}); // the connected one, asked to close before removal
        QCOMPARE(roster.count(), 3);
        // LayoutUnplaced gives every entry a position first, so X values exist to save.
        roster.LayoutUnplaced(400);
        roster.Save();
        QCOMPARE(reg.readInteger(LM, kOrbalinKey, QStringLiteral("Number Of Clients")), 3);
        // WS1, WS4 and WS5 remain and are renumbered, so the values numbered 4 and 5 must be
        // removed rather than left stale.
        QCOMPARE(reg.readString(LM, kClients, QStringLiteral("Client 2 ID")), QStringLiteral("WS4"));
        QCOMPARE(reg.readString(LM, kClients, QStringLiteral("Client 3 IP")),
                 QStringLiteral("10.10.10.5"));
        QVERIFY(!reg.valueExists(LM, kClients, QStringLiteral("Client 4 ID")));
        QVERIFY(!reg.valueExists(LM, kClients, QStringLiteral("Client 5 IP")));
        QVERIFY(reg.readInteger(LM, kClients, QStringLiteral("Client 1 X")).has_value());
    }

    void deleteAsksOneNameAndStopsOnNo() {
        test::TempHome home;
        ClientRoster roster(home.registry());
        roster.append(NewClient());
        roster.setSelected(0, true);
        test::ScriptedPrompter prompter;
        prompter.answers.push_back(MsgAnswer::No);
        roster.DeleteSelected(prompter, {});
        QCOMPARE(prompter.last()->text, QStringLiteral("Delete Client New Client\r\nAre you sure ?"));
        // The prompt offers Cancel as well as Yes and No.
        QCOMPARE(prompter.last()->buttons, MsgButtons::YesNoCancel);
        QVERIFY(prompter.last()->defaultNo); // Enter does not delete
        QCOMPARE(roster.count(), 1);
    }

    void editClientPromptsAsItShould() {
        test::TempHome home;
        ClientRoster roster(home.registry());
        roster.append(NewClient());
        roster.append(NewClient());
        test::ScriptedPrompter prompter;
        roster.setSelected(0, true);
        roster.setSelected(1, true);
        // With two selected, editing is refused with a message before any input prompt.
        roster.EditSelected(prompter);
        QCOMPARE(prompter.last()->text, QStringLiteral("Sorry, this function is not available "
                                                       "for multiple selected clients."));
        roster.setSelected(1, false);
        // An address that is not one is refused with the reason and asked again.
        prompter.inputs = {QStringLiteral("  Bar 1 "), QStringLiteral("192.168.100.100.99"),
                           QStringLiteral(" 192.168.1.30 ")};
        roster.EditSelected(prompter);
        QCOMPARE(roster.client(0).Name.str(), QStringLiteral("Bar 1"));
        QCOMPARE(roster.client(0).IPAddress.str(), QStringLiteral("192.168.1.30"));
        // shown[0] is the refusal above. After it, [1] and [2] ask for the name and the address,
        // [3] rejects the five-part address, and [4] asks again with it filled in. The third input
        // is accepted after trimming.
        QCOMPARE(prompter.shown[1].caption, QStringLiteral("Client ID"));
        QCOMPARE(prompter.shown[2].caption, QStringLiteral("Client IP Address"));
        QCOMPARE(prompter.shown[3].text, InvalidAddressText.arg("192.168.100.100.99"));
        QCOMPARE(prompter.shown[4].initial, QStringLiteral("192.168.100.100.99"));
        // Cancelled after a refusal: the address stays as it was.
        prompter.shown.clear();
        prompter.inputs = {QStringLiteral("Bar 1"), QStringLiteral("192.168.1.300")};
        roster.EditSelected(prompter);
        QCOMPARE(roster.client(0).IPAddress.str(), QStringLiteral("192.168.1.30"));
        // A connected PC keeps its address: no address prompt.
        prompter.shown.clear();
        // A nonzero ConnectedAt marks the entry connected.
        roster.client(0).ConnectedAt = 10;
        prompter.inputs = {QStringLiteral("Bar 2")};
        roster.EditSelected(prompter);
        QCOMPARE(prompter.shown.size(), size_t(1));
        QCOMPARE(roster.client(0).Name.str(), QStringLiteral("Bar 2"));
        // An empty answer changes nothing and ends the edit.
        prompter.shown.clear();
        roster.client(0).ConnectedAt = 0;
        prompter.inputs = {QStringLiteral("   ")};
        roster.EditSelected(prompter);
        QCOMPARE(prompter.shown.size(), size_t(1));
        QCOMPARE(roster.client(0).Name.str(), QStringLiteral("Bar 2"));
    }

    // The console tells PCs apart by address: an address another entry has is refused with
    // that entry's name and asked again; the entry's own address may be kept.
    void duplicateAddressRefused_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::newRow("PC 02's address") << "127.0.9.11" << true;
        QTest::newRow("same with blanks") << " 127.0.9.11 " << true;
        QTest::newRow("same with leading zeros") << "127.0.09.011" << true;
        QTest::newRow("its own address") << "127.0.9.12" << false;
        QTest::newRow("a free address") << "127.0.9.13" << false;
    }
    void duplicateAddressRefused() {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        test::TempHome home;
        ClientRoster roster(home.registry());
        // Names use the count before each append, padded to two digits, so PC 02 is at .11 and PC
        // 03, the one edited, is at .12.
        for (const char* address : {"127.0.9.11", "127.0.9.12"}) {
            ClientEntry c = NewClient();
            c.Name = QStringLiteral("PC %1").arg(roster.count() + 2, 2, 10, QLatin1Char('0'));
            c.IPAddress = QString::fromLatin1(address);
            roster.append(c);
        }
        roster.setSelected(1, true); // PC 03
        test::ScriptedPrompter prompter;
        prompter.inputs = {QStringLiteral("PC 03"), typed, QStringLiteral("127.0.9.14")};
        roster.EditSelected(prompter);
        QCOMPARE(roster.client(1).IPAddress.str(),
                 refused ? QStringLiteral("127.0.9.14") : typed.trimmed());
        if (refused) {
            QCOMPARE(prompter.shown[2].text,
                     DuplicateAddressText.arg(typed.trimmed(), QStringLiteral("PC 02")));
            QCOMPARE(prompter.shown[3].initial, typed); // asked again with what was typed
        } else {
            QCOMPARE(prompter.shown.size(), size_t(2));
        }
        QCOMPARE(roster.client(0).IPAddress.str(), QStringLiteral("127.0.9.11"));
    }

    // A valid address is exactly four dot-separated parts of one to three digits, each at most
    // 255, with blanks only around the whole. 0004 is refused for its length even though its value
    // is 4.
    void ipv4Addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "192.168.1.21" << true;
        QTest::newRow("blanks around") << " 10.0.0.1 " << true;
        QTest::newRow("edges") << "0.0.0.0" << true;
        QTest::newRow("255") << "255.255.255.255" << true;
        QTest::newRow("part above 255") << "192.168.1.300" << false;
        QTest::newRow("five parts") << "192.168.100.100.99" << false;
        QTest::newRow("three parts") << "192.168.1" << false;
        QTest::newRow("empty part") << "192..1.2" << false;
        QTest::newRow("letters") << "pc-01.local" << false;
        QTest::newRow("sign") << "1.2.3.+4" << false;
        QTest::newRow("four digits") << "1.2.3.0004" << false;
        QTest::newRow("blank inside") << "1.2. 3.4" << false;
    }
    void ipv4Addresses() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(IsIPv4Address(text), valid);
    }

    void nudgeStaysInside() {
        test::TempHome home;
        ClientRoster roster(home.registry());
        roster.append(NewClient());
        roster.setPosition(0, QPoint(1, 1));
        // Nudge returns false only when nothing is selected. It returns true even when the step is
        // held back.
        QVERIFY(!roster.Nudge(-1, 0, QSize(200, 200))); // nothing selected
        roster.setSelected(0, true);
        // In a 200 by 200 area the icon stays between 1 and 152 on each axis, and moving away from
        // an edge still works.
        QVERIFY(roster.Nudge(-1, -1, QSize(200, 200)));
        QCOMPARE(roster.position(0), QPoint(1, 1));
        roster.setPosition(0, QPoint(152, 152));
        roster.Nudge(1, 1, QSize(200, 200));
        QCOMPARE(roster.position(0), QPoint(152, 152));
        roster.Nudge(-1, 0, QSize(200, 200));
        QCOMPARE(roster.position(0), QPoint(151, 152));
    }

    void autoArrangeFillsGridAroundPlacedIcons() {
        test::TempHome home;
        ClientRoster roster(home.registry());
        for (int i = 0; i < 3; ++i)
            roster.append(NewClient());
        // left centres an icon in a cell, so icon 0 occupies the first cell.
        const int left = (ClientRoster::CellWidth - ClientRoster::IconSize) / 2;
        roster.setPosition(0, QPoint(left, 4)); // sits in the first cell
        // LayoutUnplaced moves only the two unplaced icons, to distinct spots.
        roster.LayoutUnplaced(2 * ClientRoster::CellWidth);
        QCOMPARE(roster.position(0), QPoint(left, 4));
        QVERIFY(roster.position(1) != roster.position(0));
        QVERIFY(roster.position(2) != roster.position(1));
        // AutoArrange fills two cells per row, row by row. Icon 1 goes beside icon 0, and icon 2
        // starts the next row.
        roster.AutoArrange(2 * ClientRoster::CellWidth);
        QCOMPARE(roster.position(0), QPoint(left, 4));
        QCOMPARE(roster.position(1), QPoint(left + ClientRoster::CellWidth, 4));
        QCOMPARE(roster.position(2), QPoint(left, 4 + ClientRoster::CellHeight));
    }

    void registryNamesIgnoreCaseAndTypesAreKept() {
        test::TempHome home;
        auto& reg = home.registry();
        reg.writeString(LM, QStringLiteral("Software\\Orbalin"), QStringLiteral("Logo"),
                        QStringLiteral("a.jpg"));
        // Case and outer backslashes do not matter, so kOrbalinKey names the same key as
        // Software\Orbalin. A string reads as no integer and keeps its string type.
        QCOMPARE(reg.readString(LM, QStringLiteral("\\SOFTWARE\\orbalin\\"), QStringLiteral("LOGO")),
                 QStringLiteral("a.jpg"));
        QVERIFY(!reg.readInteger(LM, kOrbalinKey, QStringLiteral("Logo")).has_value());
        QCOMPARE(reg.valueType(LM, kOrbalinKey, QStringLiteral("Logo")), RegType::String);
        // Writing below missing keys creates them, and subKeys lists only direct children: Data,
        // not 10.0.0.1.
        reg.writeBinary(LM, QStringLiteral("\\Software\\Orbalin\\Data\\10.0.0.1"),
                        QStringLiteral("Start"), QByteArray(8, '\x01'));
        QVERIFY(reg.keyExists(LM, QStringLiteral("\\Software\\Orbalin\\Data")));
        QCOMPARE(reg.subKeys(LM, QStringLiteral("\\Software\\Orbalin")),
                 QStringList{QStringLiteral("Data")});
        // deleteKey removes everything below the key but keeps its parent.
        reg.deleteKey(LM, QStringLiteral("\\Software\\Orbalin\\Data"));
        QVERIFY(!reg.keyExists(LM, QStringLiteral("\\Software\\Orbalin\\Data\\10.0.0.1")));
        QVERIFY(reg.keyExists(LM, kOrbalinKey));
        // A failed batch leaves nothing behind.
        try {
            // The throw undoes the write made earlier in the same batch. The catch only lets the
            // check below run.
            reg.atomically([&] {
                reg.writeInteger(LM, kOrbalinKey, QStringLiteral("Idle Time"), 7);
                throw std::runtime_error("boom");
            });
        } catch (const std::runtime_error&) {
        }
        QVERIFY(!reg.valueExists(LM, kOrbalinKey, QStringLiteral("Idle Time")));
    }
};

QTEST_GUILESS_MAIN(TestRoster)
#include "tst_roster.moc"
