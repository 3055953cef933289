// The run statistics of one task run: its identity and times, its documents'
// statistics and the package run it belongs to. The percentage and success
// code are computed on every read. Held by std::shared_ptr by its task and
// the package run's MetaTasks; the back reference to the package run is weak.
// One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

class MetaDocs;
class MetaJob;

class GM_EXPORT MetaTask {
public:
    MetaTask() = default;

    // Writes the task run's row of task_instances; 91 without a package run.
    bool SaveToMetabase();
    void setMetaDocs(const std::shared_ptr<::MetaDocs>& vData);
    // Made empty on the first read.
    std::shared_ptr<::MetaDocs> MetaDocs();
    // The parent package run; null when never set or no longer alive.
    std::shared_ptr<::MetaJob> MetaJob() const;
    void setMetaJob(const std::shared_ptr<::MetaJob>& vData);
    // Mean of the documents' AvgExtractionPct, capped at 100; 100 without documents.
    float AvgExtractionPct();
    Variant AvgSuccessCoefficient() const;  // never assigned: Empty
    // Each read computes the percentage and runs one lookup.
    QString SuccessCode();
    qint16 SuccessCodeId();
    QString TaskId() const;
    QString TaskName() const;
    Date StartTime() const;
    Date CompleteTime() const;

    // Library-internal setters; date-times are kept to the whole second.
    void setTaskId(const QString& vData);
    void setTaskName(const QString& vData);
    void setStartTime(const Date& vData);
    void setCompleteTime(const Date& vData);

private:
    QString taskId_;
    Variant avgSuccessCoefficient_;
    std::shared_ptr<::MetaDocs> metaDocs_;  // null until first read
    std::weak_ptr<::MetaJob> metaJob_;       // the package runner holds the package run
    QString taskName_;
    Date startTime_;
    Date completeTime_;
};
