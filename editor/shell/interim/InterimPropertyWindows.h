// Stands in for the property wizards and dialogs until a window library
// implements IPropertyWindows: every wizard and dialog returns at once
// (the new-field wizard returns its field unchanged); the wizard pane says
// it is not available yet.
#pragma once

#include "editor/shell/IPropertyWindows.h"

class InterimPropertyWindows : public IPropertyWindows {
public:
    std::shared_ptr<UI_Attrib> newFieldWizard(std::shared_ptr<UI_Attrib> attrib, QWidget*) override { return attrib; }
    void fieldDialog(std::shared_ptr<UI_Attrib>, QWidget*) override {}
    void dpageWizard(std::shared_ptr<UI_DataPage>, QWidget*) override {}
    void dpageDialog(std::shared_ptr<UI_DataPage>, QWidget*) override {}
    void dsetWizard(std::shared_ptr<UI_Entity>, QWidget*) override {}
    void dsetDialog(std::shared_ptr<UI_Entity>, QWidget*) override {}
    void showWizardPane(IEditorHost& host) override;
};
