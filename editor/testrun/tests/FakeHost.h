// A minimal editor host for the result window: it counts the two calls the
// window makes and owns a plain widget as the editor window.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "editor/shell/IEditorHost.h"
#include "tests/support/FakePane.h"
#include "tests/support/FakeTree.h"

// Calls that are not counted do nothing or give a fixed answer: the page is always complete, and
// the locks read false even after a setter was called with true.
class FakeHost : public IEditorHost {
public:
    int extractCalls = 0;
    int automationCalls = 0;
    // Optional. It runs after the count is raised, so a hook that reads automationCalls already
    // sees the current call included.
    std::function<void()> onAutomation;

    QWidget* editorWindow() override { return &window_; }
    std::shared_ptr<IDocPlugin> currentDocPlugin() override { return nullptr; }
    bool NewDPage(bool) override { return false; }
    void LoadDPage(const QString&) override {}
    void FinishPageLoad() override {}
    void FinishAddTbl(qint32) override {}
    void AddField() override {}
    void TestExtractAllEnts(bool) override {}
    void ExtractDirectlyToDataStore() override { ++extractCalls; }
    void LaunchAutomationWizard() override
    {
        ++automationCalls;
        if (onAutomation)
            onAutomation();
    }
    bool IsPageComplete() override { return true; }
    bool IsBrowseLock() override { return false; }
    void setIsBrowseLock(bool) override {}
    bool IsWizLock() override { return false; }
    void setIsWizLock(bool) override {}
    QString SourceHTML() override { return {}; }
    ITreeCtrl& treeCtrl() override { return tree_; }
    QTreeWidget* editorTree() override { return nullptr; }
    IRichPane& selectionPane() override { return pane_; }
    void stopBrowser() override {}
    void focusBrowser() override {}
    // Shows no dialog and returns -1 at once, so a test cannot hang here.
    qint32 runRowCountDialog(QWidget*, std::shared_ptr<UI_Entity>) override { return -1; }
    void dockIntoTreePane(QWidget*, int) override {}
    void undockFromTreePane() override {}

private:
    // Held by value, so what editorWindow, treeCtrl and selectionPane hand out lives only as long
    // as the host. Being a widget, it also needs a QApplication before a host is made.
    QWidget window_;
    FakeTree tree_;
    FakePane pane_;
};
