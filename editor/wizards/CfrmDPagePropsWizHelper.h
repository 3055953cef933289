// The datapage wizard's own work: filling the "General" step from the
// datapage, the summary on "Finish", writing the three entries, and the
// switch to the plain dialog. Reads the window's datapage at every use.
#pragma once

class frmDPagePropsWiz;
class StepStack;
class QWidget;

class CfrmDPagePropsWizHelper {
public:
    explicit CfrmDPagePropsWizHelper(frmDPagePropsWiz& theForm) : form_(theForm) {}

    frmDPagePropsWiz& TheForm() const { return form_; }
    StepStack& TabCtrl() const;
    void NextTab(int numberOfTabsToMove);
    void PrevTab(int numberOfTabsToMove);
    void InitForm();
    void ShowSummary();
    void ApplyChanges();
    void DontShowWizAgain(QWidget* owner);

private:
    frmDPagePropsWiz& form_;
};
