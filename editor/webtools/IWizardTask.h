// What the URL-list wizard does to the task it fills: replace its document
// sources in one step, count them, set the group of list sources shown, and
// have the task's job re-sort its tasks. TaskAdapter implements it over a
// Task and its Job; tests use a fake.
#pragma once

#include <QtGlobal>
#include <memory>
#include <vector>

#include "shared/jobs/TaskTypes.h"

class DocSource;

class IWizardTask {
public:
    virtual ~IWizardTask() = default;
    virtual void ClearAll() = 0;
    // ClearAll, then every source in order, each without a key.
    virtual void ReplaceSources(const std::vector<std::shared_ptr<DocSource>>& sources) = 0;
    virtual qint32 Count() = 0;
    virtual void SetDisplaySrcType(TaskSrcType type) = 0;
    virtual void SortTasks() = 0;
};
