// The run statistics of one document: which document, which datapage, when it
// was downloaded and extracted, its datasets' statistics and the task run it
// belongs to. Percentages and success codes are computed on every read. Held
// by std::shared_ptr by its document and its task run's MetaDocs; the back
// reference to the task run is weak. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"

class MetaEntities;
class MetaTask;

class GM_EXPORT MetaDoc {
public:
    MetaDoc() = default;
    ~MetaDoc();

    // Writes the document's row of task_instance_docs (an existing row keeps
    // its task, package and copy columns); the datasets are not saved.
    bool SaveToMetabase();
    // Mean of the datasets' ExtractionPct; 0 without datasets.
    float AvgExtractionPct();
    // Made empty on the first read.
    std::shared_ptr<::MetaEntities> MetaEntities();
    // The parent task run; null when never set or no longer alive.
    std::shared_ptr<::MetaTask> MetaTask() const;
    float AvgSuccessCoefficient() const;  // always 0
    // Each read computes the percentage and runs one lookup.
    QString SuccessCode();
    qint16 SuccessCodeId();
    QString DatapageId() const;
    QString DatapageName() const;
    QString DocId() const;
    QString LocalPath() const;
    Date ExtractionComplete() const;
    Date ExtractionStart() const;
    Date DownloadComplete() const;
    QString SourceUri() const;
    void setSourceUri(const QString& vData);
    // Cleanse steps that failed on this document (it was then read as they
    // left it). Counted by the package run; not written to the metabase.
    qint32 CleanseErrorCount() const { return cleanseErrorCount_; }
    void IncrementCleanseErrorCount();

    // Library-internal setters; date-times are kept to the whole second.
    void setMetaEntities(const std::shared_ptr<::MetaEntities>& vData);
    void setMetaTask(const std::shared_ptr<::MetaTask>& vData);
    void setDatapageId(const QString& vData);
    void setDatapageName(const QString& vData);
    void setDocId(const QString& vData);
    void setLocalPath(const QString& vData);
    void setExtractionComplete(const Date& vData);
    void setExtractionStart(const Date& vData);
    void setDownloadComplete(const Date& vData);

private:
    QString sourceUri_;
    Date downloadComplete_;
    Date extractionStart_;
    Date extractionComplete_;
    QString localPath_;
    QString docId_;
    QString datapageName_;
    QString datapageId_;
    std::shared_ptr<::MetaEntities> metaEntities_;  // null until first read
    std::weak_ptr<::MetaTask> metaTask_;            // the task run holds this object
    qint32 cleanseErrorCount_ = 0;
};
