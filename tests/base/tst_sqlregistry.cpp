// The registry keeps its statements prepared for its connection: each operation must still
// leave the connection as a freshly prepared statement would (nothing left running), see
// the store's changes made around it, and come back after a failure.
#include "OrbalinDb.h"
#include "OrbalinErrors.h"
#include "SqlRegistry.h"
#include "TestSupport.h"

#include <QtTest>
#include <functional>

using namespace orbalin;

using RegistryCall = std::function<void(SqlRegistry&)>;
Q_DECLARE_METATYPE(RegistryCall)

namespace {
const RegRoot LM = RegRoot::LocalMachine;
const QString K = QStringLiteral("Software\\Orbalin\\Data\\127.0.0.1");
} // namespace

class TestSqlRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // After every kind of call the connection holds no running statement: dropping a table
    // (refused by SQLite while any statement of the connection is still reading) and a
    // commit both go through.
    void nothingLeftRunning_data() {
        QTest::addColumn<RegistryCall>("call");
        using F = RegistryCall;
        QTest::newRow("keyExists") << F([](SqlRegistry& r) { QVERIFY(r.keyExists(LM, K)); });
        QTest::newRow("keyExists of a parent") << F([](SqlRegistry& r) {
            QVERIFY(r.keyExists(LM, QStringLiteral("Software\\Orbalin")));
        });
        QTest::newRow("readString") << F([](SqlRegistry& r) {
            QCOMPARE(r.readString(LM, K, QStringLiteral("5")), std::optional<QString>(QStringLiteral("T1")));
        });
        QTest::newRow("read of the wrong type") << F([](SqlRegistry& r) {
            QCOMPARE(r.readInteger(LM, K, QStringLiteral("5")), std::nullopt);
        });
        QTest::newRow("read of a missing value") << F([](SqlRegistry& r) {
            QCOMPARE(r.readBinary(LM, K, QStringLiteral("99")), std::nullopt);
        });
        QTest::newRow("write") << F([](SqlRegistry& r) { r.writeInteger(LM, K, QStringLiteral("6"), 30); });
        QTest::newRow("createKey") << F([](SqlRegistry& r) { r.createKey(LM, K + QStringLiteral("\\Sub")); });
    }
    void nothingLeftRunning() {
        QFETCH(RegistryCall, call);
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        reg.writeString(LM, K, QStringLiteral("5"), QStringLiteral("T1"));
        ExecSql(home.db(), QStringLiteral("CREATE TABLE scratch (x)"));
        // Twice: the second run reuses the prepared statement.
        for (int i = 0; i < 2; ++i) {
            ExecSql(home.db(), QStringLiteral("BEGIN"));
            call(reg);
            ExecSql(home.db(), QStringLiteral("COMMIT"));
            call(reg);
        }
        ExecSql(home.db(), QStringLiteral("DROP TABLE scratch"));
    }

    // A rolled-back transaction leaves the values as they were, and the statements work on.
    void rollbackKeepsEarlierValues() {
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        reg.writeInteger(LM, K, QStringLiteral("6"), 30);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, reg.atomically([&] {
            reg.writeInteger(LM, K, QStringLiteral("6"), 60);
            reg.writeString(LM, K, QStringLiteral("7"), QStringLiteral("Eve"));
            QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(60));
            throw std::runtime_error("stop");
        }));
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(30));
        QCOMPARE(reg.readString(LM, K, QStringLiteral("7")), std::nullopt);
        reg.writeInteger(LM, K, QStringLiteral("6"), 45);
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(45));
    }

    // Rows changed by other statements of the connection and by another connection are
    // seen by the next read, also after the schema changed in between.
    void readsSeeOtherWriters() {
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        reg.writeInteger(LM, K, QStringLiteral("6"), 1);
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(1));
        ExecSql(home.db(), QStringLiteral("UPDATE registry SET value = 2 WHERE name = '6'"));
        ExecSql(home.db(), QStringLiteral("CREATE TABLE scratch (x)"));
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(2));
        QSqlDatabase other = OpenOrbalinDatabase(home.dbPath(), QStringLiteral("other-writer"));
        ExecSql(other, QStringLiteral("UPDATE registry SET value = 3 WHERE name = '6'"));
        ExecSql(home.db(), QStringLiteral("DROP TABLE scratch"));
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(3));
        reg.deleteKey(LM, K);
        QVERIFY(!reg.keyExists(LM, K));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other-writer"));
    }

    // Every string reads back as written, also one with the noncharacters U+FFFE and U+FFFF
    // (SQLite's UTF-16 reading makes them U+FFFD), control characters and a zero.
    void stringsReadBackAsWritten() {
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        const QString texts[] = {QStringLiteral("T1"), QString(QChar(0xFFFF)),
                                 QStringLiteral("a") + QChar(0xFFFE) + QChar(0xFFFD) + QStringLiteral("b"),
                                 QStringLiteral("\u00e9\u20ac\x01") + QChar(0) + QStringLiteral("z"),
                                 QString()};
        for (const QString& text : texts) {
            reg.writeString(LM, K, QStringLiteral("5"), text);
            QCOMPARE(reg.readString(LM, K, QStringLiteral("5")).value_or(QStringLiteral("missing")),
                     text.isNull() ? QStringLiteral("") : text);
        }
    }

    // While another program holds the store's write lock a write throws EStoreLocked and a
    // read finds nothing; once it lets go, both work again with the same statements.
    void backAfterALockedStore() {
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        reg.writeInteger(LM, K, QStringLiteral("6"), 1);
        QSqlDatabase other = OpenOrbalinDatabase(home.dbPath(), QStringLiteral("other-locker"));
        ExecSql(other, QStringLiteral("BEGIN EXCLUSIVE"));
        QVERIFY_THROWS_EXCEPTION(EStoreLocked, reg.writeInteger(LM, K, QStringLiteral("6"), 2));
        ExecSql(other, QStringLiteral("ROLLBACK"));
        reg.writeInteger(LM, K, QStringLiteral("6"), 3);
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(3));
        other.close();
        other = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("other-locker"));
    }
};

QTEST_GUILESS_MAIN(TestSqlRegistry)
#include "tst_sqlregistry.moc"
