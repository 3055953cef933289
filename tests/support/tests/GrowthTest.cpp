#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QtGlobal>
#include <numeric>
#include <random>
#include <vector>

#include "tests/support/Growth.h"

namespace {

// Memory behind a simulated cache of kCachedSlots slots: a read past them
// also takes kMissHops hops through a chain spread over 16 MiB, as a miss
// waits for memory. A step and its baseline reading through it meet the
// boundary between two sizes as they would a real cache that the smaller
// size fits and the larger outgrows, whatever this machine's caches are.
class CachedMemory {
public:
    static constexpr qsizetype kCachedSlots = 8192;
    static constexpr int kMissHops = 2;

    explicit CachedMemory(qsizetype places) : data_(size_t(places))
    {
        std::iota(data_.begin(), data_.end(), 1u);
        // One cycle through every place of the chain, in a random order.
        far_.resize(4 << 20);
        std::iota(far_.begin(), far_.end(), 0u);
        std::mt19937 random(82);
        for (size_t i = far_.size() - 1; i > 0; --i)
            std::swap(far_[i], far_[std::uniform_int_distribution<size_t>(0, i - 1)(random)]);
    }

    quint32 read(qsizetype i)
    {
        if (i >= kCachedSlots)
            for (int hop = 0; hop < kMissHops; ++hop)
                at_ = far_[at_];
        return data_[size_t(i)];
    }
    quint32 at() const { return at_; }

private:
    std::vector<quint32> data_;
    std::vector<quint32> far_;
    quint32 at_ = 0;
};

// Some work on each value, the same for every slot.
quint32 mixed(quint32 value, quint32 seed)
{
    for (int round = 0; round < 96; ++round)
        value = (value ^ (value >> 15)) * (seed | 1u) + quint32(round);
    return value;
}

// Reads the first n slots once each.
quint32 pass(CachedMemory& memory, qsizetype n, quint32 seed)
{
    quint32 sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += mixed(memory.read(i), seed);
    return sum;
}

constexpr qsizetype kSlots = CachedMemory::kCachedSlots;

// The fixtures below measure slots 8,192 and 32,768: the smaller size fits
// the simulated cache, three quarters of the larger do not.
TEST(Growth, ALinearStepAcrossACacheBoundaryGrowsLikeItsBaseline)
{
    CachedMemory memory(4 * kSlots);
    quint32 sink = 0;
    const testsupport::BaselinedGrowth g = testsupport::growthOverBaselineAt(
        kSlots, "slots", [&](int scale) { sink += pass(memory, kSlots * scale, 0x9e3779b9u); },
        [&](int scale) { sink += pass(memory, kSlots * scale, 0x85ebca6bu); });
    EXPECT_NE(sink + memory.at(), 1u);
    // The boundary is in both: each grows more than the four times its
    // reads do...
    EXPECT_GT(g.step.ratio(), 4.5) << g;
    EXPECT_GT(g.baseline.ratio(), 4.5) << g;
    // ...and the step is judged linear over its baseline.
    EXPECT_TRUE(testsupport::isLinearOverBaseline(g));
}

TEST(Growth, AQuadraticStepAcrossACacheBoundaryFailsOverItsBaseline)
{
    CachedMemory memory(4 * kSlots);
    quint32 sink = 0;
    // A pass over every slot for each 4,096 of them: 2 passes of the
    // smaller size, 8 of the larger.
    const testsupport::BaselinedGrowth g = testsupport::growthOverBaselineAt(
        kSlots, "slots",
        [&](int scale) {
            for (qsizetype start = 0; start < kSlots * scale; start += 4096)
                sink += pass(memory, kSlots * scale, 0x9e3779b9u);
        },
        [&](int scale) { sink += pass(memory, kSlots * scale, 0x85ebca6bu); }, 2);
    EXPECT_NE(sink + memory.at(), 1u);
    EXPECT_FALSE(testsupport::isLinearOverBaseline(g));
    EXPECT_GT(g.ratio(), 3.0) << g;
}

// A quick step is repeated, at the sizes the check chose, until it can be
// timed, and its baseline on its own count; both sizes are measured with
// the same repeats.
TEST(Growth, AQuickStepAndItsBaselineRepeatAtTheChosenSizes)
{
    std::vector<qint64> prepared;
    quint32 sink = 0;
    const testsupport::BaselinedGrowth g = testsupport::timedGrowthOverBaseline(
        16 * 1024, "values",
        [&](qint64 size) {
            prepared.push_back(size);
            auto values = std::make_shared<std::vector<quint32>>(size_t(size), 3u);
            return testsupport::StepAndBaseline{
                [values, &sink] {
                    for (const quint32 v : *values)
                        sink = sink * 31 + v;
                },
                [values, &sink] { sink += std::accumulate(values->begin(), values->end(), 0u); }};
        },
        {.mostSize = 16 * 1024, .runs = 3, .mostRepeats = 64});
    EXPECT_NE(sink, 1u);
    EXPECT_EQ(prepared, (std::vector<qint64>{16 * 1024, 64 * 1024}));
    EXPECT_EQ(g.step.size, 16 * 1024);
    EXPECT_EQ(g.step.repeats, 64);
    EXPECT_EQ(g.baseline.repeats, 64);
    EXPECT_TRUE(testsupport::isLinearOverBaseline(g));
}

// A failure gives what it compared: both sizes and times of the step, and
// of its baseline.
TEST(Growth, AFailureGivesTheSizesAndTimesOfTheStepAndOfItsBaseline)
{
    testsupport::BaselinedGrowth g;
    g.step = {700, "cookies", 37'000'000, 194'640'000, 1};
    g.baseline = {700, "cookies", 10'000'000, 20'000'000, 4};
    const ::testing::AssertionResult judged = testsupport::isLinearOverBaseline(g);
    ASSERT_FALSE(judged);
    const std::string message = judged.message();
    for (const char* part : {"700 to 2800 cookies: 37.00 ms to 194.64 ms of processor time, 5.26 times",
                             "700 to 2800 cookies: 10.00 ms to 20.00 ms of processor time, 2.00 times (run 4 times in each)",
                             "2.63 times the baseline's growth", "allows less than 2 times"})
        EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
    g.baseline.largeNanos = 40'000'000;
    EXPECT_TRUE(testsupport::isLinearOverBaseline(g));
}

// A growth check that ctest runs as a plain test fails and says where it
// is to be named as a timed one; run by hand, or as a timed test, it does
// not.
TEST(Growth, AGrowthCheckOutsideTheTimedTestsFails)
{
    const QByteArray kind = qgetenv("GLENMARROW_TEST_KIND");
    const auto restore = qScopeGuard([&] {
        if (kind.isNull())
            qunsetenv("GLENMARROW_TEST_KIND");
        else
            qputenv("GLENMARROW_TEST_KIND", kind);
    });
    const auto measure = [] { testsupport::growthOverBaselineAt(1, "units", [](int) {}, [](int) {}, 1); };
    qputenv("GLENMARROW_TEST_KIND", "plain");
    EXPECT_NONFATAL_FAILURE(measure(), "TIMED list of its folder's tests/CMakeLists.txt");
    qputenv("GLENMARROW_TEST_KIND", "timed");
    measure();
    qunsetenv("GLENMARROW_TEST_KIND");
    measure();
}

}  // namespace
