// Crawl throughput: a generated 2,000-page site (page p links to pages
// 20p+1 ... 20p+20 mod 2,000) on the local loopback server, crawled from
// page 0 with MaxDepth 3 and an empty, non-inclusive ruleset, so every page
// is fetched, saved as a file, and its row queued, recorded and marked as in
// a package run. The baseline is DownloadDocs over the same 2,000 pages in
// the same run. BM_LinkScan reads the links of one saved page of 20 anchors
// (the crawl's pages) or 5,000, the crawler's per-page link scan on its own. Build in Release and
// run by hand:  bench_crawl
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/BenchApp.h"
#include "bench/download/BenchRun.h"
#include "shared/download/Crawler.h"
#include "shared/uri/UriList.h"
#include "shared/webpage/WebPage.h"
#include "tests/support/FakeDocSource.h"
#include "tests/support/net/LoopbackSite.h"

namespace {

constexpr int kPages = 2000;
constexpr int kLinks = 20;

void BM_Crawl(benchmark::State& state)
{
    int fetched = 0;
    for (auto _ : state) {
        ScriptedHttpServer server(kPages + 50, 600000);
        LoopbackSite site(server);
        site.generate(kPages, kLinks, 2048);
        benchrun::Run run;
        FakeDocSource::install(run.task);
        auto crawler = run.task->CrawlerAgent();
        crawler->setMaxDepth(3);
        crawler->setMaxDocCount(kPages + 1000);
        FakeDocSource::queueSeeds(*run.task, {site.url("/p0.html")});
        auto mgr = std::make_shared<DownloadMgr>();
        QElapsedTimer timer;
        timer.start();
        mgr->CrawlDocs(run.task, run.client, run.saver);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        fetched = int(server.requests().size());
        FakeDocSource::uninstall();
    }
    state.counters["pages"] = fetched;
    state.counters["pages/s"] = benchmark::Counter(double(fetched), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DownloadBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        ScriptedHttpServer server(kPages + 50, 600000);
        LoopbackSite site(server);
        site.generate(kPages, kLinks, 2048);
        std::vector<QString> urls;
        for (int p = 0; p < kPages; ++p)
            urls.push_back(site.url("/p" + QByteArray::number(p) + ".html"));
        state.SetIterationTime(benchrun::downloadDocs(urls));
    }
    state.counters["pages/s"] = benchmark::Counter(double(kPages), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LinkScan(benchmark::State& state)
{
    const int anchors = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.html"));
    QByteArray text = "<html><body>";
    for (int i = 0; i < anchors; ++i)
        text += "<p><a href=\"/d/p" + QByteArray::number(i) + ".html\">Page " + QByteArray::number(i) + "</a></p>\n";
    text += "</body></html>";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        state.SkipWithError("cannot write the page");
        return;
    }
    file.close();
    int links = 0;
    for (auto _ : state) {
        auto page = std::make_shared<WebPage>();
        page->RegExHrefs(path, QStringLiteral("http://127.0.0.1/d/index.html"));
        links = page->HttpLinks()->Count();
    }
    state.counters["links"] = links;
    state.counters["anchors/s"] = benchmark::Counter(double(anchors), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Crawl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DownloadBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LinkScan)->Arg(20)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;
    bench.run();
    return 0;
}
