#include "shared/jobs/Job.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/JobErrors.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/Tasks.h"
#include "shared/metabase/MetaJob.h"
#include "shared/rulesdb/DDocSource.h"
#include "shared/rulesdb/DJob.h"
#include "shared/rulesdb/DTask.h"
#include "shared/rulesdb/RulesTransaction.h"
#include "shared/text/CGUIDGen.h"

namespace {
constexpr qint16 kCancelledCode = 5;
}

std::shared_ptr<Job> Job::create()
{
    return std::shared_ptr<Job>(new Job());
}

Job::Job()
{
    jobId_ = CGUIDGen().NewGUID();
    dateCreated_ = Date::now();
    dateModified_ = dateCreated_;
}

Job::~Job() = default;

void Job::Load(const QString& Id, bool DeepLoad)
{
    GM_TRY {
        db::Recordset rs = DJob().Selectx(Id, true);
        if (rs.recordCount() == 0)
            throw Failure(jobs::err::kJobNotFound, QStringLiteral("Job.Load"),
                          QStringLiteral("The specified Job Id does not exist."));
        if (rs.recordCount() > 1)
            throw Failure(jobs::err::kJobDuplicate, QStringLiteral("Job.Load"),
                          QStringLiteral("Data consistency error within the database.  There is more than one Job "
                                         "with that ID."));
        rs.moveFirst();
        Variant v;
        if (!(v = rs.value(QStringLiteral("JobId"))).isNull())
            jobId_ = v.toString();
        if (!(v = rs.value(QStringLiteral("JobName"))).isNull())
            jobName_ = v.toString();
        if (!(v = rs.value(QStringLiteral("Description"))).isNull())
            description_ = v.toString();
        if (!(v = rs.value(QStringLiteral("DateCreated"))).isNull())
            dateCreated_ = v.toDate();
        if (!(v = rs.value(QStringLiteral("DateModified"))).isNull())
            dateModified_ = v.toDate();
        if (DeepLoad)
            EnsureDeepLoad();
    }
    GM_CATCH("Job.Load(Id,DeepLoad)", Id, DeepLoad)
}

void Job::Save()
{
    GM_TRY {
        if (jobId_.isEmpty())
            jobId_ = CGUIDGen().NewGUID();
        if (dateCreated_.isZero())
            dateCreated_ = Date::now();
        if (isInstance_) {
            DJob().SaveInstance(jobId_, startTime_, Variant(completeTime_), Variant(completeCode_));
            return;
        }
        if (IsAnyInstanceRunning())
            throw Failure(jobs::err::kJobSaveWhileRunning, QStringLiteral("Job.Save"),
                          jobs::err::packageRunningSaveText());
        DJob().Save(jobId_, dateCreated_, Date::now(), jobName_, description_);
    }
    GM_CATCH("Job.Save")
}

void Job::Delete()
{
    GM_TRY {
        if (IsAnyInstanceRunning())
            throw Failure(jobs::err::kJobDeleteWhileRunning, QStringLiteral("Job.Delete"),
                          QStringLiteral("One or more instances of this package is currently executing.  Deletion "
                                         "is not allowed during package execution.  Delete cancelled.  This may be "
                                         "because a package terminated abnormally.  You can force all running "
                                         "packages to complete from the Console Tool menu."));
        // The schema does not cascade from packages, so the package takes
        // its tasks and their sources with it; its run rows stay as history.
        QStringList taskIds;
        db::Recordset rs = DJob().GetTasks(jobId_, true);
        if (rs.recordCount() > 0) {
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                taskIds << rs.value(QStringLiteral("TaskId")).toString();
        }
        RulesTransaction transaction;
        for (const QString& taskId : taskIds)
            DDocSource().DeleteAll(taskId);
        DJob().DeleteAllTasks(jobId_);
        DJob().Delete(jobId_);
        transaction.commit();
    }
    GM_CATCH("Job.Delete")
}

void Job::Copy()
{
    GM_TRY {
        EnsureDeepLoad();
        jobId_ = CGUIDGen().NewGUID();
        auto self = shared_from_this();
        auto tasks = Tasks();
        const qint32 n = tasks->Count();
        for (qint32 i = 1; i <= n; ++i) {
            std::shared_ptr<Task> task = tasks->Item(Variant(i));
            task->setTaskId(CGUIDGen().NewGUID());
            task->setJob(self);
            auto sources = task->DocSources();
            const qint32 m = sources->Count();
            for (qint32 j = 1; j <= m; ++j) {
                auto source = sources->Item(Variant(j));
                source->setDocSrcId(CGUIDGen().NewGUID());
                source->setTask(task);
            }
        }
    }
    GM_CATCH("Job.Copy")
}

void Job::ForceCloseAllInstances()
{
    GM_TRY {
        struct OpenRun {
            QString jobId;
            Date start;
        };
        std::vector<OpenRun> runs;
        db::Recordset rs = DJob().GetRunningInstances(jobId_);
        if (rs.recordCount() > 0) {
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                runs.push_back({rs.value(QStringLiteral("job_id")).toString(),
                                rs.value(QStringLiteral("job_start_time")).toDate()});
        }
        const Date now = Date::now();
        RulesTransaction transaction;
        for (const OpenRun& run : runs) {
            DJob().SaveInstance(run.jobId, run.start, Variant(now), Variant(kCancelledCode));
            DTask().CloseOpenInstances(run.jobId, run.start, now, kCancelledCode);
        }
        transaction.commit();
    }
    GM_CATCH("Job.ForceCloseAllInstances")
}

void Job::SaveAll()
{
    GM_TRY {
        if (IsAnyInstanceRunning())
            throw Failure(jobs::err::kJobSaveAllWhileRunning, QStringLiteral("Job.SaveAll"),
                          jobs::err::packageRunningSaveText());
        // Everything is read before the transaction opens: loading pumps
        // events, and a pump inside a transaction that may roll back would
        // take the handlers' writes with it.
        EnsureDeepLoad();
        auto tasks = Tasks();
        QStringList storedIds;
        db::Recordset rs = DJob().GetTasks(jobId_, true);
        if (rs.recordCount() > 0) {
            for (rs.moveFirst(); !rs.eof(); rs.moveNext())
                storedIds << rs.value(QStringLiteral("TaskId")).toString();
        }
        RulesTransaction transaction;
        Save();
        for (const QString& id : storedIds)
            if (tasks->Find(id) == -1)
                DDocSource().DeleteAll(id);
        DeleteAllTasks();
        tasks->SaveAll();
        transaction.commit();
    }
    GM_CATCH("Job.SaveAll")
}

std::shared_ptr<MetaJob> Job::Metadata()
{
    if (!metadata_)
        metadata_ = std::make_shared<MetaJob>();
    return metadata_;
}

std::shared_ptr<::Tasks> Job::loadTasks()
{
    db::Recordset rs = DJob().GetTasks(jobId_, true);
    auto tasks = std::make_shared<::Tasks>();
    tasks->setJob(shared_from_this());
    if (rs.recordCount() > 0) {
        for (rs.moveFirst(); !rs.eof(); rs.moveNext()) {
            auto task = Task::create();
            task->Load(rs.value(QStringLiteral("TaskId")).toString());
            // Without a key: equal steps are legal and keep their stored order.
            tasks->Add(task);
        }
    }
    return tasks;
}

std::shared_ptr<::Tasks> Job::Tasks()
{
    GM_TRY {
        if (!tasks_)
            tasks_ = loadTasks();
        auto tasks = tasks_;
        tasks->Sort();
        return tasks;
    }
    GM_CATCH("Job.Tasks")
}

bool Job::IsAnyInstanceRunning() const
{
    GM_TRY {
        return DJob().GetRunningInstances(jobId_).recordCount() > 0;
    }
    GM_CATCH("Job.IsAnyInstanceRunning")
}

void Job::EnsureDeepLoad()
{
    GM_TRY {
        auto tasks = Tasks();
        for (const auto& task : tasks->members())
            task->DocSources();
    }
    GM_CATCH("Job.EnsureDeepLoad")
}

void Job::DeleteAllTasks()
{
    GM_TRY {
        DJob().DeleteAllTasks(jobId_);
    }
    GM_CATCH("Job.DeleteAllTasks")
}
