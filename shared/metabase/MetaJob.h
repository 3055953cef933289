// The root of a package run's statistics tree: the run's identity and start
// time and its task runs. The percentage and success code are computed on
// every read; SaveAll writes the whole tree. The package runner holds it by
// std::shared_ptr and keeps the tree alive. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"

class MetaTasks;

class GM_EXPORT MetaJob {
public:
    MetaJob() = default;

    void setMetaTasks(const std::shared_ptr<::MetaTasks>& vData);
    // Made empty on the first read.
    std::shared_ptr<::MetaTasks> MetaTasks();
    // Writes the package run's row of job_instances; a stored completion time stays.
    void SaveToMetabase();
    // SaveToMetabase, then every task run with its documents and datasets.
    void SaveAll();
    // Each read computes the percentage and runs one lookup.
    QString SuccessCode();
    qint16 SuccessCodeId();
    // Mean of the task runs' AvgExtractionPct, capped at 100; 0 without task runs.
    float AvgExtractionPct();
    QString JobName() const;
    void setJobName(const QString& vData);
    Date JobStartTime() const;
    void setJobStartTime(const Date& vData);  // kept to the whole second
    QString JobId() const;
    void setJobId(const QString& vData);

private:
    QString jobId_;
    Date jobStartTime_;
    QString jobName_;
    std::shared_ptr<::MetaTasks> metaTasks_;  // null until first read
};
