/*
 * Answers each web tool request with the shared notice and ignores the URLs and owners passed in.
 */
#include "editor/shell/interim/InterimWebToolWindows.h"

#include "editor/shell/interim/InterimNotice.h"

void InterimWebToolWindows::showFormExplorer(const QString&, QWidget*) { InterimNotice::show(); }

std::shared_ptr<Task> InterimWebToolWindows::automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job>,
                                                              QWidget*)
{
    InterimNotice::show();
    // The caller gets back the very pointer it passed, so a null task stays null.
    return task;
}

void InterimWebToolWindows::showHrefs(const QString&) { InterimNotice::show(); }
void InterimWebToolWindows::emailsHrefs(const QString&) { InterimNotice::show(); }
void InterimWebToolWindows::headers(const QString&) { InterimNotice::show(); }
void InterimWebToolWindows::cookies(const QString&) { InterimNotice::show(); }
