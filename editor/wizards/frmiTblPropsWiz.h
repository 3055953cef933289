// The dataset configuration wizard: name and description, output store and
// table, automatic column sizes and metadata columns of a new dataset in
// five steps; Finish writes them and refreshes the editor's tree. Opening it
// gives a dataset without a store its default workbook at once. Its logic
// lives in CfrmiTblPropsWizHelper.
#pragma once

#include <memory>

#include "editor/wizards/StepWizardBase.h"

class CfrmiTblPropsWizHelper;
class DestinationChooser;
class IEditorHost;
class IUiEntity;
class MetadataColumnsWidget;
class QCheckBox;
class QLineEdit;

class frmiTblPropsWiz : public StepWizardBase {
    Q_OBJECT
public:
    frmiTblPropsWiz(IEditorHost& host, std::shared_ptr<IUiEntity> ent, QWidget* owner = nullptr);
    ~frmiTblPropsWiz() override;

    std::shared_ptr<IUiEntity> ActiveEnt() const { return ent_; }
    IEditorHost& host() const { return host_; }
    DestinationChooser& chooser() const { return *chooser_; }
    MetadataColumnsWidget& metadata() const { return *metadata_; }

protected:
    void DontShowWizAgain(QWidget* owner) override;

private:
    friend class CfrmiTblPropsWizHelper;
    void requiredGeneral();
    void requiredDatabase();

    IEditorHost& host_;
    std::shared_ptr<IUiEntity> ent_;
    std::unique_ptr<CfrmiTblPropsWizHelper> helper_;
    QLineEdit* txtName_ = nullptr;
    QLineEdit* txtDescription_ = nullptr;
    DestinationChooser* chooser_ = nullptr;
    QCheckBox* chkAutoCalcColSize_ = nullptr;
    MetadataColumnsWidget* metadata_ = nullptr;
};
