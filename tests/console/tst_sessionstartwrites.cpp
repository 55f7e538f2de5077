// A session's start writes its snapshot and its log entry together: when the entry cannot
// be written, no snapshot is left behind that would resume (and later bill) a session the
// log never saw start. The same for an extension.
#include "CommandsFixture.h"

#include "OrbalinErrors.h"
#include "SessionSnapshot.h"

using namespace orbalin;
using test::CommandsFixture;

class tst_SessionStartWrites : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void failedStartEntryLeavesNoSnapshot() {
        CommandsFixture f;
        f.connect(0);
        const QString address = f.roster().client(0).IPAddress;
        f.db().RunSQL(QStringLiteral("CREATE TRIGGER fail_start BEFORE INSERT ON \"%1\" WHEN NEW.Type = 5 "
                                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                          .arg(f.db().tblLogFile.tableName()));
        UnlockRequest q;
        q.ProfileID = ProfileAdminCode;
        q.ProfileName = QStringLiteral("Admin 1");
        q.UnlockedBy = QStringLiteral("Remote User");
        QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.assembly->sessions().UnlockClient(0, q));
        QVERIFY(!SessionSnapshot(f.home.registry()).Exists(address));
    }

    void failedExtensionEntryKeepsTheStoredAllowance() {
        CommandsFixture f;
        f.connect(0);
        const QString address = f.roster().client(0).IPAddress;
        UnlockRequest q;
        q.ProfileID = ProfileAdminCode;
        q.ProfileName = QStringLiteral("Admin 1");
        q.Minutes = 30;
        f.assembly->sessions().UnlockClient(0, q);
        f.db().RunSQL(QStringLiteral("CREATE TRIGGER fail_extend BEFORE INSERT ON \"%1\" WHEN NEW.Type = 6 "
                                     "BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                          .arg(f.db().tblLogFile.tableName()));
        QVERIFY_THROWS_EXCEPTION(EOrbalinError, f.assembly->sessions().UnlockClient(0, q));
        ClientEntry stored = NewClient();
        stored.IPAddress = address;
        QVERIFY(SessionSnapshot(f.home.registry()).ReadSnapShot(stored, false));
        QCOMPARE(stored.MinutesAllowed, 30);
    }
};

QTEST_GUILESS_MAIN(tst_SessionStartWrites)
#include "tst_sessionstartwrites.moc"
