// The property wizards and dialogs of datapages, datasets and fields, and the
// create-datapage wizard pane. The wizards library implements it and the
// editor's main() registers it.
#pragma once

#include <memory>

class IEditorHost;
class QWidget;
class UI_Attrib;
class UI_DataPage;
class UI_Entity;

class IPropertyWindows {
public:
    virtual ~IPropertyWindows() = default;
    // The configured field, or null when the user cancelled.
    virtual std::shared_ptr<UI_Attrib> newFieldWizard(std::shared_ptr<UI_Attrib> attrib, QWidget* owner) = 0;
    virtual void fieldDialog(std::shared_ptr<UI_Attrib> attrib, QWidget* owner) = 0;
    virtual void dpageWizard(std::shared_ptr<UI_DataPage> dpage, QWidget* owner) = 0;
    virtual void dpageDialog(std::shared_ptr<UI_DataPage> dpage, QWidget* owner) = 0;
    virtual void dsetWizard(std::shared_ptr<UI_Entity> ent, QWidget* owner) = 0;
    virtual void dsetDialog(std::shared_ptr<UI_Entity> ent, QWidget* owner) = 0;
    virtual void showWizardPane(IEditorHost& host) = 0;
};
