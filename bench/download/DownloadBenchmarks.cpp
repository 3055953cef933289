// Download throughput: 1,000 pages of 10 KB served by the local loopback
// server, fetched through DownloadDocs with throttle 0 (every page saved as a
// file and its row recorded), beside the same pages fetched by ten plain
// asynchronous clients with no rows and no files. A second case fetches 20
// addresses each delayed 1.5 s: its wall time shows the ten agents working
// at once (about 3 s) and the server's in-flight maximum (10).
// Build in Release and run by hand:  bench_download
#include <benchmark/benchmark.h>


#include "bench/BenchApp.h"
#include "bench/download/BenchRun.h"

namespace {

std::vector<QString> servePages(ScriptedHttpServer& server, int pages, int bytes, int delayMs = 0)
{
    std::vector<QString> urls;
    for (int i = 0; i < pages; ++i) {
        const QByteArray target = "/d" + QByteArray::number(i) + ".html";
        ScriptedAnswer answer = ScriptedAnswer::ok(QByteArray(bytes, 'x'), "Content-Type: text/html\r\n");
        answer.delayMs = delayMs;
        server.script(target, {answer});
        urls.push_back(server.url(target));
    }
    return urls;
}

// Times fetch over the argument's number of 10 KB pages, served afresh for
// every iteration.
void timePages(benchmark::State& state, double (*fetch)(const std::vector<QString>&))
{
    const int pages = int(state.range(0));
    for (auto _ : state) {
        ScriptedHttpServer server(pages + 10, 600000);
        const auto urls = servePages(server, pages, 10 * 1024);
        state.SetIterationTime(fetch(urls));
    }
    state.counters["pages/s"] = benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DownloadDocs(benchmark::State& state) { timePages(state, benchrun::downloadDocs); }

void BM_PlainClients(benchmark::State& state) { timePages(state, benchrun::plainClients); }

void BM_SlowUrls(benchmark::State& state)
{
    int inFlight = 0;
    for (auto _ : state) {
        ScriptedHttpServer server(30, 60000);
        const auto urls = servePages(server, 20, 100, 1500);
        state.SetIterationTime(benchrun::downloadDocs(urls));
        inFlight = server.maxInFlight();
    }
    state.counters["maxInFlight"] = inFlight;
}

BENCHMARK(BM_DownloadDocs)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainClients)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SlowUrls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;
    bench.run();
    return 0;
}
