// Ticket administration without the window: generation and its messages, entry by hand,
// minutes, in-use reset, enable and disable, purge, counts, and long work stopped half-way.
#include "TicketAdminFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <unistd.h>
#include <array>
#include <QtTest>

using namespace orbalin;
using namespace orbalin::test;

namespace {
// Builds a timestamp from a local date and time through FromQDateTime, for the expiries that
// appear in questions and ticket files.
DateTimeMs at(int y, int m, int d, int hh, int mm) {
    return FromQDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm)));
}
} // namespace

class TestTicketAdmin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { PinLocale(); }

    void generationMessages_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<QString>("done");
        QTest::newRow("one, no file") << 1 << false << "1 ticket has been generated.";
        QTest::newRow("three, no file") << 3 << false << "3 tickets have been generated.";
        // With a file chosen, the done message gains a second line naming the file, filled in
        // below through %1.
        QTest::newRow("one, to a file") << 1 << true << "1 ticket has been generated.\nand written to the file %1";
        QTest::newRow("three, to a file") << 3 << true << "3 tickets have been generated.\nand written to the file %1";
    }
    void generationMessages() {
        QFETCH(int, count);
        QFETCH(bool, withFile);
        QFETCH(QString, done);
        TicketAdminFixture f;
        const QString path = f.filePath(QStringLiteral("new.csv"));
        f.prompter.answers = {MsgAnswer::Yes};
        // An empty path answers the save dialog, so no file is written, and the done message has
        // no file line.
        f.prompter.files = {withFile ? path : QString()};
        // Field::None means both inputs were accepted. Otherwise the returned field names the bad
        // input.
        QCOMPARE(int(f.admin->GenerationRequest(QString::number(count), QStringLiteral("60"), 5, std::nullopt)),
                 int(TicketAdmin::Field::None));

        // For example, count 1 gives "ticket" and count 3 gives "tickets". With no expiry, the
        // question says the tickets never expire.
        const QString question =
            QStringLiteral("Generate %1 ticket%2 of 60 minutes each.\n The tickets will never expire.\n\n"
                           "Are you sure you wish to generate ?")
                .arg(count)
                .arg(count > 1 ? "s" : "");
        // Messages come in a fixed order: the confirmation with Yes, No and Cancel, then the save
        // dialog, then the closing information message.
        QCOMPARE(f.prompter.shown.at(0).caption, QStringLiteral("Confirm"));
        QCOMPARE(f.prompter.shown.at(0).text, question);
        QCOMPARE(int(f.prompter.shown.at(0).buttons), int(MsgButtons::YesNoCancel));
        QCOMPARE(f.prompter.shown.at(1).caption, QStringLiteral("Select CSV File to Generate"));
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Orbalin"));
        QCOMPARE(f.prompter.last()->text, withFile ? done.arg(path) : done);

        const QStringList numbers = f.numbers();
        QCOMPARE(int(numbers.size()), count);
        // Each number is the prefix ABC followed by as many digits as the length argument, here 5.
        const QRegularExpression shape(QStringLiteral("^ABC[0-9]{5}$"));
        for (const QString& n : numbers) {
            QVERIFY2(shape.match(n).hasMatch(), qPrintable(n));
            QCOMPARE(f.field(n, "TicketType").toInt(), 1);
            QCOMPARE(f.field(n, "TicketValue").toInt(), 60);
            QCOMPARE(f.field(n, "InUse").toInt(), 0);
            QCOMPARE(f.field(n, "Enabled").toInt(), 1);
            QVERIFY(f.field(n, "Expires").isNull());
            // Created and Updated are both set to the fixture clock's now.
            QCOMPARE(f.field(n, "Created").toLongLong(), f.clock.now());
            QCOMPARE(f.field(n, "Updated").toLongLong(), f.clock.now());
        }
        // There is one created-log entry per ticket. Column 0 holds the minutes and column 2 the
        // number, and columns 3 to 5 carry fixed user, address and origin values.
        const QList<QVariantList> logged = f.logEntries(ltTicketCreated);
        QCOMPARE(int(logged.size()), count);
        for (const QVariantList& e : logged) {
            QCOMPARE(e[0].toInt(), 60);
            QVERIFY(numbers.contains(e[2].toString()));
            QCOMPARE(e[3].toString(), QStringLiteral("Ann"));
            QCOMPARE(e[4].toString(), QStringLiteral("0.0.0.0"));
            QCOMPARE(e[5].toString(), QStringLiteral("Server"));
        }
        if (withFile) {
            const QList<QByteArray> lines = f.readFile(path).split('\n');
            // Splitting on '\n' gives count + 1 parts because the file ends with a line end. Each
            // line keeps its '\r'.
            QCOMPARE(int(lines.size()), count + 1); // the last line end closes the file
            QStringList written;
            for (int i = 0; i < count; ++i) {
                QVERIFY(lines[i].endsWith(",60,\"0\"\r"));
                QVERIFY(lines[i].startsWith("\"ABC"));
                written << QString::fromLatin1(lines[i]).section(QLatin1Char(','), 0, 0).remove(QLatin1Char('"'));
            }
            // The file's order is not assumed, so the written numbers are sorted before comparing
            // them with the table.
            written.sort();
            QCOMPARE(written, numbers);
        }
    }

    void generationChecks_data() {
        QTest::addColumn<QString>("count");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("text");
        // An empty count and a zero count are both refused and name Count. Letters or zero for
        // minutes name Minutes.
        QTest::newRow("no count") << "" << "60" << int(TicketAdmin::Field::Count)
                                  << "You must enter a valid number of tickets to generate.";
        QTest::newRow("zero count") << "0" << "60" << int(TicketAdmin::Field::Count)
                                    << "You must enter a valid number of tickets to generate.";
        QTest::newRow("letters for minutes") << "2" << "ab" << int(TicketAdmin::Field::Minutes)
                                             << "You must enter a valid number of minutes for the tickets.";
        QTest::newRow("zero minutes") << "2" << "0" << int(TicketAdmin::Field::Minutes)
                                      << "You must enter a valid number of minutes for the tickets.";
    }
    void generationChecks() {
        QFETCH(QString, count);
        QFETCH(QString, minutes);
        QFETCH(int, field);
        QFETCH(QString, text);
        TicketAdminFixture f;
        QCOMPARE(int(f.admin->GenerationRequest(count, minutes, 7, std::nullopt)), field);
        // Only the error box appears, with no confirmation, and nothing is stored.
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Error"));
        QCOMPARE(f.prompter.shown[0].text, text);
        QVERIFY(f.numbers().isEmpty());
    }

    void generationNeedsYes() {
        TicketAdminFixture f;
        f.prompter.answers = {MsgAnswer::No};
        f.admin->GenerationRequest("1", "1", 7, at(2025, 3, 20, 18, 30));
        QCOMPARE(int(f.prompter.shown.size()), 1);
        // A No at the confirmation stops generation. The question uses "minute" for 1, and the
        // expiry is written as day/month/year with hours and minutes.
        QCOMPARE(f.prompter.shown[0].text,
                 QStringLiteral("Generate 1 ticket of 1 minute each.\n The tickets will expire on "
                                "20/03/2025 18:30\n\nAre you sure you wish to generate ?"));
        QVERIFY(f.numbers().isEmpty());
    }

    void generatedDigitsAreUniform() {
        // Each position takes every digit about equally often, the first one included.
        std::array<std::array<int, 10>, 15> seen{};
        // There are 2000 draws of 15 digits, so each digit should land about 200 times at each
        // position. The bounds accept 121 to 289.
        for (int i = 0; i < 2000; ++i) {
            const QString d = TicketAdmin::RandomDigits(15);
            QCOMPARE(int(d.size()), 15);
            for (int p = 0; p < 15; ++p)
                seen[p][d[p].digitValue()]++;
        }
        for (const auto& pos : seen)
            for (int n : pos)
                QVERIFY2(n > 120 && n < 290, qPrintable(QString::number(n)));
    }

    void duplicatesAreSkipped() {
        TicketAdminFixture f;
        f.addTicket("ABC11111", 5);
        // The list holds exactly the draws this run needs; one more draw would take from an empty
        // list. "11111" hits the stored ABC11111, and the second "22222" hits the ticket just
        // made.
        QStringList draws{"11111", "22222", "22222", "33333"};
        f.admin->digitSource = [&](int) { return draws.takeFirst(); };
        const auto r = f.admin->GenerateTickets(2, 5, std::nullopt, 30);
        QCOMPARE(r.made, 2);
        QCOMPARE(r.duplicates, 2);
        // Two tickets are made, two draws are skipped as duplicates, and both outcomes get a
        // message.
        QCOMPARE(f.numbers(), (QStringList{"ABC11111", "ABC22222", "ABC33333"}));
        QCOMPARE(f.messageTexts(), (QStringList{"2 tickets have been generated.",
                                                "During the generation, there were 2 duplicates ignored"}));
    }

    void exhaustedNumberSpaceStops() {
        TicketAdminFixture f;
        f.addTicket("ABC11111", 5);
        int draws = 0;
        // Every draw after the first repeats the stored ABC11111.
        f.admin->digitSource = [&](int) {
            ++draws;
            return draws == 1 ? QStringLiteral("22222") : QStringLiteral("11111");
        };
        const auto r = f.admin->GenerateTickets(5, 5, std::nullopt, 30);
        QVERIFY(r.exhausted);
        QCOMPARE(r.made, 1);
        // Generation gives up after kMaxDuplicatesInARow duplicates in a row, so it draws once for
        // the ticket made plus that limit.
        QCOMPARE(draws, 1 + TicketAdmin::kMaxDuplicatesInARow);
        const QStringList texts = f.messageTexts();
        // There are three messages: a warning that advises a longer number length, the count made,
        // and one more that is not checked here.
        QCOMPARE(int(texts.size()), 3);
        QVERIFY(texts[0].contains("Choose a longer ticket number length."));
        QCOMPARE(texts[1], QStringLiteral("1 ticket has been generated."));
    }

    void saveDialogChoices() {
        TicketAdminFixture f;
        const QString existing = f.filePath("old.csv");
        f.writeFile(existing, "\"OLD1\",5,\"0\"\r\n");
        // No to appending shows the dialog again; the second choice is a new file without
        // an extension, which gets one.
        f.prompter.files = {existing, f.filePath("fresh")};
        f.prompter.answers = {MsgAnswer::No};
        std::unique_ptr<TicketFileWriter> w = f.admin->ChooseOutputFile();
        QVERIFY(w);
        // The second choice had no extension, and ".CSV" is appended in upper case.
        QCOMPARE(w->path(), f.filePath("fresh.CSV"));
        // The dialog sequence is: the first save dialog (shown[0]), then the append question, then
        // a second save dialog.
        QCOMPARE(f.prompter.shown[1].text, QStringLiteral("Do you want to append to the existing File ?"));
        QCOMPARE(f.prompter.shown[1].caption, QStringLiteral("Orbalin"));
        QCOMPARE(f.prompter.shown[2].kind, QStringLiteral("save"));
        // Releasing the writer here closes it before the same folder is used again.
        w.reset();

        // Yes appends.
        f.prompter.files = {existing};
        f.prompter.answers = {MsgAnswer::Yes};
        f.admin->digitSource = [](int) { return QStringLiteral("12345"); };
        f.admin->GenerateTickets(1, 5, at(2025, 4, 1, 9, 5), 45);
        // Yes keeps the old line and adds the new one after it, with the expiry written as
        // day/month/year hours:minutes.
        QCOMPARE(f.readFile(existing), QByteArray("\"OLD1\",5,\"0\"\r\n\"ABC12345\",45,\"01/04/2025 09:05\"\r\n"));

        // Cancel writes no file and still generates.
        f.prompter.files = {};
        f.admin->digitSource = [](int) { return QStringLiteral("54321"); };
        const auto r = f.admin->GenerateTickets(1, 5, std::nullopt, 45);
        QCOMPARE(r.made, 1);
        // The dialog was cancelled, so one ticket is made and the result names no file.
        QVERIFY(r.file.isEmpty());
    }

    void generatedFileImportsAsDuplicates() {
        TicketAdminFixture f;
        const QString path = f.filePath("batch.csv");
        f.prompter.files = {path};
        f.admin->GenerateTickets(3, 6, at(2025, 6, 30, 23, 59), 90);
        // Clearing the recorded messages leaves only those of the import to check.
        f.prompter.shown.clear();
        f.prompter.files = {path};
        const auto r = f.admin->Import();
        QVERIFY(r);
        // Importing a file of freshly generated tickets adds none and counts all three as
        // duplicates.
        QCOMPARE(r->imported, 0);
        QCOMPARE(r->duplicates, 3);
        QCOMPARE(f.prompter.last()->caption, QStringLiteral("Orbalin"));
        // The summary message is built with CRLF line breaks.
        QCOMPARE(f.prompter.last()->text,
                 QStringLiteral("\r\n\r\nImported 0 tickets.\r\n\r\nIgnored 3 duplicate tickets."));

        // The same file into an empty table gives the same tickets back.
        f.sql("DELETE FROM kiosk WHERE TicketNumber LIKE 'ABC%'");
        const QStringList before = f.numbers();
        QVERIFY(before.isEmpty());
        // ImportFile reads the path directly, without a dialog, and restores each ticket's minutes
        // and expiry.
        const auto again = f.admin->ImportFile(path);
        QCOMPARE(again.imported, 3);
        for (const QString& n : f.numbers()) {
            QCOMPARE(f.field(n, "TicketValue").toInt(), 90);
            QCOMPARE(f.field(n, "Expires").toLongLong(), at(2025, 6, 30, 23, 59));
        }
    }

    void manualEntry() {
        TicketAdminFixture f;
        const QString path = f.filePath("hand.csv");
        TicketFileWriter file(path, false);
        // The typed number is trimmed and given the prefix.
        auto r = f.admin->AddManualTicket(&file, "  xy1 ", 5, std::nullopt, false);
        QVERIFY(r.created);
        // The message keeps the typed case, "ABCxy1".
        QCOMPARE(r.message, QStringLiteral("Ticket ABCxy1 has been created."));
        // The ticket is stored upper-cased as ABCXY1, and the false last argument leaves it
        // disabled.
        QCOMPARE(f.field("ABCXY1", "Enabled").toInt(), 0);
        QCOMPARE(f.field("ABCXY1", "TicketValue").toInt(), 5);
        // "XY1" differs only in case and minutes, yet it is refused as the same ticket.
        r = f.admin->AddManualTicket(&file, "XY1", 9, std::nullopt, true);
        QVERIFY(!r.created);
        QCOMPARE(r.message, QStringLiteral("Ticket already exists."));
        file.Close();
        // The file gets one line, for the created ticket only, in the typed case.
        QCOMPARE(f.readFile(path), QByteArray("\"ABCxy1\",5,\"0\"\r\n"));
        QCOMPARE(int(f.logEntries(ltTicketCreated).size()), 1);
        // The log holds the upper-cased stored number.
        QCOMPARE(f.logEntries(ltTicketCreated)[0][2].toString(), QStringLiteral("ABCXY1"));
    }

    void manualEntryChecks_data() {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("minutes");
        QTest::addColumn<QString>("message");
        // A number of only spaces counts as blank.
        QTest::newRow("blank number") << "   " << "10" << "You must enter the Ticket Number.";
        QTest::newRow("no minutes") << "77" << "" << "You must enter a valid number of minutes.";
        QTest::newRow("zero minutes") << "77" << "0" << "You must enter a valid number of minutes.";
        // An empty message means the check passes.
        QTest::newRow("fine") << "77" << "10" << "";
    }
    void manualEntryChecks() {
        QFETCH(QString, number);
        QFETCH(QString, minutes);
        QFETCH(QString, message);
        QCOMPARE(TicketAdmin::ManualEntryCheck(number, minutes).message, message);
    }

    void minutes_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("after");
        QTest::addColumn<bool>("logged");
        // 60 + 30 gives 90, and the change is logged.
        QTest::newRow("add 30 to 60") << 60 << 30 << 90 << true;
        QTest::newRow("remove 15 from 60") << 60 << -15 << 45 << true;
        // Removing exactly the minutes left reaches 0 and is logged.
        QTest::newRow("remove 15 from 15") << 15 << -15 << 0 << true;
        // Removing more than is left changes nothing and writes no log entry.
        QTest::newRow("remove 20 from 15") << 15 << -20 << 15 << false;
    }
    void minutes() {
        QFETCH(int, value);
        QFETCH(int, delta);
        QFETCH(int, after);
        QFETCH(bool, logged);
        TicketAdminFixture f;
        f.addTicket("T1", value);
        const QVariant updated = f.field("T1", "Updated");
        // The prompt answer is the size of the change; the direction comes from the remove flag.
        f.prompter.inputs = {QString::number(qAbs(delta))};
        f.admin->AskMinutes("T1", delta < 0);
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Enter Value"));
        QCOMPARE(f.prompter.shown[0].text,
                 delta < 0 ? QStringLiteral("Please enter the number of minutes to remove from ticket.")
                           : QStringLiteral("Please enter the number of minutes to add to ticket."));
        QCOMPARE(f.field("T1", "TicketValue").toInt(), after);
        // Changing minutes leaves Updated as it was.
        QCOMPARE(f.field("T1", "Updated"), updated);
        const QList<QVariantList> entries = f.logEntries(ltTicketChanged);
        QCOMPARE(int(entries.size()), logged ? 1 : 0);
        if (logged) {
            QCOMPARE(entries[0][0].toInt(), delta);
            // Column 0 holds the signed change, and column 1 holds the new value times
            // CurrencyScale. For example, 90 minutes are logged as 90 * CurrencyScale.
            QCOMPARE(entries[0][1].toLongLong(), qint64(after) * CurrencyScale);
            QCOMPARE(entries[0][2].toString(), QStringLiteral("T1"));
        }
    }

    void minutesIgnoredAnswers_data() {
        QTest::addColumn<QVariant>("answer");
        // A cancelled prompt has no QVariant value and reaches the prompter as nullopt.
        QTest::newRow("cancelled") << QVariant();
        QTest::newRow("empty") << QVariant("");
        QTest::newRow("letters") << QVariant("ten");
        QTest::newRow("zero") << QVariant("0");
        QTest::newRow("negative") << QVariant("-5");
        // Each ignored answer leaves the 60 minutes and writes no log entry.
        QTest::newRow("beyond a log value") << QVariant("40000");
    }
    void minutesIgnoredAnswers() {
        QFETCH(QVariant, answer);
        TicketAdminFixture f;
        f.addTicket("T1", 60);
        f.prompter.inputs = {answer.isValid() ? std::optional<QString>(answer.toString()) : std::nullopt};
        f.admin->AskMinutes("T1", false);
        QCOMPARE(f.field("T1", "TicketValue").toInt(), 60);
        QCOMPARE(int(f.logEntries(ltTicketChanged).size()), 0);
    }

    void minutesRefusedInUse_data() {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QString>("text");
        QTest::newRow("add") << false << "You cannot add minutes to a ticket currently in use.";
        QTest::newRow("remove") << true << "You cannot remove minutes from a ticket currently in use.";
    }
    void minutesRefusedInUse() {
        QFETCH(bool, remove);
        QFETCH(QString, text);
        TicketAdminFixture f;
        f.addTicket("T1", 60, true);
        f.admin->AskMinutes("T1", remove);
        // A ticket in use is refused with a single message, before any input prompt.
        QCOMPARE(int(f.prompter.shown.size()), 1);
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Sorry"));
        QCOMPARE(f.prompter.shown[0].text, text);
        QCOMPARE(f.field("T1", "TicketValue").toInt(), 60);
    }

    void inUseReset_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("inUse");
        // Only Yes clears InUse. No and Cancel leave it set.
        QTest::newRow("yes") << int(MsgAnswer::Yes) << 0;
        QTest::newRow("no") << int(MsgAnswer::No) << 1;
        QTest::newRow("cancel") << int(MsgAnswer::Cancel) << 1;
    }
    void inUseReset() {
        QFETCH(int, answer);
        QFETCH(int, inUse);
        TicketAdminFixture f;
        f.addTicket("T9", 25, true);
        const QVariant updated = f.field("T9", "Updated");
        f.prompter.answers = {MsgAnswer(answer)};
        f.admin->ResetInUse("T9");
        QCOMPARE(f.prompter.shown[0].caption, QStringLiteral("Confirm"));
        QCOMPARE(f.prompter.shown[0].text, QStringLiteral("Reset Ticket T9 to not in use.\nAre you sure ?"));
        QCOMPARE(f.field("T9", "InUse").toInt(), inUse);
        QCOMPARE(f.field("T9", "TicketValue").toInt(), 25);
        // The reset leaves both the minutes and Updated untouched.
        QCOMPARE(f.field("T9", "Updated"), updated);
    }

    void enableDisable() {
        TicketAdminFixture f;
        f.addTicket("T5", 25);
        // The answers are Yes, No, Yes: disable, a refused enable, then enable.
        f.prompter.answers = {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Yes};
        f.admin->ToggleEnabled("T5");
        QCOMPARE(f.field("T5", "Enabled").toInt(), 0);
        f.admin->ToggleEnabled("T5");
        QCOMPARE(f.field("T5", "Enabled").toInt(), 0);
        f.admin->ToggleEnabled("T5");
        QCOMPARE(f.field("T5", "Enabled").toInt(), 1);
        // Each question follows the ticket's state at that moment, so the refused second toggle
        // asks to enable again.
        QCOMPARE(f.prompter.texts(), (QStringList{"Disable Ticket T5\nAre you sure ?",
                                                  "Enable Ticket T5\nAre you sure ?",
                                                  "Enable Ticket T5\nAre you sure ?"}));
    }

    void purge_data() {
        QTest::addColumn<bool>("date");
        QTest::addColumn<bool>("time");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<QStringList>("left");
        const QStringList all{"DATEGONE", "DISABLED", "EMPTY", "FUTURE", "GOOD", "INUSEGONE", "NOWEXACT"};
        // Removing by date drops every ticket whose Expires is at or before now: DATEGONE,
        // NOWEXACT and even INUSEGONE, which is in use.
        QTest::newRow("date expired") << true << false << false
                                      << QStringList{"DISABLED", "EMPTY", "FUTURE", "GOOD"};
        // The time option drops tickets with no minutes left, here only EMPTY.
        QTest::newRow("time expired") << false << true << false
                                      << QStringList{"DATEGONE", "DISABLED", "FUTURE", "GOOD", "INUSEGONE", "NOWEXACT"};
        // The disabled option drops only DISABLED.
        QTest::newRow("disabled") << false << false << true
                                  << QStringList{"DATEGONE", "EMPTY", "FUTURE", "GOOD", "INUSEGONE", "NOWEXACT"};
        QTest::newRow("all three") << true << true << true << QStringList{"FUTURE", "GOOD"};
    }
    void purge() {
        QFETCH(bool, date);
        QFETCH(bool, time);
        QFETCH(bool, disabled);
        QFETCH(QStringList, left);
        TicketAdminFixture f;
        f.sql("DELETE FROM kiosk");
        const DateTimeMs now = f.clock.now();
        f.addTicket("GOOD", 30);
        f.addTicket("EMPTY", 0);
        f.addTicket("DISABLED", 30, false, false);
        // The arguments after the minutes are in use, enabled and expiry. The three expiries sit 1
        // ms before, exactly at and 1 ms after now.
        f.addTicket("DATEGONE", 30, false, true, now - 1);
        f.addTicket("NOWEXACT", 30, false, true, now);
        f.addTicket("FUTURE", 30, false, true, now + 1);
        f.addTicket("INUSEGONE", 30, true, true, now - MsPerDay);
        f.prompter.answers = {MsgAnswer::Yes};
        // The three flags are, in order: date, time, disabled.
        const auto n = f.admin->Purge({date, time, disabled});
        QCOMPARE(f.prompter.shown[0].text, QStringLiteral("Are you sure you want to purge the tickets ?"));
        QCOMPARE(f.numbers(), left);
        // Purge returns how many rows it removed, here 7 minus the tickets left.
        QCOMPARE(n.value_or(-1), 7 - int(left.size()));
    }

    void purgeCondition() {
        QVariantList binds;
        // The time part alone binds nothing.
        QCOMPARE(TicketAdmin::PurgeCondition({false, true, false}, 5, binds), QStringLiteral("TicketValue <= 0"));
        QVERIFY(binds.isEmpty());
        // The chosen parts are joined with OR. Only the date part binds a value, the given now, so
        // binds ends holding just 5.
        QCOMPARE(TicketAdmin::PurgeCondition({true, true, true}, 5, binds),
                 QStringLiteral("Expires <= ? OR TicketValue <= 0 OR Enabled = 0"));
        QCOMPARE(binds, QVariantList{qint64(5)});
    }

    void purgeNeedsYes() {
        TicketAdminFixture f;
        f.addTicket("EMPTY", 0);
        f.prompter.answers = {MsgAnswer::No};
        // No at the confirmation gives an empty result and deletes nothing.
        QVERIFY(!f.admin->Purge({false, true, false}));
        QCOMPARE(f.numbers(), QStringList{"EMPTY"});
    }

    void counts() {
        TicketAdminFixture f;
        f.addTicket("A", 5, true);
        f.addTicket("B", 5, true);
        const auto c = f.admin->CountTickets();
        // The total counts every row, including the tickets the fixture starts with, which is why
        // it reads 12 while only two were added here.
        QCOMPARE(TicketAdmin::TotalText(c.total), QStringLiteral("Total Tickets : 12"));
        QCOMPARE(TicketAdmin::InUseText(c.inUse), QStringLiteral("Tickets In Use : 2"));
        f.sql("DROP TABLE kiosk");
        // When the table cannot be read, both texts fall back to "Cannot Calculate".
        const auto gone = f.admin->CountTickets();
        QCOMPARE(TicketAdmin::TotalText(gone.total), QStringLiteral("Cannot Calculate"));
        QCOMPARE(TicketAdmin::InUseText(gone.inUse), QStringLiteral("Cannot Calculate"));
    }

    void stoppedGenerationKeepsTableAndFileInStep() {
        // Stopping half-way leaves whole chunks: every stored ticket has its log entry and
        // its file line, and nothing more.
        TicketAdminFixture f;
        const QString path = f.filePath("big.csv");
        f.prompter.files = {path};
        // The callback keeps going while less than a quarter is done, then returns false to stop.
        f.progress = [](const QString&, qint64 done, qint64 total) {
            return done < total / 4;
        };
        const auto r = f.admin->GenerateTickets(5000, 10, std::nullopt, 15);
        QVERIFY(r.cancelled);
        QVERIFY(r.made > 0 && r.made < 5000);
        QVERIFY(f.progressCalls >= 1);
        QCOMPARE(int(f.numbers().size()), r.made);
        QCOMPARE(int(f.logEntries(ltTicketCreated).size()), r.made);
        // The file holds one CRLF line per stored ticket.
        QCOMPARE(int(f.readFile(path).count("\r\n")), r.made);
        QCOMPARE(f.prompter.last()->text,
                 QStringLiteral("%1 tickets have been generated.\nand written to the file %2").arg(r.made).arg(path));
    }

    // Generation onto a full disk (a 64 KB file system made for the test): the file keeps
    // whole lines only, and the message names the file and the cause.
    void generationOntoAFullDisk() {
        // Mounting needs root; otherwise the test is skipped.
        if (::geteuid() != 0)
            QSKIP("needs root to mount a small file system for the full disk");
        QTemporaryDir mountPoint;
        const QString dir = mountPoint.path();
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), dir}) != 0)
            QSKIP("cannot mount a tmpfs here");
        // The destructor unmounts even when a check fails and returns early from the test.
        struct Unmount {
            QString dir;
            ~Unmount() { QProcess::execute(QStringLiteral("umount"), {dir}); }
        } unmount{dir};
        TicketAdminFixture f;
        const QString path = dir + QStringLiteral("/tickets.csv");
        f.prompter.files = {path};
        QStringList shown;
        // The failure may come as an exception or as a message box, so both are gathered into
        // shown.
        try {
            f.admin->GenerateTickets(5000, 10, std::nullopt, 15);
        } catch (const std::exception& e) {
            shown << QString::fromUtf8(e.what());
        }
        const QByteArray content = f.readFile(path);
        QVERIFY(!content.isEmpty());
        // A file ending in CRLF keeps no partly written line.
        QVERIFY(content.endsWith("\r\n"));
        shown << f.prompter.texts();
        QVERIFY2(std::any_of(shown.begin(), shown.end(),
                             [&](const QString& t) {
                                 return t.contains(path) && t.contains(QStringLiteral("disk is full"));
                             }),
                 qPrintable(shown.join(QLatin1Char('\n'))));
    }

    // A chunk's file lines are written only once its tickets are committed. Here one
    // ticket's chunk cannot commit (a deferred check the store makes only at the commit):
    // the file then names exactly the stored tickets, never a printed ticket that is not
    // in the table. Tickets are numbered 1, 2, … so the file's order is the table's.
    void fileLinesOnlyForCommittedTickets_data() {
        QTest::addColumn<QString>("how"); // "generate" or "manual"
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("failAt"); // the ticket whose chunk cannot commit
        QTest::newRow("generation, first chunk") << "generate" << 10 << 3;
        QTest::newRow("generation, a later chunk") << "generate" << 4500 << 4200;
        QTest::newRow("entry by hand") << "manual" << 5 << 4;
    }
    void fileLinesOnlyForCommittedTickets() {
        QFETCH(QString, how);
        QFETCH(int, count);
        QFETCH(int, failAt);
        TicketAdminFixture f;
        const QString path = f.filePath("print.csv");
        // Numbers are padded to 7 digits, so 3 gives "0000003" and creation order matches sorted
        // order.
        auto digits = [](int k) { return QStringLiteral("%1").arg(k, 7, 10, QLatin1Char('0')); };
        // Foreign keys must be on for the deferred reference to be checked at commit.
        f.sql("PRAGMA foreign_keys = ON");
        f.sql("CREATE TABLE commit_guard (id INTEGER PRIMARY KEY)");
        f.sql("CREATE TABLE commit_check (n TEXT, g INTEGER REFERENCES commit_guard(id) "
              "DEFERRABLE INITIALLY DEFERRED)");
        // The trigger adds a row that points at guard id 42, which does not exist. The insert
        // succeeds, but the commit of the chunk holding that ticket fails.
        f.sql(QStringLiteral("CREATE TRIGGER fail_at_commit AFTER INSERT ON kiosk WHEN NEW.TicketNumber = "
                             "'ABC%1' BEGIN INSERT INTO commit_check VALUES (NEW.TicketNumber, 42); END")
                  .arg(digits(failAt)));
        bool failed = false;
        if (how == QLatin1String("generate")) {
            int k = 0;
            f.admin->digitSource = [&](int) { return digits(++k); };
            f.prompter.files = {path};
            try {
                f.admin->GenerateTickets(count, 7, std::nullopt, 60);
            } catch (const std::exception&) {
                failed = true;
            }
        } else {
            TicketFileWriter file(path, false);
            // Entry by hand stops at the first failure.
            for (int k = 1; k <= count && !failed; ++k) {
                try {
                    f.admin->AddManualTicket(&file, digits(k), 60, std::nullopt, true);
                } catch (const std::exception&) {
                    failed = true;
                }
            }
        }
        // One of the two routes must have raised.
        QVERIFY(failed);
        const QStringList stored = f.numbers();
        QVERIFY(!stored.contains(QStringLiteral("ABC") + digits(failAt)));
        // When the failing ticket is past the thousandth, at least 1000 earlier tickets must still
        // be stored.
        QVERIFY(failAt < 1000 || stored.size() >= 1000); // the chunks before it stay
        QStringList printed;
        for (const QString& line : ticketfile::DecodeLines(f.readFile(path)))
            printed << ticketfile::ParseLine(line).number;
        // The file's numbers must equal the stored ones exactly and in the same order.
        QCOMPARE(printed, stored);
    }

    // "Export Tickets…": the tickets given (the ones the window shows) in the ticket file's
    // form, which imports back as the same tickets.
    void exportWritesTheTicketsGiven() {
        TicketAdminFixture f;
        f.addTicket("ABC1", 60);
        // ABC2 is in use, disabled and has an expiry, yet it is exported like the others.
        f.addTicket("ABC2", 5, true, false, at(2027, 1, 2, 10, 30));
        f.addTicket("ABC3", 9);
        // Only the tickets given are written; ABC3 is left out.
        const std::vector<KioskTicket> shown = {*f.admin->Ticket("ABC1"), *f.admin->Ticket("ABC2")};
        const QString path = f.filePath("again.csv");
        f.prompter.files = {path};
        QCOMPARE(f.admin->ExportTickets(shown).value_or(-1), 2);
        QCOMPARE(f.prompter.shown.front().caption, QStringLiteral("Select CSV File to Export"));
        // The expiry is written as day/month/year hours:minutes, and "0" means none.
        QCOMPARE(f.readFile(path), QByteArray("\"ABC1\",60,\"0\"\r\n\"ABC2\",5,\"02/01/2027 10:30\"\r\n"));
        QCOMPARE(f.prompter.last()->text,
                 QStringLiteral("2 tickets have been written to the file %1").arg(path));
        f.sql("DELETE FROM kiosk WHERE TicketNumber LIKE 'ABC%'");
        // The exported file imports back as the same two tickets with the same expiry.
        QCOMPARE(f.admin->ImportFile(path).imported, 2);
        QCOMPARE(f.numbers(), (QStringList{QStringLiteral("ABC1"), QStringLiteral("ABC2")}));
        QCOMPARE(f.field("ABC2", "Expires").toLongLong(), at(2027, 1, 2, 10, 30));
        f.prompter.files = {}; // the dialog cancelled
        // A cancelled dialog gives an empty result.
        QVERIFY(!f.admin->ExportTickets(shown));
    }
};

QTEST_MAIN(TestTicketAdmin)
#include "tst_ticketadmin.moc"
