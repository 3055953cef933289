/*
 * Runs the dataset wizard over a destination chooser and a metadata list: InitForm loads both from
 * the dataset, the two Next handlers derive the table name and check the store, and ApplyChanges
 * writes the result back. The chooser's connection string is the value that counts, for deriving
 * the name as well as for saving. One value reaches the dataset earlier: a missing connection
 * string is filled in by InitForm.
 */
#include "editor/wizards/CfrmiTblPropsWizHelper.h"

#include <QCheckBox>
#include <QLineEdit>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/IUiDataPage.h"
#include "editor/shell/IUiEntity.h"
#include "editor/testrun/ConnectionBuilderRules.h"
#include "editor/wizards/DestinationChooser.h"
#include "editor/wizards/MetadataColumnsWidget.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/WizardWidgets.h"
#include "editor/wizards/frmiTblProps.h"
#include "editor/wizards/frmiTblPropsWiz.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/Settings.h"

std::shared_ptr<IUiEntity> CfrmiTblPropsWizHelper::Ent() const { return form_.ActiveEnt(); }

StepStack& CfrmiTblPropsWizHelper::TabCtrl() const { return *form_.tbsWizard(); }

void CfrmiTblPropsWizHelper::NextTab(int numberOfTabsToMove)
{
    GM_TRY { TabCtrl().NextTab(numberOfTabsToMove); }
    GM_CATCH("CfrmiTblPropsWizHelper.NextTab(NumberOfTabsToMove)", numberOfTabsToMove)
}

void CfrmiTblPropsWizHelper::PrevTab(int numberOfTabsToMove)
{
    GM_TRY { TabCtrl().PrevTab(numberOfTabsToMove); }
    GM_CATCH("CfrmiTblPropsWizHelper.PrevTab(NumberOfTabsToMove)", numberOfTabsToMove)
}

void CfrmiTblPropsWizHelper::InitForm()
{
    // The order matters. The connection string goes into the chooser before loadWizard, which
    // writes the string box itself just for a workbook and otherwise shows what is already there.
    // The table rule comes last because it derives the name from the final string.
    GM_TRY {
        auto ent = Ent();
        WizardWidgets::centreOnScreen(&form_);
        form_.txtName_->setText(ent->EntityName());
        form_.txtDescription_->setText(ent->Description());
        // The stored name keeps its form until the store it belongs to is known.
        form_.chooser_->setTableNameRaw(ent->TableName());
        form_.chkAutoCalcColSize_->setChecked(ent->AutoCalcColumnSize());
        form_.chooser_->setConnectionString(ent->DBConnStr());
        form_.metadata_->LoadMetaFieldsOrThrow();
        form_.metadata_->CheckSelectedMetaFields(ent->SelectedMetaFields());
        if (ent->DBConnStr().isEmpty()) {
            // With the folder "/data" and a dataset named "Prices" the default workbook is
            // "/data/Prices_out.xlsx". It is set on the dataset at once, so loadWizard below sees
            // a stored string like any other.
            const QString folder = Settings().GetOption(QStringLiteral("DefaultDownloadPath")).toString();
            ent->setDBConnStr(ConnectionBuilderRules::excelString(
                DestinationChooser::defaultDestination(folder, ent->EntityName())));
        }
        form_.chooser_->loadWizard(ent->DBConnStr());
        form_.chooser_->applyTableRule();
    }
    GM_CATCH("CfrmiTblPropsWizHelper.InitForm")
}

void CfrmiTblPropsWizHelper::GeneralNext()
{
    auto ent = Ent();
    // The name is made for the store currently in the chooser. Setting the box also runs the
    // chooser's own change handler.
    if (ent->DataPage()->CalcObjNames())
        form_.chooser_->txtTblName()->setText(
            Database().MakeName(form_.txtName_->text(), form_.chooser_->connectionString()));
    NextTab(1);
}

void CfrmiTblPropsWizHelper::DatabaseNext()
{
    // An empty text means the store is accepted; otherwise the text is the message, and the wizard
    // stays on this step.
    const QString refusal = form_.chooser_->storeRefusal();
    if (!refusal.isEmpty()) {
        prompt::Prompter::current().messageBox(refusal);
        return;
    }
    NextTab(1);
}

void CfrmiTblPropsWizHelper::ApplyChanges()
{
    // Every entry is written before refreshTree, so the tree is rebuilt from the finished dataset.
    GM_TRY {
        auto ent = Ent();
        ent->setEntityName(form_.txtName_->text());
        ent->setDescription(form_.txtDescription_->text());
        ent->setTableName(form_.chooser_->tableName());
        ent->setAutoCalcColumnSize(form_.chkAutoCalcColSize_->isChecked());
        ent->setDBConnStr(form_.chooser_->connectionString());
        form_.metadata_->GetCheckedMetaFields(ent->SelectedMetaFields());
        form_.host().refreshTree();
    }
    GM_CATCH("CfrmiTblPropsWizHelper.ApplyChanges")
}

void CfrmiTblPropsWizHelper::DontShowWizAgain(QWidget* owner)
{
    GM_TRY {
        Settings().PutOption(QStringLiteral("ShowDSetPropsWiz"), Variant(false), Settings::DataType::Bool);
        frmiTblProps dlg(form_.host(), Ent(), owner);
        dlg.exec();
        WizardWidgets::pump();
    }
    GM_CATCH("CfrmiTblPropsWizHelper.DontShowWizAgain")
}
