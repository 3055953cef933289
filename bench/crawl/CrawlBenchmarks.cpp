// Crawl throughput: a generated 2,000-page site (page p links to pages
// 20p+1 ... 20p+20 mod 2,000) on the local loopback server, crawled from
// page 0 with MaxDepth 3 and an empty, non-inclusive ruleset, so every page
// is fetched, saved as a file, and its row queued, recorded and marked as in
// a package run. The baseline is DownloadDocs over the same 2,000 pages in
// the same run. BM_LinkScan reads the links of one saved page of 20 anchors
// (the crawl's pages) or 5,000, the crawler's per-page link scan on its own.
//
// Against a real server: when nginx and wget are installed (Debian
// nginx-light, wget), the same site is written to files and served by an
// nginx started on a free loopback port; BM_CrawlNginx crawls it with the
// task's crawler and BM_WgetNginx times `wget -r -l 3` over it in the same
// run, and the ratio of the best times is printed at the end. Without them
// both are skipped. Build in Release and run by hand:  bench_crawl
#include <benchmark/benchmark.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>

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

// ---- Against nginx, beside wget ----

// An nginx serving a folder on a free loopback port while it lives.
class Nginx {
public:
    ~Nginx()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // False (with the reason in why) when nginx is missing or does not start.
    bool start(const QString& root, QString& why)
    {
        const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"),
                                                             {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (nginx.isEmpty()) {
            why = QStringLiteral("nginx is not installed (Debian package nginx-light)");
            return false;
        }
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                why = QStringLiteral("no free loopback port");
                return false;
            }
            port_ = probe.serverPort();
        }
        const QString prefix = dir_.path() + u'/';
        const QByteArray conf = "worker_processes 1;\ndaemon off;\nmaster_process off;\npid " + prefix.toUtf8()
                                + "nginx.pid;\nerror_log " + prefix.toUtf8() + "error.log;\n"
                                + "events { worker_connections 1024; }\n"
                                + "http {\n  access_log off;\n  default_type text/html;\n  keepalive_requests 100000;\n"
                                + "  server {\n    listen 127.0.0.1:" + QByteArray::number(port_) + ";\n    root "
                                + root.toUtf8() + ";\n  }\n}\n";
        QFile file(prefix + QStringLiteral("nginx.conf"));
        if (!file.open(QIODevice::WriteOnly) || file.write(conf) != conf.size()) {
            why = QStringLiteral("cannot write the nginx configuration");
            return false;
        }
        file.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(nginx, {QStringLiteral("-p"), prefix, QStringLiteral("-c"), file.fileName(),
                               QStringLiteral("-e"), prefix + QStringLiteral("error.log")});
        for (int i = 0; i < 100; ++i) {
            if (process_.state() == QProcess::NotRunning)
                break;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(100))
                return true;
            QThread::msleep(50);
        }
        why = QStringLiteral("nginx did not start; see ") + prefix + QStringLiteral("error.log");
        return false;
    }

    QString url(int page) const
    {
        return QStringLiteral("http://127.0.0.1:%1/p%2.html").arg(port_).arg(page);
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// The generated site as files, served by one nginx for the whole run.
struct NginxSite {
    QTemporaryDir files;
    Nginx server;
    QString why;  // empty when the server runs
};
std::optional<NginxSite> g_site;
double g_crawlSeconds = 0;
double g_wgetSeconds = 0;

NginxSite* nginxSite()
{
    if (!g_site) {
        g_site.emplace();
        for (int p = 0; p < kPages && g_site->why.isEmpty(); ++p) {
            QStringList hrefs;
            for (int i = 1; i <= kLinks; ++i)
                hrefs << QStringLiteral("/p%1.html").arg((kLinks * p + i) % kPages);
            QByteArray body = LoopbackSite::html(hrefs);
            if (body.size() + 7 < 2048)
                body += "<!--" + QByteArray(2048 - body.size() - 7, 'x') + "-->";
            QFile f(g_site->files.filePath(QStringLiteral("p%1.html").arg(p)));
            if (!f.open(QIODevice::WriteOnly) || f.write(body) != body.size())
                g_site->why = QStringLiteral("cannot write the site");
        }
        if (g_site->why.isEmpty())
            g_site->server.start(g_site->files.path(), g_site->why);
    }
    return g_site->why.isEmpty() ? &*g_site : nullptr;
}

int filesUnder(const QString& root)
{
    int n = 0;
    for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
        ++n;
    return n;
}

void BM_CrawlNginx(benchmark::State& state)
{
    NginxSite* site = nginxSite();
    if (!site) {
        state.SkipWithError(qPrintable(g_site->why));
        return;
    }
    int saved = 0;
    double best = 0;
    for (auto _ : state) {
        benchrun::Run run;
        FakeDocSource::install(run.task);
        auto crawler = run.task->CrawlerAgent();
        crawler->setMaxDepth(3);
        crawler->setMaxDocCount(kPages + 1000);
        FakeDocSource::queueSeeds(*run.task, {site->server.url(0)});
        auto mgr = std::make_shared<DownloadMgr>();
        QElapsedTimer timer;
        timer.start();
        mgr->CrawlDocs(run.task, run.client, run.saver);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        best = best == 0 ? seconds : std::min(best, seconds);
        saved = filesUnder(run.tmp.path() + QStringLiteral("/out"));
        FakeDocSource::uninstall();
    }
    g_crawlSeconds = best;
    state.counters["pages"] = saved;
    state.counters["pages/s"] = benchmark::Counter(double(saved), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_WgetNginx(benchmark::State& state)
{
    NginxSite* site = nginxSite();
    if (!site) {
        state.SkipWithError(qPrintable(g_site->why));
        return;
    }
    const QString wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
    if (wget.isEmpty()) {
        state.SkipWithError("wget is not installed");
        return;
    }
    int saved = 0;
    double best = 0;
    for (auto _ : state) {
        QTemporaryDir out;
        QProcess process;
        QElapsedTimer timer;
        timer.start();
        process.start(wget, {QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("3"), QStringLiteral("-q"),
                             QStringLiteral("-P"), out.path(), site->server.url(0)});
        if (!process.waitForFinished(600000)) {
            state.SkipWithError("wget did not finish");
            return;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        best = best == 0 ? seconds : std::min(best, seconds);
        saved = filesUnder(out.path());
    }
    g_wgetSeconds = best;
    state.counters["pages"] = saved;
    state.counters["pages/s"] = benchmark::Counter(double(saved), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Crawl)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CrawlNginx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_WgetNginx)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DownloadBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LinkScan)->Arg(20)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;
    bench.run();
    if (g_crawlSeconds > 0 && g_wgetSeconds > 0)
        std::printf("crawl / wget -r on nginx (best of each): %.1f ms / %.1f ms = %.2fx\n", g_crawlSeconds * 1e3,
                    g_wgetSeconds * 1e3, g_crawlSeconds / g_wgetSeconds);
    g_site.reset();
    return 0;
}
