/*
 * Pins which call each tool id leads to, and how the registry behind those ids shares, disables
 * and triggers its actions. The dispatcher half sends ids straight to a recording target and
 * compares the calls it wrote down. The registry half fills a ToolRegistry with the standard
 * tools, then looks at its actions and menus and listens to its toolClick signal. The id string is
 * what both halves have in common: the registry emits it and the dispatcher takes it, though no
 * test here connects the two.
 */
#include <gtest/gtest.h>

#include <QMenu>
#include <QSignalSpy>

#include "editor/shell/CommandDispatcher.h"
#include "editor/shell/ToolRegistry.h"
#include "tests/support/FailureOf.h"
#include "tests/support/editor/RecordingCommandTarget.h"

namespace {

TEST(CommandDispatcher, EveryIdReachesExactlyItsCallOrNone)
{
    // Each row pairs an id with the text the recording target is expected to hold, arguments in
    // parentheses; an empty text means the id must cause no call. Several ids may share one call,
    // as ID_FileClose and ID_Exit both expect exitApp. Trailing dots belong to the id, so
    // ID_Export... must be spelled with them.
    const QList<QPair<QString, QString>> table = {
        {"ID_OpenDataPage", "openDataPage"},
        {"ID_FileOpen", "fileOpen"},
        {"ID_FileProperties", "fileProperties"},
        {"ID_FileClose", "exitApp"},
        {"ID_Exit", "exitApp"},
        {"ID_mnuFile", ""},
        {"ID_mnuView", ""},
        {"ID_mnuGoto", ""},
        {"ID_Forward", "goForward"},
        {"ID_Back", "goBack"},
        {"ID_JobTest", ""},
        {"ID_Home", "goHome"},
        {"ID_Search", "goSearch"},
        {"ID_Stop", "stopBrowser"},
        {"ID_Refresh", "refreshBrowser"},
        {"ID_StatusBar", ""},
        {"ID_Source", "showSource(1)"},
        {"ID_Options", ""},
        {"ID_mnuTools", ""},
        {"ID_mnuHelp", ""},
        {"ID_NewDatapage", "newDPage"},
        {"ID_AddTable", "addTable"},
        {"ID_AddField", "addField"},
        {"ID_AddAsNewTable", "addTable"},
        {"ID_AddAsNewField", "addField"},
        {"ID_cmbURL", ""},
        {"ID_lblAddress", ""},
        {"ID_Go", ""},
        {"ID_mnuDatapage", ""},
        {"ID_mnuTable", ""},
        {"ID_mnuField", ""},
        {"ID_DpageProperties", "dpageProperties"},
        {"ID_TableDelete", "tableDelete"},
        {"ID_TableProperties", "tableProperties"},
        {"ID_TableTestExtraction", "tableTestExtraction"},
        {"ID_FieldDelete", "fieldDelete"},
        {"ID_FieldProperties", "fieldProperties"},
        {"ID_DPageSave", "dpageSave"},
        {"ID_DPageSaveAs...", "dpageSaveAs"},
        {"ID_DPageClose", "dpageClose"},
        {"ID_CreateDPageWiz", "createDPageWiz"},
        {"ID_DPageTestExtraction", "dpageTestExtraction"},
        {"ID_NewDatapagefromOpenDocument", "newDPage"},
        {"ID_FileSaveAs", "browserAction(4)"},
        {"ID_FilePrint", "browserAction(6)"},
        {"ID_FilePrintPreview", "browserAction(7)"},
        {"ID_FilePageSetup", "browserAction(8)"},
        {"ID_mnuEdit", "editMenu"},
        {"ID_EditCut", "editCut"},
        {"ID_EditCopy", "editCopy"},
        {"ID_EditPaste", "editPaste"},
        {"ID_EditSelectAll", "editSelectAll"},
        {"ID_EditFind", "editFind"},
        {"ID_DpageExport", ""},
        {"ID_Help", "showHelp"},
        {"ID_HelpOnTheWeb", "navToWebHelp(TallowindHomeUrl,)"},
        {"ID_Support...", "navToWebHelp(TallowindSupportUrl,)"},
        {"ID_CustomSolutions", "navToWebHelp(SolutionsUrl,AffiliateID)"},
        {"ID_VideoTutorials", "launchNewUrl(/videotutorials/)"},
        {"ID_SamplesOnline", "launchNewUrl(/Samples/)"},
        {"ID_About", "showAbout"},
        {"ID_AddressCopy", ""},
        {"ID_AddressPaste", ""},
        {"ID_AddressCut", ""},
        {"ID_AddressDelete", ""},
        {"ID_WebFormExplorer", "webFormExplorer"},
        {"ID_Hyperlinks", "showLinks"},
        {"ID_EmailLinks", "showEmailLinks"},
        {"ID_HttpHeaders", "showHeaders"},
        {"ID_Cookies", "showCookies"},
        {"ID_ShowFrames", "showFrames"},
        {"ID_ExtractToDatabase", "extractToDatabase"},
        {"ID_Import", "importDPage"},
        {"ID_Export...", "exportDPage"},
        {"ID_AutomationWizard", "automationWizard"},
        {"ID_Pause", "togglePause"},
        {"ID_QueryEditor", "queryEditor"},
        {"ID_AutoHighlight", ""},
        {"ID_mnuFieldPopup", ""},
        {"ID_mnuDPagePopup", ""},
        {"ID_mnuSelTextPopup", ""},
        {"id_addtable", ""},  // compared exactly
        {"ID_Unknown", ""},
    };
    for (const auto& [id, expected] : table) {
        // A fresh target for each row keeps the calls of earlier ids out of the comparison.
        RecordingCommandTarget target;
        // The ID_Source row expects showSource(1), in line with the 1 passed here, so change the
        // two together.
        CommandDispatcher::dispatch(id, target, 1);
        // The whole list is compared, so a second call for one id fails as well as a wrong one. An
        // empty expectation has to become an empty list, because a list holding one empty string
        // has size 1 and would not equal it.
        EXPECT_EQ(target.calls, expected.isEmpty() ? QStringList() : QStringList{expected}) << id.toStdString();
    }
}

TEST(ToolRegistry, OneActionPerIdSharedByMenusAndBars)
{
    ToolRegistry tools;
    tools.addStandardTools();
    QAction* save = tools.action("ID_DPageSave");
    EXPECT_EQ(save->objectName(), QStringLiteral("ID_DPageSave"));
    EXPECT_EQ(tools.action("ID_DPageSaveAs...")->objectName(), QStringLiteral("ID_DPageSaveAs..."));
    // QAction pointers are compared here, so both menus must hold the very same object and not two
    // actions with equal text. That is why the single setEnabled call below is enough for both
    // places.
    EXPECT_TRUE(tools.menu("ID_mnuDatapage")->actions().contains(save));
    EXPECT_TRUE(tools.menu("ID_mnuDPagePopup")->actions().contains(save));
    tools.setEnabled("ID_DPageSave", false);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(tools.isEnabled("ID_DPageSave"));
    EXPECT_EQ(tools.action("ID_Back")->toolTip(), QStringLiteral("Go Back in the Browser History"));
    // Every child of every menu is a registered tool.
    for (const MenuDef& m : ToolTable::menus()) {
        for (const QString& child : m.children) {
            // A "-" entry in a child list is no tool id, so it is skipped and not looked up.
            if (child != QLatin1String("-")) {
                EXPECT_TRUE(tools.contains(child)) << child.toStdString();
            }
        }
    }
}

TEST(ToolRegistry, UnknownIdsRaiseNamingTheId)
{
    ToolRegistry tools;
    tools.addStandardTools();
    // The lookup has to raise instead of quietly ignoring the id, and the message must name it, so
    // that a mistyped id can be found from the report alone.
    const Failure f = raisedFailure([&] { tools.setEnabled("ID_Nope", true); });
    EXPECT_TRUE(f.description().contains(QStringLiteral("ID_Nope")));
}

TEST(ToolRegistry, ClicksAndMenuOpeningsEmitTheirIds)
{
    ToolRegistry tools;
    tools.addStandardTools();
    // The spy records only what is emitted after it is built, so it has to stand before the first
    // trigger.
    QSignalSpy spy(&tools, &ToolRegistry::toolClick);
    tools.trigger("ID_AddTable");
    tools.setEnabled("ID_AddField", false);
    tools.trigger("ID_AddField");  // disabled: nothing
    tools.trigger("ID_Source");
    EXPECT_EQ(tools.state("ID_Source"), 1);
    // Emitting aboutToShow by hand does what Qt does just before a menu opens, so no menu has to
    // appear on screen.
    emit tools.menu("ID_mnuEdit")->aboutToShow();
    // Four actions give three signals: ID_AddTable, ID_Source and ID_mnuEdit, with nothing from
    // the disabled ID_AddField. This is an ASSERT because the at() calls below would run past the
    // end of a shorter list.
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("ID_AddTable"));
    EXPECT_EQ(spy.at(1).at(0).toString(), QStringLiteral("ID_Source"));
    EXPECT_EQ(spy.at(2).at(0).toString(), QStringLiteral("ID_mnuEdit"));
}

}  // namespace
