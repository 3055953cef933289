/*
 * Reads and writes the rows of tasks and of their runs, and fetches a task's sources and its
 * documents through stored procedures. Reads go through runner_, and the two save methods open a
 * connection on the runner's string and hand a column list to DaoUpsert. A task run is identified
 * by task, package and package start time together, so the start time passed here has to be that
 * of the package run, not of the task.
 */
#include "shared/rulesdb/DTask.h"

#include "errors/ExceptionHandler.h"
#include "platform/data/Connection.h"
#include "shared/rulesdb/DaoQuery.h"
#include "shared/rulesdb/DaoUpsert.h"
#include "shared/rulesdb/modConnectionString.h"

// The string goes into both members, as the getter reads one and the queries use the other.
DTask::DTask()
{
    GM_TRY
    {
        rulesDBConnStr_ = modConnectionString::GetCnStr();
        runner_.setRulesDBConnStr(rulesDBConnStr_);
    }
    GM_CATCH("DTask.Class_Initialize")
}

// The final false asks for an editable result, so that the caller can update the documents it
// works through. The package id comes before the task id, the reverse of SaveInstance; both are
// QString, so the compiler does not notice a swap.
db::Recordset DTask::GetDownloadedDocs(const QString& JobId, const QString& TaskId, const Date& JobStartTime)
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetDownLoadedDocs"),
                              {Variant(JobId), Variant(TaskId), Variant(JobStartTime)}, false);
    }
    GM_CATCH("DTask.GetDownloadedDocs(JobId,TaskId,JobStartTime)", JobId, TaskId, JobStartTime)
}

// No cursor argument is given, so the result has the default mode of DaoQuery::call, unlike the
// editable one from GetDownloadedDocs.
db::Recordset DTask::GetDocSources(const QString& TaskId)
{
    GM_TRY
    {
        return DaoQuery::call(runner_, QStringLiteral("usp_GetDocSources"), {Variant(TaskId)});
    }
    GM_CATCH("DTask.GetDocSources(TaskId)", TaskId)
}

// Empty-like values are turned into Null before the upsert and the columns have no keep rule, so a
// later call without a completion time clears a stored one. This differs from DJob::SaveInstance,
// where such a value keeps what is stored. The number 1 is also treated differently: as
// CompleteCode it is an ordinary code here and is written, while DJob takes it as "not given".
void DTask::SaveInstance(const QString& TaskId, const QString& JobId, const Date& JobStartTime,
                         const Date& TaskStartTime, const Variant& CompleteTime, const Variant& CompleteCode,
                         qint32 ThrottleWaitMSecs)
{
    GM_TRY
    {
        const Variant completeTime = CompleteTime.isEmptyLike() ? Variant::null() : CompleteTime;
        const Variant completeCode = CompleteCode.isEmptyLike() ? Variant::null() : CompleteCode;
        db::Connection conn(runner_.RulesDBConnStr());
        DaoUpsert::save(conn, QStringLiteral("task_instances"),
                        {QStringLiteral("task_id"), QStringLiteral("job_id"), QStringLiteral("job_start_time")},
                        {Variant(TaskId), Variant(JobId), Variant(JobStartTime)},
                        {{QStringLiteral("task_id"), Variant(TaskId)},
                         {QStringLiteral("job_id"), Variant(JobId)},
                         {QStringLiteral("job_start_time"), Variant(JobStartTime)},
                         {QStringLiteral("task_start_time"), Variant(TaskStartTime)},
                         {QStringLiteral("task_completion_time"), completeTime},
                         {QStringLiteral("completion_code"), completeCode}},
                        QString());
    }
    GM_CATCH("DTask.SaveInstance(TaskId,JobId,JobStartTime,TaskStartTime,CompleteTime,CompleteCode,ThrottleWaitMSecs)",
             TaskId, JobId, JobStartTime, TaskStartTime, CompleteTime, CompleteCode, ThrottleWaitMSecs)
}

// The four marks bind in the order time, code, package, start time, so the list must follow the
// SQL and not the parameter list. In a run with three task rows of which one is finished, two are
// closed and the finished one keeps its time and code. The row count is not looked at, so a run
// with nothing open is no error, and repeating the call changes nothing further.
void DTask::CloseOpenInstances(const QString& JobId, const Date& JobStartTime, const Date& CompleteTime,
                               qint16 CompleteCode)
{
    GM_TRY
    {
        DaoQuery::execute(runner_,
                          QStringLiteral("UPDATE task_instances SET task_completion_time = ?, completion_code = ? "
                                         "WHERE job_id = ? AND job_start_time = ? AND task_completion_time IS NULL"),
                          {Variant(CompleteTime), Variant(CompleteCode), Variant(JobId), Variant(JobStartTime)});
    }
    GM_CATCH("DTask.CloseOpenInstances(JobId,JobStartTime,CompleteTime,CompleteCode)", JobId, JobStartTime,
             CompleteTime, CompleteCode)
}

// The row is fetched with ReadOnly false because deleteRow needs an editable result. DJob::Delete
// differs on purpose in its contract: there a missing row is quietly accepted.
void DTask::Delete(const QString& TaskId)
{
    GM_TRY
    {
        // No test for an empty result: deleting a missing task is the
        // caller's error and raises "no current record".
        db::Recordset rs = Selectx(TaskId, false);
        rs.deleteRow();
        rs.update();
    }
    GM_CATCH("DTask.Delete(TaskId)", TaskId)
}

// The aliases are the field names readers use and differ from the columns in places: source_type
// appears as DisplaySrcType, the name Save takes for it. A new column has to be added both here
// and in Save, or it is stored but not loaded.
db::Recordset DTask::Selectx(const QString& TaskId, bool ReadOnly)
{
    GM_TRY
    {
        return DaoQuery::select(runner_,
                                QStringLiteral("SELECT task_id AS TaskId, job_id AS JobId, task_name AS TaskName, "
                                               "description AS Description, datapage_id AS DatapageId, step AS Step, "
                                               "source_type AS DisplaySrcType, "
                                               "throttle_wait_msecs AS ThrottleWaitMSecs "
                                               "FROM tasks WHERE task_id = ?"),
                                {Variant(TaskId)}, ReadOnly);
    }
    GM_CATCH("DTask.Selectx(TaskId,ReadOnly)", TaskId, ReadOnly)
}

// DatapageId is converted before the upsert instead of by an insert rule on the column, so that
// the same Null reaches a new row and an existing one. Saving a task that had a datapage with the
// number 1 therefore removes the link. The other columns are replaced as given, so callers must
// pass the complete task and not just the changed fields.
QString DTask::Save(const QString& TaskId, const QString& JobId, const QString& TaskName,
                    const QString& Description, qint32 Step, qint32 DisplaySrcType, qint32 ThrottleWaitMSecs,
                    const Variant& DatapageId)
{
    GM_TRY
    {
        // The number 1 and empty-like values mean "no datapage".
        const Variant datapageId =
            DaoUpsert::insertsNull(OnInsert::OneOrEmptyToNull, DatapageId) ? Variant::null() : DatapageId;
        db::Connection conn(runner_.RulesDBConnStr());
        const Variant stored = DaoUpsert::save(conn, QStringLiteral("tasks"), {QStringLiteral("task_id")},
                                               {Variant(TaskId)},
                                               {{QStringLiteral("task_id"), Variant(TaskId)},
                                                {QStringLiteral("job_id"), Variant(JobId)},
                                                {QStringLiteral("task_name"), Variant(TaskName)},
                                                {QStringLiteral("description"), Variant(Description)},
                                                {QStringLiteral("datapage_id"), datapageId},
                                                {QStringLiteral("step"), Variant(Step)},
                                                {QStringLiteral("source_type"), Variant(DisplaySrcType)},
                                                {QStringLiteral("throttle_wait_msecs"), Variant(ThrottleWaitMSecs)}},
                                               QStringLiteral("task_id"));
        return stored.toString();
    }
    GM_CATCH("DTask.Save(TaskId,JobId,TaskName,Description,Step,DisplaySrcType,ThrottleWaitMSecs,DatapageId)",
             TaskId, JobId, TaskName, Description, Step, DisplaySrcType, ThrottleWaitMSecs, DatapageId)
}

QString DTask::RulesDBConnStr() const
{
    GM_TRY
    {
        return rulesDBConnStr_;
    }
    GM_CATCH("DTask.RulesDBConnStr")
}

// The runner has to follow the member, because the queries and both save methods take their
// connection string from runner_.
void DTask::setRulesDBConnStr(const QString& vData)
{
    GM_TRY
    {
        rulesDBConnStr_ = vData;
        runner_.setRulesDBConnStr(vData);
    }
    GM_CATCH("DTask.RulesDBConnStr(vData)", vData)
}
