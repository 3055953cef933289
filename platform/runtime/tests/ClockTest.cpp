/*
 * Pins a manual clock that moves by explicit calls or a set step per read, and checks that the
 * system clock is one shared instance.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Clock.h"

TEST(TestClock, MovesOnlyWhenSetAdvancedOrSleptOn) {
    TestClock clock(100);
    EXPECT_EQ(clock.now(), 100);
    EXPECT_EQ(clock.now(), 100);
    clock.advance(50);
    EXPECT_EQ(clock.now(), 150);
    clock.set(10);
    EXPECT_EQ(clock.now(), 10);
    clock.sleepFor(30);
    clock.sleepFor(12);
    // 10 + 30 + 12: sleeping moves the time.
    EXPECT_EQ(clock.now(), 52);
    EXPECT_EQ(clock.sleptTotal(), 42);
}

TEST(TestClock, StepPerReadMovesAfterEachRead) {
    TestClock clock;
    clock.setStepPerRead(7);
    EXPECT_EQ(clock.now(), 0);
    EXPECT_EQ(clock.now(), 7);
    EXPECT_EQ(clock.now(), 14);
    EXPECT_EQ(clock.sleptTotal(), 0);
}

TEST(SystemClock, IsSteadyAndReallySleeps) {
    Clock& clock = Clock::system();
    EXPECT_EQ(&clock, &Clock::system());
    const qint64 before = clock.now();
    clock.sleepFor(5);
    // Only a lower bound, since a sleep may overrun.
    EXPECT_GE(clock.now() - before, 5);
}
