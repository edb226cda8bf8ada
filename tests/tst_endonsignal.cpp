// The end on a signal: SIGTERM, SIGINT and SIGHUP reach the UI thread as a
// call, once; the next signal would end the program the default way; a
// signal ignored from the start stays ignored.
#include "EndOnSignal.h"

#include <QTest>

#include <csignal>

namespace {

bool handledBy(int signal, void (*handler)(int))
{
    struct sigaction action
    {
    };
    return ::sigaction(signal, nullptr, &action) == 0 && action.sa_handler == handler;
}

} // namespace

class TestEndOnSignal : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void eachSignalEndsOnce_data();
    void eachSignalEndsOnce();
    void ignoredSignalStaysIgnored();
};

void TestEndOnSignal::init()
{
    // Whatever the test runner left ignored.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, SIG_DFL);
}

void TestEndOnSignal::eachSignalEndsOnce_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TestEndOnSignal::eachSignalEndsOnce()
{
    QFETCH(int, signal);

    int ends = 0;
    {
        const EndOnSignal endOnSignal([&] { ++ends; });
        for (const int each : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(!handledBy(each, SIG_DFL));
        QCOMPARE(::raise(signal), 0);
        QTRY_COMPARE(ends, 1);
        // A second signal of any of the three would end the program now.
        for (const int each : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(handledBy(each, SIG_DFL));
    }
    QCOMPARE(ends, 1);
}

void TestEndOnSignal::ignoredSignalStaysIgnored()
{
    // As under nohup: SIGHUP ignored before the program starts.
    std::signal(SIGHUP, SIG_IGN);
    const auto restore = qScopeGuard([] { std::signal(SIGHUP, SIG_DFL); });
    int ends = 0;
    const EndOnSignal endOnSignal([&] { ++ends; });
    QVERIFY(handledBy(SIGHUP, SIG_IGN));
    QCOMPARE(::raise(SIGHUP), 0);
    QTest::qWait(50);
    QCOMPARE(ends, 0);
    QCOMPARE(::raise(SIGTERM), 0);
    QTRY_COMPARE(ends, 1);
}

QTEST_GUILESS_MAIN(TestEndOnSignal)

#include "tst_endonsignal.moc"
