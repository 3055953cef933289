// HTML layer throughput: gumbo's parse alone (max_errors 0, parse and
// destroy) beside HtmlDocument::parse + serialization() + release, on one
// generated 1 MB page (tables, anchors with "&amp;" in their queries,
// "&nbsp;", non-ASCII text, images, paragraphs) and on 4 MB of each dense
// kind of markup (platform/html/tests/DenseMarkup.h). Each reports MB/s of
// the UTF-8 bytes; the run ends with the ratio of our time to gumbo's for
// each page (the aim: at most 1.3 on the generated page, 2 on the dense
// ones). The generated page
// is checked once to be a fixed point of parse and serialize. Build in
// Release and run by hand:  bench_html
// For time and peak memory in processes of their own (dense_pages.py runs
// these, with lxml beside them):
//   bench_html --write-dense=<folder> [--megabytes=N]   writes <kind>.html
//   bench_html --once=ours|gumbo <file>                parses it once
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <cstdio>
#include <cstring>
#include <random>

#include "bench/BenchApp.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/tests/DenseMarkup.h"

namespace {

// Filled in main before the benchmarks run and only read by them, so both measure the same bytes.
QByteArray g_page;

// Appends whole random blocks until the byte count reaches size, so the result overshoots by part
// of the last block plus the closing tags. The engine is seeded explicitly, so one build gives the
// same page on each run. Another standard library may give a different page, because
// uniform_int_distribution's algorithm is not fixed by the standard.
QByteArray generatePage(qsizetype size, unsigned seed)
{
    std::mt19937 rng(seed);
    // Both bounds are inclusive, which is why an array index is drawn up to its size less one.
    auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    static const char* const words[] = {"alpha", "beta", "gamma", "data", "price", "Straße", "café", "Привет",
                                        "東京", "naïve", "quote", "table", "row", "value"};
    auto sentence = [&] {
        QByteArray s;
        for (int i = pick(3, 12); i > 0; --i) {
            s += words[pick(0, int(std::size(words)) - 1)];
            // About one gap in ten is a no-break space entity. The last word gets a separator too,
            // so a sentence ends in a space or "&nbsp;".
            s += pick(0, 9) == 0 ? "&nbsp;" : " ";
        }
        return s;
    };
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Generated</title>"
                      "<style>td { padding: 2px }</style></head><body>\n";
    // Shared by the links and the images, so no two of the numbered URLs carry the same number.
    int n = 0;
    while (page.size() < size) {
        switch (pick(0, 3)) {
        case 0: {
            page += "<table class=list>\n";
            for (int r = pick(3, 12); r > 0; --r) {
                page += "<tr>";
                for (int c = pick(2, 6); c > 0; --c)
                    page += "<td>" + sentence() + "</td>";
                page += "</tr>\n";
            }
            page += "</table>\n";
            break;
        }
        case 1:
            // The order in which the operands of + draw from rng is left to the compiler, so the
            // page may also differ between compilers.
            page += "<p>" + sentence() + "<a href=\"/item.asp?id=" + QByteArray::number(++n) + "&amp;cat=" +
                    QByteArray::number(pick(1, 99)) + "\">" + sentence() + "</a> " + sentence() + "</p>\n";
            break;
        case 2:
            page += "<div class=\"pic\"><img src=\"/img/" + QByteArray::number(++n) + ".gif\" alt=\"" + sentence() +
                    "\" width=" + QByteArray::number(pick(10, 400)) + "><br>" + sentence() + "</div>\n";
            break;
        default:
            // The li elements are left open on purpose of the markup: the parser has to close the
            // first at the second <li> and the second at </ul>.
            page += "<ul><li>" + sentence() + "<li>" + sentence() + "</ul>\n";
            break;
        }
    }
    return page + "</body></html>\n";
}

std::vector<QByteArray> g_dense;  // parallel to htmltest::kDenseKinds

// Destroying the tree is inside the measured work, as releasing the document is in oursOnce.
// Gumbo's nodes point into the page's buffer, so page must outlive output.
void gumboOnce(const QByteArray& page)
{
    // A copy, since the defaults are const. The same options go to the destroy call because they
    // carry the deallocator matching the parse's allocator.
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, page.constData(), size_t(page.size()));
    benchmark::DoNotOptimize(output);
    gumbo_destroy_output(&options, output);
}

// False when the page was refused.
bool oursOnce(const QByteArray& page)
{
    auto doc = html::HtmlDocument::parse(page, QStringLiteral("text/html; charset=utf-8"), {});
    benchmark::DoNotOptimize(doc->serialization().size());
    return doc->loadResult().failure.isEmpty();
}

void BM_GumboParse(benchmark::State& state)
{
    for (auto _ : state)
        gumboOnce(g_page);
    // The total over the whole run, which the library divides by the elapsed time to get the rate.
    state.SetBytesProcessed(qint64(state.iterations()) * g_page.size());
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);

void BM_ParseAndSerialize(benchmark::State& state)
{
    for (auto _ : state)
        oursOnce(g_page);
    state.SetBytesProcessed(qint64(state.iterations()) * g_page.size());
}
BENCHMARK(BM_ParseAndSerialize)->Unit(benchmark::kMillisecond);

void BM_DenseGumboParse(benchmark::State& state)
{
    const QByteArray& page = g_dense[size_t(state.range(0))];
    state.SetLabel(htmltest::kDenseKinds[size_t(state.range(0))]);
    for (auto _ : state)
        gumboOnce(page);
    state.SetBytesProcessed(qint64(state.iterations()) * page.size());
}
// DenseRange includes both ends, hence the size less one. Each index becomes the benchmark's
// argument and a "/k" suffix on its name, which main relies on to find the times.
BENCHMARK(BM_DenseGumboParse)->DenseRange(0, int(htmltest::kDenseKinds.size()) - 1)->Unit(benchmark::kMillisecond);

void BM_DenseParseAndSerialize(benchmark::State& state)
{
    const QByteArray& page = g_dense[size_t(state.range(0))];
    state.SetLabel(htmltest::kDenseKinds[size_t(state.range(0))]);
    for (auto _ : state) {
        // A refused page would be timed for work that was not done, so the benchmark ends with an
        // error instead of a rate.
        if (!oursOnce(page)) {
            state.SkipWithError("refused");
            break;
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * page.size());
}
BENCHMARK(BM_DenseParseAndSerialize)->DenseRange(0, int(htmltest::kDenseKinds.size()) - 1)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregates such as mean or median are left out. Repetitions under one name overwrite
            // each other, so the last one stays.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[QString::fromStdString(run.benchmark_name())] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    QMap<QString, double> times;
};

// --write-dense and --once (see the file comment); -1 when neither is given.
int runCommand(int argc, char** argv)
{
    const char* writeDense = nullptr;
    const char* once = nullptr;
    qint64 megabytes = 16;
    const char* file = nullptr;
    // Unknown options are passed over without an error, so the benchmark library's own flags still
    // work when this returns -1. Of several bare words the last is taken as the file.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write-dense=", 14) == 0)
            writeDense = argv[i] + 14;
        else if (std::strncmp(argv[i], "--megabytes=", 12) == 0)
            megabytes = std::atoll(argv[i] + 12);
        else if (std::strncmp(argv[i], "--once=", 7) == 0)
            once = argv[i] + 7;
        else if (argv[i][0] != '-')
            file = argv[i];
    }
    if (writeDense) {
        // atoll gives 0 for text that is no number, so that fails the lower bound too. The range
        // is tested first, so a bad size creates no folder.
        if (megabytes < 1 || megabytes > 64 || !QDir().mkpath(QString::fromLocal8Bit(writeDense))) {
            std::fprintf(stderr, "--write-dense needs a folder and --megabytes from 1 to 64\n");
            return 2;
        }
        for (size_t k = 0; k < htmltest::kDenseKinds.size(); ++k) {
            QFile f(QDir(QString::fromLocal8Bit(writeDense)).filePath(QString::fromLatin1(htmltest::kDenseKinds[k]) + ".html"));
            // The shift turns megabytes into bytes: 16 << 20 is 16,777,216.
            if (!f.open(QIODevice::WriteOnly) || f.write(htmltest::densePage(k, megabytes << 20).markup) < 0) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
                return 1;
            }
            std::printf("%s\n", qPrintable(f.fileName()));
        }
        return 0;
    }
    if (!once)
        return -1;
    QFile f(QString::fromLocal8Bit(file ? file : ""));
    if (!file || !f.open(QIODevice::ReadOnly) || (std::strcmp(once, "ours") != 0 && std::strcmp(once, "gumbo") != 0)) {
        std::fprintf(stderr, "usage: bench_html --once=ours|gumbo <file>\n");
        return 2;
    }
    // Read before the timer starts, so disk time stays out of the figure.
    const QByteArray page = f.readAll();
    QElapsedTimer timer;
    timer.start();
    bool parsed = true;
    if (std::strcmp(once, "gumbo") == 0)
        gumboOnce(page);
    else
        parsed = oursOnce(page);
    std::printf("%.3f s%s\n", double(timer.nsecsElapsed()) / 1e9, parsed ? "" : " (refused)");
    return parsed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Runs ahead of the benchmark setup and page generation, so a --once process holds little
    // beyond its one parse.
    if (const int code = runCommand(argc, argv); code >= 0)
        return code;
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;

    g_page = generatePage(1024 * 1024, 20261212u);
    const auto doc = html::HtmlDocument::parse(g_page, {}, {});
    const QString once = doc->serialization();
    // Compares the second serialization with the first, not with the source, which omits end tags
    // and attribute quotes that a serializer writes out.
    if (html::HtmlDocument::parseText(once, {})->serialization() != once) {
        std::fprintf(stderr, "the generated page is no fixed point of parse and serialize\n");
        return 1;
    }
    std::fprintf(stderr, "fixed point check passed: %lld bytes, %d elements\n",
                 static_cast<long long>(g_page.size()), doc->all().length());

    // Must be complete before bench.run, since the dense benchmarks index g_dense by kind without
    // a check.
    for (size_t k = 0; k < htmltest::kDenseKinds.size(); ++k)
        g_dense.push_back(htmltest::densePage(k, 4 << 20).markup);

    RatioReporter reporter;
    bench.run(&reporter);
    auto ratio = [&reporter](const QString& gumboName, const QString& oursName, const char* page) {
        // value() gives 0 for a name that was not recorded, for instance one filtered out, and
        // then no ratio is printed. Both times are in milliseconds, so the unit cancels: 13
        // against 10 prints 1.30.
        const double gumbo = reporter.times.value(gumboName);
        const double ours = reporter.times.value(oursName);
        if (gumbo > 0 && ours > 0)
            std::printf("parse + serialize / gumbo parse alone, %s: %.2f\n", page, ours / gumbo);
    };
    ratio(QStringLiteral("BM_GumboParse"), QStringLiteral("BM_ParseAndSerialize"), "generated page");
    for (size_t k = 0; k < htmltest::kDenseKinds.size(); ++k) {
        // Rebuilds the registered name, such as "BM_DenseGumboParse/2". Settings that extend the
        // name, such as a fixed iteration count, would make the lookup miss and drop the line
        // silently.
        const QString arg = QLatin1Char('/') + QString::number(k);
        ratio(QStringLiteral("BM_DenseGumboParse") + arg, QStringLiteral("BM_DenseParseAndSerialize") + arg,
              htmltest::kDenseKinds[k]);
    }
    return 0;
}
