// Web tool windows for editor tests: each call is logged, and the URL-list
// wizard fills the task it is given through a script of the test (no script:
// the user cancelled, the task comes back without sources).
#pragma once

#include <QStringList>
#include <functional>

#include "editor/shell/IWebToolWindows.h"

class ScriptedWebToolWindows : public IWebToolWindows {
public:
    QStringList calls;
    std::function<void(const std::shared_ptr<Task>&)> wizard;

    void showFormExplorer(const QString& url, QWidget*) override { calls << "showFormExplorer " + url; }
    std::shared_ptr<Task> automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job> job,
                                           QWidget* owner) override;
    void showHrefs(const QString& url) override { calls << "showHrefs " + url; }
    void emailsHrefs(const QString& url) override { calls << "emailsHrefs " + url; }
    void headers(const QString& url) override { calls << "headers " + url; }
    void cookies(const QString& url) override { calls << "cookies " + url; }
};
