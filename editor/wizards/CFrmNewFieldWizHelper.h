// The new-field wizard's own work: the checks of the column step, writing
// the field on Finish, and the switch to the plain field dialog.
#pragma once

#include <QString>
#include <memory>

class IUiAttrib;
class QWidget;
class StepStack;
class frmNewFieldWiz;

class CFrmNewFieldWizHelper {
public:
    explicit CFrmNewFieldWizHelper(frmNewFieldWiz& theForm) : form_(theForm) {}

    frmNewFieldWiz& TheForm() const { return form_; }
    void setField(std::shared_ptr<IUiAttrib> f) { field_ = std::move(f); }
    std::shared_ptr<IUiAttrib> Field() const { return field_; }
    StepStack& TabCtrl() const;
    void NextTab(int numberOfTabsToMove);
    void PrevTab(int numberOfTabsToMove);
    void DontShowWizAgain(QWidget* owner);
    // lnkNext2: the column name follows the display name while names are derived.
    void GeneralNext();
    // lnkNext3: column name present and, unless sizes are computed, a size of 1 to 9999.
    void DatabaseNext();
    void ApplyChanges();

    // Whether a typed column size passes; a non-number raises 13. Any text
    // passes while sizes are computed automatically.
    static bool columnSizeAcceptable(const QString& text, bool autoCalc);

private:
    frmNewFieldWiz& form_;
    std::shared_ptr<IUiAttrib> field_;
};
