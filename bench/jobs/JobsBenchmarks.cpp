// Queuing speed of a folder source: BuildDocTableFromURIList over 10,000
// files into a fresh rules database (rows/s), beside listing the same folder
// alone and a plain prepared insert of 10,000 task_instance_docs rows in one
// transaction. Far below the insert's rate means a commit per row has crept
// back.
//
// A package run over many documents: BM_PackageRun runs one DownloadAndExtract
// task whose datapage (one dataset, two fields, no metadata columns) reads
// 1,000 saved local pages of 20 rows each (read in place, the default
// cleanse and the HTML plug-in, as a user's run does) into a catalog of the
// own server;
// BM_RawDocs is its baseline in the same run: each page read and scanned by
// hand, its rows written through one prepared insert of the SQLite C API, one
// transaction per page, on a file with the catalog's settings (WAL,
// synchronous=NORMAL) and its handle open throughout. The output rows are
// emptied outside the timing. The run's ratio is printed at the end.
//
// Many small documents beside their peer: BM_SmallDocs runs the same task
// over 300 of those pages, one commit a document, and in each round first
// runs the peer on the same pages: small_docs_peer.py, lxml parsing each page
// and Python's sqlite3 inserting its rows into a file of the same table, one
// commit a document (python3 with python3-lxml; GLENMARROW_PEER_PYTHON names
// another). Three rounds; the end prints the medians and their ratios, of
// wall-clock time and of processor time (the disk's syncs are in the first
// alone).
// The files are made before any timing.
// Build in Release and run by hand:  bench_jobs
#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sqlite3.h>

#include "bench/BenchApp.h"
#include "platform/data/Connection.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/modConnectionString.h"
#include "shared/text/CGUIDGen.h"
#include "shared/jobs/tests/ListPages.h"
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

// ---- A package run over many documents ----

constexpr int kPages = 1000;
constexpr int kRowsPerPage = 20;
const QString kOutCn = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=BenchJobsOut;Data Source=(local)\\TallowindStd");
QString g_pages;      // the folder of saved pages
QString g_rawPath;    // the raw baseline's SQLite file
std::shared_ptr<DataPage> g_page;
double g_runSeconds = 0;  // the best iteration of each, for the closing ratio
double g_rawSeconds = 0;

void clearOutput()
{
    db::Connection out(kOutCn);
    out.executeNonQuery(QStringLiteral("DELETE FROM Items"));
}

qint64 outputRows()
{
    db::Connection out(kOutCn);
    return out.execute(QStringLiteral("SELECT COUNT(*) FROM Items")).value(qint32(0)).toInt32();
}

// A fresh run of the package over the pages of a folder, its output emptied:
// one extraction task reading the pages where they are.
std::shared_ptr<Task> newExtractRun(const std::shared_ptr<Job>& job, const QString& folder)
{
    clearOutput();
    job->setStartTime(Date::now());
    auto task = Task::create();
    task->setTaskName(QStringLiteral("Extract"));
    task->setTaskType(DownloadAndExtract);
    task->setJob(job);
    task->setDataPage(g_page);
    task->setDisableLocalFileCopy(true);
    auto source = std::make_shared<DocSource>();
    source->setSource(folder);
    task->DocSources()->Add(source);
    task->Save();
    return task;
}

void BM_PackageRun(benchmark::State& state)
{
    auto job = Job::create();
    job->setJobName(QStringLiteral("Bench"));
    job->Save();
    double best = 0;
    for (auto _ : state) {
        const auto task = newExtractRun(job, g_pages);
        QElapsedTimer timer;
        timer.start();
        task->Execute();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        best = best == 0 ? seconds : std::min(best, seconds);
        if (outputRows() != qint64(kPages) * kRowsPerPage) {
            state.SkipWithError("the run wrote the wrong number of rows");
            return;
        }
    }
    g_runSeconds = best;
    state.counters["docs/s"] = benchmark::Counter(double(kPages), benchmark::Counter::kIsIterationInvariantRate);
}

// The text between open and close after from, or a null string; from moves past close.
QStringView between(QStringView text, QStringView open, QStringView close, qsizetype& from)
{
    const qsizetype a = text.indexOf(open, from);
    if (a < 0)
        return {};
    const qsizetype b = text.indexOf(close, a + open.size());
    if (b < 0)
        return {};
    from = b + close.size();
    return text.mid(a + open.size(), b - a - open.size());
}

bool rawDocs(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql("INSERT INTO \"Items\" (\"name\", \"note\") VALUES (?, ?)");
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        return false;
    bool ok = true;
    for (int p = 0; p < kPages && ok; ++p) {
        QFile file(g_pages + QStringLiteral("/p") + QString::number(p) + QStringLiteral(".html"));
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QString text = QString::fromUtf8(file.readAll());
        ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
        for (qsizetype at = text.indexOf(u"<li>"); ok && at >= 0; at = text.indexOf(u"<li>", at)) {
            const QStringView name = between(text, u"<b>", u"</b>", at);
            const QStringView note = between(text, u"<i>", u"</i>", at);
            sqlite3_bind_text16(st, 1, name.utf16(), int(name.size() * 2), SQLITE_STATIC);
            sqlite3_bind_text16(st, 2, note.utf16(), int(note.size() * 2), SQLITE_STATIC);
            ok = sqlite3_step(st) == SQLITE_DONE;
            sqlite3_reset(st);
        }
        ok = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }
    sqlite3_finalize(st);
    return ok;
}

void BM_RawDocs(benchmark::State& state)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(g_rawPath).constData(), &db) != SQLITE_OK) {
        state.SkipWithError("cannot open the raw baseline file");
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    double best = 0;
    for (auto _ : state) {
        sqlite3_exec(db, "DELETE FROM \"Items\"", nullptr, nullptr, nullptr);
        QElapsedTimer timer;
        timer.start();
        if (!rawDocs(db)) {
            state.SkipWithError("the raw baseline failed");
            break;
        }
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        best = best == 0 ? seconds : std::min(best, seconds);
    }
    sqlite3_close(db);
    g_rawSeconds = best;
    state.counters["docs/s"] = benchmark::Counter(double(kPages), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_RawDocs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PackageRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Many small documents beside lxml + sqlite3 ----

constexpr int kSmallDocs = 300;
QString g_smallPages;  // the first kSmallDocs pages, in a folder of their own
QString g_peerPath;    // the peer's SQLite file, made anew each round
QString g_itemsTable;  // the output table's CREATE text
std::vector<double> g_smallOurs;  // seconds of each round
std::vector<double> g_smallPeer;
std::vector<double> g_smallOursCpu;  // processor seconds of each round
std::vector<double> g_smallPeerCpu;

double processorSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The peer's seconds on the small documents into a fresh file (its
// processor seconds in *cpu), or a negative number with the reason on stderr.
double peerOnce(double* cpu)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(g_peerPath + QLatin1String(suffix));
    sqlite3* db = nullptr;
    const bool made = sqlite3_open(QFile::encodeName(g_peerPath).constData(), &db) == SQLITE_OK
                      && sqlite3_exec(db, g_itemsTable.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!made) {
        std::fprintf(stderr, "cannot make the peer's table in %s\n", qPrintable(g_peerPath));
        return -1;
    }
    QString python = qEnvironmentVariable("GLENMARROW_PEER_PYTHON");
    if (python.isEmpty())
        python = QStringLiteral("/usr/bin/python3");
    QProcess peer;
    peer.start(python, {QStringLiteral(GM_SMALL_DOCS_PEER), g_smallPages, g_peerPath, QString::number(kSmallDocs)});
    if (!peer.waitForFinished(300000) || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) {
        std::fprintf(stderr, "the peer failed: %s%s\n", qPrintable(peer.errorString()),
                     peer.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> said = peer.readAllStandardOutput().simplified().split(' ');
    bool ok = said.size() == 2;
    const double seconds = ok ? said[0].toDouble(&ok) : 0;
    if (ok)
        *cpu = said[1].toDouble(&ok);
    qint64 rows = -1;
    if (sqlite3_open(QFile::encodeName(g_peerPath).constData(), &db) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM \"Items\"", -1, &st, nullptr) == SQLITE_OK
            && sqlite3_step(st) == SQLITE_ROW)
            rows = sqlite3_column_int64(st, 0);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (!ok || rows != qint64(kSmallDocs) * kRowsPerPage) {
        std::fprintf(stderr, "the peer wrote %lld rows\n", static_cast<long long>(rows));
        return -1;
    }
    return seconds;
}

void BM_SmallDocs(benchmark::State& state)
{
    auto job = Job::create();
    job->setJobName(QStringLiteral("Small"));
    job->Save();
    for (auto _ : state) {
        double peerCpu = 0;
        const double peer = peerOnce(&peerCpu);
        if (peer < 0) {
            state.SkipWithError("the peer failed");
            return;
        }
        const auto task = newExtractRun(job, g_smallPages);
        QElapsedTimer timer;
        const double cpu = processorSeconds();
        timer.start();
        task->Execute();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        g_smallOursCpu.push_back(processorSeconds() - cpu);
        g_smallPeerCpu.push_back(peerCpu);
        state.SetIterationTime(seconds);
        if (outputRows() != qint64(kSmallDocs) * kRowsPerPage) {
            state.SkipWithError("the run wrote the wrong number of rows");
            return;
        }
        g_smallOurs.push_back(seconds);
        g_smallPeer.push_back(peer);
    }
    state.counters["docs/s"] = benchmark::Counter(double(kSmallDocs), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_SmallDocs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Makes the saved pages, the datapage with its output table, and the raw
// baseline's file with the same table; false (reported) on a failure.
bool setUpPackageRun(const QString& root)
{
    g_pages = root + QStringLiteral("/pages");
    g_smallPages = root + QStringLiteral("/small");
    if (!QDir().mkpath(g_pages) || !QDir().mkpath(g_smallPages))
        return false;
    for (int p = 0; p < kPages; ++p) {
        const QString name = QStringLiteral("/p") + QString::number(p) + QStringLiteral(".html");
        QFile f(g_pages + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(jobs_test::listPage(p)) < 0)
            return false;
        QFile small(g_smallPages + name);
        if (p < kSmallDocs && (!small.open(QIODevice::WriteOnly) || small.write(jobs_test::listPage(p)) < 0))
            return false;
    }
    Settings().PutOption(QStringLiteral("DefaultDownloadPath"), Variant(root + QStringLiteral("/dl")),
                         Settings::DataType::Str);
    g_page = jobs_test::savedListDataPage(kOutCn, false);
    g_page->CreateDB(false);
    db::Connection out(kOutCn);
    const QString table =
        out.execute(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Items'")).value(qint32(0)).toString();
    g_rawPath = QFileInfo(out.storeInfo().filePath).absoluteDir().filePath(QStringLiteral("BenchJobsRaw.sqlite"));
    g_peerPath = root + QStringLiteral("/peer.sqlite");
    g_itemsTable = table;
    out.close();
    sqlite3* db = nullptr;
    const bool made = sqlite3_open(QFile::encodeName(g_rawPath).constData(), &db) == SQLITE_OK
                      && sqlite3_exec(db, table.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    if (!made)
        std::fprintf(stderr, "cannot make the raw baseline table in %s\n", qPrintable(g_rawPath));
    return made;
}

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
    QTemporaryDir runRoot;
    if (!setUpPackageRun(runRoot.path()))
        return 1;
    bench.run();
    if (g_runSeconds > 0 && g_rawSeconds > 0)
        std::printf("package run / raw baseline (best of each): %.2f ms / %.2f ms = %.2fx\n", g_runSeconds * 1e3,
                    g_rawSeconds * 1e3, g_runSeconds / g_rawSeconds);
    if (!g_smallOurs.empty() && g_smallOurs.size() == g_smallPeer.size()) {
        const double ours = median(g_smallOurs);
        const double peer = median(g_smallPeer);
        std::printf("%d documents, one commit each, ours / lxml + sqlite3 (median of %zu rounds): %.1f ms / %.1f ms = "
                    "%.2fx\n",
                    kSmallDocs, g_smallOurs.size(), ours * 1e3, peer * 1e3, ours / peer);
        std::printf("  processor time (median of %zu rounds): %.1f ms / %.1f ms = %.2fx\n", g_smallOurs.size(),
                    median(g_smallOursCpu) * 1e3, median(g_smallPeerCpu) * 1e3,
                    median(g_smallOursCpu) / median(g_smallPeerCpu));
        for (size_t i = 0; i < g_smallOurs.size(); ++i)
            std::printf("  round %zu: %.1f ms / %.1f ms = %.2fx; processor %.1f ms / %.1f ms\n", i + 1,
                        g_smallOurs[i] * 1e3, g_smallPeer[i] * 1e3, g_smallOurs[i] / g_smallPeer[i],
                        g_smallOursCpu[i] * 1e3, g_smallPeerCpu[i] * 1e3);
    }
    g_page.reset();
    return 0;
}
