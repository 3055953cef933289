// The URL-list wizard's window "Browser Scraping Wizard": steps on a stack
// without tab headers, moved through with the links Back, Next/Finish and
// Cancel; defaults, checks and the building of the task's document sources
// belong to its controller. Modal over the editor window; Finish (when the
// sources were built), Cancel, Esc and the close box hide it.
#pragma once

#include <QDialog>
#include <QHash>
#include <functional>
#include <memory>

#include "editor/webtools/IAutomationWizardView.h"

class CFrmAutomationHelper;
class HotLink;
class IExcelLists;
class QLabel;
class QMenu;
class QStackedWidget;

class frmAutomationWizard : public QDialog, public IAutomationWizardView {
    Q_OBJECT
public:
    // Picks a folder under a proposed one; "" when cancelled.
    using FolderChooser = std::function<QString(QWidget* owner, const QString& proposed)>;
    // The connection builder: the string built from the one given, or that one when cancelled.
    using ConnectionBuilder = std::function<QString(QWidget* owner, const QString& cnStr)>;
    // Picks a datapage under a caption; "" when none was chosen.
    using DatapageChooser = std::function<QString(QWidget* owner, const QString& caption)>;

    explicit frmAutomationWizard(std::shared_ptr<IWizardTask> task, QWidget* owner = nullptr,
                                 std::shared_ptr<IExcelLists> excel = {});
    ~frmAutomationWizard() override;

    void setMode(qint32 mode) { mode_ = mode; }
    void setFolderChooser(FolderChooser chooser) { folderChooser_ = std::move(chooser); }
    // Without a builder the "Build Connection..." button is disabled.
    void setConnectionBuilder(ConnectionBuilder builder);
    void setDatapageChooser(DatapageChooser chooser) { datapageChooser_ = std::move(chooser); }

    // The key of the step shown.
    QString currentStep() const;
    QString nextCaption() const;
    CFrmAutomationHelper& controller() const { return *helper_; }
    // The control of that name (tests, the controller); an unknown name raises.
    QWidget* control(const QString& name) const;

    // IAutomationWizardView
    qint32 mode() const override { return mode_; }
    IWizardTask& task() override { return *task_; }
    void SelectTabByKey(const QString& key) override;
    QString text(const QString& control) const override;
    void setText(const QString& control, const QString& text) override;
    bool value(const QString& control) const override;
    void setValue(const QString& control, bool on) override;
    void setEnabled(const QString& control, bool on) override;
    void setFocus(const QString& control) override;
    TreeCtrl& DPageTree() override { return *tree_; }
    std::shared_ptr<UI_Attrib>& rememberedField() override { return remembered_; }
    QString confirmedNewWorkbook() const override { return confirmedNew_; }
    QString ShowOpenDPage(const QString& caption) override;
    void popupDpageMenu(QPoint globalPos) override;
    void showErrorDialog(const QString& caption, const QString& report) override;
    prompt::Prompter& prompter() override;

    // The three links, as a click on each does it.
    void clickBack();
    void clickNext();
    void clickCancel();

    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QWidget* buildStep(const QString& key);
    QWidget* titled(const QString& title, const QString& description, QWidget* body);
    template <class T>
    T* add(T* widget, const QString& name, const QString& tip = {});
    // Enables the controls of a new workbook (create) or of an existing one.
    void chooseExcel(bool create);

    std::shared_ptr<IWizardTask> task_;
    std::unique_ptr<CFrmAutomationHelper> helper_;
    std::unique_ptr<TreeCtrl> tree_;
    QHash<QString, QWidget*> controls_;
    QStackedWidget* steps_ = nullptr;
    HotLink* lnkBack_ = nullptr;
    HotLink* lnkFinish_ = nullptr;
    HotLink* lnkCancel_ = nullptr;
    QMenu* mnuDpage_ = nullptr;
    qint32 mode_ = 0;
    bool activated_ = false;
    QString dialogFileName_;  // the file dialogs' one remembered name
    QString confirmedNew_;
    std::shared_ptr<UI_Attrib> remembered_;
    FolderChooser folderChooser_;
    ConnectionBuilder connectionBuilder_;
    DatapageChooser datapageChooser_;
};
