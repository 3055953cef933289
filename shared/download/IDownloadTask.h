// What downloading and crawling read of the task whose run they serve: its
// identity and run, its settings, its template client and crawler, and the
// run's downloaded documents not yet extracted. The job model implements it
// on its Task (directly or through an adapter); the download code never
// dereferences a Task itself and includes nothing of the model. Every value
// is read afresh at each use, so a change of the task between two rows or
// rounds is seen.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/runtime/Date.h"
#include "platform/runtime/Export.h"
#include "shared/jobs/Fwd.h"

class Crawler;
class HttpClient;

// The task's package run: Task.Job.
struct DownloadJobInfo {
    QString JobId, JobName;
    Date StartTime;
};

// One downloaded document of the run that is not yet extracted.
struct UnextractedDoc {
    QString DocId, SourceUri, LocalPath;
};

class GM_EXPORT IDownloadTask {
public:
    virtual ~IDownloadTask() = default;
    virtual QString TaskId() = 0;
    virtual QString TaskName() = 0;
    virtual Date StartTime() = 0;
    // The task's package; nullopt when it has none. May raise (load failure).
    virtual std::optional<DownloadJobInfo> Job() = 0;
    // The display name of the task's datapage; nullopt when it has none. May raise.
    virtual std::optional<QString> DataPageDisplayName() = 0;
    virtual qint32 ThrottleWaitMSecs() = 0;
    virtual bool SaveErrorPages() = 0;
    virtual std::shared_ptr<HttpClient> TemplateHttpClient() = 0;
    virtual std::shared_ptr<Crawler> CrawlerAgent() = 0;
    // The run's downloaded documents still to be extracted, in the order the
    // rules database gives them (usp_GetDownLoadedDocs).
    virtual std::vector<UnextractedDoc> GetUnextractedDocs() = 0;
    // The handle by which the link list has the task's document source queue
    // new documents (UriList::SaveToDB).
    virtual std::shared_ptr<Task> AsTask() = 0;
};
