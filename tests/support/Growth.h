// This thread's processor clock for the tests, which a busy machine does not
// charge for the time a thread waits, and how a step's processor time grows
// with its input, for tests that hold our own work on a page to linear: the
// best of a few runs at size n and at 4n. A linear step shows about 4, a
// quadratic one 16.
//
// A ratio says something about the work only where the smaller size takes
// long enough to time (kLeastTimedNanos): timedGrowth grows the input until
// it does, growthAt measures at sizes a check cannot change, and isLinear
// judges either, giving the sizes and times it compared.
#pragma once

#include <malloc.h>

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <ostream>
#include <type_traits>

#include <gtest/gtest.h>

namespace testsupport {

inline qint64 threadCpuNanos()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The least of `runs` values of measure(), each a processor time in
// nanoseconds.
template <class Measure>
qint64 leastOf(Measure&& measure, int runs = 3)
{
    qint64 least = std::numeric_limits<qint64>::max();
    for (int i = 0; i < runs; ++i)
        least = std::min(least, qint64(measure()));
    return least;
}

// The least processor time of `runs` calls of step().
template <class Step>
qint64 bestNanos(Step&& step, int runs = 3)
{
    return leastOf(
        [&] {
            const qint64 start = threadCpuNanos();
            step();
            return threadCpuNanos() - start;
        },
        runs);
}

// leastOf measure(4) over leastOf measure(1): measure(scale) runs the work
// on an input `scale` times the size (built beforehand) and returns the
// processor time of the part measured. Below kLinearGrowthMost for linear
// work, with room for caches; a quadratic step shows 16. The sizes are the
// caller's, and nothing says whether they took long enough to time:
// timedGrowth and growthAt do.
template <class Measure>
double growthOf(Measure&& measure, int runs = 3)
{
    const qint64 small = leastOf([&] { return measure(1); }, runs);
    const qint64 large = leastOf([&] { return measure(4); }, runs);
    return double(large) / double(std::max<qint64>(small, 1));
}

// growthOf the whole of step(scale).
template <class Step>
double growth(Step&& step, int runs = 3)
{
    return growthOf(
        [&](int scale) {
            const qint64 start = threadCpuNanos();
            step(scale);
            return threadCpuNanos() - start;
        },
        runs);
}

constexpr double kLinearGrowthMost = 8.0;

// How step(scale) grows over how baseline(scale) grows, a linear pass that
// moves as many bytes: each pair is measured back to back, the least of
// `runs` taken for each, so a machine busy with other work's memory traffic
// slows both alike. A step linear like its baseline shows about 1, a
// quadratic one 4 or more.
template <class Step, class Baseline>
double growthOverBaseline(Step&& step, Baseline&& baseline, int runs = 3)
{
    qint64 least[2][2];
    for (auto& row : least)
        row[0] = row[1] = std::numeric_limits<qint64>::max();
    for (int i = 0; i < runs; ++i) {
        for (int size = 0; size < 2; ++size) {
            const int scale = size == 0 ? 1 : 4;
            qint64 start = threadCpuNanos();
            step(scale);
            least[0][size] = std::min(least[0][size], threadCpuNanos() - start);
            start = threadCpuNanos();
            baseline(scale);
            least[1][size] = std::min(least[1][size], threadCpuNanos() - start);
        }
    }
    const auto ratio = [](const qint64* pair) { return double(pair[1]) / double(std::max<qint64>(pair[0], 1)); };
    return ratio(least[0]) / ratio(least[1]);
}

constexpr double kLinearOverBaselineMost = 2.0;

// The processor time the smaller size of a growth check must take before
// its ratio says anything about the work: below it, what a step of a tenth
// of a millisecond shows at four times the input is which of the
// processor's caches the input fits and the clock's grain, and both differ
// from one machine to the next.
constexpr qint64 kLeastTimedNanos = 20'000'000;

// A growth check's reading: the least processor time of its step at the
// smaller size and at four times it, each the best of a few runs taken
// back to back with the other size's.
struct Growth {
    qint64 size = 0;  // the smaller size; the larger is four times it
    const char* unit = "";
    qint64 smallNanos = 0;
    qint64 largeNanos = 0;
    int repeats = 1;  // runs of the step in each measurement

    double ratio() const { return double(largeNanos) / double(std::max<qint64>(smallNanos, 1)); }
    // Whether the smaller size took long enough to judge by.
    bool timed() const { return smallNanos >= kLeastTimedNanos; }
};

inline std::ostream& operator<<(std::ostream& out, const Growth& g)
{
    char text[200];
    std::snprintf(text, sizeof text, "%lld to %lld %s: %.2f ms to %.2f ms of processor time, %.2f times",
                  static_cast<long long>(g.size), static_cast<long long>(4 * g.size), g.unit,
                  double(g.smallNanos) / 1e6, double(g.largeNanos) / 1e6, g.ratio());
    out << text;
    if (g.repeats > 1)
        out << " (the step run " << g.repeats << " times in each)";
    return out;
}

// Whether g shows linear work: timed, and grown less than `most` times.
// Either way the message gives the sizes and times compared.
inline ::testing::AssertionResult isLinear(const Growth& g, double most = kLinearGrowthMost)
{
    if (!g.timed())
        return ::testing::AssertionFailure() << g << "; too small to judge: the smaller size must take at least "
                                             << double(kLeastTimedNanos) / 1e6 << " ms";
    if (g.ratio() >= most)
        return ::testing::AssertionFailure() << g << "; the check allows less than " << most << " times";
    return ::testing::AssertionSuccess() << g;
}

// growthOverBaseline with what it measured: the step's growth and its
// baseline's, at `size` and four times it.
struct BaselinedGrowth {
    Growth step;
    Growth baseline;

    double ratio() const { return step.ratio() / baseline.ratio(); }
};

inline std::ostream& operator<<(std::ostream& out, const BaselinedGrowth& g)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f times the baseline's growth", g.ratio());
    return out << "the step from " << g.step << "; its baseline from " << g.baseline << "; " << text;
}

template <class Step, class Baseline>
BaselinedGrowth growthOverBaselineAt(qint64 size, const char* unit, Step&& step, Baseline&& baseline, int runs = 3)
{
    BaselinedGrowth g;
    g.step.size = g.baseline.size = size;
    g.step.unit = g.baseline.unit = unit;
    Growth* both[] = {&g.step, &g.baseline};
    for (Growth* one : both)
        one->smallNanos = one->largeNanos = std::numeric_limits<qint64>::max();
    const auto timed = [](auto&& run, int scale) {
        const qint64 start = threadCpuNanos();
        run(scale);
        return threadCpuNanos() - start;
    };
    for (int i = 0; i < runs; ++i) {
        g.step.smallNanos = std::min(g.step.smallNanos, timed(step, 1));
        g.baseline.smallNanos = std::min(g.baseline.smallNanos, timed(baseline, 1));
        g.step.largeNanos = std::min(g.step.largeNanos, timed(step, 4));
        g.baseline.largeNanos = std::min(g.baseline.largeNanos, timed(baseline, 4));
    }
    std::printf("growth of %s\n", (::testing::Message() << g).GetString().c_str());
    std::fflush(stdout);
    return g;
}

// Whether g shows a step that grows like its baseline: its growth less than
// `most` times the baseline's. The baseline, measured back to back with the
// step and moving as many bytes, meets the same caches and the same busy
// machine, so the step need not reach kLeastTimedNanos.
inline ::testing::AssertionResult isLinearOverBaseline(const BaselinedGrowth& g, double most = kLinearOverBaselineMost)
{
    if (g.ratio() >= most)
        return ::testing::AssertionFailure() << g << "; the check allows less than " << most << " times";
    return ::testing::AssertionSuccess() << g;
}

struct GrowthLimits {
    // The largest smaller size tried; 0 for 64 times the first.
    qint64 mostSize = 0;
    // Runs at each size, the least taken.
    int runs = 3;
    // The most times the step may run in one measurement; 1 for a step that
    // must run once per input.
    int mostRepeats = 256;
};

namespace detail {

// The processor time of one run of what prepare() gave: the part it
// measured (a function returning nanoseconds) or the whole call.
template <class Run>
qint64 timeOnce(Run& run)
{
    if constexpr (std::is_void_v<std::invoke_result_t<Run&>>) {
        const qint64 start = threadCpuNanos();
        run();
        return threadCpuNanos() - start;
    } else {
        return qint64(run());
    }
}

}  // namespace detail

// How a step grows at fixed sizes, for a check whose input cannot be made
// at will: run(scale) runs the step on the input of `size` times scale (1
// or 4, built beforehand) and returns the nanoseconds of the part it
// measures, or nothing to be timed whole. Both sizes are run `runs` times,
// back to back, the smaller first, and the least of each kept; isLinear
// reports a smaller size that took too little time to judge.
template <class Run>
Growth growthAt(qint64 size, const char* unit, Run&& run, int runs = 3)
{
    Growth g;
    g.size = size;
    g.unit = unit;
    g.smallNanos = g.largeNanos = std::numeric_limits<qint64>::max();
    auto at = [&](int scale) {
        auto once = [&] { return run(scale); };
        return detail::timeOnce(once);
    };
    for (int i = 0; i < runs; ++i) {
        g.smallNanos = std::min(g.smallNanos, at(1));
        g.largeNanos = std::min(g.largeNanos, at(4));
    }
    std::printf("growth of %s\n", (::testing::Message() << g).GetString().c_str());
    std::fflush(stdout);
    return g;
}

// How a step grows from a size that takes long enough to time to four times
// it. prepare(size) builds the input of that size (in `unit`s) and returns
// the run: either a function returning the nanoseconds of the part it
// measures, or one timed whole. At `first`, the step runs several times in
// each measurement (the same number at both sizes) until the smaller size
// takes kLeastTimedNanos, up to limits.mostRepeats; then the size is
// doubled (or quadrupled while far too quick), up to limits.mostSize. The
// sizes a check chose stay where they can, and with them which of the
// processor's caches the input fits. Then both sizes are measured
// limits.runs times, back to back, the least of each kept. A check whose
// smaller size is still too quick at the limits reads as untimed, which
// isLinear reports.
template <class Prepare>
Growth timedGrowth(qint64 first, const char* unit, Prepare&& prepare, GrowthLimits limits = {})
{
    using Run = std::decay_t<std::invoke_result_t<Prepare&, qint64>>;
    const qint64 most = limits.mostSize > 0 ? limits.mostSize : 64 * first;
    // A little over the least, so the best of the later runs stays above it.
    const qint64 aim = kLeastTimedNanos * 3 / 2;
    Growth g;
    g.unit = unit;
    g.size = first;
    const auto measure = [&](Run& run) {
        qint64 sum = 0;
        for (int i = 0; i < g.repeats; ++i)
            sum += detail::timeOnce(run);
        return sum;
    };
    std::optional<Run> small;
    small.emplace(prepare(g.size));
    for (;;) {
        // The first run on a fresh input pays for what later runs find
        // ready: the second tells what the step costs.
        measure(*small);
        const qint64 probe = measure(*small);
        if (probe < aim && g.repeats < limits.mostRepeats) {
            const qint64 each = std::max<qint64>(probe / g.repeats, 1);
            g.repeats = int(std::min<qint64>(limits.mostRepeats, std::max<qint64>(2 * g.repeats, (aim + each - 1) / each)));
            continue;
        }
        if (probe < aim && g.size < most) {
            g.size = std::min(most, g.size * (probe * 8 < aim ? 4 : 2));
            small.reset();
            small.emplace(prepare(g.size));
            continue;
        }
        std::optional<Run> large;
        large.emplace(prepare(4 * g.size));
        if (limits.runs < 2)
            measure(*large);  // as the smaller size was, before it is timed
        g.smallNanos = g.largeNanos = std::numeric_limits<qint64>::max();
        for (int i = 0; i < limits.runs; ++i) {
            g.smallNanos = std::min(g.smallNanos, measure(*small));
            g.largeNanos = std::min(g.largeNanos, measure(*large));
        }
        if (g.timed() || (g.size >= most && g.repeats >= limits.mostRepeats))
            break;
        // Quicker in the runs than in the probe: a little more work.
        large.reset();
        if (g.repeats < limits.mostRepeats) {
            g.repeats = std::min(limits.mostRepeats, 2 * g.repeats);
        } else {
            g.size = std::min(most, g.size * 2);
            small.reset();
            small.emplace(prepare(g.size));
        }
    }
    std::printf("growth of %s\n", (::testing::Message() << g).GetString().c_str());
    std::fflush(stdout);
    return g;
}

// While it lives, memory a test frees stays with the process: an input of
// megabytes worked on again and again then costs its work each time, not the
// system's page faults, whose cost comes and goes with what the allocator
// last gave back.
class FreedMemoryKept {
public:
    FreedMemoryKept()
    {
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
    }
    ~FreedMemoryKept()
    {
        mallopt(M_TRIM_THRESHOLD, 128 << 10);
        mallopt(M_MMAP_THRESHOLD, 128 << 10);
    }
    FreedMemoryKept(const FreedMemoryKept&) = delete;
    FreedMemoryKept& operator=(const FreedMemoryKept&) = delete;
};

}  // namespace testsupport
