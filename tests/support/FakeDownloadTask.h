// An IDownloadTask over a real run in a RulesDbFixture database: the
// constructor writes the run's jobs, job_instances, tasks and task_instances
// rows through the data-access classes, so document rows of the run can be
// queued, downloaded and marked as in a package run. Settings are plain
// members; AsTask() is an opaque handle that shares the fake's ownership.
// Make it with std::make_shared.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "shared/download/IDownloadTask.h"

class FakeDownloadTask : public IDownloadTask, public std::enable_shared_from_this<FakeDownloadTask> {
public:
    // Writes the run rows (the fixture's database must exist).
    FakeDownloadTask(const QString& taskName = QStringLiteral("Daily"),
                     const QString& jobName = QStringLiteral("News"));

    QString TaskId() override { return taskId; }
    QString TaskName() override { return taskName; }
    Date StartTime() override { return taskStart; }
    std::optional<DownloadJobInfo> Job() override;
    std::optional<QString> DataPageDisplayName() override { return dataPageName; }
    qint32 ThrottleWaitMSecs() override { return throttleWaitMSecs; }
    bool SaveErrorPages() override { return saveErrorPages; }
    std::shared_ptr<HttpClient> TemplateHttpClient() override;
    std::shared_ptr<Crawler> CrawlerAgent() override;
    std::vector<UnextractedDoc> GetUnextractedDocs() override;
    std::shared_ptr<Task> AsTask() override;

    // Queues one document row of the run; returns its doc_id.
    QString queueDoc(const QString& uri, qint16 tries = 0, const QString& code = QStringLiteral("Queued"));

    QString jobId, jobName, taskId, taskName;
    Date jobStart, taskStart;
    bool hasJob = true;
    std::optional<QString> dataPageName;
    qint32 throttleWaitMSecs = 0;
    bool saveErrorPages = false;
    std::shared_ptr<HttpClient> templateClient;
    std::shared_ptr<Crawler> crawler;
};
