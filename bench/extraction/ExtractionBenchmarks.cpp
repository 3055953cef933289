// Extraction throughput: one dataset (five RAW fields and one TEXTONLY field,
// none optional) run over a generated page of N rows (about 200 units per
// row, fixed seed) into an own-server catalog, beside a case-insensitive scan
// that counts the initialization string in the same text. The table is made
// and emptied outside the timing. MB/s should stay about equal from 2,500 to
// 5,000 rows; a drop at the larger size means a quadratic copy crept in.
// Build in Release and run by hand:  bench_extraction
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <random>

#include "platform/data/Connection.h"
#include "shared/KestrovaShared.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "tests/support/RulesDbFixture.h"

namespace {

const QString kInit = QStringLiteral("<tr class=\"row\">");
const QString kOutput = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=BenchOut;Data Source=H\\TallowindStd");

QString generatedPage(int rows, unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
    auto words = [&](int count) {
        QString out;
        for (int w = 0; w < count; ++w) {
            if (w)
                out += u' ';
            for (int i = pick(2, 8); i > 0; --i)
                out += QChar(u'a' + pick(0, 25));
        }
        return out;
    };
    QString page = QStringLiteral("<html><body><table>\n");
    for (int r = 0; r < rows; ++r) {
        page += kInit;
        for (int f = 1; f <= 5; ++f)
            page += QStringLiteral("<td class=\"f%1\">").arg(f) + words(pick(2, 4)) + QStringLiteral("</td>");
        page += QStringLiteral("<td class=\"f6\"><b>") + words(pick(2, 4)) + QStringLiteral("</b></td></tr>\n");
    }
    page += QStringLiteral("</table></body></html>\n");
    return page;
}

std::shared_ptr<DataPage> makeDataPage()
{
    auto stored = DataPage::create();
    stored->setDisplayName(QStringLiteral("Bench"));
    stored->Save();
    auto entity = Entity::create();
    entity->setDatapageId(stored->Id());
    entity->setEntityName(QStringLiteral("Rows"));
    entity->setTableName(QStringLiteral("Rows"));
    entity->setInitString(kInit);
    entity->setDBConnStr(kOutput);
    entity->setSelectedMetaFields(std::make_shared<MetaFields>());
    entity->Save();
    for (qint16 step = 1; step <= 6; ++step) {
        auto field = Attrib::create();
        field->setEntityId(entity->Id());
        field->setColumnName(QStringLiteral("f%1").arg(step));
        field->setStep(step);
        field->setStartTag(QStringLiteral("<td class=\"f%1\">").arg(step));
        field->setEndTag(QStringLiteral("</td>"));
        field->setColumnType(step == 6 ? QStringLiteral("TEXTONLY") : QStringLiteral("RAW"));
        field->setColumnSize(200);
        field->Save();
    }
    auto page = DataPage::create();
    page->Load(stored->Id());
    page->CreateDB(false);
    return page;
}

std::shared_ptr<DataPage> dataPage;
std::map<int, QString> pages;

const QString& pageOf(int rows)
{
    auto it = pages.find(rows);
    if (it == pages.end())
        it = pages.emplace(rows, generatedPage(rows, 20261212u)).first;
    return it->second;
}

void BM_ScanInitString(benchmark::State& state)
{
    const QString& text = pageOf(int(state.range(0)));
    for (auto _ : state) {
        qsizetype count = 0;
        for (qsizetype at = text.indexOf(kInit, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(kInit, at + 1, Qt::CaseInsensitive))
            ++count;
        benchmark::DoNotOptimize(count);
    }
    // One byte per unit, so the rate reads as MB/s of page text.
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
}
BENCHMARK(BM_ScanInitString)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_Extraction(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const QString& text = pageOf(rows);
    for (auto _ : state) {
        state.PauseTiming();
        dataPage->DeleteExistingTableData();
        QString work = text;
        state.ResumeTiming();
        dataPage->Extract(work, false);
        benchmark::DoNotOptimize(work);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * text.size());
    state.counters["rows/s"] = benchmark::Counter(double(rows) * double(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Extraction)->Arg(2500)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    KestrovaShared::initialise();
    RulesDbFixture rules;  // a temporary data root with its own rules database
    dataPage = makeDataPage();
    // One untimed run checks that every row arrives.
    QString check = pageOf(5000);
    dataPage->Extract(check, false);
    db::Connection out(kOutput);
    const qint32 written = out.execute(QStringLiteral("SELECT COUNT(*) FROM Rows")).value(0).toInt32();
    if (written != 5000 || dataPage->RunErrorCount() != 0) {
        std::fprintf(stderr, "check run wrote %d rows with %d errors\n", written, dataPage->RunErrorCount());
        return 1;
    }
    std::fprintf(stderr, "check passed: 5000 rows from %lld units\n", static_cast<long long>(pageOf(5000).size()));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    dataPage.reset();
    return 0;
}
