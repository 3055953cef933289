// Queuing speed of a folder source: BuildDocTableFromURIList over 10,000
// files into a fresh rules database (rows/s), beside listing the same folder
// alone and a plain prepared insert of 10,000 task_instance_docs rows in one
// transaction. Far below the insert's rate means a commit per row has crept
// back. The files are made before any timing.
// Build in Release and run by hand:  bench_jobs
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "bench/BenchApp.h"
#include "platform/data/Connection.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/CGUIDGen.h"
#include "tests/support/RulesDbFixture.h"

namespace {

constexpr int kFiles = 10000;
QString g_folder;
RulesDbFixture* g_rules = nullptr;

struct Run {
    std::shared_ptr<Job> job;
    std::shared_ptr<Task> task;
    std::shared_ptr<DocSource> source;
};

Run makeRun()
{
    Run run;
    run.job = Job::create();
    run.job->Save();
    run.job->setStartTime(Date::fromParts(2026, 1, 1, 0, 0, 0));
    run.task = Task::create();
    run.task->setJob(run.job);
    run.task->Save();
    DTask().SaveInstance(run.task->TaskId(), run.job->JobId(), run.job->StartTime(), run.job->StartTime(), Variant(),
                         Variant(), 0);
    run.source = std::make_shared<DocSource>();
    run.source->setSource(g_folder);
    run.task->DocSources()->Add(run.source);
    return run;
}

void clearDocs()
{
    g_rules->exec(QStringLiteral("DELETE FROM task_instance_docs"));
}

void BM_QueueFolder(benchmark::State& state)
{
    Run run = makeRun();
    for (auto _ : state) {
        run.source->BuildDocTableFromURIList();
        state.PauseTiming();
        clearDocs();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ListFolder(benchmark::State& state)
{
    DocSource source;
    source.setSource(g_folder);
    for (auto _ : state)
        benchmark::DoNotOptimize(source.UriList().recordCount());
    state.counters["rows/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RawInsert(benchmark::State& state)
{
    Run run = makeRun();
    CGUIDGen guids;
    for (auto _ : state) {
        db::Connection conn(modConnectionString::GetCnStr());
        conn.savepoint();
        for (int i = 0; i < kFiles; ++i)
            conn.execute(QStringLiteral("INSERT INTO task_instance_docs (doc_id, task_id, job_id, job_start_time, "
                                        "uri, temp_uri, copy_completion_code, copy_try_count, "
                                        "extraction_completion_code) VALUES (?, ?, ?, ?, ?, '', 'Queued', 0, 0)"),
                         {Variant(guids.NewGUID()), Variant(run.task->TaskId()), Variant(run.job->JobId()),
                          Variant(run.job->StartTime()), Variant(g_folder + QStringLiteral("/f") + QString::number(i))});
        conn.release();
        state.PauseTiming();
        clearDocs();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(double(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_QueueFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;
    RulesDbFixture rules;  // a temporary data root with its own rules database
    g_rules = &rules;
    QTemporaryDir files;
    g_folder = files.path();
    for (int i = 0; i < kFiles; ++i) {
        QFile f(g_folder + QStringLiteral("/f") + QString::number(i) + QStringLiteral(".htm"));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }
    bench.run();
    return 0;
}
