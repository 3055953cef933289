#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QtGlobal>
#include <array>
#include <malloc.h>
#include <numeric>
#include <random>
#include <vector>

#include "tests/support/Growth.h"

namespace {

// A chain spread over 16 MiB for a simulated cache miss to hop through, as
// a miss waits for memory: one cycle through every place, in a random
// order.
const std::vector<quint32>& farChain()
{
    static const std::vector<quint32> chain = [] {
        std::vector<quint32> far(4 << 20);
        std::iota(far.begin(), far.end(), 0u);
        std::mt19937 random(82);
        for (size_t i = far.size() - 1; i > 0; --i)
            std::swap(far[i], far[std::uniform_int_distribution<size_t>(0, i - 1)(random)]);
        return far;
    }();
    return chain;
}

// Memory behind a simulated cache of kCachedSlots slots: a read past them
// also takes kMissHops hops through the far chain. A step and its baseline
// reading through it meet the boundary between two sizes as they would a
// real cache that the smaller size fits and the larger outgrows, whatever
// this machine's caches are.
class CachedMemory {
public:
    static constexpr qsizetype kCachedSlots = 8192;
    static constexpr int kMissHops = 2;

    explicit CachedMemory(qsizetype places) : data_(size_t(places)), far_(farChain())
    {
        std::iota(data_.begin(), data_.end(), 1u);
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
    const std::vector<quint32>& far_;
    quint32 at_ = 0;
};

// Memory behind a simulated cache that holds what the last kHeldReads reads
// read, from whatever input: a place read again within them is quick, any
// other read also takes a hop through the far chain. A step run again and
// again over one input of up to kHeldReads places finds all of it where
// its last run left it; over one of more places, none of it.
class RecentReads {
public:
    static constexpr quint64 kHeldReads = 2048;

    struct Places {
        explicit Places(qsizetype n) : values(size_t(n)), readAt(size_t(n), 0)
        {
            std::iota(values.begin(), values.end(), 1u);
        }
        std::vector<quint32> values;
        std::vector<quint64> readAt;  // the read that last read each place; 0 for none
    };

    quint32 read(Places& places, qsizetype i)
    {
        const quint64 now = ++reads_;
        quint64& last = places.readAt[size_t(i)];
        if (last == 0 || now - last > kHeldReads)
            at_ = farChain()[at_];
        last = now;
        return places.values[size_t(i)];
    }
    quint32 at() const { return at_; }

private:
    quint64 reads_ = 0;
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

// A quick step is repeated to be timed, and a run repeated over one input
// finds what its last run left in the caches: all of the smaller size's
// input, where the larger size's has outgrown them. The smaller size's runs
// take four inputs in turn, so each finds its input after as many reads as
// a run of the larger size makes: the step's growth is its work's, judged
// against a baseline doing much work on each place, which a miss hardly
// slows. The simulated cache holds two of the smaller size's inputs.
TEST(Growth, ARepeatedStepMeetsItsInputAgainAfterAsMuchMemoryAsTheLargerSize)
{
    constexpr qsizetype kPlaces = RecentReads::kHeldReads / 2;
    const struct {
        const char* name;
        qsizetype passEvery;  // a pass over the input for each this many places; 0 for one pass
        bool linear;
    } cases[] = {
        {"one pass over the input", 0, true},
        // 4 passes at the smaller size, 16 at the larger.
        {"a pass for each 256 places", 256, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecentReads memory;
        quint32 sink = 0;
        std::vector<qint64> prepared;
        const testsupport::BaselinedGrowth g = testsupport::timedGrowthOverBaseline(
            kPlaces, "places",
            [&](qint64 size) {
                prepared.push_back(size);
                auto places = std::make_shared<RecentReads::Places>(size);
                return testsupport::StepAndBaseline{
                    [&, places] {
                        const qsizetype passes = c.passEvery > 0 ? qsizetype(places->values.size()) / c.passEvery : 1;
                        for (qsizetype p = 0; p < passes; ++p)
                            for (qsizetype i = 0; i < qsizetype(places->values.size()); ++i)
                                sink += memory.read(*places, i);
                    },
                    [&, places] {
                        for (qsizetype i = 0; i < qsizetype(places->values.size()); ++i)
                            sink += mixed(memory.read(*places, i), 0x85ebca6bu);
                    }};
            },
            {.mostSize = kPlaces, .runs = 3, .mostRepeats = 16});
        EXPECT_NE(sink + memory.at(), 1u);
        EXPECT_EQ(prepared, (std::vector<qint64>{kPlaces, kPlaces, kPlaces, kPlaces, 4 * kPlaces}));
        EXPECT_EQ(g.step.repeats, 16);
        EXPECT_EQ(bool(testsupport::isLinearOverBaseline(g)), c.linear) << g;
    }
}

// Readings a busy machine gives: each round's four times in the order they
// are measured (step, then baseline, at the smaller size, then at the
// larger), after one untimed run of each. How much the machine slows a run
// changes between measurements; what a round reads together is what counts.
struct ScriptedRounds {
    const char* name;
    std::vector<std::array<qint64, 4>> rounds;  // step n, baseline n, step 4n, baseline 4n
    int expectedRounds;
    double expectedRatio;
    bool linear;
};

TEST(Growth, EachRoundIsJudgedByItsOwnRatioAndRoundsThatDisagreeCallForMore)
{
    constexpr qint64 ms = 1'000'000;
    const ScriptedRounds cases[] = {
        // A linear step (10, 10, 40, 40 on a quiet machine) on a machine
        // that slows a run two times at some moments: the first round is
        // quiet while the step runs at n, the third while the baseline runs
        // at 4n. The least of each of the four, taken in different rounds,
        // would read 80 over 10 against 40 over 20, four times the
        // baseline's growth; the rounds read 2, 1, 2 and then 1 until they
        // outnumber the others by three.
        {"linear, the machine slowing and quieting within rounds",
         {{10 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 40 * ms},
          {20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 80 * ms},
          {20 * ms, 20 * ms, 80 * ms, 80 * ms}},
         7, 1.0, true},
        // All three rounds agree: no more are taken.
        {"linear, rounds agreeing",
         {{20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 88 * ms, 80 * ms}, {22 * ms, 20 * ms, 80 * ms, 80 * ms}},
         3, 1.0, true},
        // One round slowed while the larger step ran reads 2.5 times; more
        // rounds are taken until they outnumber it by three.
        {"linear, one round slowed in its middle",
         {{20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 200 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 80 * ms},
          {20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 80 * ms}},
         5, 1.0, true},
        // A quadratic step (20, 20, 320, 80) whose third round met a busy
        // machine everywhere but the step at 4n: that round reads linear,
        // the others do not.
        {"quadratic, one round quiet at the larger size",
         {{20 * ms, 20 * ms, 320 * ms, 80 * ms}, {20 * ms, 20 * ms, 320 * ms, 80 * ms}, {80 * ms, 80 * ms, 320 * ms, 320 * ms},
          {20 * ms, 20 * ms, 320 * ms, 80 * ms}, {20 * ms, 20 * ms, 320 * ms, 80 * ms}},
         5, 4.0, false},
        // Rounds that never come to agree stop at 2 * 3 + 3, the middle one
        // the reading.
        {"rounds that keep disagreeing",
         {{20 * ms, 20 * ms, 320 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 320 * ms, 80 * ms},
          {20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 320 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 80 * ms},
          {20 * ms, 20 * ms, 320 * ms, 80 * ms}, {20 * ms, 20 * ms, 80 * ms, 80 * ms}, {20 * ms, 20 * ms, 320 * ms, 80 * ms}},
         9, 4.0, false},
    };
    for (const ScriptedRounds& c : cases) {
        SCOPED_TRACE(c.name);
        // The untimed runs read nothing; the rounds read their script, and
        // a call past it fails.
        std::vector<qint64> readings = {0, 0, 0, 0};
        for (const auto& round : c.rounds)
            readings.insert(readings.end(), round.begin(), round.end());
        size_t next = 0;
        const auto read = [&](int scale, bool baseline) {
            EXPECT_LT(next, readings.size());
            EXPECT_EQ(next % 4, size_t(scale == 1 ? 0 : 2) + (baseline ? 1 : 0)) << "measured out of order";
            return next < readings.size() ? readings[next++] : qint64(0);
        };
        const testsupport::BaselinedGrowth g = testsupport::growthOverBaselineAt(
            1000, "units", [&](int scale) { return read(scale, false); }, [&](int scale) { return read(scale, true); });
        EXPECT_EQ(next, readings.size());
        EXPECT_EQ(g.rounds, c.expectedRounds);
        EXPECT_NEAR(g.ratio(), c.expectedRatio, 0.01) << g;
        EXPECT_EQ(bool(testsupport::isLinearOverBaseline(g)), c.linear) << g;
    }
}

// While a growth is measured, a block of megabytes comes from the heap and
// stays there when freed: the next run finds its pages ready, at either
// size. Outside the measurement the allocator maps it as before.
TEST(Growth, BlocksOfMegabytesStayOnTheHeapWhileAGrowthIsMeasured)
{
    const auto mappedWithABlock = [] {
        std::vector<char> block(40 << 20, 'x');
        return mallinfo2().hblkhd >= block.size();
    };
    bool mappedInside = false;
    testsupport::growthOverBaselineAt(
        1, "blocks", [&](int) { mappedInside |= mappedWithABlock(); }, [&](int) { mappedInside |= mappedWithABlock(); });
    EXPECT_FALSE(mappedInside);
    EXPECT_TRUE(mappedWithABlock());
}

// A quick step is repeated, at the sizes the check chose, until it can be
// timed, and its baseline on its own count; both sizes are measured with
// the same repeats, the smaller size's over four inputs in turn.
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
    EXPECT_EQ(prepared, (std::vector<qint64>{16 * 1024, 16 * 1024, 16 * 1024, 16 * 1024, 64 * 1024}));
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
