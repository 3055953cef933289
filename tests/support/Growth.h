// This thread's processor clock for the tests, which a busy machine does not
// charge for the time a thread waits, and how a step's processor time grows
// with its input, for tests that hold our own work on a page to linear: the
// best of a few runs at size n and at 4n. A linear step shows about 4, a
// quadratic one 16.
#pragma once

#include <QtGlobal>
#include <algorithm>
#include <ctime>
#include <limits>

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
// work, with room for caches; a quadratic step shows 16.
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

}  // namespace testsupport
