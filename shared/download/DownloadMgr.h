// The task-level driver of document fetching for one run of a task: it
// downloads the run's queued rows in rounds through a fresh download engine
// per round until no row is left (or a round changes nothing, or twelve
// rounds have run), runs the task's crawler, or points the rows back at their
// sources. It relays the engine's and the crawler's progress and status
// events; a relayed cancel flag is the listener's own variable. One thread.
//
// Contract for the job model: DontDownloadDocs points rows back at their
// sources (temp_uri = uri). A document whose LocalPath is not a file this
// run saved under its saver's root is never cleansed in place: a local file
// is cleansed and opened as a temporary copy, and an address that is no
// local file is opened as it is, without a cleanse.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "shared/download/IDownloadManager.h"

class AdvancedDownloadMgr;
class Crawler;
class DownloadWaiter;
class FileSaver;
class HttpClient;
class IDownloadTask;

class GM_EXPORT DownloadMgr : public IDownloadManager, public std::enable_shared_from_this<DownloadMgr> {
    Q_OBJECT
public:
    // Rounds of DownloadDocs at most: ten tries end every row that completes.
    static constexpr int kMaxRounds = 12;

    explicit DownloadMgr(std::shared_ptr<DownloadWaiter> waiter = nullptr);
    ~DownloadMgr() override;

    // Leaves the last round's client in TemplateHttpClient and returns it;
    // with no round, the very object passed in.
    std::shared_ptr<HttpClient> DownloadDocs(const QString& JobId, const QString& TaskId, const Date& JobStartTime,
                                             const std::shared_ptr<FileSaver>& SaveAsTemplate,
                                             std::shared_ptr<HttpClient>& TemplateHttpClient, QString Method,
                                             bool SaveErrorPages) override;
    std::shared_ptr<HttpClient> CrawlDocs(const std::shared_ptr<IDownloadTask>& tsk,
                                          std::shared_ptr<HttpClient>& TemplateHttpClient,
                                          const std::shared_ptr<FileSaver>& SaveAsTemplate) override;
    void DontDownloadDocs(const QString& JobId, const QString& TaskId, const Date& JobStartTime) override;

private:
    std::shared_ptr<DownloadWaiter> waiter_;
    std::shared_ptr<AdvancedDownloadMgr> m_AdvDLMgr;
    std::shared_ptr<Crawler> m_Crawler;
    bool relayedCancel_ = false;  // a relayed status of this round came back cancelled
};
