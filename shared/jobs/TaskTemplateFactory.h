// Preset tasks for the common kinds of work: downloading, downloading and
// extracting, submitting a form, and crawling (also from a form's results).
// A preset lives in memory only: nothing is saved or added to the job. The
// job argument, where given, only names the task. Stateless.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

class Job;
class ResponseWebForm;
class Task;

class GM_EXPORT TaskTemplateFactory {
public:
    std::shared_ptr<Task> GetBasicDownloadTask(const std::shared_ptr<Job>& pkg = nullptr);
    std::shared_ptr<Task> GetBasicDatapageTask(const std::shared_ptr<Job>& pkg = nullptr);
    std::shared_ptr<Task> GetBasicFormTask(const std::shared_ptr<Job>& pkg = nullptr);
    // Raises 91 without pkg.
    std::shared_ptr<Task> GetFormTaskToCrawlFrom(const std::shared_ptr<Job>& pkg = nullptr);
    std::shared_ptr<Task> GetCrawlTaskFromFormTask(const std::shared_ptr<Task>& FormTask,
                                                   const std::shared_ptr<ResponseWebForm>& WebFormObj,
                                                   const std::shared_ptr<Job>& pkg = nullptr);
    std::shared_ptr<Task> GetSingleSiteCrawlTaskFromFormTask(const std::shared_ptr<Task>& FormTask,
                                                             const std::shared_ptr<ResponseWebForm>& WebFormObj,
                                                             const std::shared_ptr<Job>& pkg = nullptr);
    std::shared_ptr<Task> GetFormDatapageTask(const std::shared_ptr<Job>& pkg = nullptr);
    // Limited to the host of UrlStr when given; UrlStr is not added as a
    // source (a form's crawl starts from the form task's folder instead).
    std::shared_ptr<Task> GetSingleSiteCrawlerTask(const QString& UrlStr = QString(),
                                                   const std::shared_ptr<Job>& pkg = nullptr);
    std::shared_ptr<Task> GetBasicCrawlerTask(const std::shared_ptr<Job>& pkg = nullptr);

private:
    std::shared_ptr<Task> GetBasicTask(const std::shared_ptr<Job>& pkg);
    // Chains the crawl after the form task: the form task's folder as its one
    // path source, the form's action as its relative address, the next step.
    static void followFormTask(Task& task, Task& FormTask, const ResponseWebForm& WebFormObj);
};
