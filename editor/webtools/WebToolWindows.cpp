#include "editor/webtools/WebToolWindows.h"

#include "editor/shell/interim/InterimNotice.h"
#include "editor/webtools/CFrmTextHelper.h"
#include "shared/webpage/WebPage.h"

WebToolWindows::WebToolWindows(std::function<QWidget*()> owner) : owner_(std::move(owner)) {}

void WebToolWindows::showFormExplorer(const QString&, QWidget*) { InterimNotice::show(); }

std::shared_ptr<Task> WebToolWindows::automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job>, QWidget*)
{
    InterimNotice::show();
    return task;
}

void WebToolWindows::showHrefs(const QString& url)
{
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
