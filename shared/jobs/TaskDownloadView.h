// The task as the download code reads it. Held by its task; the task link
// is weak, so a view that outlives its task raises 91 on use.
#pragma once

#include <memory>

#include "shared/download/IDownloadTask.h"

class TaskDownloadView : public IDownloadTask {
public:
    explicit TaskDownloadView(const std::shared_ptr<::Task>& task);
    ~TaskDownloadView() override;

    QString TaskId() override;
    QString TaskName() override;
    Date StartTime() override;
    std::optional<DownloadJobInfo> Job() override;
    std::optional<QString> DataPageDisplayName() override;
    qint32 ThrottleWaitMSecs() override;
    bool SaveErrorPages() override;
    std::shared_ptr<HttpClient> TemplateHttpClient() override;
    std::shared_ptr<Crawler> CrawlerAgent() override;
    std::vector<UnextractedDoc> GetUnextractedDocs() override;
    std::shared_ptr<::Task> AsTask() override;

private:
    std::shared_ptr<::Task> task() const;
    std::weak_ptr<::Task> task_;
};
