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

// Another program's connection to the same file, closed and forgotten at the end of its scope.
class OtherProgram {
public:
    OtherProgram(const test::TempHome& home, const QString& name)
        : m_name(name), m_db(OpenOrbalinDatabase(home.dbPath(), name)) {}
    ~OtherProgram() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase& db() { return m_db; }
    void hold() { ExecSql(m_db, QStringLiteral("BEGIN EXCLUSIVE")); }
    void letGo() { ExecSql(m_db, QStringLiteral("ROLLBACK")); }

private:
    QString m_name;
    QSqlDatabase m_db;
};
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
        QTest::newRow("readKey") << F([](SqlRegistry& r) { QCOMPARE(r.readKey(LM, K).value().size(), 1); });
        QTest::newRow("writeValues") << F([](SqlRegistry& r) {
            r.writeValues(LM, K, {{QStringLiteral("6"), RegType::Integer, 30}});
        });
        QTest::newRow("deleteKey") << F([](SqlRegistry& r) { r.deleteKey(LM, K + QStringLiteral("\\Sub")); });
    }
    void nothingLeftRunning() {
        QFETCH(RegistryCall, call);
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        reg.writeString(LM, K, QStringLiteral("5"), QStringLiteral("T1"));
        ExecSql(home.db(), QStringLiteral("CREATE TABLE scratch (x)"));
        // Twice: the second run reuses the prepared statement.
        for (int i = 0; i < 2; ++i) {
            RunInTransaction(home.db(), [&] { call(reg); });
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
        OtherProgram other(home, QStringLiteral("other-writer"));
        ExecSql(other.db(), QStringLiteral("UPDATE registry SET value = 3 WHERE name = '6'"));
        ExecSql(home.db(), QStringLiteral("DROP TABLE scratch"));
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(3));
        reg.deleteKey(LM, K);
        QVERIFY(!reg.keyExists(LM, K));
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

    // A key written whole reads back whole, value for value as the typed reads read each,
    // and the same as the one-value-at-a-time way every store has.
    void wholeKeyReadsAsTheTypedReads() {
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        const QList<RegValue> written{
            {QStringLiteral("1"), RegType::Binary, QByteArray("\x00\x01\xff", 3)},
            {QStringLiteral("2"), RegType::Integer, -7},
            {QStringLiteral("5"), RegType::String, QString(QStringLiteral("a") + QChar(0xFFFF))},
            {QStringLiteral("7"), RegType::String, QString()},
            {QStringLiteral("8"), RegType::Binary, QByteArray()},
            {QStringLiteral("Name"), RegType::Integer, 2147483647},
        };
        reg.writeString(LM, K, QString(), QStringLiteral("the default value"));
        reg.writeInteger(LM, K, QStringLiteral("2"), 1); // replaced by the whole write
        reg.writeInteger(LM, K, QStringLiteral("99"), 99); // kept beside it
        reg.writeValues(LM, K, written);
        // A value the typed reads find missing is left out: a number that is no number.
        ExecSql(home.db(), QStringLiteral("INSERT INTO registry VALUES (1, ?, 'bad', 4, 'x')"), {K});

        const auto whole = reg.readKey(LM, K);
        QVERIFY(whole);
        QHash<QString, RegValue> byName;
        for (const RegValue& v : *whole)
            byName.insert(v.name, v);
        QCOMPARE(byName.size(), written.size() + 1);
        QVERIFY(!byName.contains(QStringLiteral("bad")) && !byName.contains(QString()));
        QCOMPARE(byName.value(QStringLiteral("99")).value, QVariant(99));
        for (const RegValue& w : written) {
            const RegValue r = byName.value(w.name);
            QCOMPARE(r.type, w.type);
            switch (w.type) {
            case RegType::String:
                QCOMPARE(r.value.toString(), w.value.toString().isNull() ? QStringLiteral("") : w.value.toString());
                QCOMPARE(reg.readString(LM, K, w.name), std::optional<QString>(r.value.toString()));
                break;
            case RegType::Integer:
                QCOMPARE(r.value.toInt(), w.value.toInt());
                QCOMPARE(reg.readInteger(LM, K, w.name), std::optional<qint32>(r.value.toInt()));
                break;
            default:
                QCOMPARE(r.value.toByteArray(), w.value.toByteArray());
                QCOMPARE(reg.readBinary(LM, K, w.name), std::optional<QByteArray>(r.value.toByteArray()));
                break;
            }
        }
        // The one-value-at-a-time reading gives the same.
        const auto slow = reg.Registry::readKey(LM, K);
        QVERIFY(slow);
        QCOMPARE(slow->size(), whole->size());
        for (const RegValue& v : *slow)
            QCOMPARE(byName.value(v.name).value, v.value);

        // A key that is only another's parent exists with no values; a missing one is nothing.
        QCOMPARE(reg.readKey(LM, QStringLiteral("Software\\Orbalin")).value_or(QList<RegValue>{{}}).size(), 0);
        QVERIFY(!reg.readKey(LM, QStringLiteral("Software\\Nobody")));
    }

    // A whole write that cannot be stored changes nothing.
    void wholeWriteIsOneChange() {
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        reg.writeInteger(LM, K, QStringLiteral("2"), 1);
        OtherProgram other(home, QStringLiteral("other-holder"));
        other.hold();
        QVERIFY_THROWS_EXCEPTION(EStoreLocked, reg.writeValues(LM, K, {{QStringLiteral("2"), RegType::Integer, 2},
                                                                       {QStringLiteral("3"), RegType::Integer, 3}}));
        other.letGo();
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("2")), std::optional<qint32>(1));
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("3")), std::nullopt);
    }

    // While another program holds the store's write lock a write throws EStoreLocked and a
    // read finds nothing; once it lets go, both work again with the same statements.
    void backAfterALockedStore() {
        test::TempHome home;
        SqlRegistry& reg = home.registry();
        reg.writeInteger(LM, K, QStringLiteral("6"), 1);
        OtherProgram other(home, QStringLiteral("other-locker"));
        other.hold();
        QVERIFY_THROWS_EXCEPTION(EStoreLocked, reg.writeInteger(LM, K, QStringLiteral("6"), 2));
        other.letGo();
        reg.writeInteger(LM, K, QStringLiteral("6"), 3);
        QCOMPARE(reg.readInteger(LM, K, QStringLiteral("6")), std::optional<qint32>(3));
    }
};

QTEST_GUILESS_MAIN(TestSqlRegistry)
#include "tst_sqlregistry.moc"
