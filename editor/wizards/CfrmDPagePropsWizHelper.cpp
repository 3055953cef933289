/*
 * Fills the datapage wizard's three boxes from the datapage, mirrors them on the summary step and
 * writes them back at the end. InitForm has to run before the user edits, since it overwrites the
 * boxes; from then on the boxes hold the working values and the datapage keeps its old ones until
 * ApplyChanges.
 */
#include "editor/wizards/CfrmDPagePropsWizHelper.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/IUiDataPage.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/WizardWidgets.h"
#include "editor/wizards/frmDPageProps.h"
#include "editor/wizards/frmDPagePropsWiz.h"
#include "errors/ExceptionHandler.h"
#include "shared/rulesdb/Settings.h"

StepStack& CfrmDPagePropsWizHelper::TabCtrl() const { return *form_.tbsWizard(); }

void CfrmDPagePropsWizHelper::NextTab(int numberOfTabsToMove)
{
    GM_TRY { TabCtrl().NextTab(numberOfTabsToMove); }
    GM_CATCH("CfrmDPagePropsWizHelper.NextTab(NumberOfTabsToMove)", numberOfTabsToMove)
}

void CfrmDPagePropsWizHelper::PrevTab(int numberOfTabsToMove)
{
    GM_TRY { TabCtrl().PrevTab(numberOfTabsToMove); }
    GM_CATCH("CfrmDPagePropsWizHelper.PrevTab(NumberOfTabsToMove)", numberOfTabsToMove)
}

void CfrmDPagePropsWizHelper::InitForm()
{
    GM_TRY {
        WizardWidgets::centreOnScreen(&form_);
        auto d = form_.ActiveDPage();
        form_.txtDPageName_->setText(d->DisplayName());
        form_.txtDescription_->setPlainText(d->Description());
        form_.txtDBName_->setText(d->DBName());
        // An empty name is no change of the box: evaluate the rule once here.
        form_.txtDpageName_Change();
    }
    GM_CATCH("CfrmDPagePropsWizHelper.InitForm")
}

void CfrmDPagePropsWizHelper::ShowSummary()
{
    // Reads the boxes and not the datapage, which still has the old values at this point. The
    // labels are copies, so this must run again after a later edit.
    GM_TRY {
        form_.lblFinalizeDPageName_->setText(form_.txtDPageName_->text());
        form_.lblFinalizeDesc_->setText(form_.txtDescription_->toPlainText());
        form_.lblDBNameFinalize_->setText(form_.txtDBName_->text());
    }
    GM_CATCH("CfrmDPagePropsWizHelper.ShowSummary")
}

void CfrmDPagePropsWizHelper::ApplyChanges()
{
    // The tree is refreshed last, when the datapage already has its new name.
    GM_TRY {
        auto d = form_.ActiveDPage();
        d->setDisplayName(form_.txtDPageName_->text());
        d->setDescription(form_.txtDescription_->toPlainText());
        d->setDBName(form_.txtDBName_->text());
        form_.host().refreshTree();
    }
    GM_CATCH("CfrmDPagePropsWizHelper.ApplyChanges")
}

void CfrmDPagePropsWizHelper::DontShowWizAgain(QWidget* owner)
{
    // The switch is stored first and the plain dialog then works on the datapage itself, so
    // entries typed in the wizard but not yet applied are not in it.
    GM_TRY {
        Settings().PutOption(QStringLiteral("ShowDPagePropsWiz"), Variant(false), Settings::DataType::Bool);
        frmDPageProps dlg(form_.host(), form_.ActiveDPage(), owner);
        dlg.exec();
        WizardWidgets::pump();
    }
    GM_CATCH("CfrmDPagePropsWizHelper.DontShowWizAgain")
}
