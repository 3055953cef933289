/*
 * Stores a package and runs it. Definition and run share one object: isInstance_ decides whether
 * Save writes the definition or the run's row, and running_ refuses a second Execute. A run claims
 * its identity (jobId_ with startTime_) in the database, validates the tasks, executes them in
 * Step order and closes its row with the code its metadata gives. Tasks are read on first use and
 * then held in tasks_. The executing task's signals are relayed through the job, and a listener's
 * cancel travels back through the signal's reference parameter.
 */
#include "shared/jobs/Job.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "platform/runtime/MaskPasswords.h"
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
#include "platform/data/Connection.h"
#include "platform/pump/EventPump.h"
#include "platform/runtime/Variant.h"
#include "shared/http/HttpClient.h"
#include "shared/metabase/MetaTask.h"
#include "shared/metabase/MetaTasks.h"

namespace {
// The completion code of a run closed by force; Task::endCancelledRun writes the same 5 for a
// cancelled task.
constexpr qint16 kCancelledCode = 5;
}

std::shared_ptr<Job> Job::create()
{
    // The constructor is private, so make_shared cannot reach it. The object has to be held by a
    // shared_ptr, because Copy, Execute and loadTasks call shared_from_this().
    return std::shared_ptr<Job>(new Job());
}

Job::Job()
{
    // A new package has an id before it is stored; Load replaces it with the stored one.
    jobId_ = CGUIDGen().NewGUID();
    dateCreated_ = Date::now();
    dateModified_ = dateCreated_;
}

Job::~Job() = default;

void Job::Load(const QString& Id, bool DeepLoad)
{
    // The row count is checked before anything is assigned, so a missing or doubled id changes
    // nothing in memory. A null column leaves its member as it was: a row without a Description
    // keeps the text the object already had. Without DeepLoad the tasks wait for the first call to
    // Tasks().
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
    // The run branch leaves before the guard, since the run's own open row would otherwise refuse
    // its own save. The definition branch is refused while any run is open and passes the present
    // time as the modification date.
    GM_TRY {
        if (jobId_.isEmpty())
            jobId_ = CGUIDGen().NewGUID();
        if (dateCreated_.isZero())
            dateCreated_ = Date::now();
        if (isInstance_) {
            // The first save of a run passes a zero completeTime_, which keeps the row open for
            // IsAnyInstanceRunning(); the save at the end passes the real time and closes it.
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
    // The task ids are read before the deletes because sources are deleted by task id, and those
    // ids cannot be looked up once the task rows are gone. The commit comes last, so sources,
    // tasks and package go together.
    GM_TRY {
        if (IsAnyInstanceRunning())
            throw Failure(jobs::err::kJobDeleteWhileRunning, QStringLiteral("Job.Delete"),
                          QStringLiteral("One or more instances of this package is currently executing.  Deletion "
                                         "is not allowed during package execution.  Delete cancelled.  This may be "
                                         "because a package terminated abnormally.  You can force all running "
                                         "packages to complete from the Console Tool menu."));
        // The schema does not cascade from packages, so the package takes
        // its tasks and their sources with it; its run rows stay as history.
        const QStringList taskIds = storedTaskIds();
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
    // The deep load has to come before the new id: tasks are looked up by jobId_ and sources by
    // task id, so a first read after the change would look under ids that have no rows. Nothing is
    // written here; SaveAll stores the copy.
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
            // The task already has its new id at this point. The call still returns the old
            // sources because EnsureDeepLoad made the task hold them.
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
    // The open runs are copied into a list first, so no recordset is being walked while rows are
    // updated. One value of now serves them all, which gives a run and its tasks the same
    // completion time.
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
            // The run is named by the start time read from its row, not by startTime_, which may
            // belong to another run or to none.
            DJob().SaveInstance(run.jobId, run.start, Variant(now), Variant(kCancelledCode));
            DTask().CloseOpenInstances(run.jobId, run.start, now, kCancelledCode);
        }
        transaction.commit();
    }
    GM_CATCH("Job.ForceCloseAllInstances")
}

void Job::SaveAll()
{
    // Suppose tasks A, B and C are stored and B was removed in memory. B's sources are deleted by
    // id, because deleting task rows does not take sources along; then all three task rows go, and
    // A and C are written again from memory. The stored ids must therefore be read before
    // DeleteAllTasks().
    GM_TRY {
        if (IsAnyInstanceRunning())
            throw Failure(jobs::err::kJobSaveAllWhileRunning, QStringLiteral("Job.SaveAll"),
                          jobs::err::packageRunningSaveText());
        // Everything is read before the transaction opens: loading pumps
        // events, and a pump inside a transaction that may roll back would
        // take the handlers' writes with it.
        EnsureDeepLoad();
        auto tasks = Tasks();
        const QStringList storedIds = storedTaskIds();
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
    // Made on first read; Execute puts a new object here at the start of a run, so a pointer kept
    // from an earlier run still shows that run's results.
    if (!metadata_)
        metadata_ = std::make_shared<MetaJob>();
    return metadata_;
}

QStringList Job::storedTaskIds() const
{
    // The ids are copied out, so callers can load or delete tasks without a recordset open on the
    // same rows.
    QStringList ids;
    db::Recordset rs = DJob().GetTasks(jobId_, true);
    if (rs.recordCount() > 0) {
        for (rs.moveFirst(); !rs.eof(); rs.moveNext())
            ids << rs.value(QStringLiteral("TaskId")).toString();
    }
    return ids;
}

std::shared_ptr<::Tasks> Job::loadTasks()
{
    // The collection is built in a local variable and stored by Tasks() after this returns. A task
    // that fails to load leaves tasks_ empty, and the next read tries again.
    const QStringList ids = storedTaskIds();
    auto tasks = std::make_shared<::Tasks>();
    tasks->setJob(shared_from_this());
    for (const QString& id : ids) {
        auto task = Task::create();
        task->Load(id);
        // Without a key: equal steps are legal and keep their stored order.
        tasks->Add(task);
    }
    return tasks;
}

std::shared_ptr<::Tasks> Job::Tasks()
{
    // The held collection itself is sorted, so a Step changed in memory takes effect at the next
    // call. A position remembered from an earlier call may then name another task.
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
    // Asks the database and not running_, so a run recorded through another Job object counts too.
    GM_TRY {
        return DJob().GetRunningInstances(jobId_).recordCount() > 0;
    }
    GM_CATCH("Job.IsAnyInstanceRunning")
}

void Job::EnsureDeepLoad()
{
    // Calling DocSources() is enough, because a task holds its sources once they are read. Copy
    // needs this before it changes ids, SaveAll before it opens its transaction.
    GM_TRY {
        auto tasks = Tasks();
        for (const auto& task : tasks->members())
            task->DocSources();
    }
    GM_CATCH("Job.EnsureDeepLoad")
}

void Job::DeleteAllTasks()
{
    // Deletes stored rows and leaves tasks_ alone, which is why SaveAll can write the tasks again
    // afterwards.
    GM_TRY {
        DJob().DeleteAllTasks(jobId_);
    }
    GM_CATCH("Job.DeleteAllTasks")
}

// ---- run ---------------------------------------------------------------------

void Job::RequestCancel()
{
    // Execute looks at this flag after the current task, and the task is told as well so that it
    // can stop midway. Execute clears the flag when it starts, so a cancel given before a run does
    // not carry into it.
    runCancel_ = true;
    if (mvarExecutingTask_)
        mvarExecutingTask_->RequestCancel();
}

void Job::setExecutingTask(const std::shared_ptr<Task>& task)
{
    // Validate and Execute both pass the tasks through here. Connecting the same task a second
    // time would deliver each of its signals twice.
    if (mvarExecutingTask_ == task)
        return;
    // The task left behind may still be alive in tasks_; without the disconnect its later signals
    // would still come out as this job's.
    if (mvarExecutingTask_)
        QObject::disconnect(mvarExecutingTask_.get(), nullptr, this, nullptr);
    mvarExecutingTask_ = task;
    if (!task)
        return;
    Task* t = task.get();
    // OnStatusChange carries a bool by reference that the listener may set. A direct connection
    // runs the listener before the emit returns, so the task can read the answer.
    const auto direct = Qt::DirectConnection;
    connect(t, &Task::OnMajorProgressChange, this, &Job::OnMajorProgressChange, direct);
    connect(t, &Task::OnMinorProgressChange, this, &Job::OnMinorProgressChange, direct);
    connect(t, &Task::OnStatusChange, this, &Job::OnStatusChange, direct);
    connect(t, &Task::OnAllDownloadsComplete, this, &Job::OnAllDownloadsComplete, direct);
    connect(t, &Task::OnAllDownloadsBegin, this, &Job::OnAllDownloadsBegin, direct);
    connect(t, &Task::OnDatapageExtractBegin, this, &Job::OnDatapageExtractBegin, direct);
    connect(t, &Task::OnDatapageExtractComplete, this, &Job::OnDatapageExtractComplete, direct);
    connect(t, &Task::OnExtractionBegin, this, &Job::OnTaskExtractionBegin, direct);
    connect(t, &Task::OnExtractionComplete, this, &Job::OnTaskExtractionComplete, direct);
    connect(t, &Task::OnExecuteComplete, this, &Job::OnTaskExecuteComplete, direct);
}

// Two runs that start in the same second would share one identity; the
// claim is one statement, so the later run moves on to the next second.
void Job::claimRun()
{
    // If the first two seconds are taken, a start of 10:00:00 becomes 10:00:02. The last try is 59
    // seconds after the original start. startTime_ itself is moved, so everything recorded later
    // uses the second that was claimed.
    DJob store;
    for (int tries = 0; tries < 60; ++tries) {
        if (store.ClaimInstance(jobId_, startTime_))
            return;
        startTime_ = Date::fromMsecs(startTime_.msecs() + 1000);
    }
    // After 60 refusals the run gives up with a failure worded like the database's own refusal of
    // a duplicate row.
    throw Failure(qint32(0x80004005), QStringLiteral("SQLOLEDB.1"),
                  QStringLiteral("UNIQUE constraint failed: job_instances.job_id, job_instances.job_start_time"));
}

QString Job::Execute(const QString& Uri, const QString& SourceText)
{
    GM_TRY {
        if (running_)
            throw Failure(jobs::err::kAlreadyRunning, QStringLiteral("Job.Execute"),
                          QStringLiteral("This package is already running."));
        auto self = shared_from_this();
        if (jobId_.isEmpty())
            jobId_ = CGUIDGen().NewGUID();
        running_ = true;
        runCancel_ = false;
        // A re-run starts clean: a completed-looking row would not hold the
        // running-run guard, and the code must come from this run's tasks.
        completeTime_ = Date();
        completeCode_ = 0;
        metadata_ = std::make_shared<MetaJob>();
        isInstance_ = true;
        startTime_ = Date::now();
        try {
            // The claim stands outside the main try on purpose: when it fails, no row belongs to
            // this run, so the failure path below, which saves a completed row, must not be
            // entered. Only running_ has to be put back.
            claimRun();
        } catch (...) {
            running_ = false;
            throw;
        }
        std::shared_ptr<Task> keepTask;
        try {
            // The row is saved before the begin signal, so a listener that looks the run up by id
            // and start time finds it.
            Save();
            emit OnJobExecuteBegin(jobId_, startTime_);
            auto meta = Metadata();
            meta->setJobId(jobId_);
            meta->setJobName(jobName_);
            meta->setJobStartTime(startTime_);
            // Passed by reference: a listener that cancels during validation sets the run's own
            // flag. The task loop is then skipped, but the completion steps still run and close
            // the row.
            Validate(runCancel_);
            std::shared_ptr<HttpClient> client;
            if (!runCancel_) {
                auto tasks = Tasks();
                const qint32 n = tasks->Count();
                for (qint32 i = 1; i <= n; ++i) {
                    auto task = tasks->Item(Variant(i));
                    setExecutingTask(task);
                    if (task->TaskType() == GotoTask) {
                        // The number is a position in the sorted collection, not a Step value:
                        // with steps 10, 20 and 30, a target of 2 means the task with Step 20. The
                        // index is set to 1 and the loop's increment makes it 2. A target outside
                        // 1 to n is ignored and the run goes on with the next task.
                        const qint32 target = GetGotoTaskNumber(task->DocSources()->Item(Variant(qint32(1))));
                        if (target >= 1 && target <= n)
                            i = target - 1;
                    } else {
                        // Made for the first task that is not a goto, then kept for the whole run.
                        if (!client)
                            client = std::make_shared<HttpClient>();
                        // The client is passed by reference, and a task that downloads or crawls
                        // puts its resulting client there for the next task to inherit from.
                        task->Execute(Uri, SourceText, client);
                    }
                    bool present = true;
                    try {
                        // A goto can bring the run to the same task again, so the entry is looked
                        // up by task id and added when absent. Failure 5 is how an absent key
                        // shows itself; any other failure is real and goes on up.
                        meta->MetaTasks()->Item(Variant(task->TaskId()));
                    } catch (const Failure& f) {
                        if (f.number() != 5)
                            throw;
                        present = false;
                    }
                    if (!present)
                        meta->MetaTasks()->Add(task->Metadata(), meta);
                    sayStatus(QStringLiteral("Task Complete"), runCancel_);
                    if (runCancel_)
                        break;
                    pump::EventPump::instance().pumpOnce();
                }
            }
            completeTime_ = Date::now();
            // The code is taken from the metadata once all tasks are in it, and before the Save
            // below, which writes it together with the completion time.
            completeCode_ = meta->SuccessCodeId();
            // The work is over, so a cancel set by a listener from here on goes into a throwaway
            // variable.
            bool ignored = false;
            sayStatus(QStringLiteral("Saving package results.  This could take a few minutes..."), ignored);
            Save();
            meta->SaveToMetabase();
            const QString code = meta->SuccessCode();
            ignored = false;
            sayStatus(code, ignored);
            emit OnJobExecuteComplete(jobId_, startTime_);
            running_ = false;
            return code;
        } catch (...) {
            // The failure in flight becomes the module's current one before
            // it is preserved: a failure swallowed earlier (an absent key
            // probed with Item) would otherwise be preserved in its place.
            errors::ExceptionHandler::setCurrentFailure(
                errors::currentExceptionAsFailure(QStringLiteral("Job.Execute")));
            errors::ExceptionHandler::ErrPreserve();
            QString description;
            try {
                // Thrown again just to reach its type: a Failure gives its description for the
                // last status, anything else leaves the text empty.
                throw;
            } catch (const Failure& f) {
                description = f.description();
            } catch (...) {
            }
            try {
                // The first Save closes the row by its completion time. Asking the metadata for
                // the code may itself fail, and the package would stay locked as running if the
                // time had not been written by then.
                completeTime_ = Date::now();
                Save();
                completeCode_ = Metadata()->SuccessCodeId();
                Save();
                bool ignored = false;
                sayStatus(description, ignored);
                emit OnJobExecuteComplete(jobId_, startTime_);
            } catch (...) {
                // The run's own failure is the one reported.
            }
            running_ = false;
            errors::ExceptionHandler::ErrRestore();
            throw;
        }
    }
    GM_CATCH("Job.Execute(URI,SourceText)", Uri, SourceText)
}

void Job::sayStatus(const QString& status, bool& flgCancel)
{
    emit OnStatusChange(maskPasswords(status), flgCancel);
}

void Job::Validate(bool& flgCancel)
{
    // A package without tasks is refused here, before any task has run. Cancel is read after each
    // status, so a listener can stop the validation between two tasks.
    GM_TRY {
        auto tasks = Tasks();
        if (tasks->Count() < 1)
            throw Failure(qint32(0x8552A95B), QStringLiteral("Job.Validate"),
                          QStringLiteral("Package ") + jobName_
                              + QStringLiteral(" does not have any tasks associated with it."));
        const qint32 n = tasks->Count();
        for (qint32 i = 1; i <= n; ++i) {
            auto task = tasks->Item(Variant(i));
            // Makes the task's signals reach the job's listeners during its validation as well.
            setExecutingTask(task);
            sayStatus(QStringLiteral("Validating Task ") + task->TaskName() + QStringLiteral("..."),
                                flgCancel);
            if (flgCancel)
                return;
            task->Validate();
        }
    }
    GM_CATCH("Job.Validate()")
}

qint32 Job::GetGotoTaskNumber(const std::shared_ptr<DocSource>& DocSrc)
{
    // Returns 0 for no row, a null value or a text that is not a number. Since positions start at
    // 1, Execute takes 0 as no jump.
    GM_TRY {
        QString candidate;
        if (DocSrc->SourceType() == DocSource::SQL) {
            db::Connection connection(DocSrc->DatabaseConnStr());
            db::Recordset rs = connection.execute(DocSrc->Source());
            // Closed before the result is read, so this relies on a recordset that keeps its rows
            // without the connection.
            connection.close();
            if (rs.recordCount() < 1)
                return 0;
            rs.moveFirst();
            // The first column of the first row is the target; further rows and columns are not
            // looked at.
            const Variant first = rs.value(qint32(0));
            candidate = first.isNull() ? QString() : first.toString().trimmed();
        } else {
            candidate = DocSrc->Source();
        }
        double number = 0;
        if (!rt::parseNumber(candidate, &number))
            return 0;
        return rt::CLng(Variant(number));
    }
    GM_CATCH("GetGotoTaskNumber(DocSrc As DocSource)")
}
