#include "tests/support/editor/FakeEditorHost.h"

#include "tests/support/editor/FakeUiEntity.h"

FakeEditorHost::FakeEditorHost() = default;
FakeEditorHost::~FakeEditorHost() = default;

bool FakeEditorHost::NewDPage(bool freezeNav)
{
    calls << QStringLiteral("NewDPage(%1)").arg(freezeNav ? "true" : "false");
    if (onNewDPage)
        onNewDPage();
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
    if (onCurrSelectionPos)
        onCurrSelectionPos();
    return selectionPos;
}

std::shared_ptr<IUiEntity> FakeEditorHost::newScratchEntity()
{
    calls << QStringLiteral("newScratchEntity");
    lastScratch = scratchFactory ? scratchFactory() : std::make_shared<FakeUiEntity>();
    return lastScratch;
}

void FakeEditorHost::dockIntoTreePane(QWidget*, int width)
{
    calls << QStringLiteral("dockIntoTreePane(%1)").arg(width);
}
