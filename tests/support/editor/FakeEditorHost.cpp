/*
 * Builds a small editor window and answers the editor's calls from plain fields and small fakes. A
 * call goes into the log before its hook runs, so calls made by the hook come after the one that
 * caused them. Where a call has both a hook and a result field, the field is read afterwards. The
 * pane's change signals are passed on as the host's own.
 */
#include "tests/support/editor/FakeEditorHost.h"

#include <QHBoxLayout>

#include "tests/support/editor/FakeUiEntity.h"

FakeEditorHost::FakeEditorHost()
{
    window_.resize(1000, 700);
    // The window is the parent, so the splitter and the two widgets added to it are deleted with
    // window_ and need no delete here.
    splitter_ = new QSplitter(Qt::Horizontal, &window_);
    splitter_->setObjectName(QStringLiteral("SSSplitter1"));
    treeWidget_ = new QTreeWidget;
    treeWidget_->setObjectName(QStringLiteral("PVTreeViewX1"));
    splitter_->addWidget(treeWidget_);
    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("rightPane"));
    splitter_->addWidget(right);
    // 240 and 760 share out the window's width of 1000.
    splitter_->setSizes({240, 760});
    auto* layout = new QHBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter_);
    connect(&pane_, &IRichPane::Change, this, [this] { emit selPaneTextChanged(); });
    connect(&pane_, &IRichPane::SelChange, this, [this] { emit selPaneSelectionChanged(); });
}

FakeEditorHost::~FakeEditorHost() = default;

bool FakeEditorHost::NewDPage(bool freezeNav)
{
    calls << QStringLiteral("NewDPage(%1)").arg(freezeNav ? "true" : "false");
    if (onNewDPage)
        onNewDPage();
    // Read after the hook, so onNewDPage can still change the result of the call it runs in.
    return newDPageResult;
}

void FakeEditorHost::LoadDPage(const QString& id)
{
    calls << QStringLiteral("LoadDPage(%1)").arg(id);
}

void FakeEditorHost::FinishPageLoad()
{
    calls << QStringLiteral("FinishPageLoad");
    if (onFinishPageLoad)
        onFinishPageLoad();
}

void FakeEditorHost::FinishAddTbl(qint32 occurCount)
{
    calls << QStringLiteral("FinishAddTbl(%1)").arg(occurCount);
    if (onFinishAddTbl)
        onFinishAddTbl(occurCount);
}

void FakeEditorHost::AddField()
{
    calls << QStringLiteral("AddField");
    if (onAddField)
        onAddField();
}

void FakeEditorHost::TestExtractAllEnts(bool saveSilently)
{
    calls << QStringLiteral("TestExtractAllEnts(%1)").arg(saveSilently ? "true" : "false");
    if (onTestExtractAllEnts)
        onTestExtractAllEnts(saveSilently);
}

void FakeEditorHost::ExtractDirectlyToDataStore()
{
    calls << QStringLiteral("ExtractDirectlyToDataStore");
    if (onExtractDirectly)
        onExtractDirectly();
}

void FakeEditorHost::LaunchAutomationWizard()
{
    calls << QStringLiteral("LaunchAutomationWizard");
    if (onAutomation)
        onAutomation();
}

void FakeEditorHost::setIsBrowseLock(bool on)
{
    // This is the field IsBrowseLock answers from; a test that sets it directly leaves no log
    // line.
    browseLock = on;
    calls << QStringLiteral("setIsBrowseLock(%1)").arg(on ? "true" : "false");
}

void FakeEditorHost::setIsWizLock(bool on)
{
    wizLock = on;
    calls << QStringLiteral("setIsWizLock(%1)").arg(on ? "true" : "false");
}

void FakeEditorHost::stopBrowser()
{
    calls << QStringLiteral("stopBrowser");
    if (onStopBrowser)
        onStopBrowser();
}

qint32 FakeEditorHost::runRowCountDialog(QWidget*, std::shared_ptr<IUiEntity> scratch)
{
    calls << QStringLiteral("runRowCountDialog");
    // The hook takes over the host's reference to scratch; without a hook scratch is simply
    // dropped.
    return onRunRowCountDialog ? onRunRowCountDialog(std::move(scratch)) : rowCountAnswer;
}

void FakeEditorHost::ShowEntity()
{
    calls << QStringLiteral("ShowEntity");
    if (onShowEntity)
        onShowEntity();
}

qint32 FakeEditorHost::CurrSelectionPos()
{
    calls << QStringLiteral("CurrSelectionPos");
    // If the hook throws, the call is already logged and the caller gets no position.
    if (onCurrSelectionPos)
        onCurrSelectionPos();
    return selectionPos;
}

std::shared_ptr<IUiEntity> FakeEditorHost::newScratchEntity()
{
    calls << QStringLiteral("newScratchEntity");
    // The fresh entity covers an unset factory only; a factory that returns null has its null
    // passed on and kept.
    lastScratch = scratchFactory ? scratchFactory() : std::make_shared<FakeUiEntity>();
    return lastScratch;
}

void FakeEditorHost::dockIntoTreePane(QWidget* pane, int width)
{
    calls << QStringLiteral("dockIntoTreePane(%1)").arg(width);
    // A null pane is logged but not docked. Docking uses the splitter's own tree, even when the
    // tree field makes editorTree() answer with another one.
    if (pane)
        dock_.dock(*splitter_, *treeWidget_, *pane, width);
}

void FakeEditorHost::undockFromTreePane()
{
    calls << QStringLiteral("undockFromTreePane");
    dock_.undock();
}

void FakeEditorHost::setIsBrowserSelFrozen(bool frozen)
{
    calls << QStringLiteral("setIsBrowserSelFrozen(%1)").arg(frozen ? "true" : "false");
}

void FakeEditorHost::setSelPaneSelection(int start, int length)
{
    calls << QStringLiteral("setSelPaneSelection(%1,%2)").arg(start).arg(length);
    pane_.setSelStart(start);
    pane_.setSelLength(length);
}

void FakeEditorHost::setSelPaneLocked(bool locked)
{
    calls << QStringLiteral("setSelPaneLocked(%1)").arg(locked ? "true" : "false");
    pane_.setLocked(locked);
    // One flag drives both states: locking also disables the pane, and unlocking enables it again.
    pane_.setEnabled(!locked);
}

void FakeEditorHost::setSelPaneFlash(int value)
{
    calls << QStringLiteral("setSelPaneFlash(%1)").arg(value);
}

void FakeEditorHost::removeTreeNode(const QString& key)
{
    calls << QStringLiteral("removeTreeNode(%1)").arg(key);
    // A key that is not in the tree skips the removal, yet the call is still logged and the hook
    // still gets the key.
    if (tree_.IsValid(key))
        tree_.Remove(key);
    if (onRemoveTreeNode)
        onRemoveTreeNode(key);
}

void FakeEditorHost::makeActive(const QString& key)
{
    calls << QStringLiteral("makeActive(%1)").arg(key);
    // The empty test must come first, as at(0) needs a character. "A12" replaces the entry under
    // 'A', while "X1" is logged but stored nowhere.
    if (!key.isEmpty() && QStringLiteral("DEA").contains(key.at(0)))
        activeKeys.insert(key.at(0), key);
}

void FakeEditorHost::clearActiveAttrib()
{
    calls << QStringLiteral("clearActiveAttrib");
    // Drops the 'A' entry alone; the active 'D' and 'E' keys stay.
    activeKeys.remove(QLatin1Char('A'));
}

bool FakeEditorHost::refuseUnreadPage(const QString& notDone)
{
    // A command that is let through returns before the logging, so only refusals show up in calls.
    if (unreadReason.isEmpty())
        return false;
    calls << QStringLiteral("refuseUnreadPage(%1)").arg(notDone);
    return true;
}
