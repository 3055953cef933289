#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "platform/pump/EventPump.h"
#include "platform/runtime/Clock.h"

namespace {

class EventPumpTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        pump::EventPump::instance().setClock(nullptr);
        pump::EventPump::instance().setMaxBlockMs(50);
    }
};

TEST_F(EventPumpTest, PumpOnceDeliversAPostedEvent)
{
    bool delivered = false;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { delivered = true; }, Qt::QueuedConnection);
    EXPECT_FALSE(delivered);
    pump::EventPump::instance().pumpOnce();
    EXPECT_TRUE(delivered);
}

TEST_F(EventPumpTest, WaitForReturnsTrueOnceAnEventMakesThePredicateHold)
{
    bool flag = false;
    QTimer::singleShot(20, [&] { flag = true; });
    QElapsedTimer wall;
    wall.start();
    EXPECT_TRUE(pump::EventPump::instance().waitFor(5000, [&] { return flag; }));
    EXPECT_LT(wall.elapsed(), 4000);
}

TEST_F(EventPumpTest, WaitForReturnsFalseWhenTheTestClockPassesTheLimit)
{
    TestClock clock;
    clock.setStepPerRead(100);
    auto& p = pump::EventPump::instance();
    p.setClock(&clock);
    p.setMaxBlockMs(10);
    QElapsedTimer wall;
    wall.start();
    EXPECT_FALSE(p.waitFor(1000, [] { return false; }));
    // Ten reads of 100 ms each, at most 10 ms of real blocking per read.
    EXPECT_GE(clock.now(), 1000);
    EXPECT_LT(wall.elapsed(), 2000);
}

TEST_F(EventPumpTest, PredicateAlreadyTrueReturnsWithoutBlocking)
{
    TestClock clock;  // never moves: only an immediate answer can pass
    pump::EventPump::instance().setClock(&clock);
    EXPECT_TRUE(pump::EventPump::instance().waitFor(0, [] { return true; }));
}

}  // namespace
