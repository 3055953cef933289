// Stands in for the web tools until a window library implements
// IWebToolWindows: each window says it is not available yet; the URL-list
// wizard returns the task as it came (no sources: nothing runs).
#pragma once

#include "editor/shell/IWebToolWindows.h"

class InterimWebToolWindows : public IWebToolWindows {
public:
    void showFormExplorer(const QString& url, QWidget* owner) override;
    std::shared_ptr<Task> automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job> job,
                                           QWidget* owner) override;
    void showHrefs(const QString& url) override;
    void emailsHrefs(const QString& url) override;
    void headers(const QString& url) override;
    void cookies(const QString& url) override;
};
