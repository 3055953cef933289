// The editor's property windows: opens the datapage, dataset and field
// dialogs and wizards modally over the editor's design objects, and the
// create-datapage wizard pane through a replaceable opener. Registered by
// the editor's main().
#pragma once

#include <functional>

#include "editor/shell/IPropertyWindows.h"

class PropertyWindows : public IPropertyWindows {
public:
    // host gives the editor the windows work through (null before it exists).
    explicit PropertyWindows(std::function<IEditorHost*()> host);

    // What showWizardPane runs; by default it docks the create-datapage
    // wizard pane in the editor (tests replace it).
    void setWizardPaneOpener(std::function<void(IEditorHost&)> opener) { paneOpener_ = std::move(opener); }

    std::shared_ptr<UI_Attrib> newFieldWizard(std::shared_ptr<UI_Attrib> attrib, QWidget* owner) override;
    void fieldDialog(std::shared_ptr<UI_Attrib> attrib, QWidget* owner) override;
    void dpageWizard(std::shared_ptr<UI_DataPage> dpage, QWidget* owner) override;
    void dpageDialog(std::shared_ptr<UI_DataPage> dpage, QWidget* owner) override;
    void dsetWizard(std::shared_ptr<UI_Entity> ent, QWidget* owner) override;
    void dsetDialog(std::shared_ptr<UI_Entity> ent, QWidget* owner) override;
    void showWizardPane(IEditorHost& host) override;

private:
    IEditorHost& host() const;

    std::function<IEditorHost*()> host_;
    std::function<void(IEditorHost&)> paneOpener_;
};
