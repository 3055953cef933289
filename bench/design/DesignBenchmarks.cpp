// Design-time measurements on a generated page of 5,000 rows x 6 fields
// (about 1 MB, fixed seed): the tags of each field of row 1 and of a last
// field whose window runs to the end of the text, the initialization string
// for 5,000 rows, and the row-count estimate; beside a raw case-insensitive
// count of "<tr" over the same text. Each should stay within a small factor
// of the raw scan; a figure that grows with the page's square shows a
// quadratic search crept in. Build in Release and run by hand: bench_design
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

#include "bench/BenchApp.h"
#include "platform/runtime/Failure.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "shared/design/UI_Entity.h"
#include "shared/model/TextSearch.h"
#include "tests/support/RulesDbFixture.h"

namespace {

constexpr int kRows = 5000;
constexpr int kFields = 6;

struct Page {
    QString text;
    qint32 firstRow = 0;                    // 1-based start of row 1
    std::vector<std::pair<qint32, qint32>> fields;  // row 1's values: (1-based start, length)
    std::pair<qint32, qint32> lastValue;            // the last row's last value
};

Page generatedPage()
{
    std::mt19937 rng(20240611);
    auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    auto word = [&] {
        QString out;
        for (int i = pick(3, 9); i > 0; --i)
            out += QChar(u'a' + pick(0, 25));
        return out;
    };
    Page page;
    page.text = QStringLiteral("<html><body><table>");
    for (int r = 0; r < kRows; ++r) {
        if (r == 0)
            page.firstRow = qint32(page.text.size()) + 1;
        page.text += QStringLiteral("<tr class=\"item\">");
        for (int f = 1; f <= kFields; ++f) {
            page.text += QStringLiteral("<td class=\"c%1\">").arg(f);
            const QString value = word() + QLatin1Char(' ') + word() + QLatin1Char(' ') + word();
            if (r == 0)
                page.fields.emplace_back(qint32(page.text.size()) + 1, qint32(value.size()));
            if (r == kRows - 1 && f == kFields)
                page.lastValue = {qint32(page.text.size()) + 1, qint32(value.size())};
            page.text += value + QStringLiteral("</td>");
        }
        page.text += QStringLiteral("</tr>");
    }
    page.text += QStringLiteral("</table></body></html>");
    return page;
}

const Page& page()
{
    static const Page p = generatedPage();
    return p;
}

std::shared_ptr<UI_Entity> rowOneDataset()
{
    auto dataset = UI_Entity::create();
    dataset->setstartPos(page().firstRow);
    dataset->setOccurCount(kRows);
    qint16 step = 1;
    for (const auto& [start, length] : page().fields) {
        auto field = UI_Attrib::create();
        field->setAttributestart(start);
        field->setAttributeLength(length);
        field->setStep(step);
        dataset->Attributes()->Add(field, QString(), step, false);
        ++step;
    }
    return dataset;
}

void BM_RawScan(benchmark::State& state)
{
    const QString& text = page().text;
    for (auto _ : state) {
        qint64 count = 0;
        for (qsizetype at = instrText(text, u"<tr"); at >= 0; at = instrText(text, u"<tr", at + 1))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_RawScan)->Unit(benchmark::kMillisecond);

void BM_CalcTags(benchmark::State& state)
{
    const QString& text = page().text;
    auto dataset = rowOneDataset();
    // A dataset whose one field is the page's last value: its window runs
    // from row 1 to the end of the text, and its start tag must be unique in it.
    auto whole = UI_Entity::create();
    whole->setstartPos(page().firstRow);
    auto last = UI_Attrib::create();
    last->setAttributestart(page().lastValue.first);
    last->setAttributeLength(page().lastValue.second);
    last->setStep(1);
    whole->Attributes()->Add(last, QString(), 1, false);
    std::vector<std::shared_ptr<UI_Attrib>> fields(dataset->Attributes()->begin(), dataset->Attributes()->end());
    fields.push_back(last);
    for (auto _ : state) {
        for (const auto& field : fields) {
            field->setStartTagMinLength(3);
            field->setEndTagMinLength(2);
            field->CalcTags(text);
        }
    }
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_CalcTags)->Unit(benchmark::kMillisecond);

void BM_CalcInitStr(benchmark::State& state)
{
    const QString& text = page().text;
    auto dataset = rowOneDataset();
    for (auto _ : state)
        benchmark::DoNotOptimize(dataset->CalcInitStr(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_CalcInitStr)->Unit(benchmark::kMillisecond);

void BM_EstimateOccurCount(benchmark::State& state)
{
    const QString& text = page().text;
    auto dataset = rowOneDataset();
    for (auto _ : state)
        benchmark::DoNotOptimize(dataset->EstimateOccurCount(text));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(BM_EstimateOccurCount)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;
    RulesDbFixture rules;  // a temporary data root with its own rules database
    // One untimed check: the initialization string must open every row.
    auto dataset = rowOneDataset();
    const QString init = dataset->CalcInitStr(page().text);
    std::fprintf(stderr, "page of %lld units; initialization string \"%s\"\n",
                 static_cast<long long>(page().text.size()), init.toUtf8().constData());
    for (const auto& field : *dataset->Attributes()) {
        try {
            field->CalcTags(page().text);
            std::fprintf(stderr, "field %d: \"%s\" / \"%s\"\n", int(field->Step()),
                         field->StartTag().toUtf8().constData(), field->EndTag().toUtf8().constData());
        } catch (const Failure& failure) {
            std::fprintf(stderr, "field %d at %d+%d: %s\n", int(field->Step()), field->Attributestart(),
                         field->AttributeLength(), failure.description().left(200).toUtf8().constData());
            return 1;
        }
    }
    bench.run();
    return 0;
}
