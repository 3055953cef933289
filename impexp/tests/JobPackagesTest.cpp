/*
 * Exercises job export and import at two levels: the package objects with their steps and
 * connections, and the complete archive route through CImportExport. Each fixture test starts from
 * two datapages and two jobs, exports one job, alters rows or archive entries, and imports again.
 * Snapshots from before and after then show whether the job was replaced whole or left alone. The
 * datapage factory and the zip limits are static settings of CImportExport, so the fixture puts
 * them back after each test. Message boxes are answered by a ScriptedPrompter, whose answers must
 * be queued before the call that asks.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "impexp/CImportExport.h"
#include "impexp/ExportPkg.h"
#include "impexp/ImpExpErrors.h"
#include "impexp/ImportPkg.h"
#include "impexp/ImportPkgStage.h"
#include "ImpExpFixture.h"
#include "platform/paths/Paths.h"
#include "platform/workbook/Workbook.h"
#include "tests/support/FailureOf.h"
#include "tests/support/ScriptedPrompter.h"
#include "tests/support/ZipBuilder.h"

using namespace transform;

namespace {

// The catalog given here reappears in expected values, as a connection name and inside the
// destination [TallowindDB].[dbo].[temp_jobs]. Changing it means changing those too.
const PackageConnections::Login kLogin{"tallowind_sys", "tundrawhisk", "TallowindDB", "(local)\\TallowindStd"};
const char* kJob = "J0000000-0000-0000-0000-000000000001";
const char* kOtherJob = "K0000000-0000-0000-0000-000000000002";

// The job under test gets T1 and T2, which use one datapage each, and T3, which uses none. TK
// belongs to the other job but shares a datapage with T1, so an export that selected tasks by
// datapage would wrongly pick it up.
void addJobs(const RulesDbFixture& db)
{
    db.exec("INSERT INTO jobs VALUES (?, ?, ?, ?, ?)", {kJob, "Books\\Daily", "the job", Date::fromParts(2024, 5, 6, 7, 8, 9), Variant::null()});
    db.exec("INSERT INTO jobs VALUES (?, 'Other', NULL, NULL, NULL)", {kOtherJob});
    const struct { const char* task; const char* job; Variant dp; } tasks[] = {
        {"T1", kJob, kDp}, {"T2", kJob, kOther}, {"T3", kJob, Variant::null()}, {"TK", kOtherJob, kDp}};
    // The counter runs on across both jobs: T1 to T3 get 1 to 3 and TK gets 4. The 300-character
    // description lies beyond 255, so a cut at that length would show in the round trip.
    int step = 1;
    for (const auto& t : tasks)
        db.exec("INSERT INTO tasks VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {t.task, t.job, QString("task ") + t.task, QString(300, 'd'), t.dp, qint32(step++), qint16(2), qint32(250)});
    // 5500 characters is exactly the destination size the import package declares for this column.
    db.exec("INSERT INTO task_doc_locations VALUES ('L1', 'T1', 1, ?, 'ENC:abc', 'db')", {QString(5500, 's')});
    db.exec("INSERT INTO task_doc_locations VALUES ('L2', 'T2', 2, 'http://x.test/', NULL, NULL)");
    db.exec("INSERT INTO task_doc_locations VALUES ('LK', 'TK', 2, 'http://k.test/', NULL, NULL)");
}

// The added OR 1 = 1 makes each query return its whole table, whatever id is bound; the
// placeholder stays because snapshot binds one value. Comparing the results thus also covers the
// rows of the job that is not being imported.
QStringList jobRows(const RulesDbFixture& db)
{
    QStringList out;
    out << snapshot(db, "SELECT * FROM jobs WHERE job_id = ? OR 1 = 1", kJob);
    out << snapshot(db, "SELECT * FROM tasks WHERE job_id = ? OR 1 = 1", kJob);
    out << snapshot(db, "SELECT * FROM task_doc_locations WHERE task_id = ? OR 1 = 1", kJob);
    return out;
}

// Keeps the first line of each box text, which names the failed step, and joins these with "|".
// The lines after it are left out of the comparison.
QString titles(const ScriptedPrompter& p)
{
    QStringList out;
    for (const QString& a : p.asked())
        out << a.section("\r\n", 0, 0);
    return out.join("|");
}

class JobPackage : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = CImportExport::setUiDataPageFactory(std::make_shared<StandInFactory>());
        addDatapage(db, kDp, "a", "page.htm");
        addDatapage(db, kOther, "b", "other.htm");
        addJobs(db);
    }
    // googletest runs this after a failed assertion too, so the small limits of the budget test
    // cannot leak into the next one.
    void TearDown() override
    {
        CImportExport::setUiDataPageFactory(previous_);
        CImportExport::setZipLimits({});
    }
    QString archive(const QString& name = "J.tpk") const { return dir.filePath(name); }

    RulesDbFixture db;
    QTemporaryDir dir;
    std::shared_ptr<IUiDataPageFactory> previous_;
};

// Builds the three packages without executing them, so no workbook or database is needed. The
// texts are compared letter for letter, spelling and spacing included.
TEST(JobPackageDefinitions, PackagesEqualTheirDefinitions)
{
    const auto ex = ExportPkg::build(kJob, "/tmp/j.xls", kLogin);
    EXPECT_EQ(ex->name, "Kestrova_ExportPkg");
    ASSERT_EQ(ex->steps().size(), 8u);
    EXPECT_EQ(ex->steps()[7].description, "Debugging Contants");
    EXPECT_EQ(ex->steps()[3].description, "Transform Data Task: undefined");
    // A connection's id is not its position: the first one in the list has id 2.
    EXPECT_EQ(ex->connections()[0].id, 2);
    EXPECT_EQ(ex->connections()[0].name, "TallowindDB");
    EXPECT_EQ(ex->connections()[1].name, "Excel PkgOut");
    // std::get throws when the task at that position is of another kind, so each of these lines
    // also checks the order of the task list.
    const auto& pump = std::get<DataPumpTask>(ex->tasks()[0]);
    EXPECT_EQ(pump.inputGlobalVariableNames.size(), 8);
    // One transformation for each of the five jobs columns, numbered from 1, so index 4 carries
    // the name ending in 5.
    EXPECT_EQ(pump.transformations.size(), 5u);
    EXPECT_EQ(pump.transformations[4].name, "DTSTransformation__5");
    const auto& tasks = std::get<ExecSqlTask>(ex->tasks()[5]);
    EXPECT_TRUE(tasks.sql.endsWith("`throttle_wait_msecs` Long  )"));

    const auto stage = ImportPkgStage::build("/tmp/j.xls", kLogin);
    EXPECT_EQ(stage->name, "ImportPkgStage");
    EXPECT_EQ(std::get<DataPumpTask>(stage->tasks()[2]).destinationObject, "[TallowindDB].[dbo].[temp_jobs]");
    // Nine line breaks mean a script of ten lines with none after the last.
    EXPECT_EQ(std::get<ExecSqlTask>(stage->tasks()[1]).sql.count("\r\n"), 9);

    const auto imp = ImportPkg::build("/tmp/j.xls", kLogin);
    EXPECT_EQ(imp->steps()[2].description, "task Table");
    // Index 3 is the source text, the column that addJobs fills with 5500 characters.
    const auto& locations = std::get<DataPumpTask>(imp->tasks()[3]);
    const ColumnDef& src = locations.transformations[3].source[0];
    const ColumnDef& dst = locations.transformations[3].destination[0];
    // The order here is flags, size, type, nullable. The sheet side has size 0 and may be null,
    // while the table side has size 5500 and may not.
    EXPECT_EQ(QString("%1/%2/%3/%4").arg(src.flags).arg(src.size).arg(src.dataType).arg(src.nullable), "230/0/130/1");
    EXPECT_EQ(QString("%1/%2/%3/%4").arg(dst.flags).arg(dst.size).arg(dst.dataType).arg(dst.nullable), "8/5500/129/0");
}

// Runs the export package directly, without the archive around it, then repeats it for an unknown
// job and for a workbook that already has its sheets.
TEST_F(JobPackage, ExportWritesTheJobAndRunsInChainOrder)
{
    const QString book = dir.filePath("j.xls");
    auto p = ExportPkg::build(kJob, book, kLogin);
    p->execute();
    p->uninitialize();
    // The order comes from the constraints between steps, not from the numbers in their names:
    // properties task 2 runs before 1. The three sheets are created before the first pump fills
    // one.
    EXPECT_EQ(p->runOrder(), (std::vector<QString>{"DTSStep_DTSDynamicPropertiesTask_2", "DTSStep_DTSDynamicPropertiesTask_1",
                                                   "DTSStep_DTSExecuteSQLTask_1", "DTSStep_DTSExecuteSQLTask_2", "DTSStep_DTSExecuteSQLTask_3",
                                                   "DTSStep_DTSDataPumpTask_1", "DTSStep_DTSDataPumpTask_2", "DTSStep_DTSDataPumpTask_3"}));
    EXPECT_TRUE(p->failures().empty());
    wb::Workbook w;
    w.read(book);
    // rowCount includes the header: one job gives 2, three tasks give 4 and two locations give 3.
    // TK and LK of the other job would raise the last two.
    EXPECT_EQ(w.findSheet("jobs")->rowCount(), 2);
    EXPECT_EQ(w.findSheet("tasks")->rowCount(), 4);
    ASSERT_EQ(w.findSheet("task_doc_locations")->rowCount(), 3);
    const wb::Worksheet* loc = w.findSheet("task_doc_locations");
    QStringList sources;
    // Row 0 is the header. The order of the two data rows is not assumed, hence the search with
    // contains.
    for (int r = 1; r < 3; ++r)
        sources << std::get<QString>(loc->cell(r, 3));
    EXPECT_TRUE(sources.contains(QString(5500, 's')));
    // Numbers and dates must arrive as typed cells and not as text.
    EXPECT_TRUE(std::holds_alternative<double>(w.findSheet("tasks")->cell(1, 5)));
    EXPECT_TRUE(std::holds_alternative<QDateTime>(w.findSheet("jobs")->cell(1, 3)));

    // An unknown job: header rows only, no box. The three sheets again: three boxes.
    ScriptedPrompter prompter;
    const QString empty = dir.filePath("e.xls");
    EXPECT_TRUE(ExportPkg().ExportPkg_("nosuch", empty, kLogin.user, kLogin.password, kLogin.catalog, kLogin.dataSource));
    EXPECT_TRUE(prompter.asked().isEmpty());
    // One answer for each of the three create steps that is about to fail.
    for (int i = 0; i < 3; ++i)
        prompter.queueAnswer(prompt::Answer::OK);
    // The call returns true here as well, although three steps failed; the boxes are what reports
    // them.
    EXPECT_TRUE(ExportPkg().ExportPkg_(kJob, empty, kLogin.user, kLogin.password, kLogin.catalog, kLogin.dataSource));
    EXPECT_EQ(titles(prompter), "message: : DTSStep_DTSExecuteSQLTask_1 failed|message: : DTSStep_DTSExecuteSQLTask_2 failed|"
                                "message: : DTSStep_DTSExecuteSQLTask_3 failed");
    wb::Workbook again;
    again.read(empty);
    // The header from the first run plus one appended job row.
    EXPECT_EQ(again.findSheet("jobs")->rowCount(), 2);  // the pumps still appended

    // Staging twice replaces temp_jobs.
    ImportPkgStage::run(book, kLogin);
    ImportPkgStage::run(book, kLogin);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM temp_jobs").toInt32(), 1);
}

// Exports into an archive, imports that into a second database, and expects both datapages and the
// job with its tasks and locations to match the originals.
TEST_F(JobPackage, RoundTripIntoAFreshDatabase)
{
    QTemporaryDir keep;
    writeBytes(paths::dataRoot() + "/Templates/page.htm", "tpl");
    QDir().mkpath(paths::dataRoot() + "/Templates");
    writeBytes(paths::dataRoot() + "/Templates/page.htm", "tpl");
    EXPECT_FALSE(CImportExport().ExportPkg(kJob, archive()));
    // One archive for each of the two datapages used by the job, then the workbook as the last
    // entry. T3 has no datapage and adds nothing.
    EXPECT_EQ(zipEntryNames(archive()).size(), 3u);
    EXPECT_EQ(zipEntryNames(archive()).back(), "J.tpk.XLS");
    QFile::copy(archive(), keep.filePath("J.tpk"));
    const QStringList dp1 = datapageRows(db, kDp), dp2 = datapageRows(db, kOther);
    const QStringList job = snapshot(db, "SELECT * FROM tasks WHERE job_id = ?", kJob)
                            + snapshot(db, "SELECT l.* FROM task_doc_locations l JOIN tasks t ON t.task_id = l.task_id WHERE t.job_id = ?", kJob)
                            + snapshot(db, "SELECT * FROM jobs WHERE job_id = ?", kJob);

    // The import takes no database argument. Creating this second fixture makes the new database
    // the one it writes to, and the checks below read from it.
    RulesDbFixture fresh;
    CImportExport imp;
    EXPECT_FALSE(imp.ImportPkg(keep.filePath("J.tpk")));
    EXPECT_EQ(datapageRows(fresh, kDp), dp1);
    EXPECT_EQ(datapageRows(fresh, kOther), dp2);
    // Built in the same table order as the exported list, since the two are compared entry by
    // entry.
    const QStringList got = snapshot(fresh, "SELECT * FROM tasks WHERE job_id = ?", kJob)
                            + snapshot(fresh, "SELECT l.* FROM task_doc_locations l JOIN tasks t ON t.task_id = l.task_id WHERE t.job_id = ?", kJob)
                            + snapshot(fresh, "SELECT * FROM jobs WHERE job_id = ?", kJob);
    EXPECT_EQ(got, job);
    // A finished import drops its staging table; the cancelled one in the next test leaves it
    // behind.
    EXPECT_EQ(fresh.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'temp_jobs'").toInt32(), 0);
}

// Adds a task and a location and edits a third row after the export, then imports twice: first
// cancelled, then let through.
TEST_F(JobPackage, ReimportReplacesTheJobWholeAndCancelKeepsIt)
{
    ASSERT_FALSE(CImportExport().ExportPkg(kJob, archive()));
    const QStringList before = jobRows(db);
    db.exec("INSERT INTO tasks (task_id, job_id, task_name) VALUES ('T9', ?, 'new')", {kJob});
    db.exec("INSERT INTO task_doc_locations VALUES ('L9', 'T9', 1, 'x', NULL, NULL)");
    db.exec("UPDATE task_doc_locations SET source = 'changed' WHERE doc_location_id = 'L2'");
    {
        CImportExport imp;
        // A functor connected without a context object is called directly, so cancel is set before
        // the emitting code reads it again.
        QObject::connect(&imp, &CImportExport::ImportPkgOverwrite, [](const QString& name, bool& cancel) {
            EXPECT_EQ(name, "Books\\Daily");
            cancel = true;
        });
        imp.ImportPkg(archive());
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM tasks WHERE task_id = 'T9'").toInt32(), 1);
        // Cancelling comes after staging: the job row is already in temp_jobs and stays there, and
        // the next import has to cope with that.
        EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM temp_jobs").toInt32(), 1);
    }
    ScriptedPrompter prompter;  // no box expected
    // This object has no handler connected, so nothing cancels and the job is replaced.
    CImportExport().ImportPkg(archive());
    // Equality shows that T9 and L9 are gone, that L2 has its old text back and that the other job
    // is untouched.
    EXPECT_EQ(jobRows(db), before);
    EXPECT_TRUE(prompter.asked().isEmpty());
}

// Makes an import fail in two places, first in a nested datapage archive and then while the tasks
// are written, and checks the rows after each.
TEST_F(JobPackage, FailuresLeaveEverythingIntact)
{
    ASSERT_FALSE(CImportExport().ExportPkg(kJob, archive()));
    const QStringList jobs = jobRows(db), d1 = datapageRows(db, kDp), d2 = datapageRows(db, kOther);

    // A corrupt datapage archive inside the package.
    std::vector<ZipEntrySpec> entries;
    // Keeps the names and order of all entries and replaces just the archive whose name begins
    // with the first datapage id.
    for (const QString& n : zipEntryNames(archive()))
        entries.push_back({n, n.startsWith(kDp) ? QByteArray("garbage") : readZipEntry(archive(), n)});
    ASSERT_TRUE(writeZipEntries(archive("corrupt.tpk"), entries));
    // Changed after the export, so an import that wrote the job before failing would bring the old
    // description back and be noticed.
    db.exec("UPDATE jobs SET description = 'changed' WHERE job_id = ?", {kJob});
    const QStringList changed = jobRows(db);
    EXPECT_EQ(raisedFailure([&] { CImportExport().ImportPkg(archive("corrupt.tpk")); }).number(), impexp::err::kCorrupt);
    EXPECT_EQ(jobRows(db), changed);

    // A task id that another job owns: one box, then the package error, and nothing changes.
    db.exec("UPDATE tasks SET job_id = ? WHERE task_id = 'T3'", {kOtherJob});
    const QStringList moved = jobRows(db);
    ScriptedPrompter prompter;
    QString during;
    prompter.queueAnswer(prompt::Answer::OK);
    const Failure f = raisedFailure([&] { CImportExport().ImportPkg(archive()); });
    EXPECT_EQ(f.number(), impexp::err::kCorrupt);
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_TRUE(prompter.asked()[0].startsWith("message: : DTSStep_DTSDataPumpTask_2 failed\r\n")) << prompter.asked()[0].toStdString();
    EXPECT_EQ(jobRows(db), moved);
    EXPECT_EQ(datapageRows(db, kDp), d1);
    EXPECT_EQ(datapageRows(db, kOther), d2);
    // The box came after the transaction: the database is free for writers.
    db.exec("UPDATE tasks SET job_id = ? WHERE task_id = 'T3'", {kJob});
}

// Imports one package twice, first with a budget that covers its own entries alone and then with
// one that also covers the entries of the nested archives.
TEST_F(JobPackage, NestedArchivesDrawFromTheImportsOneBudget)
{
    const QString templates = paths::dataRoot() + "/Templates";
    QDir().mkpath(templates);
    // 400 << 10 is 409600 bytes. A single repeated byte compresses very well, so the nested
    // archives stay small inside the package and grow when unpacked.
    writeBytes(templates + "/page.htm", QByteArray(400 << 10, 'p'));
    writeBytes(templates + "/other.htm", QByteArray(400 << 10, 'o'));
    ASSERT_FALSE(CImportExport().ExportPkg(kJob, archive()));
    // What the package's own entries inflate to, and what the datapage archives in it add.
    qint64 outer = 0;
    qint64 nested = 0;
    QTemporaryDir t;
    for (const QString& n : zipEntryNames(archive())) {
        const QByteArray bytes = readZipEntry(archive(), n);
        outer += bytes.size();
        // The workbook counts towards the outer total but is not opened as an archive here.
        if (!n.endsWith(".dtp"))
            continue;
        // The zip helpers read from a path, so the nested archive has to be put on disk first.
        writeBytes(t.filePath(n), bytes);
        for (const QString& inner : zipEntryNames(t.filePath(n)))
            nested += readZipEntry(t.filePath(n), inner).size();
    }
    // Without this the smaller budget below might already be enough and the refusal would prove
    // nothing.
    ASSERT_GT(nested, outer);
    // The edits and the removed template give the later checks something to see: unchanged after
    // the refusal, undone after the successful import.
    db.exec("UPDATE jobs SET description = 'changed' WHERE job_id = ?", {kJob});
    db.exec("UPDATE datapages SET display_name = 'changed'");
    QFile::remove(templates + "/other.htm");
    const QStringList jobs = jobRows(db), d1 = datapageRows(db, kDp), d2 = datapageRows(db, kOther);
    const QStringList files = QDir(templates).entryList(QDir::Files);
    // Hidden entries count too. A Temp folder that does not exist also passes as empty.
    const auto tempIsEmpty = [] {
        return QDir(paths::dataRoot() + "/Temp").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
    };

    // The second value is the one that differs between the two runs. Here 1024 bytes remain after
    // the outer entries, far too little for two templates of 409600 bytes.
    CImportExport::setZipLimits({qint64(1) << 20, outer + 1024, 4096});
    EXPECT_EQ(raisedFailure([&] { CImportExport().ImportPkg(archive()); }).number(), impexp::err::kCorrupt);
    EXPECT_EQ(jobRows(db), jobs);
    EXPECT_EQ(datapageRows(db, kDp), d1);
    EXPECT_EQ(datapageRows(db, kOther), d2);
    // Compares file names, so it shows that other.htm was not put back.
    EXPECT_EQ(QDir(templates).entryList(QDir::Files), files);
    EXPECT_TRUE(tempIsEmpty());

    // The same package within its budget imports whole.
    CImportExport::setZipLimits({qint64(1) << 20, outer + nested + 1024, 4096});
    EXPECT_FALSE(CImportExport().ImportPkg(archive()));
    EXPECT_EQ(db.scalar("SELECT description FROM jobs WHERE job_id = ?", {kJob}).toString(), "the job");
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM datapages WHERE display_name = 'changed'").toInt32(), 0);
    EXPECT_EQ(fileBytes(templates + "/other.htm"), QByteArray(400 << 10, 'o'));
    EXPECT_TRUE(tempIsEmpty());
}

// Covers a job id containing quotes, a package without a job and a package with two jobs.
TEST_F(JobPackage, CraftedOrEmptyJobsChangeNothing)
{
    // Pasted into a query text, this id would turn the filter into one that matches each job;
    // bound as a value it matches one.
    const char* crafted = "x' OR '1'='1";
    db.exec("INSERT INTO jobs VALUES (?, 'crafted', NULL, NULL, NULL)", {crafted});
    ASSERT_FALSE(CImportExport().ExportPkg(crafted, archive("c.tpk")));
    db.exec("DELETE FROM jobs WHERE job_id = ?", {crafted});
    const QStringList before = jobRows(db);
    CImportExport().ImportPkg(archive("c.tpk"));
    // The two jobs from addJobs plus the imported one. After that one is deleted again, the rest
    // must equal the earlier snapshot.
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM jobs").toInt32(), 3);
    db.exec("DELETE FROM jobs WHERE job_id = ?", {crafted});
    EXPECT_EQ(jobRows(db), before);

    // No job in the package, or two: refused before any datapage is imported.
    ASSERT_FALSE(CImportExport().ExportPkg("nosuch", archive("empty.tpk")));
    ASSERT_FALSE(CImportExport().ExportPkg(kJob, archive()));
    // With the table emptied first, a datapage imported before the refusal would show in the final
    // count of 0.
    db.exec("DELETE FROM datapages");
    EXPECT_EQ(raisedFailure([&] { CImportExport().ImportPkg(archive("empty.tpk")); }).number(), impexp::err::kCorrupt);

    QTemporaryDir t;
    const QString book = t.filePath("J.tpk.XLS");
    writeBytes(book, readZipEntry(archive(), "J.tpk.XLS"));
    wb::Workbook w;
    w.read(book);
    wb::Worksheet* jobsSheet = w.findSheet("jobs");
    // Row 0 is the header, so index 1 is the exported job. Its copy differs in the id alone, which
    // makes the sheet hold two jobs.
    wb::Worksheet::Row twin = jobsSheet->rows()[1];
    twin[0] = QString("J2");
    jobsSheet->appendRow(twin);
    w.write(book);
    std::vector<ZipEntrySpec> entries;
    // The other entries are copied unchanged, leaving the second job as the single difference from
    // a package that imports.
    for (const QString& n : zipEntryNames(archive()))
        entries.push_back({n, n == "J.tpk.XLS" ? fileBytes(book) : readZipEntry(archive(), n)});
    ASSERT_TRUE(writeZipEntries(archive("two.tpk"), entries));
    EXPECT_EQ(raisedFailure([&] { CImportExport().ImportPkg(archive("two.tpk")); }).number(), impexp::err::kCorrupt);
    EXPECT_EQ(db.scalar("SELECT COUNT(*) FROM datapages").toInt32(), 0);
}

// An export that fails midway must leave the file already standing at the target path as it was.
TEST_F(JobPackage, ExportWithAFailedStepKeepsTheOldArchive)
{
    writeBytes(archive(), "old package");
    // 40000 characters exceed the 32767 an Excel cell can hold, so the pump that writes the tasks
    // sheet fails.
    db.exec("UPDATE tasks SET description = ? WHERE task_id = 'T1'", {QString(40000, 'x')});
    ScriptedPrompter prompter;
    prompter.queueAnswer(prompt::Answer::OK);
    // The failed step first shows its box, which needs the queued answer, and then the export
    // raises its own error.
    const Failure f = raisedFailure([&] { CImportExport().ExportPkg(kJob, archive()); });
    EXPECT_EQ(f.number(), impexp::err::kExportFailed);
    EXPECT_TRUE(f.description().startsWith("Could not export the Package file.  One or more of its steps failed."));
    ASSERT_EQ(prompter.asked().size(), 1);
    EXPECT_TRUE(prompter.asked()[0].startsWith("message: : DTSStep_DTSDataPumpTask_2 failed"));
    EXPECT_EQ(fileBytes(archive()), "old package");
}

}  // namespace
