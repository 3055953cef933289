/*
 * Reads and writes the rows of packages and their runs, and builds the nested listings of
 * packages, tasks and progress. Flat queries and writes go through runner_ or a connection opened
 * on its string, while the hierarchies take a separate runner from shapeRunner. Each hierarchy
 * reads its levels as flat results and links them by a shared key column with db::Shape::relate,
 * returning the top level. GetRunningInstances doubles as the guard that both deletes consult
 * before they touch a row.
 */
#include "shared/rulesdb/DJob.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "platform/data/ProcedureRegistry.h"
#include "platform/data/Shape.h"
#include "shared/rulesdb/CategoryListing.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/DefinitionDaoErrors.h"
#include "shared/rulesdb/Settings.h"
#include "shared/rulesdb/modConnectionString.h"

namespace {

// An empty result stands before its first and after its last row at once, so both flags must be
// set before it counts as empty. The isOpen test comes first so that the position of a closed
// result is not asked for.
bool hasRows(const db::Recordset& rs) { return rs.isOpen() && !(rs.bof() && rs.eof()); }

// A runner on the option "ShapeCnStr", the connection string the listings run on.
CDisconnRS shapeRunner()
{
    // The option is read anew on each call, so a changed ShapeCnStr takes effect with the next
    // hierarchy and needs no new DJob.
    Settings settings;
    CDisconnRS runner;
    // A missing option is Empty: the runner then fails to connect.
    runner.setRulesDBConnStr(settings.GetOption(QStringLiteral("ShapeCnStr")).toString());
    return runner;
}

// The packages (job_id, category, Name, Description, Create Date,
// date_modified) in job_name order and the categories they fall into.
CategoryListing listPackages(const CDisconnRS& runner)
{
    // AsRead leaves the ordering to the SQL, so the ORDER BY is what puts packages in name order.
    // The rowid breaks ties, which keeps packages of equal name in a repeatable order.
    return CategoryListing::group(
        DaoQuery::select(runner,
                         QStringLiteral("SELECT job_id, job_name, description AS Description, "
                                        "date_created AS \"Create Date\", date_modified FROM jobs "
                                        "ORDER BY job_name, rowid"),
                         {}),
        CategoryListing::Order::AsRead);
}

}  // namespace

// Both members get the same string because the writes open runner_.RulesDBConnStr() while the
// getter returns rulesDBConnStr_.
DJob::DJob()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("DJob.Class_Initialize")
}

// JobId and StartTime serve twice: as the key that finds the row and as column values for a new
// one. A run is typically written more than once under the same pair. For example, a call with an
// Empty CompleteTime creates the row with Null, a second call with a real time fills it in, and a
// third with Empty leaves that time alone. Passing Null instead overwrites it, which makes the run
// count as open for CloseInstances again.
void DJob::SaveInstance(const QString& JobId, const Date& StartTime, const Variant& CompleteTime,
                        const Variant& CompleteCode)
{
    GM_TRY
    {
        db::Connection conn(runner_.RulesDBConnStr());
        DaoUpsert::save(conn, QStringLiteral("job_instances"),
                        {QStringLiteral("job_id"), QStringLiteral("job_start_time")},
                        {Variant(JobId), Variant(StartTime)},
                        {{QStringLiteral("job_id"), Variant(JobId)},
                         {QStringLiteral("job_start_time"), Variant(StartTime)},
                         {QStringLiteral("job_completion_time"), CompleteTime, Keep::OneOrEmptyLike,
                          OnInsert::OneOrEmptyToNull},
                         {QStringLiteral("completion_code"), CompleteCode, Keep::OneOrEmptyLike,
                          OnInsert::OneOrEmptyToNull}},
                        QString());
    }
    GM_CATCH("DJob.SaveInstance(JobId,StartTime,CompleteTime,CompleteCode)", JobId, StartTime, CompleteTime,
             CompleteCode)
}

// The completion code is left untouched, so a run closed here without a code does not show up in
// GetJobInstanceHierarchy, whose join needs one.
void DJob::CloseInstances(const QString& JobId)
{
    GM_TRY
    {
        // Only open runs: a finished run keeps its real completion time.
        QString sql = QStringLiteral("UPDATE job_instances SET job_completion_time = ? "
                                     "WHERE job_completion_time IS NULL");
        std::vector<Variant> params{Variant(Date::now())};
        if (!JobId.isEmpty()) {
            // Parameters bind by position, so the id must be pushed after the time. With JobId "A"
            // the statement has two marks and the list is {now, "A"}; with an empty JobId it has
            // one mark and the list is {now}, which closes the open runs of all packages.
            sql += QStringLiteral(" AND job_id = ?");
            params.push_back(Variant(JobId));
        }
        DaoQuery::execute(runner_, sql, params);
    }
    GM_CATCH("DJob.CloseInstances(JobId)", JobId)
}

// The answer is the number of inserted rows: 1 when the row was made, 0 when the insert was
// ignored. This rests on a unique key over job_id and job_start_time, since without one the
// statement would add a second row and report True again. A separate look-up before the insert
// would let two callers both find the run free.
bool DJob::ClaimInstance(const QString& JobId, const Date& StartTime)
{
    GM_TRY
    {
        return DaoQuery::execute(runner_,
                                 QStringLiteral("INSERT OR IGNORE INTO job_instances (job_id, job_start_time, "
                                                "job_completion_time, completion_code) VALUES (?, ?, NULL, NULL)"),
                                 {Variant(JobId), Variant(StartTime)})
               == 1;
    }
    GM_CATCH("DJob.ClaimInstance(JobId,StartTime)", JobId, StartTime)
}

// The order matters: the check for open runs has to raise before the row is fetched and removed.
// Tasks are not touched here; DeleteAllTasks removes those.
void DJob::Delete(const QString& JobId)
{
    GM_TRY
    {
        if (GetRunningInstances(JobId).recordCount() > 0)
            DefinitionDaoErrors::raise(DefinitionDaoError::PackageRunning);
        db::Recordset rs = Selectx(JobId, false);
        if (hasRows(rs)) {
            // The row was selected with ReadOnly false because deleteRow needs an editable result.
            // Without the hasRows test an unknown JobId would reach deleteRow with no current row.
            rs.deleteRow();
            rs.update();
        }
    }
    GM_CATCH("DJob.Delete(JobId)", JobId)
}

// The aliases are the field names that readers of the result look up, so renaming one breaks them
// although the table is unchanged. Delete relies on the ReadOnly argument to get an editable row.
db::Recordset DJob::Selectx(const QString& JobId, bool ReadOnly)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT job_id AS JobId, job_name AS JobName, description AS Description, "
                                               "date_created AS DateCreated, date_modified AS DateModified "
                                               "FROM jobs WHERE job_id = ?"),
                                {Variant(JobId)}, ReadOnly);
    }
    GM_CATCH("DJob.Selectx(JobId,ReadOnly)", JobId, ReadOnly)
}

// None of the columns carries a keep rule, so an update also replaces date_created. To preserve
// the creation date of an existing package, the caller must pass back the value it loaded with
// Selectx.
QString DJob::Save(const QString& JobId, const Date& DateCreated, const Date& DateModified, const QString& JobName,
                   const QString& Description)
{
    GM_TRY
    {
        db::Connection conn(runner_.RulesDBConnStr());
        const Variant stored = DaoUpsert::save(conn, QStringLiteral("jobs"), {QStringLiteral("job_id")},
                                               {Variant(JobId)},
                                               {{QStringLiteral("job_id"), Variant(JobId)},
                                                {QStringLiteral("job_name"), Variant(JobName)},
                                                {QStringLiteral("description"), Variant(Description)},
                                                {QStringLiteral("date_created"), Variant(DateCreated)},
                                                {QStringLiteral("date_modified"), Variant(DateModified)}},
                                               QStringLiteral("job_id"));
        return stored.toString();
    }
    GM_CATCH("DJob.Save(JobId,DateCreated,DateModified,JobName,Description)", JobId, DateCreated, DateModified,
             JobName, Description)
}

// Delete and DeleteAllTasks look only at the row count: 0 lets them go on, anything above refuses
// the delete.
db::Recordset DJob::GetRunningInstances(const QString& JobId)
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetRunningJobs"), {Variant(JobId)});
    }
    GM_CATCH("DJob.GetRunningInstances(JobId)", JobId)
}

// DeleteAllTasks calls the same procedure directly instead of using this method, because it needs
// the result on its own connection.
db::Recordset DJob::GetTasks(const QString& JobId, bool ReadOnly)
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetTasks"), {Variant(JobId)}, ReadOnly);
    }
    GM_CATCH("DJob.GetTasks(JobId,ReadOnly)", JobId, ReadOnly)
}

void DJob::DeleteAllTasks(const QString& JobId)
{
    GM_TRY
    {
        if (GetRunningInstances(JobId).recordCount() > 0)
            DefinitionDaoErrors::raise(DefinitionDaoError::PackageTasksRunning);
        // Row by row through the procedure's editable result, inside one
        // savepoint so that a failure leaves every task in place.
        db::Connection conn(runner_.RulesDBConnStr());
        conn.savepoint();
        try {
            // The procedure runs on conn itself, so the deletions belong to the connection that
            // holds the savepoint. The result is declared inside the try block, so it is destroyed
            // before the handler rolls back.
            db::Recordset rs = db::ProcedureRegistry::instance().call(conn, QStringLiteral("usp_GetTasks"),
                                                                      {Variant(JobId)}, db::CursorMode::Editable);
            // With no tasks the loop body is skipped and the savepoint is simply released. With
            // two, the first pass deletes row one and moves on to row two; the second pass deletes
            // that, finds the end and does not move again.
            while (!rs.bof() && !rs.eof()) {
                rs.deleteRow();
                rs.update();
                // Deleting the last row leaves the result at its end.
                if (!rs.eof())
                    rs.moveNext();
            }
            // Release stands inside the try block, so a failure here is rolled back like a failed
            // deletion.
            conn.release();
        } catch (...) {
            // A failing rollback is swallowed on purpose: an exception leaving this handler would
            // replace the one that explains why the deletion stopped.
            try {
                conn.rollbackTo();
            } catch (...) {
            }
            // Once the inner handler has ended, the plain throw passes on the original exception,
            // not the rollback's.
            throw;
        }
    }
    GM_CATCH("DJob.DeleteAllTasks(JobId)", JobId)
}

// This flat list runs on the rules connection string, so it works without the ShapeCnStr option.
// Names are returned whole and are not split into category and package.
db::Recordset DJob::GetAllJobs()
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT job_id, job_name AS Name, description AS Description, "
                                               "date_created AS \"Create Date\", date_modified "
                                               "FROM jobs ORDER BY job_name, rowid"),
                                {});
    }
    GM_CATCH("DJob.GetAllJobs")
}

// Both levels come from one grouping pass, so the category values that relate compares on the two
// sides are produced by the same code.
db::Recordset DJob::GetPkgCategoryHierarchy()
{
    GM_TRY
    {
        CategoryListing listing = listPackages(shapeRunner());
        db::Shape::relate(listing.categories, listing.members, QStringLiteral("category"),
                          QStringLiteral("category"));
        return listing.categories;
    }
    GM_CATCH("DJob.GetPkgCategoryHierarchy")
}

// The tasks of all packages are read at once, sorted by step alone, and then matched to their
// package by job_id. If the query yields A1, B1, A2, package A shows A1 and A2 and package B shows
// B1, so the overall step order also holds within each package.
db::Recordset DJob::GetJobTaskHierarchy()
{
    GM_TRY
    {
        const CDisconnRS shape = shapeRunner();
        db::Recordset jobs = DaoQuery::select(shape,
                                              QStringLiteral("SELECT job_id, job_name, description, date_created, "
                                                             "date_modified FROM jobs ORDER BY job_name, rowid"),
                                              {});
        const db::Recordset tasks = DaoQuery::select(
            shape,
            QStringLiteral("SELECT task_id, job_id, task_name, description, step FROM tasks ORDER BY step, rowid"),
            {});
        db::Shape::relate(jobs, tasks, QStringLiteral("job_id"), QStringLiteral("job_id"));
        return jobs;
    }
    GM_CATCH("DJob.GetJobTaskHierarchy")
}

// The same two values, in the order id then start time, go to all three procedures, so the levels
// describe one run. Documents get their datasets before they are attached to the tasks, so the
// lower chapter is in place when the upper link is made.
db::Recordset DJob::GetJobProgress(const QString& JobId, const Date& JobStartTime)
{
    GM_TRY
    {
        const CDisconnRS shape = shapeRunner();
        const std::vector<Variant> run{Variant(JobId), Variant(JobStartTime)};
        db::Recordset tasks = DaoQuery::call(shape, QStringLiteral("usp_Progress_GetTaskStatusesForJobInstance"), run);
        db::Recordset docs = DaoQuery::call(shape, QStringLiteral("usp_Progress_GetDocStatusesForJobInstance"), run);
        const db::Recordset datasets =
            DaoQuery::call(shape, QStringLiteral("usp_Progress_GetEntityStatusesForJobInstance"), run);
        db::Shape::relate(docs, datasets, QStringLiteral("doc_id"), QStringLiteral("doc_id"),
                          QStringLiteral("rsEntDetail"));
        db::Shape::relate(tasks, docs, QStringLiteral("task_id"), QStringLiteral("task_id"));
        return tasks;
    }
    GM_CATCH("DJob.GetJobProgress(JobId,JobStartTime)", JobId, JobStartTime)
}

// Packages come from listPackages and not from the join, so a package without graded runs is still
// listed. Runs are sorted newest first over all packages, and matching by job_id keeps that order
// within each one.
db::Recordset DJob::GetJobInstanceHierarchy()
{
    GM_TRY
    {
        const CDisconnRS shape = shapeRunner();
        CategoryListing listing = listPackages(shape);
        // Only graded runs: the inner join drops Null and unknown codes.
        const db::Recordset runs = DaoQuery::select(
            shape,
            QStringLiteral("SELECT ji.job_id, ji.job_start_time AS \"Start Time\", "
                           "ji.job_completion_time AS \"Completion Time\", c.display_name AS Code "
                           "FROM job_instances ji INNER JOIN job_success_codes c "
                           "ON ji.completion_code = c.job_success_code_id "
                           "ORDER BY ji.job_start_time DESC"),
            {});
        db::Shape::relate(listing.members, runs, QStringLiteral("job_id"), QStringLiteral("job_id"),
                          QStringLiteral("rsJob"));
        db::Shape::relate(listing.categories, listing.members, QStringLiteral("category"),
                          QStringLiteral("category"));
        return listing.categories;
    }
    GM_CATCH("DJob.GetJobInstanceHierarchy")
}

QString DJob::RulesDBConnStr() const
{
    GM_TRY
    {
        return rulesDBConnStr_;
    }
    GM_CATCH("DJob.RulesDBConnStr")
}

// Both copies must change together, otherwise the getter would report a string that the queries do
// not use. The hierarchies are unaffected, as they read their own from ShapeCnStr.
void DJob::setRulesDBConnStr(const QString& vData)
{
    GM_TRY
    {
        rulesDBConnStr_ = vData;
        runner_.setRulesDBConnStr(vData);
    }
    GM_CATCH("DJob.RulesDBConnStr(vData)", vData)
}
