// A recording editor host for window tests: every call of the IEditorHost
// surface is logged in order in calls(), the answers are plain public
// fields, and optional hooks let a test act inside a call (a pane closing
// itself while a step runs, a load completing from inside FinishPageLoad).
// It owns a plain widget as the editor window holding a real splitter (a
// tree widget at index 0, docking through TreePaneDock), a FakeTree as the
// datapage tree and a FakePane as the Selection Pane. GUI thread only.
#pragma once

#include <QHash>
#include <QSplitter>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>
#include <functional>
#include <memory>

#include "editor/shell/IEditorHost.h"
#include "editor/shell/IUiAttrib.h"
#include "editor/shell/IUiEntity.h"
#include "editor/shell/TreePaneDock.h"
#include "tests/support/FakePane.h"
#include "tests/support/FakeTree.h"

class FakeEditorHost : public IEditorHost {
public:
    FakeEditorHost();
    ~FakeEditorHost() override;

    // Every call as "<member>" or "<member>(<argument>)", in order.
    QStringList calls;

    // Answers.
    std::shared_ptr<IDocPlugin> docPlugin;
    bool newDPageResult = true;
    bool pageComplete = true;
    bool browseLock = false;
    bool wizLock = false;
    QString sourceHtml;
    qint32 rowCountAnswer = -1;
    QString sourceText;            // SourceText's answer
    qint32 selectionPos = 0;       // CurrSelectionPos's answer
    // What newScratchEntity hands out (a fresh FakeUiEntity when unset); the
    // last one handed out is kept in lastScratch.
    std::function<std::shared_ptr<IUiEntity>()> scratchFactory;
    std::shared_ptr<IUiEntity> lastScratch;
    QTreeWidget* tree = nullptr;  // editorTree(); the splitter's tree when null
    // refuseUnreadPage's reason: "" lets every command through; otherwise a
    // refusal is logged as "refuseUnreadPage(<notDone>)".
    QString unreadReason;
    bool docPluginPresent = true;
    bool activeDocument = true;
    // The key last made active per kind ('D', 'E', 'A').
    QHash<QChar, QString> activeKeys;
    // attribOf's answers by node key.
    QHash<QString, std::shared_ptr<IUiAttrib>> attribs;

    // Hooks run inside the call of the same name (after it is logged).
    std::function<void()> onNewDPage;
    std::function<void()> onFinishPageLoad;
    std::function<void(qint32)> onFinishAddTbl;
    std::function<void()> onAddField;
    std::function<void(bool)> onTestExtractAllEnts;
    std::function<void()> onExtractDirectly;
    std::function<void()> onAutomation;
    std::function<void()> onStopBrowser;
    std::function<void()> onShowEntity;
    std::function<void()> onCurrSelectionPos;  // may throw
    std::function<qint32(std::shared_ptr<IUiEntity>)> onRunRowCountDialog;  // replaces rowCountAnswer
    std::function<void(const QString&)> onRemoveTreeNode;

    int count(const QString& call) const { return calls.count(call); }

    QWidget* editorWindow() override { return &window_; }
    std::shared_ptr<IDocPlugin> currentDocPlugin() override { return docPlugin; }
    bool NewDPage(bool freezeNav) override;
    void LoadDPage(const QString& id) override;
    void FinishPageLoad() override;
    void FinishAddTbl(qint32 occurCount) override;
    void AddField() override;
    void TestExtractAllEnts(bool saveSilently) override;
    void ExtractDirectlyToDataStore() override;
    void LaunchAutomationWizard() override;
    bool IsPageComplete() override { return pageComplete; }
    bool IsBrowseLock() override { return browseLock; }
    void setIsBrowseLock(bool on) override;
    bool IsWizLock() override { return wizLock; }
    void setIsWizLock(bool on) override;
    QString SourceHTML() override { return sourceHtml; }
    ITreeCtrl& treeCtrl() override { return tree_; }
    QTreeWidget* editorTree() override { return tree ? tree : treeWidget_; }
    IRichPane& selectionPane() override { return pane_; }
    FakePane& fakePane() { return pane_; }
    FakeTree& fakeTree() { return tree_; }
    void stopBrowser() override;
    void focusBrowser() override { calls << "focusBrowser"; }
    qint32 runRowCountDialog(QWidget* owner, std::shared_ptr<IUiEntity> scratch) override;
    void refreshTree() override { calls << "refreshTree"; }
    void ShowEntity() override;
    qint32 CurrSelectionPos() override;
    QString SourceText() override { return sourceText; }
    std::shared_ptr<IUiEntity> newScratchEntity() override;
    void dockIntoTreePane(QWidget* pane, int width) override;
    void undockFromTreePane() override;
    bool refuseUnreadPage(const QString& notDone) override;
    bool hasDocPlugin() override { return docPluginPresent; }
    bool hasActiveDocument() override { return activeDocument; }
    void setIsBrowserSelFrozen(bool frozen) override;
    QString selPaneText() override { return pane_.Text(); }
    QString selPaneSelectedText() override { return pane_.SelText(); }
    void setSelPaneSelection(int start, int length) override;
    void setSelPaneLocked(bool locked) override;
    void setSelPaneFlash(int value) override;
    void focusSelPane() override { calls << "focusSelPane"; }
    void removeTreeNode(const QString& key) override;
    void makeActive(const QString& key) override;
    std::shared_ptr<IUiAttrib> attribOf(const QString& key) override { return attribs.value(key); }
    bool activeAttribIs(const QString& key) override { return activeKeys.value(QLatin1Char('A')) == key; }
    void clearActiveAttrib() override;

    // The editor window's splitter and the tree widget it starts with.
    QSplitter* splitter() const { return splitter_; }
    QTreeWidget* treeWidget() const { return treeWidget_; }
    TreePaneDock& dock() { return dock_; }

private:
    QWidget window_;
    QSplitter* splitter_ = nullptr;
    QTreeWidget* treeWidget_ = nullptr;
    TreePaneDock dock_;
    FakeTree tree_;
    FakePane pane_;
};
