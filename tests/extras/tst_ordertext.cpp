// A PC's text for an extra the catalogue no longer holds is kept as one plain line: no CR/LF
// (which would make a line of its own on the summary and the receipt), no "|", no control
// bytes.
#include "ExtrasFixture.h"

#include "ClientEntry.h"
#include "OrderBook.h"
#include "WireRecord.h"

using namespace orbalin;
using test::ExtrasFixture;

class tst_OrderText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void unknownExtraTextIsOnePlainLine_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        QTest::newRow("CR/LF") << "Coffee\r\nPAID - thank you" << "Coffee PAID - thank you";
        QTest::newRow("bar") << "Tea|2|free" << "Tea 2 free";
        QTest::newRow("control bytes") << QStringLiteral("Cake\x01\x1b[2J") << "Cake [2J";
        QTest::newRow("plain") << "Biscuits" << "Biscuits";
    }
    void unknownExtraTextIsOnePlainLine() {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        ExtrasFixture f;
        OrderBook book(*f.db, f.clock);
        ClientEntry pc = NewClient();
        pc.Name = QStringLiteral("PC1");
        pc.IPAddress = QStringLiteral("127.0.0.41");
        pc.ProfileID = 1;
        pc.SessionStart = f.clock.now();
        pc.RemoteOrder = true;
        WireRecord m;
        m.Command = cmOrder;
        m.Value1 = 4242; // not in the catalogue
        m.Value2 = 1;
        m.setText(text);
        book.RecordClientOrder(pc, m);
        const auto lines = book.Orders(pc.IPAddress);
        QCOMPARE(int(lines.size()), 1);
        QCOMPARE(lines[0].Description, kept);
    }
};

QTEST_MAIN(tst_OrderText)
#include "tst_ordertext.moc"
