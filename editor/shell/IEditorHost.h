// What the windows of other libraries (test runs, wizards, web tools) reach
// of the editor: its window, the current plug-in, the page-load and mark-up
// steps, the locks, the tree and the Selection Pane. The editor window's
// controller implements it; tests use FakeEditorHost (tests_support_editor).
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <memory>

class IDocPlugin;
class IRichPane;
class ITreeCtrl;
class QTreeWidget;
class QWidget;
class IUiAttrib;
class IUiEntity;

class IEditorHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~IEditorHost() override = default;

    virtual QWidget* editorWindow() = 0;  // owner of dialogs and panes
    virtual std::shared_ptr<IDocPlugin> currentDocPlugin() = 0;
    // False when the save prompt was cancelled.
    virtual bool NewDPage(bool freezeNav) = 0;
    virtual void LoadDPage(const QString& id) = 0;
    virtual void FinishPageLoad() = 0;
    virtual void FinishAddTbl(qint32 occurCount) = 0;
    virtual void AddField() = 0;
    virtual void TestExtractAllEnts(bool saveSilently) = 0;
    virtual void ExtractDirectlyToDataStore() = 0;
    virtual void LaunchAutomationWizard() = 0;
    virtual bool IsPageComplete() = 0;
    virtual bool IsBrowseLock() = 0;
    virtual void setIsBrowseLock(bool on) = 0;
    virtual bool IsWizLock() = 0;
    virtual void setIsWizLock(bool on) = 0;
    virtual QString SourceHTML() = 0;
    virtual ITreeCtrl& treeCtrl() = 0;
    virtual QTreeWidget* editorTree() = 0;  // PVTreeViewX1
    virtual IRichPane& selectionPane() = 0;  // rtbSelection
    virtual void stopBrowser() = 0;
    virtual void focusBrowser() = 0;
    // The row-count dialog for a scratch dataset; -1 when cancelled.
    virtual qint32 runRowCountDialog(QWidget* owner, std::shared_ptr<IUiEntity> scratch) = 0;
    // Re-reads every caption of the editor's datapage tree from its object.
    virtual void refreshTree() = 0;
    // The current plug-in's members; each raises 91 when there is no plug-in.
    virtual void ShowEntity() = 0;
    virtual qint32 CurrSelectionPos() = 0;  // may raise 0x872FA62C
    virtual QString SourceText() = 0;
    // A new dataset that belongs to no datapage, for measurements only.
    virtual std::shared_ptr<IUiEntity> newScratchEntity() = 0;
    // Puts pane in the tree's place in SSSplitter1 and locks the handle.
    virtual void dockIntoTreePane(QWidget* pane, int width) = 0;
    // Puts the tree back with its width and frees the handle.
    virtual void undockFromTreePane() = 0;

    // Before a window's command reads the page's document: on a page that
    // could not be read (or whose view stopped) the editor says notDone and
    // why in the Selection Pane, and the command does nothing (true).
    virtual bool refuseUnreadPage(const QString& notDone) = 0;

    // The create-datapage wizard pane's reach into the plug-in, the
    // Selection Pane and the tree (keys as the editor's tree keeps them).
    virtual bool hasDocPlugin() = 0;
    virtual bool hasActiveDocument() = 0;
    virtual void setIsBrowserSelFrozen(bool frozen) = 0;
    virtual QString selPaneText() = 0;
    virtual QString selPaneSelectedText() = 0;
    virtual void setSelPaneSelection(int start, int length) = 0;
    // Read-only and disabled, or both off.
    virtual void setSelPaneLocked(bool locked) = 0;
    // 1 is the pane's normal look; 0 the flashed one.
    virtual void setSelPaneFlash(int value) = 0;
    virtual void focusSelPane() = 0;
    virtual void removeTreeNode(const QString& key) = 0;
    // Makes the key's object the plug-in's active one, by the key's first letter.
    virtual void makeActive(const QString& key) = 0;
    // The field of the key's node; null for another node or none.
    virtual std::shared_ptr<IUiAttrib> attribOf(const QString& key) = 0;
    // Whether the plug-in's active field is the one of the key's node.
    virtual bool activeAttribIs(const QString& key) = 0;
    virtual void clearActiveAttrib() = 0;

signals:
    void pageCompleted();
    void selPaneTextChanged();
    void selPaneSelectionChanged();
};
