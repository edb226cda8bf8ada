// The X selection helpers that need no X server: the order of server times,
// which wrap around every 49.7 days.
#include "XSelection.h"

#include <QTest>

class TestXSelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void serverTimeOrder_data();
    void serverTimeOrder();
};

void TestXSelection::serverTimeOrder_data()
{
    QTest::addColumn<quint32>("since");
    QTest::addColumn<quint32>("time");
    QTest::addColumn<bool>("atOrAfter");

    QTest::newRow("same") << 1000u << 1000u << true;
    QTest::newRow("later") << 1000u << 1001u << true;
    QTest::newRow("earlier") << 1000u << 999u << false;
    QTest::newRow("later across the signed half") << 0x7FFFFFFFu << 0x80000000u << true;
    // A keeper that took the selection just before the wrap serves
    // requestors whose times have wrapped to small numbers.
    QTest::newRow("later across the wrap") << 0xFFFFFF00u << 0x00000010u << true;
    QTest::newRow("just after the wrap") << 0xFFFFFFFFu << 0u << true;
    QTest::newRow("earlier before the wrap") << 0x00000010u << 0xFFFFFF00u << false;
    QTest::newRow("earlier, both before the wrap") << 0xFFFFFF00u << 0xFFFFFE00u << false;
    // Half the span ahead is the most that counts as later.
    QTest::newRow("half the span ahead") << 0xFFFFFF00u << 0x7FFFFEFFu << true;
    QTest::newRow("past half the span") << 0xFFFFFF00u << 0x7FFFFF00u << false;
}

void TestXSelection::serverTimeOrder()
{
    QFETCH(quint32, since);
    QFETCH(quint32, time);
    QFETCH(bool, atOrAfter);

    QCOMPARE(xsel::AtOrAfter(time, since), atOrAfter);
}

QTEST_APPLESS_MAIN(TestXSelection)

#include "tst_xselection.moc"
