/*
 * Pins down the explorer's command tables. Dispatch is a lookup from a tool id to a command value,
 * which the test compares whole without running anything. The second test checks that the tool,
 * menu and bar tables agree: ids are first collected from the tools, then the entries of menus and
 * bars are looked up among them. A tool added to a menu or bar therefore needs a declaration too.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "editor/webtools/ExplorerTools.h"

namespace {

using K = ExplorerCommand::Kind;

TEST(ExplorerTools, DispatchRunsTheNamedCommandOrNothing)
{
    struct Case {
        const char* id;
        // Compared as a whole: kind, number, text and flag. An entry with the right kind but a
        // wrong number or setting name still fails.
        ExplorerCommand expected;
    };
    // Several ids can share a kind: ID_FileClose and ID_Exit both give Exit, and the four
    // BrowserAction rows differ only in their number. LaunchSettingUrl rows carry the name of a
    // setting, not an address, and only SolutionsUrl sets the flag. Ids without an action give a
    // default-built command. Matching is exact, so ID_Support without its dots and id_exit in
    // lower case find nothing.
    const Case cases[] = {
        {"ID_FileOpen", {K::FileOpen, 0, {}, false}},
        {"ID_FileProperties", {K::FileProperties, 0, {}, false}},
        {"ID_FileClose", {K::Exit, 0, {}, false}},
        {"ID_Exit", {K::Exit, 0, {}, false}},
        {"ID_Forward", {K::Forward, 0, {}, false}},
        {"ID_Back", {K::Back, 0, {}, false}},
        {"ID_Home", {K::Home, 0, {}, false}},
        {"ID_Search", {K::Search, 0, {}, false}},
        {"ID_Stop", {K::Stop, 0, {}, false}},
        {"ID_Refresh", {K::Refresh, 0, {}, false}},
        {"ID_StatusBar", {K::StatusBar, 0, {}, false}},
        {"ID_Source", {K::Source, 0, {}, false}},
        {"ID_FileSaveAs", {K::BrowserAction, 4, {}, false}},
        {"ID_FilePrint", {K::BrowserAction, 6, {}, false}},
        {"ID_FilePrintPreview", {K::BrowserAction, 7, {}, false}},
        {"ID_FilePageSetup", {K::BrowserAction, 8, {}, false}},
        {"ID_mnuEdit", {K::EnableDisableEditMenu, 0, {}, false}},
        {"ID_EditCut", {K::EditCut, 0, {}, false}},
        {"ID_EditCopy", {K::EditCopy, 0, {}, false}},
        {"ID_EditPaste", {K::EditPaste, 0, {}, false}},
        {"ID_EditSelectAll", {K::EditSelectAll, 0, {}, false}},
        {"ID_EditFind", {K::EditFind, 0, {}, false}},
        {"ID_Help", {K::Help, 0, {}, false}},
        {"ID_HelpOnTheWeb", {K::LaunchSettingUrl, 0, "TallowindHomeUrl", false}},
        {"ID_Support...", {K::LaunchSettingUrl, 0, "TallowindSupportUrl", false}},
        {"ID_CustomSolutions", {K::LaunchSettingUrl, 0, "SolutionsUrl", true}},
        {"ID_About", {K::About, 0, {}, false}},
        {"ID_ShowFrames", {K::ShowFrames, 0, {}, false}},
        {"ID_Hyperlinks", {K::ShowLinks, 0, {}, false}},
        {"ID_EmailLinks", {K::ShowEmailLinks, 0, {}, false}},
        {"ID_HttpHeaders", {K::ShowHeaders, 0, {}, false}},
        {"ID_Cookies", {K::ShowCookies, 0, {}, false}},
        {"ID_BrowserLog", {K::ShowBrowserLog, 0, {}, false}},
        {"ID_ClearBrowserLog", {K::ClearBrowserLog, 0, {}, false}},
        // no action here
        {"ID_mnuFile", ExplorerCommand{}}, {"ID_mnuView", ExplorerCommand{}}, {"ID_mnuGoto", ExplorerCommand{}}, {"ID_JobTest", ExplorerCommand{}}, {"ID_Options", ExplorerCommand{}},
        {"ID_mnuTools", ExplorerCommand{}}, {"ID_mnuHelp", ExplorerCommand{}}, {"ID_cmbURL", ExplorerCommand{}}, {"ID_lblAddress", ExplorerCommand{}}, {"ID_Go", ExplorerCommand{}},
        {"ID_mnuDatapage", ExplorerCommand{}}, {"ID_mnuTable", ExplorerCommand{}}, {"ID_mnuField", ExplorerCommand{}}, {"ID_DpageExport", ExplorerCommand{}},
        {"ID_AddressCopy", ExplorerCommand{}}, {"ID_AddressPaste", ExplorerCommand{}}, {"ID_AddressCut", ExplorerCommand{}}, {"ID_AddressDelete", ExplorerCommand{}},
        {"ID_DpageProperties", ExplorerCommand{}}, {"ID_FieldDelete", ExplorerCommand{}}, {"ID_FieldProperties", ExplorerCommand{}}, {"ID_DPageSave", ExplorerCommand{}},
        // exact comparison
        {"ID_Support", ExplorerCommand{}}, {"id_exit", ExplorerCommand{}}, {"ID_Unknown", ExplorerCommand{}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExplorerTools::dispatch(QString::fromLatin1(c.id)), c.expected) << c.id;
}

TEST(ExplorerTools, EveryToolOfAMenuOrBandIsDeclaredOnce)
{
    // Filled completely before menus and bars are checked, so the order of the declarations
    // doesn't matter.
    QSet<QString> ids;
    for (const ToolDef& t : ExplorerTools::tools()) {
        // Tested before the insert; afterwards the id would always be found and each tool would
        // look like a duplicate.
        EXPECT_FALSE(ids.contains(t.id)) << t.id.toStdString();
        ids.insert(t.id);
    }
    for (const MenuDef& m : ExplorerTools::menus()) {
        EXPECT_TRUE(ids.contains(m.id)) << m.id.toStdString();
        // A dash is accepted in a menu without being a declared tool. Bars have no such exception,
        // so a dash there would fail unless a tool had that id.
        for (const QString& c : m.children)
            EXPECT_TRUE(c == QLatin1String("-") || ids.contains(c)) << c.toStdString();
    }
    for (const BarDef& b : ExplorerTools::bars())
        for (const QString& t : b.tools)
            EXPECT_TRUE(ids.contains(t)) << t.toStdString();
    // The position counts as well as the name: a bar appended after this one makes the check fail.
    EXPECT_EQ(ExplorerTools::bars().back().name, QStringLiteral("Select a Web Form to Automate"));
}

}  // namespace
