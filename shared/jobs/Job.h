// A package: a named, stored set of tasks run in ascending step order. Made
// by Job::create(). While IsInstance is True the object stands for one run
// and Save writes its job_instances row instead of the definition.
// Definition changes are refused while any run of the package is open.
// One thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"

class DocSource;
class HttpClient;
class MetaJob;
class Task;
class Tasks;

class GM_EXPORT Job : public QObject, public std::enable_shared_from_this<Job> {
    Q_OBJECT
public:
    static std::shared_ptr<Job> create();
    ~Job() override;

    // Runs the package: validates every task, then runs the tasks in step
    // order (goto tasks move the run), handing one HTTP client from task to
    // task. Uri and SourceText go to every task. Returns the display name
    // of the run's success code. A running package refuses a second call.
    QString Execute(const QString& Uri = QString(), const QString& SourceText = QString());
    // Sets the run's cancel flag and cancels the executing task's run.
    void RequestCancel();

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
    // The task the run is at (also while validating); none before a run.
    std::shared_ptr<Task> ExecutingTask() const { return mvarExecutingTask_; }
    void EnsureDeepLoad();
    void DeleteAllTasks();

signals:
    void OnMajorProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void OnMinorProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void OnStatusChange(const QString& Status, bool& flgCancel);
    void OnAllDownloadsComplete();
    void OnAllDownloadsBegin();
    void OnDatapageExtractBegin();
    void OnDatapageExtractComplete();
    void OnTaskExtractionBegin();
    void OnTaskExtractionComplete();
    void OnTaskExecuteComplete();
    void OnJobExecuteComplete(const QString& JobId, const Date& StartTime);
    void OnJobExecuteBegin(const QString& JobId, const Date& StartTime);

private:
    Job();
    // Raises OnStatusChange with every password in the text masked: a
    // status is shown to the user and to the program running the package.
    void sayStatus(const QString& status, bool& flgCancel);
    void Validate(bool& flgCancel);
    qint32 GetGotoTaskNumber(const std::shared_ptr<DocSource>& DocSrc);
    void setExecutingTask(const std::shared_ptr<Task>& task);
    void claimRun();
    // The tasks collection as stored, or none when it was never read.
    std::shared_ptr<::Tasks> loadTasks();
    // The ids of the package's stored tasks, in step order.
    QStringList storedTaskIds() const;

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
    std::shared_ptr<Task> mvarExecutingTask_;
    bool runCancel_ = false;
    bool running_ = false;
};
