/*
 * Passes the wizard's calls on to the shared Task and Job it holds, so changes land directly in
 * the caller's objects.
 */
#include "editor/webtools/TaskAdapter.h"

#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "shared/jobs/Tasks.h"

TaskAdapter::TaskAdapter(std::shared_ptr<Task> task, std::shared_ptr<Job> job)
    : task_(std::move(task)), job_(std::move(job))
{
}

void TaskAdapter::ClearAll() { task_->DocSources()->ClearAll(); }

void TaskAdapter::ReplaceSources(const std::vector<std::shared_ptr<DocSource>>& sources)
{
    auto list = task_->DocSources();
    // Cleared first, so the sources given replace the old ones; an empty vector leaves the task
    // without sources.
    list->ClearAll();
    for (const auto& source : sources)
        list->Add(source, QString());
}

qint32 TaskAdapter::Count() { return task_->DocSources()->Count(); }

void TaskAdapter::SetDisplaySrcType(TaskSrcType type) { task_->setDisplaySrcType(qint32(type)); }

void TaskAdapter::SortTasks()
{
    // A missing job is accepted and there is then nothing to sort; task_ has no such test and must
    // be set.
    if (job_)
        job_->Tasks()->Sort();
}
