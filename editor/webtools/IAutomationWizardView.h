// What the URL-list wizard's controller needs of its window: the list source
// chosen, the task, the steps, the controls by name (an unknown name raises),
// the datapage tree with the field last right-clicked, and the window's
// dialogs. frmAutomationWizard implements it; tests use a fake.
#pragma once

#include <QPoint>
#include <QString>
#include <memory>

#include "platform/prompt/Prompter.h"

class IWizardTask;
class TreeCtrl;
class UI_Attrib;

class IAutomationWizardView {
public:
    virtual ~IAutomationWizardView() = default;
    virtual qint32 mode() const = 0;
    virtual IWizardTask& task() = 0;
    // Shows the step of that key; a key of no step raises.
    virtual void SelectTabByKey(const QString& key) = 0;
    // Text boxes; rtbManualEntry with every line break as CR LF.
    virtual QString text(const QString& control) const = 0;
    virtual void setText(const QString& control, const QString& text) = 0;
    // Check boxes and option buttons.
    virtual bool value(const QString& control) const = 0;
    virtual void setValue(const QString& control, bool on) = 0;
    virtual void setEnabled(const QString& control, bool on) = 0;
    virtual void setFocus(const QString& control) = 0;
    virtual TreeCtrl& DPageTree() = 0;
    // The field of the datapage-tree node last right-clicked.
    virtual std::shared_ptr<UI_Attrib>& rememberedField() = 0;
    // The new-workbook path the Save As dialog last confirmed ("" when none).
    virtual QString confirmedNewWorkbook() const = 0;
    virtual QString ShowOpenDPage(const QString& caption) = 0;
    virtual void popupDpageMenu(QPoint globalPos) = 0;
    virtual void showErrorDialog(const QString& caption, const QString& report) = 0;
    virtual prompt::Prompter& prompter() = 0;
};
