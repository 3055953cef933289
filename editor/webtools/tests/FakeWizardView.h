// The URL-list wizard's window for controller tests: controls are named
// values (an unknown name raises), steps and dialogs are recorded, the
// datapage tree is a real TreeCtrl with check boxes.
#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>

#include "editor/shell/TreeCtrl.h"
#include "editor/webtools/IAutomationWizardView.h"
#include "editor/webtools/tests/FakeWizardTask.h"

class FakeWizardView : public IAutomationWizardView {
public:
    FakeWizardView();

    qint32 mode() const override { return mode_; }
    IWizardTask& task() override { return task_; }
    void SelectTabByKey(const QString& key) override;
    QString text(const QString& control) const override;
    void setText(const QString& control, const QString& text) override;
    bool value(const QString& control) const override;
    void setValue(const QString& control, bool on) override;
    void setEnabled(const QString& control, bool on) override;
    void setFocus(const QString& control) override;
    TreeCtrl& DPageTree() override { return tree_; }
    std::shared_ptr<UI_Attrib>& rememberedField() override { return remembered_; }
    QString confirmedNewWorkbook() const override { return confirmed_; }
    QString ShowOpenDPage(const QString& caption) override;
    void popupDpageMenu(QPoint globalPos) override;
    void showErrorDialog(const QString& caption, const QString& report) override;
    prompt::Prompter& prompter() override { return prompt::Prompter::current(); }

    bool enabled(const QString& control) const;
    QString focused() const { return focus_; }

    qint32 mode_ = 0;
    FakeWizardTask task_;
    TreeCtrl tree_;
    std::shared_ptr<UI_Attrib> remembered_;
    QString confirmed_;
    QString chosenDatapage;          // what the datapage chooser answers
    QStringList steps;               // every step shown, in order
    QStringList errors;              // "caption|report" of every error dialog
    int menus = 0;                   // pop-up menus shown
    QStringList chooserCaptions;

private:
    void require(const QString& control) const;
    QHash<QString, QString> texts_;
    QHash<QString, bool> values_;
    QSet<QString> disabled_;
    QString focus_;
};
