// One document of a task run copied to a local file: id, source address,
// local path, copy time, its task, and its run statistics made on demand.
// Also the design time's substitute document for a test run. One thread.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "shared/design/IEditableDoc.h"

class IDocPlugin;
class MetaDoc;
class Task;

class GM_EXPORT Doc : public IEditableDoc {
public:
    Doc();
    ~Doc() override;

    QString DocId() const override { return docId_; }
    void setDocId(const QString& v) override { docId_ = v; }
    // Made and filled on the first read; later changes of the fields do not
    // reach it.
    std::shared_ptr<MetaDoc> Metadata() override;
    void setMetadata(const std::shared_ptr<MetaDoc>& v) { metadata_ = v; }
    QString SourceUri() const override { return sourceUri_; }
    void setSourceUri(const QString& v) override { sourceUri_ = v; }
    // Cleanses the local file with the task's two passes and returns the
    // plug-in's source text of it. Only a file saved under the task's
    // download root (a LocalPath other than SourceUri) is cleansed in place;
    // another local file is cleansed and read as a private temporary copy,
    // removed afterwards, and an address is opened without a cleanse.
    QString GetSrcText(IDocPlugin& DocPlugin);
    QString LocalPath() const { return localPath_; }
    void setLocalPath(const QString& v) override { localPath_ = v; }
    Date CopyCompleteTime() const { return copyCompleteTime_; }
    void setCopyCompleteTime(const Date& v) override { copyCompleteTime_ = v; }
    std::shared_ptr<Task> TaskInstance() const { return task_.lock(); }
    void setTaskInstance(const std::shared_ptr<Task>& v) { task_ = v; }

private:
    std::weak_ptr<Task> task_;
    QString localPath_;
    QString sourceUri_;
    std::shared_ptr<MetaDoc> metadata_;
    QString docId_;
    Date copyCompleteTime_;
};
