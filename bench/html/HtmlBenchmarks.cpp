// HTML layer throughput on one generated 1 MB page (tables, anchors with
// "&amp;" in their queries, "&nbsp;", non-ASCII text, images, paragraphs):
// gumbo's parse alone (max_errors 0, parse and destroy) beside
// HtmlDocument::parse + serialization() + release. Both report MB/s of the
// page's UTF-8 bytes; the run ends with the ratio of their times (the aim is
// at most 2). The page is checked once to be a fixed point of parse and
// serialize. Build in Release and run by hand:  bench_html
#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <QMap>
#include <cstdio>
#include <random>

#include "bench/BenchApp.h"
#include "platform/html/HtmlDocument.h"

namespace {

QByteArray g_page;

QByteArray generatePage(qsizetype size, unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    static const char* const words[] = {"alpha", "beta", "gamma", "data", "price", "Straße", "café", "Привет",
                                        "東京", "naïve", "quote", "table", "row", "value"};
    auto sentence = [&] {
        QByteArray s;
        for (int i = pick(3, 12); i > 0; --i) {
            s += words[pick(0, int(std::size(words)) - 1)];
            s += pick(0, 9) == 0 ? "&nbsp;" : " ";
        }
        return s;
    };
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=utf-8><title>Generated</title>"
                      "<style>td { padding: 2px }</style></head><body>\n";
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
            page += "<p>" + sentence() + "<a href=\"/item.asp?id=" + QByteArray::number(++n) + "&amp;cat=" +
                    QByteArray::number(pick(1, 99)) + "\">" + sentence() + "</a> " + sentence() + "</p>\n";
            break;
        case 2:
            page += "<div class=\"pic\"><img src=\"/img/" + QByteArray::number(++n) + ".gif\" alt=\"" + sentence() +
                    "\" width=" + QByteArray::number(pick(10, 400)) + "><br>" + sentence() + "</div>\n";
            break;
        default:
            page += "<ul><li>" + sentence() + "<li>" + sentence() + "</ul>\n";
            break;
        }
    }
    return page + "</body></html>\n";
}

void BM_GumboParse(benchmark::State& state)
{
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    for (auto _ : state) {
        GumboOutput* output = gumbo_parse_with_options(&options, g_page.constData(), size_t(g_page.size()));
        benchmark::DoNotOptimize(output);
        gumbo_destroy_output(&options, output);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * g_page.size());
}
BENCHMARK(BM_GumboParse)->Unit(benchmark::kMillisecond);

void BM_ParseAndSerialize(benchmark::State& state)
{
    for (auto _ : state) {
        auto doc = html::HtmlDocument::parse(g_page, QStringLiteral("text/html; charset=utf-8"), {});
        benchmark::DoNotOptimize(doc->serialization().size());
        doc.reset();
    }
    state.SetBytesProcessed(qint64(state.iterations()) * g_page.size());
}
BENCHMARK(BM_ParseAndSerialize)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[QString::fromStdString(run.benchmark_name())] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    QMap<QString, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;

    g_page = generatePage(1024 * 1024, 20261212u);
    const auto doc = html::HtmlDocument::parse(g_page, {}, {});
    const QString once = doc->serialization();
    if (html::HtmlDocument::parseText(once, {})->serialization() != once) {
        std::fprintf(stderr, "the generated page is no fixed point of parse and serialize\n");
        return 1;
    }
    std::fprintf(stderr, "fixed point check passed: %lld bytes, %d elements\n",
                 static_cast<long long>(g_page.size()), doc->all().length());

    RatioReporter reporter;
    bench.run(&reporter);
    const double gumbo = reporter.times.value(QStringLiteral("BM_GumboParse"));
    const double ours = reporter.times.value(QStringLiteral("BM_ParseAndSerialize"));
    if (gumbo > 0 && ours > 0)
        std::printf("parse + serialize / gumbo parse alone: %.2f\n", ours / gumbo);
    return 0;
}
