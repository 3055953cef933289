// The datapage properties wizard: name, description and database name of a
// new datapage in three steps, reviewed on the last; Finish writes them and
// refreshes the editor's tree. Its logic lives in CfrmDPagePropsWizHelper.
#pragma once

#include <memory>

#include "editor/wizards/StepWizardBase.h"

class CfrmDPagePropsWizHelper;
class IEditorHost;
class IUiDataPage;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class frmDPagePropsWiz : public StepWizardBase {
    Q_OBJECT
public:
    frmDPagePropsWiz(IEditorHost& host, std::shared_ptr<IUiDataPage> dpage, QWidget* owner = nullptr);
    ~frmDPagePropsWiz() override;

    std::shared_ptr<IUiDataPage> ActiveDPage() const { return dpage_; }
    IEditorHost& host() const { return host_; }
    CfrmDPagePropsWizHelper& helper() const { return *helper_; }

protected:
    void DontShowWizAgain(QWidget* owner) override;

private:
    friend class CfrmDPagePropsWizHelper;
    void txtDpageName_Change();

    IEditorHost& host_;
    std::shared_ptr<IUiDataPage> dpage_;
    std::unique_ptr<CfrmDPagePropsWizHelper> helper_;
    QLineEdit* txtDPageName_ = nullptr;
    QPlainTextEdit* txtDescription_ = nullptr;
    QLineEdit* txtDBName_ = nullptr;
    QLabel* lblFinalizeDPageName_ = nullptr;
    QLabel* lblFinalizeDesc_ = nullptr;
    QLabel* lblDBNameFinalize_ = nullptr;
};
