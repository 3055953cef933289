// The editor's web tools: the web form explorer (over a view the browser
// library makes), the URL-list wizard over a new task and job, and the text
// windows of links, e-mail links, headers and cookies over the editor window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "editor/shell/IWebToolWindows.h"

class IExplorerView;

class WebToolWindows : public IWebToolWindows {
public:
    // owner gives the editor window, disabled while a page information window
    // waits; makeView makes the explorer's page view (none: the explorer is
    // not offered); exitProgram ends the program the editor's way.
    explicit WebToolWindows(std::function<QWidget*()> owner = {}, std::function<IExplorerView*()> makeView = {},
                            std::function<void()> exitProgram = {});

    void showFormExplorer(const QString& url, QWidget* owner) override;
    std::shared_ptr<Task> automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job> job,
                                           QWidget* owner) override;
    void showHrefs(const QString& url) override;
    void emailsHrefs(const QString& url) override;
    void headers(const QString& url) override;
    void cookies(const QString& url) override;

    // The wizard's "Build Connection..." (none: the button is disabled).
    void setConnectionBuilder(std::function<QString(QWidget*, const QString&)> builder)
    {
        connectionBuilder_ = std::move(builder);
    }

private:
    QWidget* owner() const { return owner_ ? owner_() : nullptr; }
    std::function<QWidget*()> owner_;
    std::function<IExplorerView*()> makeView_;
    std::function<void()> exitProgram_;
    std::function<QString(QWidget*, const QString&)> connectionBuilder_;
};
