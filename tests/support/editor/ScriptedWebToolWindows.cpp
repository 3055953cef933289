/*
 * Logs whether a task and a job were passed, then lets the test's script act as the user.
 */
#include "tests/support/editor/ScriptedWebToolWindows.h"

std::shared_ptr<Task> ScriptedWebToolWindows::automationWizard(std::shared_ptr<Task> task, std::shared_ptr<Job> job,
                                                               QWidget* owner)
{
    Q_UNUSED(owner);
    calls << QStringLiteral("automationWizard(%1,%2)").arg(task ? "task" : "null", job ? "job" : "null");
    // An unset script leaves the task untouched.
    if (wizard)
        wizard(task);
    return task;
}
