// Extraction throughput: one dataset (five RAW fields and one TEXTONLY field,
// none optional) run over a generated page of N rows (about 250 units per
// row, fixed seed) into an own-server catalog and into a MariaDB database,
// beside the baselines the run is judged against, all in one process:
//   BM_ScanInitString     case-insensitive scan counting the row starts;
//   BM_RawInsert          the same rows through one prepared statement of the
//                         SQLite C API in one transaction, on a file with the
//                         catalog's journal and sync settings (WAL, NORMAL);
//   BM_RawScanInsert      the two above together;
//   BM_MariaDbRawInsert   the same rows through one prepared QMYSQL INSERT in
//                         one transaction on the same server;
//   BM_PeakMemory         the peak resident growth of the first run in a
//                         fresh process (VmHWM reset through
//                         /proc/self/clear_refs just before it, then read
//                         back), against the page's size in memory.
// Rates are of wall-clock time. Tables are made and emptied outside the
// timing. MB/s counts one byte per
// UTF-16 unit and should stay about equal from 2,500 to 20,000 rows; a drop at
// the larger sizes means a quadratic copy crept in. The MariaDB cases start a
// private server (tests/support/MariaDbServer) and are skipped without one.
// Build in Release and run by hand:  bench_extraction
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cstdio>
#include <map>
#include <random>
#include <sqlite3.h>
#include <vector>

#include "bench/BenchApp.h"
#include "platform/data/Connection.h"
#include "platform/data/HandleHold.h"
#include "shared/KestrovaShared.h"
#include "shared/metabase/MetaFields.h"
#include "shared/model/Attrib.h"
#include "shared/model/DPageDebugger.h"
#include "shared/model/DataPage.h"
#include "shared/model/Entity.h"
#include "tests/support/MariaDbServer.h"
#include "tests/support/ResidentPeak.h"
#include "tests/support/RulesDbFixture.h"

namespace {

const QString kInit = QStringLiteral("<tr class=\"row\">");
const QString kOutput = QStringLiteral("Provider=SQLOLEDB;Initial Catalog=BenchOut;Data Source=H\\TallowindStd");
constexpr int kFields = 6;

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

// A stored datapage of one dataset "Rows" (rows at init) with fields f1..fn
// of the given tags and column types, loaded with its tables made.
struct FieldSpec {
    QString start, end, type;
};

std::shared_ptr<DataPage> makeDataPage(const QString& name, const QString& output, const QString& init,
                                       const std::vector<FieldSpec>& fields)
{
    auto stored = DataPage::create();
    stored->setDisplayName(name);
    stored->Save();
    auto entity = Entity::create();
    entity->setDatapageId(stored->Id());
    entity->setEntityName(QStringLiteral("Rows"));
    entity->setTableName(QStringLiteral("Rows"));
    entity->setInitString(init);
    entity->setDBConnStr(output);
    entity->setSelectedMetaFields(std::make_shared<MetaFields>());
    entity->Save();
    for (qint16 step = 1; step <= qint16(fields.size()); ++step) {
        const FieldSpec& spec = fields[size_t(step - 1)];
        auto field = Attrib::create();
        field->setEntityId(entity->Id());
        field->setColumnName(QStringLiteral("f%1").arg(step));
        field->setStep(step);
        field->setStartTag(spec.start);
        field->setEndTag(spec.end);
        field->setColumnType(spec.type);
        field->setColumnSize(200);
        field->Save();
    }
    auto page = DataPage::create();
    page->Load(stored->Id());
    page->CreateDB(false);
    return page;
}

// The throughput datapage: five RAW fields and one TEXTONLY field.
std::shared_ptr<DataPage> makeDataPage(const QString& name, const QString& output)
{
    std::vector<FieldSpec> fields;
    for (int step = 1; step <= kFields; ++step)
        fields.push_back({QStringLiteral("<td class=\"f%1\">").arg(step), QStringLiteral("</td>"),
                          step == kFields ? QStringLiteral("TEXTONLY") : QStringLiteral("RAW")});
    return makeDataPage(name, output, kInit, fields);
}

std::shared_ptr<DataPage> dataPage;
std::shared_ptr<DataPage> mariaPage;  // null without a server
QString mariaDatabase;
const MariaDbServer::Endpoint* maria = nullptr;
std::map<int, QString> pages;
std::vector<std::vector<QString>> rowsOf5000;  // the values the 5,000-row run writes, in order
QString rawPath;                              // the raw baseline's SQLite file
QString rawTableSql;                          // the output table's CREATE statement

const QString& pageOf(int rows)
{
    auto it = pages.find(rows);
    if (it == pages.end())
        it = pages.emplace(rows, generatedPage(rows, 20261212u)).first;
    return it->second;
}

qsizetype scanRowStarts(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype at = text.indexOf(kInit, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(kInit, at + 1, Qt::CaseInsensitive))
        ++count;
    return count;
}

void setRates(benchmark::State& state, qint64 units, qint64 rows)
{
    // One byte per unit, so the rate reads as MB/s of page text.
    state.SetBytesProcessed(qint64(state.iterations()) * units);
    state.counters["rows/s"] =
        benchmark::Counter(double(rows) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ScanInitString(benchmark::State& state)
{
    const QString& text = pageOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(scanRowStarts(text));
    setRates(state, text.size(), state.range(0));
}
BENCHMARK(BM_ScanInitString)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- Raw SQLite baseline ----

sqlite3* openRaw()
{
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(rawPath).constData(), &db) != SQLITE_OK)
        return nullptr;
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    return db;
}

bool rawInsert(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    const QByteArray sql = QByteArrayLiteral("INSERT INTO \"Rows\" (\"f1\", \"f2\", \"f3\", \"f4\", \"f5\", \"f6\") "
                                             "VALUES (?, ?, ?, ?, ?, ?)");
    if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const auto& row : rowsOf5000) {
        for (int i = 0; i < kFields; ++i)
            sqlite3_bind_text16(st, i + 1, row[size_t(i)].utf16(), int(row[size_t(i)].size() * 2), SQLITE_STATIC);
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
}

void rawInsertCase(benchmark::State& state, bool scan)
{
    sqlite3* db = openRaw();
    if (!db) {
        state.SkipWithError("cannot open the raw baseline file");
        return;
    }
    const QString& text = pageOf(5000);
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(db, "DELETE FROM \"Rows\"", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        if (scan && scanRowStarts(text) != qsizetype(rowsOf5000.size()))
            state.SkipWithError("scan miscounted");
        if (!rawInsert(db))
            state.SkipWithError("raw insert failed");
    }
    sqlite3_close(db);
    setRates(state, text.size(), qint64(rowsOf5000.size()));
}

void BM_RawInsert(benchmark::State& state) { rawInsertCase(state, false); }
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawScanInsert(benchmark::State& state) { rawInsertCase(state, true); }
BENCHMARK(BM_RawScanInsert)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The engine into the own server ----

void BM_Extraction(benchmark::State& state)
{
    const int rows = int(state.range(0));
    const QString& text = pageOf(rows);
    // As in a package run, which holds its stores' handles for the whole
    // run: the catalog is opened once, not once per document.
    db::HandleHold hold;
    for (auto _ : state) {
        state.PauseTiming();
        dataPage->DeleteExistingTableData();
        QString work = text;
        state.ResumeTiming();
        dataPage->Extract(work, false);
        benchmark::DoNotOptimize(work);
    }
    setRates(state, text.size(), rows);
}
BENCHMARK(BM_Extraction)->Arg(2500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- MariaDB ----

void BM_MariaDbExtraction(benchmark::State& state)
{
    if (!mariaPage) {
        state.SkipWithError("no MariaDB server");
        return;
    }
    const QString& text = pageOf(5000);
    for (auto _ : state) {
        state.PauseTiming();
        mariaPage->DeleteExistingTableData();
        QString work = text;
        state.ResumeTiming();
        mariaPage->Extract(work, false);
        benchmark::DoNotOptimize(work);
    }
    setRates(state, text.size(), 5000);
}
BENCHMARK(BM_MariaDbExtraction)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_MariaDbRawInsert(benchmark::State& state)
{
    if (!mariaPage) {
        state.SkipWithError("no MariaDB server");
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), QStringLiteral("bench-raw"));
        db.setHostName(maria->host);
        db.setPort(maria->port);
        db.setUserName(maria->rootUser);
        db.setPassword(maria->rootPassword);
        db.setDatabaseName(mariaDatabase);
        if (!db.open()) {
            state.SkipWithError("raw MariaDB connection failed");
            return;
        }
        QSqlQuery clear(db);
        clear.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS RawRows LIKE `Rows`"));
        for (auto _ : state) {
            state.PauseTiming();
            clear.exec(QStringLiteral("DELETE FROM RawRows"));
            state.ResumeTiming();
            QSqlQuery q(db);
            db.transaction();
            q.prepare(QStringLiteral("INSERT INTO RawRows (f1, f2, f3, f4, f5, f6) VALUES (?, ?, ?, ?, ?, ?)"));
            bool ok = true;
            for (const auto& row : rowsOf5000) {
                for (int i = 0; i < kFields; ++i)
                    q.bindValue(i, row[size_t(i)]);
                ok = q.exec() && ok;
            }
            ok = db.commit() && ok;
            if (!ok)
                state.SkipWithError("raw MariaDB insert failed");
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-raw"));
    setRates(state, pageOf(5000).size(), qint64(rowsOf5000.size()));
}
BENCHMARK(BM_MariaDbRawInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// ---- Memory ----

// The peak resident growth of one run, in bytes: the peak is reset just
// before the run, so it counts what the run adds to what is resident.
double peakGrowthOfOneRun(const std::shared_ptr<DataPage>& page, const QString& text)
{
    page->DeleteExistingTableData();
    QString work = text;
    if (!testsupport::resetPeakResident())
        return -1;
    const qint64 before = testsupport::statusKb("VmRSS:");
    page->Extract(work, false);
    return double(testsupport::statusKb("VmHWM:") - before) * 1024.0;
}

// A fresh process (this program, started with GM_BENCH_PEAK_ROWS set) makes
// its datapage and page and measures its first run, so nothing an earlier
// run left in the allocator's free lists hides the growth.
void BM_PeakMemory(benchmark::State& state)
{
    const int rows = int(state.range(0));
    double growth = -1;
    for (auto _ : state) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GM_BENCH_PEAK_ROWS"), QString::number(rows));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(300000) || child.exitCode() != 0) {
            state.SkipWithError("the measuring process failed");
            return;
        }
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
        if (words.size() == 2 && words[0] == "growth")
            growth = words[1].toDouble();
    }
    if (growth < 0) {
        state.SkipWithError("no growth reported");
        return;
    }
    const double pageBytes = double(pageOf(rows).size()) * 2;  // UTF-16 in memory
    state.counters["peak_growth_MB"] = growth / 1e6;
    state.counters["page_MB"] = pageBytes / 1e6;
    state.counters["x_page"] = growth / pageBytes;
}
BENCHMARK(BM_PeakMemory)->Arg(5000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

bool setUpMariaDb()
{
    QString why;
    maria = MariaDbServer::forTests(&why);
    if (!maria) {
        std::fprintf(stderr, "MariaDB cases skipped: %s\n", qPrintable(why));
        return true;
    }
    mariaDatabase = MariaDbServer::uniqueName(QStringLiteral("gm_bench"));
    db::Connection admin(MariaDbServer::msdasqlCnStr(*maria, QString()));
    admin.executeNonQuery(QStringLiteral("CREATE DATABASE ") + admin.quoteIdentifier(mariaDatabase));
    mariaPage = makeDataPage(QStringLiteral("BenchMaria"), MariaDbServer::mySqlProvCnStr(*maria, mariaDatabase));
    QString check = pageOf(5000);
    mariaPage->Extract(check, false);
    db::Connection out(MariaDbServer::mySqlProvCnStr(*maria, mariaDatabase));
    const qint32 written = out.execute(QStringLiteral("SELECT COUNT(*) FROM `Rows`")).value(0).toInt32();
    if (written != 5000 || mariaPage->RunErrorCount() != 0) {
        std::fprintf(stderr, "MariaDB check run wrote %d rows with %d errors\n", written, mariaPage->RunErrorCount());
        return false;
    }
    return true;
}

void dropMariaDb()
{
    if (!maria)
        return;
    mariaPage.reset();
    db::Connection admin(MariaDbServer::msdasqlCnStr(*maria, QString()));
    admin.executeNonQuery(QStringLiteral("DROP DATABASE IF EXISTS ") + admin.quoteIdentifier(mariaDatabase));
}

}  // namespace

// The measuring process of BM_PeakMemory: prints "growth <bytes>".
int peakChildMain(int argc, char** argv, int rows)
{
    QCoreApplication app(argc, argv);
    KestrovaShared::initialise();
    RulesDbFixture rules;
    const auto page = makeDataPage(QStringLiteral("BenchPeak"), kOutput);
    const QString text = generatedPage(rows, 20261212u);
    const double growth = peakGrowthOfOneRun(page, text);
    std::printf("growth %.0f\n", growth);
    return growth < 0 ? 1 : 0;
}

// GM_BENCH_REPLAY_ROWS=n bench_extraction: a test run's record on a page of
// n rows of one field, with 40 more fields whose tags never occur (forty
// not-found actions a row); prints the process's peak resident size, the
// rows written and what the record holds.
int replayChildMain(int argc, char** argv, int rows)
{
    QCoreApplication app(argc, argv);
    KestrovaShared::initialise();
    RulesDbFixture rules;
    std::vector<FieldSpec> fields{{QStringLiteral("<b>"), QStringLiteral("</b>"), QStringLiteral("RAW")}};
    for (int step = 2; step <= 41; ++step)
        fields.push_back({QStringLiteral("<x%1>").arg(step), QStringLiteral("</x%1>").arg(step), QStringLiteral("RAW")});
    const auto page = makeDataPage(QStringLiteral("BenchReplay"), kOutput, QStringLiteral("<tr>"), fields);
    QString text = QStringLiteral("<html><body><table>\n");
    for (int r = 0; r < rows; ++r)
        text += QStringLiteral("<tr><td><b>row %1</b></td></tr>\n").arg(r);
    text += QStringLiteral("</table></body></html>\n");
    const double pageMb = double(text.size()) * 2 / 1e6;
    DPageDebugger recorder;
    recorder.setDataPage(page);
    recorder.RecordExtraction();
    recorder.setSourceText(text);
    page->Extract(text, false);
    db::Connection out(kOutput);
    const qint32 written = out.execute(QStringLiteral("SELECT COUNT(*) FROM Rows")).value(0).toInt32();
    std::printf("page_MB %.1f peak_MB %.0f rows %d actions %d record_MB %.1f full %d\n", pageMb,
                double(testsupport::statusKb("VmHWM:")) / 1024.0, written, recorder.Count(), double(recorder.RecordBytes()) / 1e6,
                recorder.IsFull() ? 1 : 0);
    return 0;
}

int main(int argc, char** argv)
{
    if (const int rows = qEnvironmentVariableIntValue("GM_BENCH_PEAK_ROWS"); rows > 0)
        return peakChildMain(argc, argv, rows);
    if (const int rows = qEnvironmentVariableIntValue("GM_BENCH_REPLAY_ROWS"); rows > 0)
        return replayChildMain(argc, argv, rows);
    BenchApp bench(argc, argv);
    if (!bench.started())
        return 1;
    RulesDbFixture rules;  // a temporary data root with its own rules database
    dataPage = makeDataPage(QStringLiteral("Bench"), kOutput);
    // One untimed run checks that every row arrives, and gives the raw
    // baselines their rows.
    QString check = pageOf(5000);
    dataPage->Extract(check, false);
    {
        db::Connection out(kOutput);
        const db::Recordset rows =
            out.execute(QStringLiteral("SELECT f1, f2, f3, f4, f5, f6 FROM Rows ORDER BY rowid"));
        for (const auto& row : rows.rows()) {
            std::vector<QString> values;
            for (int i = 0; i < kFields; ++i)
                values.push_back(row[size_t(i)].toString());
            rowsOf5000.push_back(std::move(values));
        }
        if (rowsOf5000.size() != 5000 || dataPage->RunErrorCount() != 0) {
            std::fprintf(stderr, "check run wrote %zu rows with %d errors\n", rowsOf5000.size(),
                         dataPage->RunErrorCount());
            return 1;
        }
        rawTableSql = out.execute(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Rows'"))
                          .value(0)
                          .toString();
        rawPath = QFileInfo(out.storeInfo().filePath).absoluteDir().filePath(QStringLiteral("BenchRaw.sqlite"));
    }
    {
        QFile::remove(rawPath);
        sqlite3* db = openRaw();
        if (!db || sqlite3_exec(db, rawTableSql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "cannot make the raw baseline table in %s\n", qPrintable(rawPath));
            return 1;
        }
        sqlite3_close(db);
    }
    std::fprintf(stderr, "check passed: 5000 rows from %lld units\n", static_cast<long long>(pageOf(5000).size()));
    if (!setUpMariaDb())
        return 1;
    bench.run();
    dropMariaDb();
    dataPage.reset();
    return 0;
}
