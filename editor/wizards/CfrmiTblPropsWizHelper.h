// The dataset wizard's own work: the preparation (boxes, metadata rows, the
// default workbook, the destination view), the table name derived when
// leaving "General", the refusal of unusable local database names, writing
// the dataset on Finish, and the switch to the plain dataset dialog.
#pragma once

#include <memory>

class IUiEntity;
class QWidget;
class StepStack;
class frmiTblPropsWiz;

class CfrmiTblPropsWizHelper {
public:
    explicit CfrmiTblPropsWizHelper(frmiTblPropsWiz& theForm) : form_(theForm) {}

    frmiTblPropsWiz& TheForm() const { return form_; }
    std::shared_ptr<IUiEntity> Ent() const;
    StepStack& TabCtrl() const;
    void NextTab(int numberOfTabsToMove);
    void PrevTab(int numberOfTabsToMove);
    void InitForm();
    void GeneralNext();
    void DatabaseNext();
    void ApplyChanges();
    void DontShowWizAgain(QWidget* owner);

private:
    frmiTblPropsWiz& form_;
};
