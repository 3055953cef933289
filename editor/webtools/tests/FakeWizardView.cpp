#include "editor/webtools/tests/FakeWizardView.h"

#include "editor/webtools/WizardNavigation.h"
#include "platform/runtime/Failure.h"

namespace {

const QStringList& controlNames()
{
    static const QStringList names{
        "txtExcelNew", "txtExcelExisting", "optCreateExcel", "optExistingExcel", "chkExcelSampleData",
        "chkExcelFormulas", "chkColumnHeaders", "chkOpenExcelNow", "chkExcelExistingHasColHdrs", "cmdExcelSaveAs",
        "cmdExcelBrowse", "rtbManualEntry", "txtFolder", "chkSubFolders", "cmdFolderBrowse", "txtCnStr", "txtSQL",
        "cmdCreateCnStr", "DPageTree"};
    return names;
}

}  // namespace

FakeWizardView::FakeWizardView() { tree_.setCheckable(true); }

void FakeWizardView::require(const QString& control) const
{
    if (!controlNames().contains(control))
        throw Failure(5, QStringLiteral("FakeWizardView"), QStringLiteral("No control ") + control);
}

void FakeWizardView::SelectTabByKey(const QString& key)
{
    if (!WizardNavigation::stepKeys().contains(key))
        throw Failure::runtime(35601, QStringLiteral("FakeWizardView"));
    steps << key;
}

QString FakeWizardView::text(const QString& control) const
{
    require(control);
    return texts_.value(control);
}

void FakeWizardView::setText(const QString& control, const QString& text)
{
    require(control);
    texts_.insert(control, text);
}

bool FakeWizardView::value(const QString& control) const
{
    require(control);
    return values_.value(control);
}

void FakeWizardView::setValue(const QString& control, bool on)
{
    require(control);
    values_.insert(control, on);
}

void FakeWizardView::setEnabled(const QString& control, bool on)
{
    require(control);
    if (on)
        disabled_.remove(control);
    else
        disabled_.insert(control);
}

bool FakeWizardView::enabled(const QString& control) const { return !disabled_.contains(control); }

void FakeWizardView::setFocus(const QString& control)
{
    require(control);
    focus_ = control;
}

QString FakeWizardView::ShowOpenDPage(const QString& caption)
{
    chooserCaptions << caption;
    return chosenDatapage;
}

void FakeWizardView::popupDpageMenu(QPoint) { ++menus; }

void FakeWizardView::showErrorDialog(const QString& caption, const QString& report)
{
    errors << caption + u'|' + report;
}
