/*
 * Answers the download code's questions about a task by asking the task anew on each call. Nothing
 * is cached, so a setting changed between two calls shows in the next answer. Where the task has
 * no job or datapage the answer is an empty optional, and documents are handed over as plain
 * values.
 */
#include "shared/jobs/TaskDownloadView.h"

#include "platform/runtime/Failure.h"
#include "shared/jobs/Doc.h"
#include "shared/jobs/Docs.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/model/DataPage.h"

TaskDownloadView::TaskDownloadView(const std::shared_ptr<::Task>& task) : task_(task) {}
TaskDownloadView::~TaskDownloadView() = default;

// The strong pointer returned keeps the task alive until the caller's expression ends.
std::shared_ptr<::Task> TaskDownloadView::task() const
{
    auto t = task_.lock();
    if (!t)
        raiseRuntime(91);
    return t;
}

QString TaskDownloadView::TaskId() { return task()->TaskId(); }
QString TaskDownloadView::TaskName() { return task()->TaskName(); }
Date TaskDownloadView::StartTime() { return task()->StartTime(); }

std::optional<DownloadJobInfo> TaskDownloadView::Job()
{
    // Not a pure read: when the task holds no job, its getter makes or loads one.
    auto job = task()->Job();
    if (!job)
        return std::nullopt;
    return DownloadJobInfo{job->JobId(), job->JobName(), job->StartTime()};
}

std::optional<QString> TaskDownloadView::DataPageDisplayName()
{
    auto page = task()->DataPage();
    if (!page)
        return std::nullopt;
    return page->DisplayName();
}

qint32 TaskDownloadView::ThrottleWaitMSecs() { return task()->ThrottleWaitMSecs(); }
bool TaskDownloadView::SaveErrorPages() { return task()->SaveErrorPages(); }
std::shared_ptr<HttpClient> TaskDownloadView::TemplateHttpClient() { return task()->TemplateHttpClient(); }
std::shared_ptr<Crawler> TaskDownloadView::CrawlerAgent() { return task()->CrawlerAgent(); }

std::vector<UnextractedDoc> TaskDownloadView::GetUnextractedDocs()
{
    std::vector<UnextractedDoc> out;
    // Each call gets a new collection, so the local holds it through the loop.
    auto docs = task()->GetUnextractedDocs();
    for (const auto& doc : docs->members())
        out.push_back({doc->DocId(), doc->SourceUri(), doc->LocalPath()});
    return out;
}

std::shared_ptr<::Task> TaskDownloadView::AsTask() { return task(); }
