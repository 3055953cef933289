/*
 * Describes the job workbook's three worksheets and derives the SQL and column transformations
 * that the job packages use. The table in columns() drives both directions: export pairs the rules
 * column with the worksheet column, import pairs the worksheet column with the form used for
 * writing. The CREATE TABLE texts and the temp_jobs script repeat that layout by hand, so a column
 * change has to be made in each of them.
 */
#include "impexp/JobWorkbook.h"

#include "impexp/SqlTexts.h"
#include "platform/runtime/Failure.h"

namespace JobWorkbook {

namespace {

// type / size / flags / nullable, as the tables give them.
transform::ColumnDef d(const char* name, int type, int size, int flags, bool nullable)
{
    // The arguments are reordered for ColumnDef: d("", 129, 36, 24, false) gives {"", 1, 24, 36,
    // 129, false}.
    return {name, 1, flags, size, type, nullable};
}

// These four are written in ColumnDef's own order, not d()'s, so kText has flags 102, size 255 and
// type 130. Their names stay empty until col() fills them in.
const transform::ColumnDef kText = {QString(), 1, 102, 255, 130, true};
const transform::ColumnDef kLong = {QString(), 1, 230, 0, 130, true};
const transform::ColumnDef kNumber = {QString(), 1, 118, 0, 5, true};
const transform::ColumnDef kDate = {QString(), 1, 118, 0, 7, true};

// The definitions arrive by value, so setting the name does not touch the shared constants.
Column col(const char* name, transform::ColumnDef rules, transform::ColumnDef sheet, transform::ColumnDef rulesWrite)
{
    rules.name = sheet.name = rulesWrite.name = QString::fromLatin1(name);
    // Copied after the name is set, so the read form carries it too; it is otherwise the same as
    // the worksheet form.
    transform::ColumnDef read = sheet;
    return {QString::fromLatin1(name), rules, sheet, read, rulesWrite};
}

}  // namespace

const QStringList& sheets()
{
    static const QStringList s{"jobs", "tasks", "task_doc_locations"};
    return s;
}

// The lists are built once and returned by reference, so callers may hold on to them. Order
// matters, since the transformations are numbered by it. In each sheet the first column, its own
// id, has flags 32792 when read from the rules table and 24 when written; the other columns use
// the same definition both ways.
const std::vector<Column>& columns(const QString& sheet)
{
    static const std::vector<Column> jobs = {
        col("job_id", d("", 129, 36, 32792, false), kText, d("", 129, 36, 24, false)),
        col("job_name", d("", 129, 50, 8, false), kText, d("", 129, 50, 8, false)),
        col("description", d("", 129, 250, 104, true), kText, d("", 129, 250, 104, true)),
        col("date_created", d("", 135, 0, 120, true), kDate, d("", 135, 0, 120, true)),
        col("date_modified", d("", 135, 0, 120, true), kDate, d("", 135, 0, 120, true)),
    };
    // A description of up to 512 characters exceeds kText's 255, so it uses kLong; in jobs the
    // limit is 250 and kText is enough.
    static const std::vector<Column> tasks = {
        col("task_id", d("", 129, 36, 32792, false), kText, d("", 129, 36, 24, false)),
        col("job_id", d("", 129, 36, 24, false), kText, d("", 129, 36, 24, false)),
        col("task_name", d("", 129, 50, 8, false), kText, d("", 129, 50, 8, false)),
        col("description", d("", 129, 512, 104, true), kLong, d("", 129, 512, 104, true)),
        col("datapage_id", d("", 129, 36, 120, true), kText, d("", 129, 36, 120, true)),
        col("step", d("", 3, 0, 120, true), kNumber, d("", 3, 0, 120, true)),
        col("source_type", d("", 17, 0, 120, true), kNumber, d("", 17, 0, 120, true)),
        col("throttle_wait_msecs", d("", 3, 0, 120, true), kNumber, d("", 3, 0, 120, true)),
    };
    // By the same measure source (5500) and conn_str (1024) use kLong, while db_name (128) fits
    // kText.
    static const std::vector<Column> locations = {
        col("doc_location_id", d("", 129, 36, 32792, false), kText, d("", 129, 36, 24, false)),
        col("task_id", d("", 129, 36, 24, false), kText, d("", 129, 36, 24, false)),
        col("source_type", d("", 2, 0, 24, false), kNumber, d("", 2, 0, 24, false)),
        col("source", d("", 129, 5500, 8, false), kLong, d("", 129, 5500, 8, false)),
        col("conn_str", d("", 129, 1024, 104, true), kLong, d("", 129, 1024, 104, true)),
        col("db_name", d("", 129, 128, 104, true), kText, d("", 129, 128, 104, true)),
    };
    if (sheet == u"jobs")
        return jobs;
    if (sheet == u"tasks")
        return tasks;
    if (sheet == u"task_doc_locations")
        return locations;
    // The names are compared exactly, case included; an unknown sheet raises error 9 and does not
    // yield an empty list.
    throw Failure::runtime(9, QStringLiteral("JobWorkbook.columns"));
}

QString createStatement(const QString& sheet)
{
    if (sheet == u"jobs")
        return SqlTexts::joinLines({"CREATE TABLE `jobs` (", "`job_id` VarChar (36) , ", "`job_name` VarChar (50) , ",
                                    "`description` VarChar (250) , ", "`date_created` DateTime , ", "`date_modified` DateTime  )"});
    // The kLong columns become LongText, and source_type is Byte here but Short in
    // task_doc_locations, following the rules types 17 and 2.
    if (sheet == u"tasks")
        return SqlTexts::joinLines({"CREATE TABLE `tasks` (", "`task_id` VarChar (36) , ", "`job_id` VarChar (36) , ",
                                    "`task_name` VarChar (50) , ", "`description` LongText , ", "`datapage_id` VarChar (36) , ",
                                    "`step` Long , ", "`source_type` Byte , ", "`throttle_wait_msecs` Long  )"});
    return SqlTexts::joinLines({"CREATE TABLE `task_doc_locations` (", "`doc_location_id` VarChar (36) , ", "`task_id` VarChar (36) , ",
                                "`source_type` Short , ", "`source` LongText , ", "`conn_str` LongText , ", "`db_name` VarChar (128)  )"});
}

// Each query holds exactly one question mark, which ExportPkg binds to the job id; a second one
// would need another entry in inputGlobalVariableNames.
QString exportQuery(const QString& sheet)
{
    if (sheet == u"jobs")
        return SqlTexts::joinLines({"SELECT     dbo.jobs.*", "FROM         dbo.jobs", "WHERE job_id = ?"});
    if (sheet == u"tasks")
        return SqlTexts::joinLines({"SELECT    *", "FROM         .tasks", "WHERE job_id = ?"});
    // The locations sheet has no job_id column, so its rows are found by joining to tasks on
    // task_id and filtering on the task's job.
    return SqlTexts::joinLines({"SELECT     .task_doc_locations.*", "FROM         .tasks ", "INNER ", "JOIN",
                                "                      .task_doc_locations ON .tasks.task_id ", "= .task_doc_locations.task_id",
                                "WHERE tasks.job_id = ?"});
}

// Makes one transformation per column, each with a single source and a single destination.
// Numbering restarts for each sheet: jobs gives DTSTransformation__1 to __5, tasks ends at __8 and
// task_doc_locations at __6.
std::vector<transform::Transformation> exportTransformations(const QString& sheet)
{
    std::vector<transform::Transformation> out;
    int n = 1;
    for (const Column& c : columns(sheet))
        out.push_back({QStringLiteral("DTSTransformation__%1").arg(n++), QStringLiteral("DTS.DataPumpTransformCopy"), {c.rules}, {c.workbook}});
    return out;
}

// Mirrors the export, but writes through rulesWrite and not rules, so the id column goes out with
// flags 24.
std::vector<transform::Transformation> importTransformations(const QString& sheet)
{
    std::vector<transform::Transformation> out;
    int n = 1;
    for (const Column& c : columns(sheet))
        out.push_back({QStringLiteral("DTSTransformation__%1").arg(n++), QStringLiteral("DTS.DataPumpTransformCopy"), {c.sheetRead}, {c.rulesWrite}});
    return out;
}

QString tempJobsScript()
{
    // The existence test lets the script run when there is no table yet, and the drop keeps rows
    // from an earlier workbook out. GO ends the batch, so the drop is carried out before the
    // CREATE. job_id and job_name are NOT NULL, so a row with a null in either is refused.
    return SqlTexts::joinLines({"if exists (select * from dbo.sysobjects where id = object_id(N'[dbo].[temp_jobs]') and OBJECTPROPERTY(id, N'IsUserTable') = 1)",
                                "drop table [dbo].[temp_jobs]", "GO", "CREATE TABLE [dbo].[temp_jobs] (",
                                "       [job_id] [char] (36) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,",
                                "       [job_name] [varchar] (50) COLLATE SQL_Latin1_General_CP1_CI_AS NOT NULL ,",
                                "       [description] [varchar] (250) COLLATE SQL_Latin1_General_CP1_CI_AS NULL ,",
                                "       [date_created] [datetime] NULL ,", "       [date_modified] [datetime] NULL ", ") ON [PRIMARY]"});
}

}  // namespace JobWorkbook
