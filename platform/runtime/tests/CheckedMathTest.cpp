/*
 * Pins checkedIncrement at its limit: the step up to the qint32 maximum succeeds, and one more
 * raises 6 and leaves the variable as it was.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/runtime/CheckedMath.h"
#include "tests/support/FailureOf.h"

TEST(CheckedMath, IncrementAddsOneBelowTheLimit) {
    qint32 n = std::numeric_limits<qint32>::max() - 1;
    rt::checkedIncrement(n);
    EXPECT_EQ(n, std::numeric_limits<qint32>::max());
}

TEST(CheckedMath, IncrementAtTheLimitRaises6AndKeepsTheValue) {
    qint32 n = std::numeric_limits<qint32>::max();
    EXPECT_EQ(failureNumber([&] { rt::checkedIncrement(n); }), 6);
    EXPECT_EQ(n, std::numeric_limits<qint32>::max());
}
