// A wizard task for controller tests: records every replacement of its
// sources, the display group and the re-sorts.
#pragma once

#include <memory>
#include <vector>

#include "editor/webtools/IWizardTask.h"

class FakeWizardTask : public IWizardTask {
public:
    void ClearAll() override
    {
        ++clears;
        sources.clear();
    }
    void ReplaceSources(const std::vector<std::shared_ptr<DocSource>>& s) override
    {
        ++replacements;
        sources = s;
    }
    qint32 Count() override { return qint32(sources.size()); }
    void SetDisplaySrcType(TaskSrcType type) override { displaySrcType = type; }
    void SortTasks() override { ++sorts; }

    std::vector<std::shared_ptr<DocSource>> sources;
    int clears = 0;
    int replacements = 0;
    int sorts = 0;
    int displaySrcType = -1;
};
