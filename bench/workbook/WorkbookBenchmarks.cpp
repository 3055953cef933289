// A run into a workbook beside its peers, each road in a process of its own
// so that its processor time and peak resident memory are its own:
//   BM_SqliteNew     a datapage run (one dataset, one field a row, rows
//                    "<li>", the field between <a> and </a>) over a page of
//                    N rows "<li><a>n</a></li>" into a new SQLite file;
//   BM_XlsxNew       the same run into a new .xlsx workbook;
//   BM_OpenpyxlWrite openpyxl in write-only mode writing the same rows and
//                    columns as that workbook holds (peers.py, no page);
//   BM_XlsxAppend    a run of 1,000 more rows into that workbook;
//   BM_XlsxRead      the workbook's sheet read back through a connection,
//                    every value of every row (as an input list reads it);
//   BM_OpenpyxlRead  openpyxl in read-only mode over the same file.
// Each reports the processor time (user + system) and the peak resident
// size of its process; the roads of ours also the processor time of the step
// alone (page made and datapage loaded outside it). The end prints the
// ratios the workbook road is held to. N is 1,048,000 (a sheet's rows but a
// few hundred), or GM_BENCH_WORKBOOK_ROWS. python3 with python3-openpyxl
// (the system's, /usr/bin/python3) runs the peers (GLENMARROW_PEER_PYTHON names
// another python).
// Build in Release and run by hand:  bench_workbook
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

#include "bench/BenchApp.h"
#include "platform/data/Connection.h"
#include "platform/data/Recordset.h"
#include "shared/KestrovaShared.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "tests/support/RulesDbFixture.h"
#include "tests/support/WorkbookCnStr.h"

extern char** environ;

namespace {

constexpr int kAppended = 1000;

int rowsOfRun()
{
    const QByteArray given = qgetenv("GM_BENCH_WORKBOOK_ROWS");
    return given.isEmpty() ? 1'048'000 : given.toInt();
}

QString pageOf(int from, int count)
{
    QString page;
    page.reserve(qsizetype(count) * 24 + 64);
    page += QStringLiteral("<html><body><ul>\n");
    for (int n = from; n < from + count; ++n) {
        page += QStringLiteral("<li><a>");
        page += QString::number(n);
        page += QStringLiteral("</a></li>");
    }
    page += QStringLiteral("</ul></body></html>\n");
    return page;
}

std::shared_ptr<DataPage> makeDataPage(const QString& output)
{
    auto stored = DataPage::create();
    stored->setDisplayName(QStringLiteral("BenchWorkbook"));
    stored->Save();
    auto entity = Entity::create();
    entity->setDatapageId(stored->Id());
    entity->setEntityName(QStringLiteral("Rows"));
    entity->setTableName(QStringLiteral("Rows"));
    entity->setInitString(QStringLiteral("<li>"));
    entity->setDBConnStr(output);
    entity->setSelectedMetaFields(std::make_shared<MetaFields>());
    entity->Save();
    auto field = Attrib::create();
    field->setEntityId(entity->Id());
    field->setColumnName(QStringLiteral("f1"));
    field->setStep(1);
    field->setStartTag(QStringLiteral("<a>"));
    field->setEndTag(QStringLiteral("</a>"));
    field->setColumnType(QStringLiteral("RAW"));
    field->setColumnSize(50);
    field->Save();
    auto page = DataPage::create();
    page->Load(stored->Id());
    page->CreateDB(false);
    return page;
}

double processSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// ---- The measuring process ----

// Runs one road in folder; prints "step <processor seconds of the step>
// rows <rows written or read> columns <columns>".
int roadMain(int argc, char** argv, const QString& road, const QString& folder)
{
    QCoreApplication app(argc, argv);
    KestrovaShared::initialise();
    RulesDbFixture rules;
    const QString book = folder + QStringLiteral("/out.xlsx");
    const int rows = rowsOfRun();
    double step = 0;
    qint64 count = 0;
    int columns = 0;
    if (road == u"read") {
        const double start = processSeconds();
        db::Connection cn(workbookCnStr(book));
        db::Recordset rs = cn.execute(QStringLiteral("SELECT * FROM [Rows]"));
        columns = rs.fieldCount();
        for (; !rs.eof(); rs.moveNext()) {
            for (qint32 c = 0; c < columns; ++c)
                benchmark::DoNotOptimize(rs.field(c).value());
            ++count;
        }
        step = processSeconds() - start;
    } else {
        const bool append = road == u"append";
        const QString output = road == u"sqlite"
                                   ? QStringLiteral("Provider=SQLite;Data Source=") + folder + QStringLiteral("/out.sqlite")
                                   : workbookCnStr(book);
        const auto page = makeDataPage(output);
        QString text = append ? pageOf(rows, kAppended) : pageOf(0, rows);
        const double start = processSeconds();
        page->Extract(text, false);
        step = processSeconds() - start;
        if (page->RunErrorCount() != 0 && !(append && rows + kAppended >= 1'048'576)) {
            std::fprintf(stderr, "the run had %d errors\n", page->RunErrorCount());
            return 1;
        }
        if (road != u"sqlite") {
            db::Connection cn(workbookCnStr(book));
            db::Recordset rs = cn.execute(QStringLiteral("SELECT COUNT(*) FROM [Rows]"));
            count = rs.field(0).value().toDouble();
            columns = cn.execute(QStringLiteral("SELECT * FROM [Rows] LIMIT 1")).fieldCount();
        } else {
            count = rows;
        }
    }
    std::printf("step %.3f rows %lld columns %d\n", step, static_cast<long long>(count), columns);
    return 0;
}

// ---- The bench ----

struct Measured {
    bool ok = false;
    double cpu = 0;     // of the whole process, user + system
    double step = -1;   // of the step alone, where the process says it
    double peakMB = 0;  // resident, at its highest
    QByteArray out;
};

// Runs program with args, its output into a file; what wait4 says of it.
Measured spawn(const std::vector<std::string>& args, const QString& outFile)
{
    Measured m;
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray out = QFile::encodeName(outFile);
    posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return m;
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid)
        return m;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.cpu = double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    m.peakMB = double(u.ru_maxrss) / 1024.0;
    QFile f(outFile);
    if (f.open(QIODevice::ReadOnly))
        m.out = f.readAll().trimmed();
    return m;
}

QTemporaryDir* g_dir = nullptr;
std::map<std::string, Measured> g_results;
int g_columns = 1;

Measured road(const char* name)
{
    setenv("GM_BENCH_WORKBOOK_ROAD", name, 1);
    setenv("GM_BENCH_WORKBOOK_DIR", QFile::encodeName(g_dir->path()).constData(), 1);
    Measured m = spawn({QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString()},
                       g_dir->path() + QStringLiteral("/road.out"));
    unsetenv("GM_BENCH_WORKBOOK_ROAD");
    const QList<QByteArray> words = m.out.split(' ');
    if (words.size() == 6 && words[0] == "step") {
        m.step = words[1].toDouble();
        g_columns = std::max(1, words[5].toInt());
    } else {
        m.ok = false;
    }
    return m;
}

Measured peer(const std::vector<std::string>& args)
{
    const QByteArray python = qEnvironmentVariable("GLENMARROW_PEER_PYTHON", QStringLiteral("/usr/bin/python3")).toUtf8();
    std::vector<std::string> all{python.toStdString(), GM_WORKBOOK_PEERS};
    all.insert(all.end(), args.begin(), args.end());
    return spawn(all, g_dir->path() + QStringLiteral("/peer.out"));
}

void report(benchmark::State& state, const char* name, const Measured& m)
{
    if (!m.ok) {
        state.SkipWithError("the measured process failed");
        return;
    }
    state.SetIterationTime(m.cpu);
    state.counters["cpu_s"] = m.cpu;
    if (m.step >= 0)
        state.counters["step_cpu_s"] = m.step;
    state.counters["peak_MB"] = m.peakMB;
    g_results[name] = m;
}

void BM_SqliteNew(benchmark::State& state)
{
    for (auto _ : state)
        report(state, "sqlite", road("sqlite"));
}

void BM_XlsxNew(benchmark::State& state)
{
    for (auto _ : state) {
        QFile::remove(g_dir->path() + QStringLiteral("/out.xlsx"));
        report(state, "xlsx", road("new"));
    }
}

void BM_OpenpyxlWrite(benchmark::State& state)
{
    for (auto _ : state)
        report(state, "openpyxl-write",
               peer({"write", QFile::encodeName(g_dir->path() + QStringLiteral("/peer.xlsx")).toStdString(),
                     std::to_string(rowsOfRun()), std::to_string(g_columns)}));
}

void BM_XlsxRead(benchmark::State& state)
{
    for (auto _ : state)
        report(state, "read", road("read"));
}

void BM_OpenpyxlRead(benchmark::State& state)
{
    for (auto _ : state)
        report(state, "openpyxl-read",
               peer({"read", QFile::encodeName(g_dir->path() + QStringLiteral("/out.xlsx")).toStdString(), "Rows"}));
}

void BM_XlsxAppend(benchmark::State& state)
{
    for (auto _ : state)
        report(state, "append", road("append"));
}

// The order matters: the workbook the first run writes is read back and
// appended to by the later ones.
BENCHMARK(BM_SqliteNew)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XlsxNew)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenpyxlWrite)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XlsxRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenpyxlRead)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XlsxAppend)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void printRatios()
{
    const auto has = [](const char* k) { return g_results.count(k) > 0; };
    std::printf("\nrows %d, columns %d\n", rowsOfRun(), g_columns);
    if (has("xlsx") && has("openpyxl-write"))
        std::printf("new workbook / openpyxl write-only, processor time: %.2f (want <= 1.5)\n",
                    g_results["xlsx"].cpu / g_results["openpyxl-write"].cpu);
    if (has("xlsx") && has("sqlite"))
        std::printf("new workbook / SQLite run: processor time %.2f; peak %.0f MB over the SQLite run's %.0f MB "
                    "(want <= +128)\n",
                    g_results["xlsx"].cpu / g_results["sqlite"].cpu,
                    g_results["xlsx"].peakMB - g_results["sqlite"].peakMB, g_results["sqlite"].peakMB);
    if (has("append") && has("sqlite"))
        std::printf("append %d rows to the full sheet: peak %.0f MB over the SQLite run's (want <= +128)\n", kAppended,
                    g_results["append"].peakMB - g_results["sqlite"].peakMB);
    if (has("read"))
        std::printf("read back: peak %.0f MB (want < 512)", g_results["read"].peakMB);
    if (has("read") && has("openpyxl-read"))
        std::printf("; processor time / openpyxl read-only %.2f", g_results["read"].cpu / g_results["openpyxl-read"].cpu);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray road = qgetenv("GM_BENCH_WORKBOOK_ROAD");
    if (!road.isEmpty())
        return roadMain(argc, argv, QString::fromUtf8(road), qEnvironmentVariable("GM_BENCH_WORKBOOK_DIR"));
    BenchApp app(argc, argv);
    if (!app.started())
        return 1;
    QTemporaryDir dir;
    g_dir = &dir;
    app.run();
    printRatios();
    return 0;
}
