// One step of a package: its kind of work, its datapage, its document
// sources, how its documents are downloaded, crawled, saved and cleansed,
// and while it runs the state of its current run. Most settings travel in
// one settings text of four sections (the task's own XML, then the
// crawler's, the HTTP client's and the file saver's texts) stored in
// tasks.description; package export copies that column verbatim.
//
// Made by Task::create() (the document sources and documents link back to
// it). The job link is owning only for a job the Job getter made or loaded;
// a job set by a collection is a weak link. One thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/reflect/IReflectable.h"
#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "shared/jobs/TaskTypes.h"
#include "shared/text/ISerializable.h"

class Crawler;
class DataPage;
class IDocPlugin;
class IDownloadManager;
class DocSources;
class Docs;
class FileSaver;
class HttpClient;
class IDownloadTask;
class Job;
class MetaTask;

class GM_EXPORT Task : public QObject,
                       public IReflectable,
                       public ISerializable,
                       public std::enable_shared_from_this<Task> {
    Q_OBJECT
public:
    static std::shared_ptr<Task> create();
    ~Task() override;
    QString typeName() const override;
    const TypeInfo& typeInfo() const override;

    // Runs the task once as a step of its job's current run: queues its
    // documents (Uri or SourceText replace its own sources), does the work
    // of its type, extracts a download-and-extract task's documents and
    // records the run. AncestralHttpClient carries the browsing state from
    // the previous task and receives the client a download or crawl ended
    // with. A running task refuses a second call. Always returns "".
    // SourceText is held in a file as UTF-8 after a byte-order mark; past the
    // page reader's limit (html::fileSizeCap(), 64 MiB, mark included) it is
    // refused before any document with that limit's sentence
    // (http::bodyLimitFailure).
    QString Execute(const QString& Uri, const QString& SourceText,
                    std::shared_ptr<HttpClient>& AncestralHttpClient);
    QString Execute(const QString& Uri = QString(), const QString& SourceText = QString());
    // Sets the current run's cancel flag: the run stops at its next own
    // status, a running command is stopped, and relayed statuses carry the
    // cancel to the component that raised them.
    void RequestCancel() { runCancel_ = true; }
    // True when the last run ended by its cancel flag; reset at each start.
    bool WasCancelled() const { return wasCancelled_; }

    // Checks the task before a package run: its datapage, that it has
    // sources, and that each source's address list can be read.
    void Validate();

    // Storage (settings text, definition row, run row).
    bool Load(const QString& Id);
    void Save();
    std::shared_ptr<Task> Copy();
    void Delete();
    QString Serialize(const QString& ignoreList = QString()) override;
    void Deserialize(const QString& xml) override;

    // Made on the first read; the setters hold the given object.
    std::shared_ptr<FileSaver> SaveAsTemplate();
    void setSaveAsTemplate(const std::shared_ptr<FileSaver>& vData);
    std::shared_ptr<Crawler> CrawlerAgent();
    void setCrawlerAgent(const std::shared_ptr<Crawler>& vData);
    std::shared_ptr<HttpClient> TemplateHttpClient();
    void setTemplateHttpClient(const std::shared_ptr<HttpClient>& vData);

    bool InheritHttpClient() const { return inheritHttpClient_; }
    void setInheritHttpClient(bool v) { inheritHttpClient_ = v; }
    // Trimmed and upper case, on let and on get.
    QString Method() const;
    void setMethod(const QString& v);
    bool ClearTableBeforeExtraction() const { return clearTableBeforeExtraction_; }
    void setClearTableBeforeExtraction(bool v) { clearTableBeforeExtraction_ = v; }
    bool ClearRootFolderBeforeDownload() const { return clearRootFolderBeforeDownload_; }
    void setClearRootFolderBeforeDownload(bool v) { clearRootFolderBeforeDownload_ = v; }
    bool IsDisabled() const { return isDisabled_; }
    void setIsDisabled(bool v) { isDisabled_ = v; }
    qint32 TaskType() const { return taskType_; }
    void setTaskType(qint32 v) { taskType_ = v; }
    bool SaveErrorPages() const { return saveErrorPages_; }
    void setSaveErrorPages(bool v) { saveErrorPages_ = v; }
    QString CompleteCode() const { return completeCode_; }
    void setCompleteCode(const QString& v) { completeCode_ = v; }
    qint32 ThrottleWaitMSecs() const { return throttleWaitMSecs_; }
    void setThrottleWaitMSecs(qint32 v) { throttleWaitMSecs_ = v; }
    Date StartTime() const { return startTime_; }
    void setStartTime(const Date& v) { startTime_ = v; }
    Date CompleteTime() const { return completeTime_; }
    void setCompleteTime(const Date& v) { completeTime_ = v; }

    // The run's downloaded documents, queried on the first read of a run.
    std::shared_ptr<::Docs> Docs();
    // Loaded on the first read when none is held.
    std::shared_ptr<::DocSources> DocSources();
    void setDocSources(const std::shared_ptr<::DocSources>& vData);
    // Loaded on the first read from the datapage id; none without one.
    std::shared_ptr<::DataPage> DataPage();
    void setDataPage(const std::shared_ptr<::DataPage>& vData);
    // The owning job; a new unsaved job (whose id the task takes) or the
    // stored job of JobId on the first read when none is held.
    std::shared_ptr<::Job> Job();
    std::shared_ptr<MetaTask> Metadata();

    QString Description() const { return description_; }
    void setDescription(const QString& v) { description_ = v; }
    qint32 Step() const { return step_; }
    void setStep(qint32 v) { step_ = v; }
    QString DocCleanseMethod() const { return docCleanseMethod_; }
    void setDocCleanseMethod(const QString& v) { docCleanseMethod_ = v; }
    QString DocCleanseParams() const { return docCleanseParams_; }
    void setDocCleanseParams(const QString& v) { docCleanseParams_ = v; }
    QString DocCleanseMethod2() const { return docCleanseMethod2_; }
    void setDocCleanseMethod2(const QString& v) { docCleanseMethod2_ = v; }
    QString DocCleanseParams2() const { return docCleanseParams2_; }
    void setDocCleanseParams2(const QString& v) { docCleanseParams2_ = v; }
    bool DisableLocalFileCopy() const { return disableLocalFileCopy_; }
    void setDisableLocalFileCopy(bool v) { disableLocalFileCopy_ = v; }
    // -1, 0 or 1 by the sign of what was let.
    qint16 DoValidation() const;
    void setDoValidation(qint16 v);
    qint32 DisplaySrcType() const { return displaySrcType_; }
    // Raises 6 outside the 16-bit range; the held value is then unchanged.
    void setDisplaySrcType(qint32 v);
    QString TaskName() const { return taskName_; }
    void setTaskName(const QString& v) { taskName_ = v; }
    // A new id is made when none is held.
    QString TaskId();
    QString IsDirty() const { return isDirty_ ? QStringLiteral("True") : QStringLiteral("False"); }
    bool IsInstance() const { return isInstance_; }

    // Library-internal.
    void setJob(const std::shared_ptr<::Job>& vData);
    void setMetadata(const std::shared_ptr<MetaTask>& vData);
    void setTaskId(const QString& v) { taskId_ = v; }
    void setIsDirty(const QString& v);
    void setIsInstance(bool v) { isInstance_ = v; }
    QString JobId() const { return jobId_; }
    QString DataPageId() const { return dataPageId_; }
    // A new collection of the run's downloaded documents still to extract.
    std::shared_ptr<::Docs> GetUnextractedDocs();
    // The task as the download code sees it.
    std::shared_ptr<IDownloadTask> AsDownloadTask();

    // The ignore list of the task's own XML.
    static QString xmlIgnoreList();
    // The document plug-in each extraction pass makes (a CHTMLPlugin by
    // default); an empty factory restores the default. The download
    // manager comes from IDownloadManager::create().
    using DocPluginFactory = std::function<std::shared_ptr<IDocPlugin>()>;
    static void setDocPluginFactory(DocPluginFactory factory);

signals:
    void OnMajorProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void OnMinorProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void OnStatusChange(const QString& Status, bool& flgCancel);
    void OnAllDownloadsComplete();
    void OnAllDownloadsBegin();
    void OnDatapageExtractBegin();
    void OnDatapageExtractComplete();
    void OnExtractionBegin();
    void OnExtractionComplete();
    void OnExecuteComplete();

private:
    // The addresses a run of the task starts from (its queued documents and
    // its own static base) and its form statements' actions: what gives the
    // sites its client's credentials and typed cookies belong to
    // (HttpClient::setOwnSites).
    void startAddresses(::Job& job, HttpClient& client, QStringList& addresses, QStringList& actions);
    Task();
    void DoSQLTask();
    void DoCmdLineTask();
    void listenToDataPage(const std::shared_ptr<::DataPage>& page);
    // Raises OnStatusChange with every password in the text masked (its
    // own statuses and those of its datapage and download manager): a
    // status is shown to the user and to the program running the package.
    void sayStatus(const QString& status, bool& flgCancel);
    // Raises one of the run's own statuses; true when the run is to end.
    bool runStatus(const QString& status);
    void endCancelledRun();
    void mvarDataPage_OnExtractionBegin();
    void mvarDataPage_OnExtractionComplete();
    void mvarDataPage_OnProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void mvarDataPage_OnStatusChange(const QString& CurrentStatus, bool& flgCancel);
    void oDownloadMgr_OnProgressChange(qint32 ChangeAmount, qint32 ProgressMax);
    void oDownloadMgr_OnStatusChange(const QString& Status, bool& flgCancel);

    void refuseMarkers();
    void writeDefinition(const QString& settingsText);

    std::shared_ptr<FileSaver> saver_;
    std::shared_ptr<Crawler> crawler_;
    std::shared_ptr<HttpClient> client_;
    bool inheritHttpClient_ = true;
    QString method_;
    bool clearTableBeforeExtraction_ = false;
    bool clearRootFolderBeforeDownload_ = false;
    bool isDisabled_ = false;
    qint32 taskType_ = DownloadAndExtract;
    bool saveErrorPages_ = false;
    QString completeCode_;
    qint32 throttleWaitMSecs_ = 0;
    Date startTime_;
    Date completeTime_;
    std::shared_ptr<::Docs> docs_;
    std::shared_ptr<::DocSources> docSources_;
    std::shared_ptr<::DataPage> dataPage_;
    std::shared_ptr<::Job> ownedJob_;  // made or loaded by the Job getter
    std::weak_ptr<::Job> job_;         // set by a collection
    std::shared_ptr<MetaTask> metadata_;
    QString description_;
    qint32 step_ = 0;
    QString docCleanseMethod_, docCleanseParams_, docCleanseMethod2_, docCleanseParams2_;
    bool disableLocalFileCopy_ = false;
    qint16 doValidation_ = 1;
    qint32 displaySrcType_ = PathGroup;
    QString taskName_;
    QString taskId_;
    bool isDirty_ = false;
    bool isInstance_ = false;
    QString jobId_;
    QString dataPageId_;
    std::shared_ptr<IDownloadTask> downloadView_;

    // Run state.
    std::shared_ptr<IDownloadManager> downloadMgr_;
    qint32 majorProgressMax_ = 0;  // kept across runs
    bool runCancel_ = false;
    bool wasCancelled_ = false;
    bool running_ = false;
    QString textFile_;  // the document file made from a passed text
};
