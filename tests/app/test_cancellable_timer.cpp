/*
 * Starts short timers and lets the test's event loop run to count how often their callbacks fire.
 */
#include <common/cancellable_timer.h>

#include <QtTest>

using namespace std::chrono_literals;

class TestCancellableTimer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firesOnce();
    void cancelledOrDestroyedNeverFires();
};

void TestCancellableTimer::firesOnce()
{
    int fired = 0;
    auto timer = CancellableTimer::start(1ms, [&] { ++fired; });
    QTRY_COMPARE(fired, 1);
    // The extra 20 ms leave time for a second firing of the 1 ms timer to show up.
    QTest::qWait(20);
    QCOMPARE(fired, 1);
}

void TestCancellableTimer::cancelledOrDestroyedNeverFires()
{
    int fired = 0;
    auto cancelled = CancellableTimer::start(1ms, [&] { ++fired; });
    auto destroyed = CancellableTimer::start(1ms, [&] { ++fired; });
    cancelled->cancel();
    destroyed.reset();
    int witness = 0;
    // The 5 ms witness is due after both 1 ms timers, so once it has fired, a zero in fired means
    // something.
    auto later = CancellableTimer::start(5ms, [&] { ++witness; });
    QTRY_COMPARE(witness, 1);
    QCOMPARE(fired, 0);
}

QTEST_MAIN(TestCancellableTimer)
#include "test_cancellable_timer.moc"
