/*
 * Holds the identity and times of one task run and the statistics of its documents. The success
 * code is derived from the documents' average on each read. SaveToMetabase writes a single row and
 * takes the job id and start time from the package run, which therefore has to be set and alive.
 * The documents' own rows are not written here; MetaDocs::SaveAll does that.
 */
#include "shared/metabase/MetaTask.h"

#include "errors/ExceptionHandler.h"
#include "shared/metabase/D_Metabase.h"
#include "shared/metabase/MetaDoc.h"
#include "shared/metabase/MetaDocs.h"
#include "shared/metabase/MetaJob.h"
#include "shared/rulesdb/DTask.h"

bool MetaTask::SaveToMetabase()
{
    // The locked pointer keeps the package run alive until the row is written. The success code is
    // looked up before the write, so a failing lookup stores nothing.
    GM_TRY
    {
        const std::shared_ptr<::MetaJob> job = metaJob_.lock();
        if (!job)
            raiseRuntime(91);
        const qint16 code = SuccessCodeId();
        DTask dao;
        // A CompleteTime never set is the zero date-time, which the upsert stores as Null.
        dao.SaveInstance(taskId_, job->JobId(), job->JobStartTime(), startTime_, Variant(completeTime_),
                         Variant(code), 0);
        return true;
    }
    GM_CATCH("MetaTask.SaveToMetabase")
}

void MetaTask::setMetaDocs(const std::shared_ptr<::MetaDocs>& vData) { metaDocs_ = vData; }

std::shared_ptr<::MetaDocs> MetaTask::MetaDocs()
{
    // AvgExtractionPct also comes through here, so even reading the percentage or success code of
    // a new task run creates the collection. This is why those readers are not const.
    if (!metaDocs_)
        metaDocs_ = std::make_shared<::MetaDocs>();
    return metaDocs_;
}

std::shared_ptr<::MetaJob> MetaTask::MetaJob() const { return metaJob_.lock(); }

// Held weakly, since an owning pointer here would form a cycle with the package run, which owns
// its task runs through MetaTasks.
void MetaTask::setMetaJob(const std::shared_ptr<::MetaJob>& vData) { metaJob_ = vData; }

// Documents count equally, whatever their size: 100 and 40 give 70. The 100 for an empty task run
// enters the package run's mean like any other value, so it raises that mean instead of being left
// out.
float MetaTask::AvgExtractionPct()
{
    GM_TRY
    {
        const std::shared_ptr<::MetaDocs> docs = MetaDocs();
        const qint32 n = docs->Count();
        if (n == 0)
            return 100.0f;
        float sum = 0.0f;
        for (qint32 i = 1; i <= n; ++i)
            sum += docs->Item(Variant(i))->AvgExtractionPct();
        const double mean = double(sum) / double(n);
        return mean > 100.0 ? 100.0f : float(mean);
    }
    GM_CATCH("MetaTask.AvgExtractionPct")
}

Variant MetaTask::AvgSuccessCoefficient() const { return avgSuccessCoefficient_; }

QString MetaTask::SuccessCode()
{
    GM_TRY
    {
        D_Metabase dao;
        return dao.GetTaskSuccessCode(AvgExtractionPct()).value(QStringLiteral("display_name")).toString();
    }
    GM_CATCH("MetaTask.SuccessCode")
}

// Reads the id column of the row that SuccessCode takes the name from; SaveToMetabase stores this
// id.
qint16 MetaTask::SuccessCodeId()
{
    GM_TRY
    {
        D_Metabase dao;
        return dao.GetTaskSuccessCode(AvgExtractionPct()).value(QStringLiteral("task_success_code_id")).toInt16();
    }
    GM_CATCH("MetaTask.SuccessCodeId")
}

QString MetaTask::TaskId() const { return taskId_; }
QString MetaTask::TaskName() const { return taskName_; }
Date MetaTask::StartTime() const { return startTime_; }
Date MetaTask::CompleteTime() const { return completeTime_; }

void MetaTask::setTaskId(const QString& vData) { taskId_ = vData; }
void MetaTask::setTaskName(const QString& vData) { taskName_ = vData; }
void MetaTask::setStartTime(const Date& vData) { startTime_ = vData.truncatedToSeconds(); }
// Until this is called the time stays at its zero value, which is how a save made before
// completion is told apart from one made after it.
void MetaTask::setCompleteTime(const Date& vData) { completeTime_ = vData.truncatedToSeconds(); }
