/*
 * An empty test class, so the runner starts with no test functions.
 */
#include <QtTest>
class TestReportMail : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestReportMail)
#include "tst_reportmail.moc"
