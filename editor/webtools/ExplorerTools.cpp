/*
 * Holds the explorer window's tools, menus and bands as tables, and maps a tool id to the command
 * it runs. The tool id is the single link between the tables: menus and bars list ids that tools()
 * defines, and dispatch looks up the same ids. A change to an id must therefore be made in every
 * table that uses it, since a mismatch still compiles. The tables are built on first use and not
 * changed afterwards, and dispatch runs nothing itself but returns a description of the command
 * for its caller to carry out.
 */
#include "editor/webtools/ExplorerTools.h"

#include <QHash>

namespace ExplorerTools {

// The list is a function-local static, so it is built once, on the first call, and the returned
// reference stays valid until the program ends. Callers can keep pointers to its rows, because the
// vector is const and never grows.
const std::vector<ToolDef>& tools()
{
    using K = ToolKind;
    using ToolTable::tool;
    // Rows are told apart by id, not by caption: "Properties", "Cut" and "Delete" each appear on
    // several tools. Some ids end in dots, such as "ID_Support...", and these belong to the id. An
    // id can also differ from its caption: ID_mnuDatapage is the menu shown as "File", while
    // ID_mnuFile has the same caption and an empty menu. Rows that leave out the last arguments
    // take the defaults of ToolTable::tool.
    static const std::vector<ToolDef> t{
        // menus
        tool("ID_mnuDatapage", "File", "", K::Menu),
        tool("ID_mnuEdit", "Edit", "", K::Menu),
        tool("ID_mnuView", "View", "", K::Menu),
        tool("ID_mnuTools", "Tools", "", K::Menu),
        tool("ID_mnuHelp", "Help", "", K::Menu),
        tool("ID_mnuFieldPopup", "FieldPopup", "", K::Menu),
        tool("ID_mnuDPagePopup", "DPagePopup", "", K::Menu),
        tool("ID_mnuGoto", "Goto", "", K::Menu),
        tool("ID_mnuTable", "Dataset", "", K::Menu),
        tool("ID_mnuField", "Field", "", K::Menu),
        tool("ID_mnuTablePopup", "TablePopup", "", K::Menu),
        tool("ID_mnuSelTextPopup", "mnuSelTextPopup", "", K::Menu),
        tool("ID_mnuNoDPageLoaded", "mnuNoDPageLoaded", "", K::Menu),
        tool("ID_mnuAddressPopup", "mnuAddressPopup", "", K::Menu),
        tool("ID_mnuFile", "File", "", K::Menu),
        // browser and page tools
        tool("ID_Back", "Back", "Go Back in the Browser History"),
        tool("ID_Forward", "Forward", "Go Forward in the Browser History"),
        tool("ID_Stop", "Stop", "Stop the Current Browser Navigation"),
        tool("ID_Refresh", "Refresh", "Refresh the Current Page"),
        tool("ID_Home", "Home Page", "Go to the Configured Home Page"),
        tool("ID_Search", "Search", "Search the Web"),
        tool("ID_lblAddress", "Address", "", K::Label),
        tool("ID_cmbURL", "cmbURL", "", K::Combo),
        tool("ID_Go", "Go"),
        tool("ID_FileOpen", "Open...", "Open a File or URL"),
        tool("ID_FileSaveAs", "Save As..."),
        tool("ID_FilePageSetup", "Page Setup..."),
        tool("ID_FilePrint", "Print..."),
        tool("ID_FilePrintPreview", "Print Preview..."),
        tool("ID_FileProperties", "Properties", "View File Properties"),
        tool("ID_FileClose", "Close", "Close the Open File or DataPage"),
        tool("ID_Exit", "Exit", "Exit the Application"),
        tool("ID_EditCut", "Cut"),
        tool("ID_EditCopy", "Copy"),
        tool("ID_EditPaste", "Paste"),
        tool("ID_EditSelectAll", "Select All"),
        tool("ID_EditFind", "Find (on This Page)"),
        tool("ID_EmailLinks", "Email Links"),
        tool("ID_Hyperlinks", "Hyperlinks"),
        tool("ID_Cookies", "Cookies"),
        tool("ID_HttpHeaders", "Http Headers"),
        tool("ID_ShowFrames", "Show Frames..."),
        tool("ID_BrowserLog", "Browser Log..."),
        tool("ID_ClearBrowserLog", "Reset Browser Log"),
        tool("ID_Help", "Quillmoor Tallowind Help"),
        tool("ID_HelpOnTheWeb", "Tallowind on the Web..."),
        tool("ID_Support...", "Support..."),
        tool("ID_CustomSolutions", "Services and Solutions..."),
        tool("ID_About", "About Quillmoor Tallowind...", "Information About the Product"),
        tool("ID_StatusBar", "Status Bar", "Show or Hide the Status Bar", K::TwoState),
        tool("ID_Source", "Source", "Show the Source", K::TwoState),
        tool("ID_Options", "Options"),
        tool("ID_AddressCut", "Cut"),
        tool("ID_AddressCopy", "Copy"),
        tool("ID_AddressPaste", "Paste"),
        tool("ID_AddressDelete", "Delete"),
        // datapage tools: no action in this window
        tool("ID_DpageProperties", "Properties", "View the Datapage Properties"),
        tool("ID_AddTable", "Add", "Create new table from current selection"),
        tool("ID_TableDelete", "Delete", "Delete the selected Table"),
        tool("ID_TableProperties", "Properties", "View the properties for the selected table"),
        tool("ID_TableTestExtraction", "Test Extraction", "View Extraction Results"),
        tool("ID_AddField", "Add", "Create new field from current selection"),
        tool("ID_FieldDelete", "Delete", "Delete Selected Field"),
        tool("ID_FieldProperties", "Properties", "View the Properties of the Selected Field"),
        tool("ID_DPageSave", "Save"),
        tool("ID_AddAsNewField", "Add As New Field"),
        tool("ID_AddAsNewTable", "Add As New Dataset"),
        tool("ID_NewDatapagefromOpenDocument", "New Datapage from Open Document"),
        tool("ID_OpenDataPage", "Open...", "Open an Existing DataPage"),
        tool("ID_NewDatapage", "New", "Create a new Datapage from the current document"),
        tool("ID_DPageSaveAs...", "Save As..."),
        tool("ID_DPageClose", "Close"),
        tool("ID_AutoHighlight", "Auto Highlight", "", K::TwoState),
        tool("ID_JobTest", "JobTest"),
        tool("ID_DPageTestExtraction", "Test Extraction", "Test the Datapage Extraction on the Document in the Browser"),
        tool("ID_CreateDPageWiz", "Create Datapage Wizard..."),
        tool("ID_DpageExport", "Export..."),
    };
    return t;
}

// Gives the entries of each menu in display order; a "-" stands between groups and is not a tool
// id. Each tool of kind Menu has one row here, even when it has no entries. A menu can be an entry
// of another menu, as ID_mnuGoto is inside ID_mnuView, so code that walks the entries must expect
// nested menus.
const std::vector<MenuDef>& menus()
{
    // A short name for the row builder, so that the table below stays readable.
    const auto m = &ToolTable::menu;
    static const std::vector<MenuDef> list{
        m("ID_mnuDatapage", {"ID_FileOpen", "ID_FileSaveAs", "-", "ID_FilePageSetup", "ID_FilePrint",
                             "ID_FilePrintPreview", "-", "ID_DpageProperties", "ID_Exit"}),
        m("ID_mnuEdit", {"ID_EditCut", "ID_EditCopy", "ID_EditPaste", "-", "ID_EditSelectAll", "-", "ID_EditFind"}),
        m("ID_mnuView", {"ID_EmailLinks", "ID_Hyperlinks", "-", "ID_mnuGoto", "ID_Stop", "ID_Refresh", "-",
                         "ID_Cookies", "ID_HttpHeaders"}),
        m("ID_mnuGoto", {"ID_Back", "ID_Forward", "-", "ID_Home"}),
        m("ID_mnuTools", {"ID_ShowFrames", "-", "ID_BrowserLog", "ID_ClearBrowserLog"}),
        m("ID_mnuHelp", {"ID_Help", "-", "ID_HelpOnTheWeb", "ID_Support...", "-", "ID_CustomSolutions", "-",
                         "ID_About"}),
        m("ID_mnuTable", {"ID_AddTable", "ID_TableDelete", "-", "ID_TableProperties", "-", "ID_TableTestExtraction"}),
        m("ID_mnuField", {"ID_AddField", "ID_FieldDelete", "-", "ID_FieldProperties"}),
        m("ID_mnuDPagePopup", {"ID_DPageSave", "-", "ID_DpageProperties"}),
        m("ID_mnuTablePopup", {"ID_TableTestExtraction", "-", "ID_TableDelete", "-", "ID_TableProperties"}),
        m("ID_mnuFieldPopup", {"ID_FieldDelete", "-", "ID_FieldProperties"}),
        m("ID_mnuSelTextPopup", {"ID_AddAsNewField", "ID_AddAsNewTable"}),
        m("ID_mnuNoDPageLoaded", {"ID_NewDatapagefromOpenDocument"}),
        m("ID_mnuAddressPopup", {"ID_AddressCut", "ID_AddressCopy", "ID_AddressPaste", "ID_AddressDelete"}),
        m("ID_mnuFile", {}),
    };
    return list;
}

// Lists the bands in order, with the ids of the tools on each. An empty list still declares the
// band. Not every menu is on the menu bar: ID_mnuGoto, for instance, is reached through
// ID_mnuView. The last band takes its name from kWizardBand, so code that looks for it should use
// that constant and not a copy of the text.
const std::vector<BarDef>& bars()
{
    static const std::vector<BarDef> list{
        {QStringLiteral("MenuBar"),
         {"ID_mnuDatapage", "ID_mnuEdit", "ID_mnuView", "ID_mnuTools", "ID_mnuHelp", "ID_mnuFieldPopup",
          "ID_mnuDPagePopup"}},
        {QStringLiteral("NavBar"), {"ID_Back", "ID_Forward", "ID_Stop", "ID_Refresh", "ID_Home"}},
        {QStringLiteral("ActionBar"), {}},
        {QStringLiteral("AddressBar"), {"ID_lblAddress", "ID_cmbURL", "ID_Go"}},
        {QString::fromLatin1(kWizardBand), {}},
    };
    return list;
}

// The lookup depends on the id alone, not on whether the tool is enabled or checked, so the caller
// has to deal with such state.
ExplorerCommand dispatch(const QString& id)
{
    using K = ExplorerCommand::Kind;
    // Fills the fields that a kind does not use with neutral values: number 0, an empty option and
    // no affiliate. The number matters for BrowserAction, and the option and the affiliate flag
    // for LaunchSettingUrl.
    auto cmd = [](K k, qint32 n = 0, const char* option = "", bool aff = false) {
        return ExplorerCommand{k, n, QString::fromLatin1(option), aff};
    };
    // Several ids can share a kind: ID_FileClose and ID_Exit both give Exit, and the four
    // BrowserAction rows differ just in their number. ID_mnuEdit is the one menu with a row, so
    // that the edit commands can be enabled or disabled when the menu is used. The web links carry
    // the name of a setting, not an address, and ID_CustomSolutions alone asks for the affiliate.
    // A new tool needs a row here as well as in tools(), or choosing it does nothing.
    static const QHash<QString, ExplorerCommand> table{
        {"ID_FileOpen", cmd(K::FileOpen)},
        {"ID_FileProperties", cmd(K::FileProperties)},
        {"ID_FileClose", cmd(K::Exit)},
        {"ID_Exit", cmd(K::Exit)},
        {"ID_Forward", cmd(K::Forward)},
        {"ID_Back", cmd(K::Back)},
        {"ID_Home", cmd(K::Home)},
        {"ID_Search", cmd(K::Search)},
        {"ID_Stop", cmd(K::Stop)},
        {"ID_Refresh", cmd(K::Refresh)},
        {"ID_StatusBar", cmd(K::StatusBar)},
        {"ID_Source", cmd(K::Source)},
        {"ID_FileSaveAs", cmd(K::BrowserAction, 4)},
        {"ID_FilePrint", cmd(K::BrowserAction, 6)},
        {"ID_FilePrintPreview", cmd(K::BrowserAction, 7)},
        {"ID_FilePageSetup", cmd(K::BrowserAction, 8)},
        {"ID_mnuEdit", cmd(K::EnableDisableEditMenu)},
        {"ID_EditCut", cmd(K::EditCut)},
        {"ID_EditCopy", cmd(K::EditCopy)},
        {"ID_EditPaste", cmd(K::EditPaste)},
        {"ID_EditSelectAll", cmd(K::EditSelectAll)},
        {"ID_EditFind", cmd(K::EditFind)},
        {"ID_Help", cmd(K::Help)},
        {"ID_HelpOnTheWeb", cmd(K::LaunchSettingUrl, 0, "TallowindHomeUrl")},
        {"ID_Support...", cmd(K::LaunchSettingUrl, 0, "TallowindSupportUrl")},
        {"ID_CustomSolutions", cmd(K::LaunchSettingUrl, 0, "SolutionsUrl", true)},
        {"ID_About", cmd(K::About)},
        {"ID_ShowFrames", cmd(K::ShowFrames)},
        {"ID_Hyperlinks", cmd(K::ShowLinks)},
        {"ID_EmailLinks", cmd(K::ShowEmailLinks)},
        {"ID_HttpHeaders", cmd(K::ShowHeaders)},
        {"ID_Cookies", cmd(K::ShowCookies)},
        {"ID_BrowserLog", cmd(K::ShowBrowserLog)},
        {"ID_ClearBrowserLog", cmd(K::ClearBrowserLog)},
    };
    // An id without a row, such as ID_DPageSave, gives a default command of kind Nothing, so
    // callers need no separate check for unknown ids. The command is returned by value and can be
    // changed without touching the table.
    return table.value(id, ExplorerCommand{});
}

}  // namespace ExplorerTools
