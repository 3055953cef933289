// The web tools the editor opens: the form explorer, the URL-list wizard and
// the text windows of links, headers and cookies. The web tools library
// implements it; the editor program registers it at start-up.
#pragma once

#include <QString>
#include <memory>

#include "shared/jobs/Fwd.h"

class QWidget;

class IWebToolWindows {
public:
    virtual ~IWebToolWindows() = default;
    virtual void showFormExplorer(const QString& url, QWidget* owner) = 0;
    // The task with the user's address list, or one without sources when cancelled.
    virtual std::shared_ptr<Task> automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job> job,
                                                   QWidget* owner) = 0;
    virtual void showHrefs(const QString& url) = 0;
    virtual void emailsHrefs(const QString& url) = 0;
    virtual void headers(const QString& url) = 0;
    virtual void cookies(const QString& url) = 0;
};
