/*
 * Answers the wizard pane request with the notice; the host is unused.
 */
#include "editor/shell/interim/InterimPropertyWindows.h"

#include "editor/shell/interim/InterimNotice.h"

void InterimPropertyWindows::showWizardPane(IEditorHost&) { InterimNotice::show(); }
