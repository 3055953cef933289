// The URL-list wizard of the editor program run as a child of an end-to-end
// test: answered at once with the given addresses, one path source each.
#pragma once

#include <QStringList>
#include <memory>

#include "editor/webtools/WebToolWindows.h"
#include "shared/jobs/DocSource.h"
#include "shared/jobs/DocSources.h"
#include "shared/jobs/Task.h"

class ListedAddresses : public WebToolWindows {
public:
    explicit ListedAddresses(QStringList addresses) : addresses_(std::move(addresses)) {}

    std::shared_ptr<Task> automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job>, QWidget*) override
    {
        if (!task)
            task = Task::create();
        for (const QString& address : addresses_) {
            auto source = std::make_shared<DocSource>();
            source->setSourceType(DocSource::path);
            source->setSource(address);
            task->DocSources()->Add(source);
        }
        return task;
    }

private:
    QStringList addresses_;
};
