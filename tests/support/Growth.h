// This thread's processor clock for the tests, which a busy machine does not
// charge for the time a thread waits, and how a step's processor time grows
// with its input, for tests that hold our own work on a page to linear: its
// processor time at size n and at 4n. A linear step shows about 4, a
// quadratic one 16.
//
// A ratio says something about the work only where the smaller size takes
// long enough to time (kLeastTimedNanos) and where both sizes meet the same
// memory. The second is the machine's to decide: caches end at different
// sizes on different processors (and shrink while other processes run), and
// a step whose working set fits a cache at the smaller size and outgrows it
// at the larger pays for memory it did not pay for before. That cache
// boundary between the two sizes reads as growth: a linear step measured
// across one showed 10 times for four times the input, and no choice of
// sizes stays clear of every machine's boundaries. So a step whose smaller
// size is quick (well under a millisecond, repeated to be timed) or whose
// larger size holds megabytes is judged against a baseline: a plain pass of
// the same memory shape over the same input (a walk of the same document, a
// copy of the same text), measured back to back with it at the same sizes,
// which crosses whatever boundary the step crosses. The step's growth over
// the baseline's is then the step's own work, about 1 for linear work on
// any machine, and 4 for a quadratic step.
//
// Every growth check is judged that way, whatever its sizes: a step timed
// alone is judged by the machine as much as by the code. A linear step
// that grew less than 5 times alone on an idle core grew 5.26 times beside
// other tests on two cores, which share the caches it had to itself and
// evict its memory between runs; its baseline, measured back to back with
// it, meets the same neighbours.
//
// Two things a busy machine moves are kept out of the reading. Memory: the
// allocator maps large blocks afresh on each run and hands pages back, and
// faulting them in again costs what the other processes leave of the
// memory's bandwidth, and from one block size on only (a baseline of four
// megabytes of text grew 20 to 80 times for four times the text). While a
// growth is measured every block comes from the heap and stays there
// (FreedMemoryKept), each size runs once before any is timed, and the
// timed runs find their pages ready. Moments: how much a busy machine
// slows a run changes from one second to the next, and the least time of
// each size, taken at different moments, compares a quiet moment with a
// busy one. The step and its baseline at both sizes are measured together
// in rounds, each round giving its own ratio, and the middle round's is
// the reading; rounds that disagree about the verdict call for more.
//
// A step repeated to be timed would find, at the smaller size, its whole
// input where its last run left it in the caches, and at the larger size
// what fits of four times the memory: a linear step of light passes over a
// parsed page grew 8 times so, against its baseline's 4, and the baseline,
// doing more work on each node, hardly felt the difference. The smaller
// size's repeated runs take four inputs in turn, so each meets its input
// again after as much memory as a run of the larger size goes through.
//
// timedGrowthOverBaseline grows the input (or repeats the step) until it
// takes long enough to time and measures step and baseline back to back;
// growthOverBaselineAt does it at sizes a check cannot change;
// isLinearOverBaseline judges either, and a failure gives both sizes and
// times of the step and of its baseline.
#pragma once

#include <malloc.h>

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <deque>
#include <limits>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>
#include <vector>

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

// The most a step may grow over its baseline's growth: 2 lets a linear step
// grow twice as much as its baseline (8 times over a baseline's 4), and
// fails a quadratic one (16 over 4).
constexpr double kLinearOverBaselineMost = 2.0;

// The processor time the smaller size of a growth check must take before
// its ratio says anything about the work: below it, what a step of a tenth
// of a millisecond shows at four times the input is the clock's grain and
// which of the processor's caches the input fits, and both differ from one
// machine to the next.
constexpr qint64 kLeastTimedNanos = 20'000'000;

// A growth check's reading: the processor time of its step at the smaller
// size and at four times it, taken back to back in one round.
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
        out << " (run " << g.repeats << " times in each)";
    return out;
}

// A step's growth and its baseline's, measured back to back at the same
// sizes: the round of the four measurements whose ratio is the middle one
// of the rounds taken.
struct BaselinedGrowth {
    Growth step;
    Growth baseline;
    int rounds = 1;
    // The least and the most ratio a round read.
    double leastRatio = 0;
    double mostRatio = 0;

    double ratio() const { return step.ratio() / std::max(baseline.ratio(), 1e-9); }
};

inline std::ostream& operator<<(std::ostream& out, const BaselinedGrowth& g)
{
    char text[160];
    std::snprintf(text, sizeof text, "%.2f times the baseline's growth", g.ratio());
    out << "the step from " << g.step << "; its baseline from " << g.baseline << "; " << text;
    if (g.rounds > 1) {
        std::snprintf(text, sizeof text, ", the middle of %d rounds, which read from %.2f to %.2f times", g.rounds,
                      g.leastRatio, g.mostRatio);
        out << text;
    }
    return out;
}

// Whether g shows a step that grows like its baseline: its growth less than
// `most` times the baseline's. The baseline, measured back to back with the
// step over the same memory, meets the same caches and the same busy
// machine, so the step need not reach kLeastTimedNanos.
inline ::testing::AssertionResult isLinearOverBaseline(const BaselinedGrowth& g, double most = kLinearOverBaselineMost)
{
    if (g.ratio() >= most)
        return ::testing::AssertionFailure() << g << "; the check allows less than " << most << " times";
    return ::testing::AssertionSuccess() << g;
}

// While it lives, every block the process allocates comes from the heap and
// what it frees stays there: an input of megabytes worked on again and again
// then costs its work each time, not the system's page faults. Blocks past
// the allocator's mapping threshold would be mapped afresh on each run and
// their pages faulted in again, which costs more per page on a machine
// whose other processes churn memory, and from one size on only: the
// larger size of a check would pay what the smaller did not. One may be
// held inside another; the outermost restores the allocator's defaults and
// gives back what the heap kept.
class FreedMemoryKept {
public:
    FreedMemoryKept()
    {
        if (held()++ == 0) {
            mallopt(M_MMAP_MAX, 0);
            mallopt(M_TRIM_THRESHOLD, 1 << 30);
        }
    }
    ~FreedMemoryKept()
    {
        if (--held() == 0) {
            mallopt(M_MMAP_MAX, 65536);
            mallopt(M_TRIM_THRESHOLD, 128 << 10);
            malloc_trim(0);
        }
    }
    FreedMemoryKept(const FreedMemoryKept&) = delete;
    FreedMemoryKept& operator=(const FreedMemoryKept&) = delete;

private:
    static int& held()
    {
        static int count = 0;
        return count;
    }
};

struct GrowthLimits {
    // The largest smaller size tried; 0 for 64 times the first.
    qint64 mostSize = 0;
    // Rounds taken (more while they disagree), the middle one kept.
    int runs = 3;
    // The most times the step may run in one measurement; 1 for a step that
    // must run once per input.
    int mostRepeats = 256;
};

namespace detail {
inline volatile qint64 passedSink = 0;
}  // namespace detail

// A plain pass over a text, the baseline of a step that reads a text and
// writes one about as long: every unit read once, in order, each folded
// into a running hash, and a copy of as many written. The hash makes it a
// pass at a scanning step's pace, not at the memory's full speed: a bare
// copy is bound by the memory alone, so it would slow across a cache
// boundary far more than a step doing work on each unit, and a baseline
// that grows more than its step hides a quadratic step.
inline void passOver(QStringView text)
{
    QString copy(text.size(), Qt::Uninitialized);
    QChar* out = copy.data();
    quint32 hash = 0;
    for (const QChar c : text) {
        hash = (hash ^ c.unicode()) * 16777619u;
        *out++ = QChar(char16_t(hash));
    }
    detail::passedSink = hash + copy.size();
}

// What prepare() gives timedGrowthOverBaseline for one size: the step and
// its baseline over the same input, each a function returning the
// nanoseconds of the part it measures or one timed whole.
template <class Step, class Baseline>
struct StepAndBaseline {
    Step step;
    Baseline baseline;
};
template <class Step, class Baseline>
StepAndBaseline(Step, Baseline) -> StepAndBaseline<Step, Baseline>;

namespace detail {

// The inputs of the smaller size a repeated run takes in turn.
constexpr int kTurns = 4;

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

// The processor time of g.repeats runs.
template <class Run>
qint64 timeRepeated(Run& run, const Growth& g)
{
    qint64 sum = 0;
    for (int i = 0; i < g.repeats; ++i)
        sum += timeOnce(run);
    return sum;
}

// The processor time of g.repeats runs of part(input), over `inputs` in
// turn.
template <class Input, class Part>
qint64 timeInTurn(const std::vector<Input*>& inputs, Part part, const Growth& g)
{
    qint64 sum = 0;
    for (int i = 0; i < g.repeats; ++i)
        sum += timeOnce(part(*inputs[size_t(i) % inputs.size()]));
    return sum;
}

inline void print(const BaselinedGrowth& g)
{
    std::printf("growth of %s\n", (::testing::Message() << g).GetString().c_str());
    std::fflush(stdout);
}

// A growth check runs as a timed test (the label "timed", named in its
// folder's TIMED list), so that how it is scheduled beside other tests is
// decided for all of them in one place; ctest runs every other test with
// GLENMARROW_TEST_KIND=plain. A binary run by hand sets none.
inline void expectRunAsTimed()
{
    if (qgetenv("GLENMARROW_TEST_KIND") == "plain")
        ADD_FAILURE() << "This test measures how a step's processor time grows: name it in the TIMED list of "
                         "its folder's tests/CMakeLists.txt, so that it runs as a timed test.";
}

// Whether `rounds` (each a round's ratio) are enough to judge by: all on
// one side of the limit, or so many more on one side than on the other
// that the middle one lies well inside the larger side.
inline bool roundsAgree(const std::vector<double>& rounds, double most = kLinearOverBaselineMost)
{
    const auto above = qsizetype(std::count_if(rounds.begin(), rounds.end(), [&](double r) { return r >= most; }));
    const qsizetype below = qsizetype(rounds.size()) - above;
    return above == 0 || below == 0 || std::abs(above - below) >= 3;
}

// The one way every growth check is measured. prepare(size) gives a
// StepAndBaseline over an input of that size. At `first`, the
// step runs several times in each measurement (the same number at both
// sizes) until the smaller size takes kLeastTimedNanos, up to
// limits.mostRepeats; then the size is doubled (or quadrupled while far too
// quick), up to limits.mostSize. A baseline repeats on its own count until
// it takes as long, within the same limit, without moving the sizes. (A
// check that fixed both sizes and one run per measurement probes nothing.)
// A repeated run at the smaller size goes over kTurns inputs of that size
// in turn (each prepared and run once untimed), as a run of the larger size
// goes over as much memory. Each of the four (step and baseline, each size)
// runs once untimed; then a round measures the smaller size and the larger back to back, each step
// followed by its baseline over the same input, and gives its own ratio.
// A busy machine slows what runs close together alike, so a round's ratio
// holds whatever slowed it, where the least of each of the four, taken at
// different moments, need not. limits.runs rounds are taken, and more while
// they disagree about the verdict (see roundsAgree), up to 2 * runs + 3;
// the round with the middle ratio is the reading.
template <class Prepare>
BaselinedGrowth measureGrowth(qint64 first, const char* unit, Prepare& prepare, const GrowthLimits& limits)
{
    expectRunAsTimed();
    const FreedMemoryKept kept;
    using Input = std::decay_t<std::invoke_result_t<Prepare&, qint64>>;
    const qint64 most = limits.mostSize > 0 ? limits.mostSize : 64 * first;
    // A little over the least, so the middle round stays above it.
    const qint64 aim = kLeastTimedNanos * 3 / 2;
    BaselinedGrowth g;
    g.step.unit = g.baseline.unit = unit;
    g.step.size = g.baseline.size = first;
    // More runs for a measurement that took `probe` over `repeats` runs.
    const auto more = [&](qint64 probe, int repeats) {
        const qint64 each = std::max<qint64>(probe / repeats, 1);
        return int(std::min<qint64>(limits.mostRepeats, std::max<qint64>(2 * repeats, (aim + each - 1) / each)));
    };
    // Sizes and repeats the check fixed: nothing to probe, both sizes
    // measured as they come.
    const bool fixed = first >= most && limits.mostRepeats <= 1;
    const int mostRounds = 2 * std::max(limits.runs, 1) + 3;
    std::optional<Input> small;
    small.emplace(prepare(g.step.size));
    for (;;) {
        // The first run on a fresh input pays for what later runs find
        // ready: the second tells what the step costs.
        const qint64 probe = fixed ? aim : (timeRepeated(small->step, g.step), timeRepeated(small->step, g.step));
        if (probe < aim && g.step.repeats < limits.mostRepeats) {
            g.step.repeats = more(probe, g.step.repeats);
            continue;
        }
        if (probe < aim && g.step.size < most) {
            g.step.size = g.baseline.size = std::min(most, g.step.size * (probe * 8 < aim ? 4 : 2));
            small.reset();
            small.emplace(prepare(g.step.size));
            continue;
        }
        while (!fixed) {
            timeRepeated(small->baseline, g.baseline);
            const qint64 baselineProbe = timeRepeated(small->baseline, g.baseline);
            if (baselineProbe >= aim || g.baseline.repeats >= limits.mostRepeats)
                break;
            g.baseline.repeats = more(baselineProbe, g.baseline.repeats);
        }
        // A run repeated on one input finds what its last run left in the
        // caches: at the smaller size all of it. Repeated runs there take
        // kTurns inputs in turn, and meet each again only after as much
        // memory as a run of the larger size goes through, on any machine.
        std::deque<Input> others;
        std::vector<Input*> smalls{&*small};
        if (!fixed && (g.step.repeats > 1 || g.baseline.repeats > 1)) {
            for (int i = 1; i < kTurns; ++i)
                smalls.push_back(&others.emplace_back(prepare(g.step.size)));
        }
        std::optional<Input> large;
        large.emplace(prepare(4 * g.step.size));
        // As the smaller size was probed, before any is timed: the heap
        // grows to what the larger size needs, and keeps it.
        for (Input* input : smalls) {
            if (fixed || input != &*small) {
                timeOnce(input->step);
                timeOnce(input->baseline);
            }
        }
        timeRepeated(large->step, g.step);
        timeRepeated(large->baseline, g.baseline);
        const auto stepOf = [](Input& input) -> auto& { return input.step; };
        const auto baselineOf = [](Input& input) -> auto& { return input.baseline; };
        std::vector<BaselinedGrowth> rounds;
        std::vector<double> ratios;
        while (int(rounds.size()) < std::max(limits.runs, 1) || (!roundsAgree(ratios) && int(rounds.size()) < mostRounds)) {
            BaselinedGrowth round = g;
            round.step.smallNanos = timeInTurn(smalls, stepOf, g.step);
            round.baseline.smallNanos = timeInTurn(smalls, baselineOf, g.baseline);
            round.step.largeNanos = timeRepeated(large->step, g.step);
            round.baseline.largeNanos = timeRepeated(large->baseline, g.baseline);
            rounds.push_back(round);
            ratios.push_back(round.ratio());
        }
        std::sort(rounds.begin(), rounds.end(), [](const auto& a, const auto& b) { return a.ratio() < b.ratio(); });
        g = rounds[rounds.size() / 2];
        g.rounds = int(rounds.size());
        g.leastRatio = rounds.front().ratio();
        g.mostRatio = rounds.back().ratio();
        if (g.step.timed() || (g.step.size >= most && g.step.repeats >= limits.mostRepeats))
            break;
        // Quicker in the rounds than in the probe: a little more work.
        large.reset();
        others.clear();
        if (g.step.repeats < limits.mostRepeats) {
            g.step.repeats = std::min(limits.mostRepeats, 2 * g.step.repeats);
        } else {
            g.step.size = g.baseline.size = std::min(most, g.step.size * 2);
            small.reset();
            small.emplace(prepare(g.step.size));
        }
    }
    return g;
}

}  // namespace detail

// How a step grows from a size that takes long enough to time to four times
// it, next to how its baseline grows over the same input: prepare(size)
// builds the input of that size (in `unit`s) and returns a StepAndBaseline
// over it, each run either a function returning the nanoseconds of the
// part it measures, or one timed whole. The sizes a check chose stay where
// they can; a check whose smaller size is still too quick at the limits
// reads as untimed, which the baseline makes no matter of.
template <class Prepare>
BaselinedGrowth timedGrowthOverBaseline(qint64 first, const char* unit, Prepare&& prepare, GrowthLimits limits = {})
{
    const BaselinedGrowth g = detail::measureGrowth(first, unit, prepare, limits);
    detail::print(g);
    return g;
}

// The same for a check whose input cannot be made at will: step(scale) and
// baseline(scale) run on the input of `size` times scale (1 or 4, built
// beforehand), each once per measurement, and return the nanoseconds of the
// part they measure, or nothing to be timed whole.
template <class Step, class Baseline>
BaselinedGrowth growthOverBaselineAt(qint64 size, const char* unit, Step&& step, Baseline&& baseline, int runs = 3)
{
    auto* const stepOf = &step;
    auto* const baselineOf = &baseline;
    auto prepare = [=](qint64 at) {
        const int scale = at == size ? 1 : 4;
        return StepAndBaseline{[stepOf, scale] { return (*stepOf)(scale); },
                               [baselineOf, scale] { return (*baselineOf)(scale); }};
    };
    const BaselinedGrowth g = detail::measureGrowth(size, unit, prepare, {.mostSize = size, .runs = runs, .mostRepeats = 1});
    detail::print(g);
    return g;
}

}  // namespace testsupport
