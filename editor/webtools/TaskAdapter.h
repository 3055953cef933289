// The URL-list wizard's view of a new Task and its Job: the task's document
// sources and display group, the job's task order.
#pragma once

#include "editor/webtools/IWizardTask.h"
#include "shared/jobs/Fwd.h"

class TaskAdapter : public IWizardTask {
public:
    TaskAdapter(std::shared_ptr<Task> task, std::shared_ptr<Job> job);

    void ClearAll() override;
    void ReplaceSources(const std::vector<std::shared_ptr<DocSource>>& sources) override;
    qint32 Count() override;
    void SetDisplaySrcType(TaskSrcType type) override;
    void SortTasks() override;

    std::shared_ptr<Task> task() const { return task_; }
    std::shared_ptr<Job> job() const { return job_; }

private:
    std::shared_ptr<Task> task_;
    std::shared_ptr<Job> job_;
};
