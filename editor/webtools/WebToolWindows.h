// The editor's web tools: the text windows of links, e-mail links, headers
// and cookies over the editor window. The form explorer and the URL-list
// wizard are not part of this library yet: they still say so.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "editor/shell/IWebToolWindows.h"

class WebToolWindows : public IWebToolWindows {
public:
    // owner gives the editor window, disabled while a page information window waits.
    explicit WebToolWindows(std::function<QWidget*()> owner = {});

    void showFormExplorer(const QString& url, QWidget* owner) override;
    std::shared_ptr<Task> automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job> job,
                                           QWidget* owner) override;
    void showHrefs(const QString& url) override;
    void emailsHrefs(const QString& url) override;
    void headers(const QString& url) override;
    void cookies(const QString& url) override;

private:
    QWidget* owner() const { return owner_ ? owner_() : nullptr; }
    std::function<QWidget*()> owner_;
};
