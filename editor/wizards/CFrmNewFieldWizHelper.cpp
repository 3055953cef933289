/*
 * Moves the new-field wizard between its steps and carries the entries from its widgets to the
 * field returned by ActiveAttrib(). Leaving the general step may derive a column name, leaving the
 * column step checks name and size, and ApplyChanges then writes the field. Until that last call
 * the entries live just in the widgets.
 */
#include "editor/wizards/CFrmNewFieldWizHelper.h"

#include <QCheckBox>
#include <QLineEdit>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/IUiAttrib.h"
#include "editor/shell/IUiDataPage.h"
#include "editor/shell/IUiEntity.h"
#include "editor/wizards/StepStack.h"
#include "editor/wizards/TagTuningWidget.h"
#include "editor/wizards/WizardWidgets.h"
#include "editor/wizards/frmFldProps.h"
#include "editor/wizards/frmNewFieldWiz.h"
#include "errors/ExceptionHandler.h"
#include "platform/runtime/Variant.h"
#include "shared/rulesdb/Database.h"
#include "shared/rulesdb/Settings.h"

StepStack& CFrmNewFieldWizHelper::TabCtrl() const { return *form_.tbsWizard(); }

void CFrmNewFieldWizHelper::NextTab(int numberOfTabsToMove)
{
    GM_TRY { TabCtrl().NextTab(numberOfTabsToMove); }
    GM_CATCH("CFrmNewFieldWizHelper.NextTab(NumberOfTabsToMove)", numberOfTabsToMove)
}

void CFrmNewFieldWizHelper::PrevTab(int numberOfTabsToMove)
{
    GM_TRY { TabCtrl().PrevTab(numberOfTabsToMove); }
    GM_CATCH("CFrmNewFieldWizHelper.PrevTab(NumberOfTabsToMove)", numberOfTabsToMove)
}

void CFrmNewFieldWizHelper::DontShowWizAgain(QWidget* owner)
{
    // The option is put before the dialog runs, so it holds however the dialog is closed.
    GM_TRY {
        Settings().PutOption(QStringLiteral("ShowFieldPropsWiz"), Variant(false), Settings::DataType::Bool);
        frmFldProps dlg(form_.host(), form_.ActiveAttrib(), owner);
        dlg.exec();
        WizardWidgets::pump();
    }
    GM_CATCH("CFrmNewFieldWizHelper.DontShowWizAgain")
}

void CFrmNewFieldWizHelper::GeneralNext()
{
    auto f = form_.ActiveAttrib();
    // The derived name replaces whatever the column box held, so going back and leaving this step
    // again derives it afresh from the display name.
    if (f->UIEntity()->DataPage()->CalcObjNames())
        form_.txtColName_->setText(Database().MakeName(form_.txtName_->text(), f->UIEntity()->DBConnStr()));
    NextTab(1);
}

bool CFrmNewFieldWizHelper::columnSizeAcceptable(const QString& text, bool autoCalc)
{
    // Returning before the conversion keeps text that is no number from raising here while sizes
    // are computed.
    if (autoCalc)
        return true;
    // Both ends count: 1 and 9999 pass, 0 and 10000 are refused.
    const qint32 size = rt::CLng(Variant(text));
    return size >= 1 && size <= 9999;
}

void CFrmNewFieldWizHelper::DatabaseNext()
{
    // Each failed check puts the focus on its box and returns before NextTab, so the wizard stays
    // on this step.
    if (form_.txtColName_->text().isEmpty()) {
        form_.txtColName_->setFocus();
        return;
    }
    const bool autoCalc = form_.ActiveAttrib()->UIEntity()->AutoCalcColumnSize();
    if (!columnSizeAcceptable(form_.txtColSize_->text(), autoCalc)) {
        form_.txtColSize_->setFocus();
        return;
    }
    NextTab(1);
}

void CFrmNewFieldWizHelper::ApplyChanges()
{
    auto f = form_.ActiveAttrib();
    // The one conversion first, so a refused size writes nothing.
    const qint32 columnSize = rt::CLng(Variant(form_.txtColSize_->text()));
    f->setDisplayName(form_.txtName_->text());
    f->setStartTag(form_.tags_->startTag());
    f->setEndTag(form_.tags_->endTag());
    f->setColumnName(form_.txtColName_->text());
    f->setColumnSize(columnSize);
    f->setStartTagMinLength(form_.tags_->startLength());
    f->setEndTagMinLength(form_.tags_->endLength());
    f->setIsOptional(form_.chkIsOptional_->isChecked());
    // The type is fixed, whatever column type the field had before.
    f->setColumnType(QStringLiteral("TEXTONLY"));
    form_.host().refreshTree();
}
