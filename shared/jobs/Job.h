// A package: a named, stored set of tasks run in ascending step order. Made
// by Job::create(). While IsInstance is True the object stands for one run
// and Save writes its job_instances row instead of the definition.
// Definition changes are refused while any run of the package is open.
// One thread.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"

class MetaJob;
class Tasks;

class GM_EXPORT Job : public QObject, public std::enable_shared_from_this<Job> {
    Q_OBJECT
public:
    static std::shared_ptr<Job> create();
    ~Job() override;

    void Load(const QString& Id, bool DeepLoad = false);
    void Save();
    void Delete();
    // Gives the package, its tasks and their sources new ids in memory.
    void Copy();
    // Closes every open run of the package (and its open task rows) as
    // cancelled, so a run that died without closing no longer locks it.
    void ForceCloseAllInstances();
    // Saves the package and rewrites its tasks and their sources, all or
    // nothing.
    void SaveAll();

    qint16 CompleteCode() const { return completeCode_; }
    void setCompleteCode(qint16 v) { completeCode_ = v; }
    Date StartTime() const { return startTime_; }
    void setStartTime(const Date& v) { startTime_ = v; }
    Date CompleteTime() const { return completeTime_; }
    void setCompleteTime(const Date& v) { completeTime_ = v; }
    std::shared_ptr<MetaJob> Metadata();
    // Loaded on the first read, sorted by Step on every read.
    std::shared_ptr<::Tasks> Tasks();
    void setTasks(const std::shared_ptr<::Tasks>& vData) { tasks_ = vData; }
    Date DateModified() const { return dateModified_; }
    void setDateModified(const Date& v) { dateModified_ = v; }
    Date DateCreated() const { return dateCreated_; }
    void setDateCreated(const Date& v) { dateCreated_ = v; }
    QString Description() const { return description_; }
    void setDescription(const QString& v) { description_ = v; }
    QString JobName() const { return jobName_; }
    void setJobName(const QString& v) { jobName_ = v; }
    QString JobId() const { return jobId_; }
    void setJobId(const QString& v) { jobId_ = v; }
    bool IsInstance() const { return isInstance_; }
    void setIsInstance(bool v) { isInstance_ = v; }
    bool IsAnyInstanceRunning() const;

    // Library-internal.
    void EnsureDeepLoad();
    void DeleteAllTasks();

private:
    Job();
    // The tasks collection as stored, or none when it was never read.
    std::shared_ptr<::Tasks> loadTasks();

    QString jobId_;
    QString jobName_;
    QString description_;
    Date dateCreated_;
    Date dateModified_;
    Date startTime_;
    Date completeTime_;
    qint16 completeCode_ = 0;
    bool isInstance_ = false;
    std::shared_ptr<::Tasks> tasks_;
    std::shared_ptr<MetaJob> metadata_;
};
