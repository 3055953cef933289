// The start and end every benchmark program shares: Google Benchmark reads
// its options, then a Qt application with the shared library set up lives
// until the program returns.
#pragma once

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <optional>

#include "shared/KestrovaShared.h"

class BenchApp {
public:
    BenchApp(int& argc, char** argv)
    {
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return;
        app_.emplace(argc, argv);
        KestrovaShared::initialise();
    }

    // False when the command line held an unknown option (already reported).
    bool started() const { return app_.has_value(); }

    // Runs the benchmarks the command line selects.
    void run(benchmark::BenchmarkReporter* reporter = nullptr)
    {
        if (reporter)
            benchmark::RunSpecifiedBenchmarks(reporter);
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

private:
    std::optional<QCoreApplication> app_;
};
