/*
 * Runs the document fetching of one task run and passes progress and status on to its own
 * listeners. DownloadDocs alternates between reading the pending rows from the rules database and
 * handing them to a new engine, and compares snapshots to see whether a round achieved anything.
 * CrawlDocs hooks itself to the task's own crawler and leaves the work to it.
 */
#include "shared/download/DownloadMgr.h"

#include "errors/ExceptionHandler.h"
#include "shared/download/AdvancedDownloadMgr.h"
#include "shared/download/Crawler.h"
#include "shared/download/DownloadWaiter.h"
#include "shared/download/IDownloadTask.h"
#include "shared/download/RoundSnapshot.h"
#include "shared/rulesdb/D_DownloadMgr.h"

DownloadMgr::DownloadMgr(std::shared_ptr<DownloadWaiter> waiter)
    : waiter_(waiter ? std::move(waiter) : DownloadWaiter::shared())
{
}

DownloadMgr::~DownloadMgr() = default;

std::shared_ptr<HttpClient> DownloadMgr::DownloadDocs(const QString& JobId, const QString& TaskId,
                                                      const Date& JobStartTime,
                                                      const std::shared_ptr<FileSaver>& SaveAsTemplate,
                                                      std::shared_ptr<HttpClient>& TemplateHttpClient, QString Method,
                                                      bool SaveErrorPages)
{
    // GET and POST are recognised whatever their case or surrounding blanks; other methods become
    // GET.
    GM_TRY {
        const auto keepAlive = shared_from_this();
        const QString m = Method.trimmed().toUpper();
        if (m != QLatin1String("GET") && m != QLatin1String("POST"))
            Method = QStringLiteral("GET");
        D_DownloadMgr data;
        db::Recordset rows = data.GetNonDownloadedFiles(JobId, TaskId, JobStartTime);
        int rounds = 0;
        while (rows.recordCount() > 0 && rounds < kMaxRounds) {
            // Taken before the engine runs, so it can be compared with the rows read afterwards.
            const RoundSnapshot before(rows);
            relayedCancel_ = false;
            // The assignment drops this object's hold on the engine of the round before.
            m_AdvDLMgr = std::make_shared<AdvancedDownloadMgr>(waiter_);
            connect(m_AdvDLMgr.get(), &AdvancedDownloadMgr::OnProgressChange, this, &DownloadMgr::OnProgressChange,
                    Qt::DirectConnection);
            connect(
                m_AdvDLMgr.get(), &AdvancedDownloadMgr::OnStatusChange, this,
                [this](const QString& Status, bool& flgCancel) {
                    // The connections are direct, so the listeners have answered in flgCancel by
                    // the time it is tested.
                    emit OnStatusChange(Status, flgCancel);
                    if (flgCancel)
                        relayedCancel_ = true;
                },
                Qt::DirectConnection);
            TemplateHttpClient = m_AdvDLMgr->DownloadFiles(rows, SaveAsTemplate, TemplateHttpClient, Method,
                                                           SaveErrorPages);
            ++rounds;
            // A cancel ends the loop without reading the rows again.
            if (relayedCancel_)
                break;
            // The old recordset is let go first; otherwise it would still be held while the next
            // query runs.
            rows = db::Recordset();
            rows = data.GetNonDownloadedFiles(JobId, TaskId, JobStartTime);
            // Rows whose state no round can change would come back for ever.
            if (RoundSnapshot(rows) == before)
                break;
        }
        m_AdvDLMgr.reset();
        return TemplateHttpClient;
    }
    GM_CATCH("DownloadMgr.DownloadDocs(JobId,TaskId,JobStartTime,SaveAsTemplate,TemplateHttpClient,Method,"
             "SaveErrorPages)",
             JobId, TaskId, JobStartTime, QString(), QString(), Method, SaveErrorPages)
}

std::shared_ptr<HttpClient> DownloadMgr::CrawlDocs(const std::shared_ptr<IDownloadTask>& tsk,
                                                   std::shared_ptr<HttpClient>& TemplateHttpClient,
                                                   const std::shared_ptr<FileSaver>& SaveAsTemplate)
{
    // A listener may drop the last outside reference to this object during the crawl.
    const auto keepAlive = shared_from_this();
    // The task may hand out the same crawler again, and a connection left from an earlier call
    // would then relay each event twice.
    if (m_Crawler)
        QObject::disconnect(m_Crawler.get(), nullptr, this, nullptr);
    m_Crawler = tsk->CrawlerAgent();
    connect(m_Crawler.get(), &Crawler::OnProgressChange, this, &DownloadMgr::OnProgressChange,
            Qt::DirectConnection);
    connect(m_Crawler.get(), &Crawler::OnStatusChange, this, &DownloadMgr::OnStatusChange, Qt::DirectConnection);
    return m_Crawler->Crawl(tsk, TemplateHttpClient, SaveAsTemplate);
}

void DownloadMgr::DontDownloadDocs(const QString& JobId, const QString& TaskId, const Date& JobStartTime)
{
    GM_TRY {
        D_DownloadMgr data;
        data.SetCachePathToSrcPath(JobId, TaskId, JobStartTime);
    }
    GM_CATCH("DownloadMgr.DontDownloadDocs(JobId,TaskId,JobStartTime)", JobId, TaskId, JobStartTime)
}
