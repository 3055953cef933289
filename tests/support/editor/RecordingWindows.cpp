#include "tests/support/editor/RecordingWindows.h"

#include "editor/shell/interim/InterimTestRunWindows.h"

std::shared_ptr<UI_Attrib> RecordingPropertyWindows::newFieldWizard(std::shared_ptr<UI_Attrib> attrib, QWidget*)
{
    calls << "newFieldWizard";
    return cancelNewField ? nullptr : attrib;
}

void RecordingPropertyWindows::dpageWizard(std::shared_ptr<UI_DataPage>, QWidget*)
{
    calls << "dpageWizard";
    if (duringDpageWizard)
        duringDpageWizard();
}

void RecordingTestRunWindows::runProgress(const ProgressRequest& request, QWidget* owner)
{
    calls << (request.IsRealExtraction ? "runProgress(real)" : "runProgress(test)");
    InterimTestRunWindows().runProgress(request, owner);
}
