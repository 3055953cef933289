// NormalizeText throughput on a 2,000,000-unit page with 50,000 line-break
// runs, beside a raw scan counting CR and LF in the same text. The output is
// checked once against the generator's expected text before anything is
// timed. Build in Release and run by hand:  bench_text
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/BenchApp.h"
#include "bench/text/GeneratedPage.h"
#include "shared/text/Transformations.h"

namespace {

constexpr int kPageLength = 2'000'000;
constexpr int kBreakRuns = 50'000;

const GeneratedPage* page = nullptr;

void BM_RawScan(benchmark::State& state)
{
    const QString& text = page->text();
    for (auto _ : state) {
        qsizetype breaks = 0;
        for (const QChar c : text)
            breaks += (c == u'\r') + (c == u'\n');
        benchmark::DoNotOptimize(breaks);
    }
    // One byte per character, so the rate reads as MB/s of page text.
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_RawScan)->Unit(benchmark::kMillisecond);

void BM_NormalizeText(benchmark::State& state)
{
    const QString& text = page->text();
    const Transformations transformations;
    for (auto _ : state) {
        QString normalized = transformations.NormalizeText(text);
        benchmark::DoNotOptimize(normalized);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_NormalizeText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;

    const GeneratedPage generated(kPageLength, kBreakRuns, 20240305u);
    page = &generated;
    const QString normalized = Transformations().NormalizeText(generated.text());
    if (normalized != generated.expected()) {
        qsizetype at = 0;
        while (at < normalized.size() && at < generated.expected().size() &&
               normalized[at] == generated.expected()[at])
            ++at;
        std::fprintf(stderr, "NormalizeText output differs from the expected text at unit %lld\n",
                     static_cast<long long>(at));
        return 1;
    }
    std::fprintf(stderr, "output check passed: %lld units in, %lld out\n",
                 static_cast<long long>(generated.text().size()),
                 static_cast<long long>(normalized.size()));

    bench.run();
    return 0;
}
