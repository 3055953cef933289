/*
 * Opens the web tools from the callbacks handed over at construction. The owner callback is asked
 * again at each call, so a tool gets the window that is current at that moment. The explorer is
 * shown and left open, while the wizard runs to its end before its method returns.
 */
#include "editor/webtools/WebToolWindows.h"

#include "editor/webtools/CFrmTextHelper.h"
#include "editor/webtools/TaskAdapter.h"
#include "editor/webtools/frmAutomationWizard.h"
#include "editor/webtools/frmFormBrowser.h"
#include "shared/jobs/Job.h"
#include "shared/jobs/Task.h"
#include "platform/runtime/Failure.h"
#include "shared/webpage/WebPage.h"

WebToolWindows::WebToolWindows(std::function<QWidget*()> owner, std::function<IExplorerView*()> makeView,
                               std::function<void()> exitProgram)
    : owner_(std::move(owner)), makeView_(std::move(makeView)), exitProgram_(std::move(exitProgram))
{
}

void WebToolWindows::showFormExplorer(const QString& url, QWidget* owner)
{
    if (!makeView_)
        throw Failure(5, QStringLiteral("WebToolWindows"), QStringLiteral("No browser view is registered for the explorer."));
    auto* window = new frmFormBrowser(makeView_(), owner, exitProgram_, url);
    window->show();
}

std::shared_ptr<Task> WebToolWindows::automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job> job,
                                                       QWidget* owner)
{
    // A task or job that was passed in is edited in place; a missing one is created.
    if (!task)
        task = Task::create();
    if (!job)
        job = Job::create();
    // The owner parameter hides the method of that name, hence this->owner() for the fallback.
    frmAutomationWizard wizard(std::make_shared<TaskAdapter>(task, job), owner ? owner : this->owner());
    // Must come before exec(), which blocks until the wizard closes.
    wizard.setConnectionBuilder(connectionBuilder_);
    wizard.exec();
    // Returned after a cancel as well, since the result of exec() is not looked at.
    return task;
}

void WebToolWindows::showHrefs(const QString& url)
{
    // The page starts out null, so the helper is given just the address to work from.
    std::shared_ptr<WebPage> page;
    CFrmTextHelper(owner()).ShowHrefs(page, url);
}

void WebToolWindows::emailsHrefs(const QString& url)
{
    std::shared_ptr<WebPage> page;
    CFrmTextHelper(owner()).EmailsHrefs(page, url);
}

void WebToolWindows::headers(const QString& url) { CFrmTextHelper(owner()).Headers(url); }

void WebToolWindows::cookies(const QString& url) { CFrmTextHelper(owner()).Cookies(url); }
