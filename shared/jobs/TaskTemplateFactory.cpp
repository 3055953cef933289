/*
 * Builds tasks preset for common kinds of work, in layers: a basic task gets the shared defaults,
 * then the download, datapage, crawler and form variants each overwrite a few of them. A setting
 * must therefore be made after the call to the layer below, or that layer's value wins. Two
 * methods also chain a new task to an earlier form task, so that it starts from the folder that
 * task saves to. No method here saves the task or adds it to the job; the caller does both.
 */
#include "shared/jobs/TaskTemplateFactory.h"

#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "shared/download/Crawler.h"
#include "shared/download/FileSaver.h"
#include "shared/http/HttpClient.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/Tasks.h"
#include "shared/rulesdb/Settings.h"
#include "shared/text/BString.h"
#include "shared/uri/Uri.h"
#include "shared/uri/UriRule.h"
#include "shared/uri/UriRuleset.h"
#include "shared/webpage/ResponseWebForm.h"

// A null job is accepted and leaves the task name empty. The bracketed folder and file names are
// stored here as plain text. Step 1 is only a start value, which followFormTask() replaces.
std::shared_ptr<Task> TaskTemplateFactory::GetBasicTask(const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = Task::create();
        if (pkg)
            task->setTaskName(pkg->Tasks()->GetDefaultName());
        task->setThrottleWaitMSecs(0);
        task->setStep(1);
        task->setDocCleanseMethod(QStringLiteral("DEFAULT"));
        task->setDocCleanseParams(QString());
        task->setDocCleanseMethod2(QStringLiteral("OBJECTS"));
        task->setDocCleanseParams2(QString());
        auto saver = task->SaveAsTemplate();
        saver->setRootFolder(Settings().GetOption(QStringLiteral("DefaultDownloadPath")).toString());
        saver->setJobFolder(QStringLiteral("[PKGNAME]_[PKGSTART]"));
        saver->setTaskFolder(QStringLiteral("[TASKNAME]"));
        saver->setFileName(QStringLiteral("[DOCID]"));
        task->TemplateHttpClient()->setUserAgent(QStringLiteral("Internet Explorer 6 (MSIE 6; Windows XP)"));
        task->setSaveErrorPages(true);
        task->setMethod(QStringLiteral("GET"));
        task->setClearTableBeforeExtraction(false);
        task->setClearRootFolderBeforeDownload(false);
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetBasicTask(pkg)")
}

std::shared_ptr<Task> TaskTemplateFactory::GetBasicDownloadTask(const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = GetBasicTask(pkg);
        task->setTaskType(DownloadOnly);
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetBasicDownloadTask(pkg)")
}

// Sets the type a new Task already has, so this method does not depend on that default.
std::shared_ptr<Task> TaskTemplateFactory::GetBasicDatapageTask(const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = GetBasicTask(pkg);
        task->setTaskType(DownloadAndExtract);
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetBasicDatapageTask(pkg)")
}

// Built on the download-only task, so the results are not extracted; GetFormDatapageTask() is the
// variant that extracts.
std::shared_ptr<Task> TaskTemplateFactory::GetBasicFormTask(const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = GetBasicDownloadTask(pkg);
        task->setMethod(QStringLiteral("POST"));
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetBasicFormTask(pkg)")
}

// Unlike the basic task, this one needs a job and raises 91 without it, since the folder is named
// from the job's name and id: "News" with id "7" gives "News_7". The order matters: the other
// parts are emptied first, the path built from what remains becomes the new root, and only then is
// the job folder emptied, so that it is not added to the path a second time. The narrower root
// also matters because the task is set to clear its root folder before downloading; with the
// default download path as root, that would reach other packages' files.
std::shared_ptr<Task> TaskTemplateFactory::GetFormTaskToCrawlFrom(const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = GetBasicDownloadTask(pkg);
        task->setMethod(QStringLiteral("POST"));
        task->setClearRootFolderBeforeDownload(true);
        if (!pkg)
            raiseRuntime(91);
        auto saver = task->SaveAsTemplate();
        saver->setJobFolder(pkg->JobName() + QStringLiteral("_") + pkg->JobId());
        saver->setTaskFolder(QString());
        saver->setDocFolder(QString());
        saver->setFileName(QString());
        saver->setRootFolder(saver->BuildFolderPath());
        saver->setJobFolder(QString());
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetFormTaskToCrawlFrom(pkg)")
}

// Makes the task read what FormTask saves. The folder path is taken once, at this call, so
// FormTask's saver must be fully set up before; later changes to it do not carry over. The form's
// action becomes the client's static base, as files read from a folder do not carry the site's
// address in their path. A form task at step 1 puts this one at step 2; other tasks of the job are
// not renumbered.
void TaskTemplateFactory::followFormTask(Task& task, Task& FormTask, const ResponseWebForm& WebFormObj)
{
    auto source = std::make_shared<DocSource>();
    source->setSourceType(DocSource::path);
    source->setSource(FormTask.SaveAsTemplate()->BuildFolderPath());
    task.DocSources()->Add(source);
    task.TemplateHttpClient()->setStaticRelativeUrlString(WebFormObj.Action());
    task.setStep(FormTask.Step() + 1);
}

// The name and description are set last, replacing the default name taken from the job: a form
// task "Search" gives "Search (Crawler)".
std::shared_ptr<Task> TaskTemplateFactory::GetCrawlTaskFromFormTask(const std::shared_ptr<Task>& FormTask,
                                                                    const std::shared_ptr<ResponseWebForm>& WebFormObj,
                                                                    const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = GetBasicFormTask(pkg);
        if (!FormTask || !WebFormObj)
            raiseRuntime(91);
        followFormTask(*task, *FormTask, *WebFormObj);
        task->setTaskName(FormTask->TaskName() + QStringLiteral(" (Crawler)"));
        task->setDescription(QStringLiteral("Crawls the results of the form submitted in ") + FormTask->TaskName());
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetCrawlTaskFromFormTask(FormTask,WebFormObj,pkg)")
}

// The null check comes first because the form's action is already needed to build the crawler
// task. The task keeps the job's default name, and its step is set from FormTask's.
std::shared_ptr<Task> TaskTemplateFactory::GetSingleSiteCrawlTaskFromFormTask(
    const std::shared_ptr<Task>& FormTask, const std::shared_ptr<ResponseWebForm>& WebFormObj,
    const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        if (!FormTask || !WebFormObj)
            raiseRuntime(91);
        auto task = GetSingleSiteCrawlerTask(WebFormObj->Action(), pkg);
        followFormTask(*task, *FormTask, *WebFormObj);
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetSingleSiteCrawlTaskFromFormTask(FormTask,WebFormObj,pkg)")
}

std::shared_ptr<Task> TaskTemplateFactory::GetFormDatapageTask(const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = GetBasicDatapageTask(pkg);
        task->setMethod(QStringLiteral("POST"));
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetFormDatapageTask(pkg)")
}

// An empty address adds no host rule and leaves the inclusive flag as it was, but the count and
// depth are still replaced: 10000 becomes 0 and 10 becomes 100.
std::shared_ptr<Task> TaskTemplateFactory::GetSingleSiteCrawlerTask(const QString& UrlStr,
                                                                    const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = GetBasicCrawlerTask(pkg);
        auto crawler = task->CrawlerAgent();
        if (!UrlStr.isEmpty()) {
            Uri address;
            address.Parse(UrlStr);
            // Set together with the rule below, which is meant to name the host to stay on, not
            // one to avoid.
            crawler->setAreRulesInclusive(true);
            auto rule = crawler->Ruleset()->Add();
            rule->setPart(QStringLiteral("[HOST]"));
            rule->setOperator(QStringLiteral("[CONTAINS]"));
            rule->setValue(address.Host());
        }
        crawler->setMaxDocCount(0);
        crawler->setMaxDepth(100);
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetSingleSiteCrawlerTask(UrlStr,pkg)", UrlStr)
}

// Replaces the task-name folder and document-id file name of the basic task with names drawn from
// each address, while the root and job folder stay. Both CrawlerAgent() calls reach the same
// object, made on the first.
std::shared_ptr<Task> TaskTemplateFactory::GetBasicCrawlerTask(const std::shared_ptr<Job>& pkg)
{
    GM_TRY {
        auto task = GetBasicTask(pkg);
        task->setTaskType(CrawlOnly);
        auto saver = task->SaveAsTemplate();
        saver->setTaskFolder(QStringLiteral("[URLPATH]"));
        saver->setFileName(QStringLiteral("[FILENAME]_[QUERYSTRING]"));
        task->CrawlerAgent()->setMaxDocCount(10000);
        task->CrawlerAgent()->setMaxDepth(10);
        return task;
    }
    GM_CATCH("TaskTemplateFactory.GetBasicCrawlerTask(pkg)")
}
