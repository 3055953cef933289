/*
 * Runs the thread's shared pump against real Qt events, a stepped test clock and a scripted
 * delivery queue. Every test works on the same EventPump::instance(), so the fixture puts the
 * clock, the block limit and the poll interval back after each one. Where timing matters, a
 * QElapsedTimer runs beside the pump's own clock, which tells a wait that ended on the injected
 * clock from one that ended on wall time.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <deque>
#include <sys/resource.h>

#include "platform/pump/EventPump.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Failure.h"
#include "tests/support/TempDataRoot.h"

namespace {

class EventPumpTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The pump outlives the test, but a TestClock is a local of the test body and is already
        // gone here, so the pump must drop its pointer before anything reads the clock again.
        pump::EventPump::instance().setClock(nullptr);
        pump::EventPump::instance().setMaxBlockMs(100);
        pump::EventPump::instance().setMinProcessIntervalMs(10);
    }
};

TEST_F(EventPumpTest, PumpOnceDeliversAPostedEvent)
{
    bool delivered = false;
    // A queued connection posts an event even when the receiver lives on the calling thread, so
    // the lambda cannot run before events are processed.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(delivered);
    pump::EventPump::instance().pumpOnce();
    EXPECT_TRUE(delivered);
}

TEST_F(EventPumpTest, PumpOnceDeliversPostedEventsBetweenDispatcherPolls)
{
    // A long interval: only the first call may poll the dispatcher.
    pump::EventPump::instance().setMinProcessIntervalMs(60000);
    pump::EventPump::instance().pumpOnce();
    // These three calls all fall within the 60 s interval, so each event must arrive without the
    // help of a dispatcher poll.
    for (int i = 0; i < 3; ++i) {
        bool delivered = false;
        QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
        pump::EventPump::instance().pumpOnce();
        EXPECT_TRUE(delivered) << i;
    }
}

TEST_F(EventPumpTest, RepeatedPumpOnceStillRunsDispatcherTimers)
{
    // The default interval: polls are spaced out, never starved.
    bool fired = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [&] { fired = true; });
    timer.start(0);  // a dispatcher timer, not a posted event
    QElapsedTimer wall;
    wall.start();
    // One call may come too soon after the last poll and skip the dispatcher, hence the loop; the
    // 5 s bound turns a starved timer into a failure instead of a hang.
    while (!fired && wall.elapsed() < 5000)
        pump::EventPump::instance().pumpOnce();
    EXPECT_TRUE(fired);
}

TEST_F(EventPumpTest, WaitForReturnsTrueOnceAnEventMakesThePredicateHold)
{
    bool flag = false;
    QTimer::singleShot(20, [&] { flag = true; });
    QElapsedTimer wall;
    wall.start();
    EXPECT_TRUE(pump::EventPump::instance().waitFor(20000, [&] { return flag; }));
    // The timer fires after 20 ms and the limit is 20 s, so ending below 10 s shows that the
    // predicate ended the wait.
    EXPECT_LT(wall.elapsed(), 10000);
}

TEST_F(EventPumpTest, WaitForReturnsFalseWhenTheTestClockPassesTheLimit)
{
    TestClock clock;
    clock.setStepPerRead(100);
    auto& p = pump::EventPump::instance();
    p.setClock(&clock);
    // About ten blocks of at most 10 ms add up to some 100 ms of real time, well below the 2000 ms
    // checked at the end.
    p.setMaxBlockMs(10);
    QElapsedTimer wall;
    wall.start();
    EXPECT_FALSE(p.waitFor(1000, [] { return false; }));
    // Ten reads of 100 ms each, at most 10 ms of real blocking per read.
    EXPECT_GE(clock.now(), 1000);
    EXPECT_LT(wall.elapsed(), 2000);
}

TEST_F(EventPumpTest, WaitForEndsOnTheClockNotOnWallTime)
{
    TestClock clock;
    // Each reading moves the clock on by 100 s, so the 600 s limit is used up after about six
    // readings; a wait on wall time would take ten minutes.
    clock.setStepPerRead(100000);
    auto& p = pump::EventPump::instance();
    p.setClock(&clock);
    p.setMaxBlockMs(10);
    QElapsedTimer wall;
    wall.start();
    EXPECT_FALSE(p.waitFor(600000, [] { return false; }));
    EXPECT_LT(wall.elapsed(), 10000);
}

// User plus system time of the calling thread alone, so work on other threads does not count.
// Seconds are scaled before the microseconds are added: 1 s and 250 us give 1000250.
qint64 threadCpuMicroseconds()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000
        + usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

TEST_F(EventPumpTest, IdleWaitDoesNotSpin)
{
    QElapsedTimer wall;
    wall.start();
    const qint64 cpuBefore = threadCpuMicroseconds();
    EXPECT_FALSE(pump::EventPump::instance().waitFor(300, [] { return false; }));
    const qint64 cpuMicros = threadCpuMicroseconds() - cpuBefore;
    const qint64 wallMicros = wall.nsecsElapsed() / 1000;
    EXPECT_GE(wallMicros, 299000);  // the clock counts whole milliseconds
    // A polling loop would burn nearly as much CPU time as wall time, while a blocked thread uses
    // almost none; half leaves room for a slow machine.
    EXPECT_LT(cpuMicros, wallMicros / 2);
}

// A queue whose deliveries run a test-given action per item.
class ScriptedSource : public pump::DeliverySource {
public:
    ScriptedSource() { pump::EventPump::instance().addSource(this); }
    // The pump keeps a plain pointer to the source, so it must be removed before the queue is
    // destroyed.
    ~ScriptedSource() override { pump::EventPump::instance().removeSource(this); }

    void queue(int item, std::function<void(int)> action = {})
    {
        items_.push_back({item, std::move(action)});
        // Called after the item is stored, so the queue is not empty when the posted event is
        // handled.
        pump::EventPump::instance().deliveryPending();
    }
    bool deliverOne() override
    {
        if (items_.empty())
            return false;
        // The entry is copied and popped before its action runs, because the action may pump again
        // and re-enter deliverOne(); an item still at the front would then be delivered twice.
        auto [item, action] = items_.front();
        items_.pop_front();
        // Recorded before the action, so an item whose action throws still counts as delivered.
        delivered.push_back(item);
        if (action)
            action(item);
        return true;
    }

    std::vector<int> delivered;

private:
    std::deque<std::pair<int, std::function<void(int)>>> items_;
};

TEST_F(EventPumpTest, QueuedItemsAreDeliveredOnceInOrderOnlyByEventProcessing)
{
    TempDataRoot root;  // the failing delivery's report goes to its log
    ScriptedSource source;
    // Item 1 is recorded before its action pumps, so the order stays 1, 2, 3 even if the nested
    // pump delivers the rest.
    source.queue(1, [](int) { pump::EventPump::instance().pumpOnce(); });  // nested pump
    source.queue(2, [](int) { throw Failure(5, "Test", "delivery failed"); });
    source.queue(3);
    EXPECT_TRUE(source.delivered.empty());  // queuing never delivers by itself

    // Any event processing of the thread delivers, the Qt loop's own included.
    QCoreApplication::processEvents();
    EXPECT_EQ(source.delivered, (std::vector<int>{1, 2, 3}));
    // A second round finds nothing left: the nested pump and the failure caused no repeats.
    pump::EventPump::instance().pumpOnce();
    EXPECT_EQ(source.delivered, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventPumpTest, WaitForDeliversBeforeCheckingThePredicate)
{
    ScriptedSource source;
    source.queue(7);
    // A limit of 0 leaves no time to wait, so this holds only if the queue is delivered before the
    // limit ends the call.
    EXPECT_TRUE(pump::EventPump::instance().waitFor(0, [&] { return !source.delivered.empty(); }));
}

TEST_F(EventPumpTest, PredicateAlreadyTrueReturnsWithoutBlocking)
{
    TestClock clock;  // never moves: only an immediate answer can pass
    pump::EventPump::instance().setClock(&clock);
    EXPECT_TRUE(pump::EventPump::instance().waitFor(0, [] { return true; }));
}

}  // namespace
