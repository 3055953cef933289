// The new-field wizard: display name and optional flag, output column name
// and size, and the tags of a field just made from a selection. Finish and
// Cancel only hide it; the editor then reads ActiveAttrib (the field, or
// null after Cancel) and deletes the window. Its logic lives in
// CFrmNewFieldWizHelper.
#pragma once

#include <memory>

#include "editor/wizards/StepWizardBase.h"

class CFrmNewFieldWizHelper;
class IEditorHost;
class IUiAttrib;
class QCheckBox;
class QLineEdit;
class TagTuningWidget;

class frmNewFieldWiz : public StepWizardBase {
    Q_OBJECT
public:
    frmNewFieldWiz(IEditorHost& host, std::shared_ptr<IUiAttrib> attrib, QWidget* owner = nullptr);
    ~frmNewFieldWiz() override;

    std::shared_ptr<IUiAttrib> ActiveAttrib() const { return attrib_; }
    IEditorHost& host() const { return host_; }
    TagTuningWidget& tags() const { return *tags_; }
    CFrmNewFieldWizHelper& helper() const { return *helper_; }

protected:
    void DontShowWizAgain(QWidget* owner) override;
    void cancelWizard() override;

private:
    friend class CFrmNewFieldWizHelper;
    void Form_Load();
    void requiredGeneral();
    void requiredDatabase();
    void txtColName_Change();

    IEditorHost& host_;
    std::shared_ptr<IUiAttrib> attrib_;
    std::unique_ptr<CFrmNewFieldWizHelper> helper_;
    QLineEdit* txtName_ = nullptr;
    QCheckBox* chkIsOptional_ = nullptr;
    QLineEdit* txtColName_ = nullptr;
    QLineEdit* txtColSize_ = nullptr;
    TagTuningWidget* tags_ = nullptr;
};
