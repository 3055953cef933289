/*
 * Holds the identity and start time of a package run and the top of its statistics tree.
 * Percentages come from below: each task run averages its documents, and the package run averages
 * its task runs. That average selects the success code, so the tree should be complete before
 * SaveToMetabase is called. SaveAll writes the package run's row first and then passes the work
 * down to the task runs.
 */
#include "shared/metabase/MetaJob.h"

#include "errors/ExceptionHandler.h"
#include "shared/metabase/D_Metabase.h"
#include "shared/metabase/MetaTask.h"
#include "shared/metabase/MetaTasks.h"
#include "shared/rulesdb/DJob.h"

void MetaJob::setMetaTasks(const std::shared_ptr<::MetaTasks>& vData) { metaTasks_ = vData; }

std::shared_ptr<::MetaTasks> MetaJob::MetaTasks()
{
    // Creating the collection on demand lets the other methods use the result without a null test.
    // The leading :: is needed because the method MetaTasks hides the class name in this scope.
    if (!metaTasks_)
        metaTasks_ = std::make_shared<::MetaTasks>();
    return metaTasks_;
}

void MetaJob::SaveToMetabase()
{
    // The code is looked up first, so a failing lookup leaves the row unwritten.
    GM_TRY
    {
        const qint16 code = SuccessCodeId();
        DJob dao;
        // 1 as the completion time keeps the time the package runner stored
        // (Null on a new row).
        dao.SaveInstance(jobId_, jobStartTime_, Variant(qint32(1)), Variant(code));
    }
    GM_CATCH("MetaJob.SaveToMetabase")
}

void MetaJob::SaveAll()
{
    GM_TRY
    {
        SaveToMetabase();
        MetaTasks()->SaveAll();
    }
    GM_CATCH("MetaJob.SaveAll")
}

QString MetaJob::SuccessCode()
{
    GM_TRY
    {
        D_Metabase dao;
        return dao.GetJobSuccessCode(AvgExtractionPct()).value(QStringLiteral("display_name")).toString();
    }
    GM_CATCH("MetaJob.SuccessCode")
}

qint16 MetaJob::SuccessCodeId()
{
    GM_TRY
    {
        D_Metabase dao;
        return dao.GetJobSuccessCode(AvgExtractionPct()).value(QStringLiteral("job_success_code_id")).toInt16();
    }
    GM_CATCH("MetaJob.SuccessCodeId")
}

// Every task run weighs the same, however many documents it has: 100, 50 and 30 give 60. Without
// task runs the result is 0, whereas a task run without documents gives 100.
float MetaJob::AvgExtractionPct()
{
    GM_TRY
    {
        const std::shared_ptr<::MetaTasks> tasks = MetaTasks();
        const qint32 n = tasks->Count();
        if (n == 0)
            return 0.0f;
        float sum = 0.0f;
        for (qint32 i = 1; i <= n; ++i)
            sum += tasks->Item(Variant(i))->AvgExtractionPct();
        const double mean = double(sum) / double(n);
        return mean > 100.0 ? 100.0f : float(mean);
    }
    GM_CATCH("MetaJob.AvgExtractionPct")
}

QString MetaJob::JobName() const { return jobName_; }
void MetaJob::setJobName(const QString& vData) { jobName_ = vData; }
Date MetaJob::JobStartTime() const { return jobStartTime_; }
// Task run rows are saved with this time as well as the job id, so it should not change between
// saving the package run and saving its task runs.
void MetaJob::setJobStartTime(const Date& vData) { jobStartTime_ = vData.truncatedToSeconds(); }
QString MetaJob::JobId() const { return jobId_; }
void MetaJob::setJobId(const QString& vData) { jobId_ = vData; }
