/*
 * Takes one package from its first save to its deletion through a table of named lambdas, which a
 * single loop runs in order. The entries share one database, four ids and one start time, and
 * later entries rely on rows that earlier ones wrote, so moving or removing an entry can break
 * those after it. Entries with a column list have their result's columns and editability checked
 * by the loop, while the others make their checks, if they have some, inside the lambda.
 */
#include <gtest/gtest.h>

#include <functional>

#include "shared/rulesdb/DDocSource.h"
#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/D_Doc.h"
#include "shared/rulesdb/D_DownloadMgr.h"
#include "shared/rulesdb/tests/RulesDbTestSupport.h"

using rulesdb_test::runStart;

// Every operation of the package, run and document classes, in an order that
// a package's life takes, on a fresh database: each statement runs, and each
// result carries the columns its callers read.
TEST(PackageDaoSmoke, EveryOperationRunsAndReturnsItsColumns)
{
    RulesDbFixture db;
    // Has to be stored before the hierarchy entries run, because those calls fail without this
    // option.
    rulesdb_test::writeShapeOption();
    const QString job = QStringLiteral("0A000000-0000-4000-8000-000000000001");
    const QString task = QStringLiteral("0A000000-0000-4000-8000-000000000002");
    const QString source = QStringLiteral("0A000000-0000-4000-8000-000000000003");
    const QString doc = QStringLiteral("0A000000-0000-4000-8000-000000000004");
    // The start time is part of what identifies a run, so the run, task run and document calls
    // below must all be given this same value.
    const Date start = runStart();
    // A recordset that was never opened, returned by the entries whose operation gives no result
    // to inspect.
    const db::Recordset none;

    // The editable flag is compared only for entries that name columns; next to an empty column
    // list it has no effect.
    struct Op {
        const char* name;
        std::function<db::Recordset()> run;
        const char* columns;  // names the result must carry; "" for no result
        bool editable;
    } ops[] = {
        {"DJob.Save",
         [&] {
             // Save returns the id it was given. These lambdas use EXPECT because a failing ASSERT
             // executes a plain return, which does not compile in a function that returns a value.
             EXPECT_EQ(DJob().Save(job, start, start, QStringLiteral("Shop\\Books"), QStringLiteral("d")), job);
             return none;
         },
         "", false},
        {"DJob.Selectx", [&] { return DJob().Selectx(job, true); },
         "JobId,JobName,Description,DateCreated,DateModified", false},
        {"DJob.Selectx editable", [&] { return DJob().Selectx(job, false); }, "JobId", true},
        {"DTask.Save",
         [&] {
             EXPECT_EQ(DTask().Save(task, job, QStringLiteral("Fetch"), QString(), 1, 0, 0, Variant()), task);
             return none;
         },
         "", false},
        {"DTask.Selectx", [&] { return DTask().Selectx(task, true); },
         "TaskId,JobId,TaskName,Description,DatapageId,Step,DisplaySrcType,ThrottleWaitMSecs", false},
        {"DDocSource.Save",
         [&] {
             EXPECT_EQ(DDocSource().Save(source, QString(), QString(), task, QStringLiteral("http://x/"), 0), source);
             return none;
         },
         "", false},
        {"DDocSource.Selectx", [&] { return DDocSource().Selectx(source, false); },
         "doc_location_id,task_id,source_type,source,conn_str,db_name", true},
        {"DTask.GetDocSources", [&] { return DTask().GetDocSources(task); }, "DocSrcId", false},
        {"DJob.GetTasks", [&] { return DJob().GetTasks(job, true); }, "TaskId", false},
        {"DJob.GetTasks editable", [&] { return DJob().GetTasks(job, false); }, "TaskId", true},
        {"DJob.SaveInstance",
         [&] {
             // The completion time is passed as the number 0 instead of a date, and the run stays
             // open: the next entry expects to find one running instance.
             DJob().SaveInstance(job, start, Variant(qint32(0)), Variant(qint16(0)));
             return none;
         },
         "", false},
        {"DJob.GetRunningInstances",
         [&] {
             db::Recordset rs = DJob().GetRunningInstances(job);
             EXPECT_EQ(rs.recordCount(), 1);
             return rs;
         },
         "", false},
        {"DTask.SaveInstance",
         [&] {
             // Adds the task's part of the run. It comes before the document entry, which refers
             // to the same task, job and start time.
             DTask().SaveInstance(task, job, start, start, Variant(), Variant(), 0);
             return none;
         },
         "", false},
        {"D_Doc.SaveDocument",
         [&] {
             // Saved as "Queued" with empty dates and no tries, so the download entries that
             // follow have a document to work on.
             D_Doc().SaveDocument(doc, task, job, start, QStringLiteral("http://x/"), QString(),
                                  QStringLiteral("Queued"), Date(), Date(), 0, 0);
             return none;
         },
         "", false},
        {"D_Doc.GetDoc", [&] { return D_Doc().GetDoc(doc); },
         "doc_id,task_id,job_id,job_start_time,uri,temp_uri,copy_completion_code,copy_completion_time,"
         "doc_start_time,doc_completion_time,copy_try_count,extraction_completion_code",
         false},
        {"D_DownloadMgr.GetNonDownloadedFiles",
         [&] { return D_DownloadMgr().GetNonDownloadedFiles(job, task, start); },
         "doc_id,uri,temp_uri,copy_completion_code,copy_completion_time,copy_try_count", true},
        {"D_DownloadMgr.GetTotalDocCount",
         [&] {
             // Counts the single document saved above for this task run.
             EXPECT_EQ(D_DownloadMgr().GetTotalDocCount(job, task, start), 1);
             return none;
         },
         "", false},
        {"D_DownloadMgr.SetCachePathToSrcPath",
         [&] {
             // Only checked for running without an error; the entry makes no statement about the
             // changed paths.
             D_DownloadMgr().SetCachePathToSrcPath(job, task, start);
             return none;
         },
         "", false},
        {"DTask.GetDownloadedDocs", [&] { return DTask().GetDownloadedDocs(job, task, start); },
         "doc_id,uri,temp_uri,copy_completion_time", true},
        {"D_DownloadMgr file extensions",
         [&] {
             // These lookups take no package, task or run: "php" is saved as "htm", the MIME type
             // text/plain gives "txt", and so does the default for FTP.
             D_DownloadMgr mgr;
             EXPECT_EQ(mgr.GetSaveAsFileExt(QStringLiteral("php")), QStringLiteral("htm"));
             EXPECT_EQ(mgr.GetFileExtFromMimeType(QStringLiteral("text/plain")), QStringLiteral("txt"));
             EXPECT_EQ(mgr.GetDefaultFileExt(ResourceType::FTP), QStringLiteral("txt"));
             return none;
         },
         "", false},
        {"DJob.GetAllJobs", [&] { return DJob().GetAllJobs(); }, "job_id,Name,Description,Create Date,date_modified",
         false},
        {"DJob.GetPkgCategoryHierarchy", [&] { return DJob().GetPkgCategoryHierarchy(); }, "category,Chapter1",
         false},
        {"DJob.GetJobTaskHierarchy", [&] { return DJob().GetJobTaskHierarchy(); },
         "job_id,job_name,description,date_created,date_modified,Chapter1", false},
        {"DJob.GetJobProgress", [&] { return DJob().GetJobProgress(job, start); }, "task_id,Chapter1", false},
        {"DJob.GetJobInstanceHierarchy", [&] { return DJob().GetJobInstanceHierarchy(); }, "category,Chapter1",
         false},
        {"DJob.CloseInstances",
         [&] {
             // Has to come before the deletes at the end, because DeleteAllTasks and Delete are
             // refused while a run is open.
             DJob().CloseInstances(job);
             return none;
         },
         "", false},
        {"connection strings",
         [&] {
             DJob j;
             // Writes the connection string back unchanged, which must leave the object pointing
             // at the fixture's database.
             j.setRulesDBConnStr(j.RulesDBConnStr());
             EXPECT_EQ(j.RulesDBConnStr(), RulesDbFixture::rulesCnStr());
             DTask t;
             t.setRulesDBConnStr(t.RulesDBConnStr());
             EXPECT_EQ(t.RulesDBConnStr(), RulesDbFixture::rulesCnStr());
             return none;
         },
         "", false},
        {"DDocSource.DeleteAll",
         [&] {
             // Sources are not removed along with a package's tasks, so without this entry the
             // final count would be 1 instead of 0.
             DDocSource().DeleteAll(task);
             return none;
         },
         "", false},
        {"DTask.Delete",
         [&] {
             // Removes the package's only task, so DeleteAllTasks below runs on a package that has
             // none left.
             DTask().Delete(task);
             return none;
         },
         "", false},
        {"DJob.DeleteAllTasks",
         [&] {
             DJob().DeleteAllTasks(job);
             return none;
         },
         "", false},
        {"DJob.Delete",
         [&] {
             DJob().Delete(job);
             return none;
         },
         "", false},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.name);
        db::Recordset rs;
        // A throwing operation is recorded and the loop goes on. Its recordset then stays closed,
        // so an entry with a column list also reports the missing columns.
        EXPECT_NO_THROW(rs = op.run());
        if (*op.columns == '\0')
            continue;
        const QStringList columns = rulesdb_test::columnsOf(rs);
        // Listed columns must be present, but further columns and a different order are accepted.
        for (const QString& name : QString::fromLatin1(op.columns).split(u','))
            EXPECT_TRUE(columns.contains(name)) << name.toStdString() << " in " << columns.join(u',').toStdString();
        // Results requested as editable must be bound, and read-only ones must not be.
        EXPECT_EQ(rs.isBound(), op.editable);
    }
    // The counts cannot be negative, so a sum of 0 means that all three tables are empty. Run and
    // document rows are left out of this check.
    EXPECT_EQ(db.scalar(QStringLiteral("SELECT (SELECT COUNT(*) FROM jobs) + (SELECT COUNT(*) FROM tasks) + "
                                       "(SELECT COUNT(*) FROM task_doc_locations)"))
                  .toInt32(),
              0);
}
