/*
 * Holds the editor's commands, menus and bars as three constant tables joined by tool id.
 * ToolRegistry registers the tools and the child lists first, then reads the bars when it fills
 * the menu bar or makes a tool bar. Ids are matched exactly, including case and trailing dots:
 * "ID_DPageSaveAs..." and "ID_DpageProperties" must be spelled that way wherever they are used.
 * ToolStates writes to the same ids as literals, so renaming one here means changing it there too.
 */
#include "editor/shell/ToolTable.h"

namespace ToolTable {

// Builds one table row. The text is read as Latin-1, so a caption with characters outside that set
// would come out wrong. An empty description makes ToolRegistry::add set no tool tip or status tip
// of its own.
ToolDef tool(const char* id, const char* caption, const char* description, ToolKind kind)
{
    return ToolDef{QString::fromLatin1(id), QString::fromLatin1(caption), QString::fromLatin1(description), kind};
}

// Builds one child list in display order. The ids are not checked here: a misspelled child raises
// its Failure when ToolRegistry first builds the menu, which may be long after start-up.
MenuDef menu(const char* id, std::initializer_list<const char*> children)
{
    MenuDef out{QString::fromLatin1(id), {}};
    // A "-" is kept as an ordinary entry; ToolRegistry::menu turns it into a separator.
    for (const char* child : children)
        out.children << QString::fromLatin1(child);
    return out;
}

namespace {

// Shorthand for a tool that opens a menu. The Menu kind is what lets ToolRegistry::menu build it
// and nest it as a submenu when another list names it.
ToolDef M(const char* id, const char* caption) { return tool(id, caption, "", ToolKind::Menu); }

}  // namespace

// The order of the rows is the order in which ids() gives the tools when this table is registered
// into an empty registry. It does not affect the menus or bars, which keep their own order.
// Several rows share a caption such as "Properties" or "Delete", so a command can be told apart
// only by its id.
const std::vector<ToolDef>& tools()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Rows that leave out the description or the kind take the defaults from the declaration of
    // tool(). An id must be unique: add() keeps the first row and drops a later one without a
    // word. TwoState rows become checkable actions, while Combo and Label rows get a plain action
    // like other commands.
    static const std::vector<ToolDef> table = {
        // Menus.
        M("ID_mnuDatapage", "Datapage"),
        M("ID_mnuFile", "File"),
        M("ID_mnuEdit", "Edit"),
        M("ID_mnuView", "View"),
        M("ID_mnuGoto", "Goto"),
        M("ID_mnuTable", "Dataset"),
        M("ID_mnuField", "Field"),
        M("ID_mnuTools", "Tools"),
        M("ID_mnuHelp", "Help"),
        M("ID_mnuDPagePopup", "DPagePopup"),
        M("ID_mnuTablePopup", "TablePopup"),
        M("ID_mnuFieldPopup", "FieldPopup"),
        M("ID_mnuSelTextPopup", "mnuSelTextPopup"),
        M("ID_mnuNoDPageLoaded", "mnuNoDPageLoaded"),
        M("ID_mnuAddressPopup", "mnuAddressPopup"),
        // Datapage file, window and browser commands.
        tool("ID_OpenDataPage", "Open...", "Open an Existing DataPage"),
        tool("ID_FileOpen", "Open...", "Open a File or URL"),
        tool("ID_FileProperties", "Properties", "View File Properties"),
        tool("ID_FileClose", "Close", "Close the Open File or DataPage"),
        tool("ID_Exit", "Exit", "Exit the Application"),
        tool("ID_Forward", "Forward", "Go Forward in the Browser History"),
        tool("ID_Back", "Back", "Go Back in the Browser History"),
        tool("ID_JobTest", "JobTest"),
        tool("ID_Home", "Home Page", "Go to the Configured Home Page"),
        tool("ID_Search", "Search", "Search the Web"),
        tool("ID_Stop", "Stop", "Stop the Current Browser Navigation"),
        tool("ID_Refresh", "Refresh", "Refresh the Current Page"),
        tool("ID_StatusBar", "Status Bar", "Show or Hide the Status Bar", ToolKind::TwoState),
        tool("ID_Source", "Source", "Show the Source", ToolKind::TwoState),
        tool("ID_Options", "Options"),
        // Datapage, dataset and field commands.
        tool("ID_NewDatapage", "New", "Create a new Datapage from the current document"),
        tool("ID_AddTable", "Add", "Create new table from current selection"),
        tool("ID_AddField", "Add", "Create new field from current selection"),
        tool("ID_AddAsNewTable", "Add As New Dataset"),
        tool("ID_AddAsNewField", "Add As New Field"),
        tool("ID_cmbURL", "", "", ToolKind::Combo),
        tool("ID_lblAddress", "Address", "", ToolKind::Label),
        tool("ID_Go", "Go"),
        tool("ID_DpageProperties", "Properties", "View the Datapage Properties"),
        tool("ID_TableDelete", "Delete", "Delete the selected Table"),
        tool("ID_TableProperties", "Properties", "View the properties for the selected table"),
        tool("ID_TableTestExtraction", "Test Extraction", "View Extraction Results"),
        tool("ID_FieldDelete", "Delete", "Delete Selected Field"),
        tool("ID_FieldProperties", "Properties", "View the Properties of the Selected Field"),
        tool("ID_DPageSave", "Save"),
        tool("ID_DPageSaveAs...", "Save As..."),
        tool("ID_DPageClose", "Close"),
        tool("ID_CreateDPageWiz", "Create Datapage Wizard..."),
        tool("ID_DPageTestExtraction", "Test Extraction", "Test the Datapage Extraction on the Document in the Browser"),
        tool("ID_NewDatapagefromOpenDocument", "New Datapage from Open Document"),
        // Browser document and edit commands.
        tool("ID_FileSaveAs", "Save As..."),
        tool("ID_FilePrint", "Print..."),
        tool("ID_FilePrintPreview", "Print Preview..."),
        tool("ID_FilePageSetup", "Page Setup..."),
        tool("ID_EditCut", "Cut"),
        tool("ID_EditCopy", "Copy"),
        tool("ID_EditPaste", "Paste"),
        tool("ID_EditSelectAll", "Select All"),
        tool("ID_EditFind", "Find (on This Page)"),
        tool("ID_DpageExport", "Export..."),
        // Help, tools and viewers.
        tool("ID_Help", "Glenmarrow Help"),
        tool("ID_HelpOnTheWeb", "Glenmarrow on the Web..."),
        tool("ID_Support...", "Support..."),
        tool("ID_CustomSolutions", "Services and Solutions..."),
        tool("ID_VideoTutorials", "Video Tutorials..."),
        tool("ID_SamplesOnline", "Samples Online..."),
        tool("ID_About", "About Glenmarrow...", "Information About the Product"),
        tool("ID_AddressCopy", "Copy"),
        tool("ID_AddressPaste", "Paste"),
        tool("ID_AddressCut", "Cut"),
        tool("ID_AddressDelete", "Delete"),
        tool("ID_WebFormExplorer", "Web Form Explorer..."),
        tool("ID_Hyperlinks", "Hyperlinks"),
        tool("ID_EmailLinks", "Email Links"),
        tool("ID_HttpHeaders", "Http Headers"),
        tool("ID_Cookies", "Cookies"),
        tool("ID_ShowFrames", "Frames"),
        tool("ID_ExtractToDatabase", "Extract To Database", "Extract directly to the spreadsheet or database"),
        tool("ID_Import", "Import..."),
        tool("ID_Export...", "Export..."),
        tool("ID_AutomationWizard", "Basic Automation Wizard"),
        tool("ID_Pause", "Pause", "Pause Automated Extraction"),
        tool("ID_QueryEditor", "Query Editor...", "Connect to any data store and query data from it."),
        tool("ID_AutoHighlight", "Auto Highlight"),
    };
    return table;
}

// Each Menu tool in tools() has its child list here. A Menu tool without one would open as an
// empty menu, because the registry looks the list up with an empty default.
const std::vector<MenuDef>& menus()
{
    // One tool may stand in several lists: "ID_DpageProperties" is in both the Datapage menu and
    // the datapage popup, and both show the same action, so disabling it once covers both.
    // "ID_mnuFile" and "ID_mnuGoto" appear as children and so become submenus. The lists must not
    // form a circle, or a menu would end up inside itself.
    static const std::vector<MenuDef> table = {
        menu("ID_mnuDatapage",
             {"ID_NewDatapage", "ID_OpenDataPage", "ID_DPageClose", "-", "ID_DPageSave", "ID_DPageSaveAs...", "-",
              "ID_Import", "ID_Export...", "-", "ID_FilePageSetup", "ID_FilePrint", "ID_FilePrintPreview", "-",
              "ID_DPageTestExtraction", "ID_ExtractToDatabase", "-", "ID_mnuFile", "ID_DpageProperties", "ID_Exit"}),
        menu("ID_mnuFile", {"ID_FileOpen", "ID_FileSaveAs", "-", "ID_FileProperties", "-", "ID_FileClose"}),
        menu("ID_mnuEdit", {"ID_EditCut", "ID_EditCopy", "ID_EditPaste", "-", "ID_EditSelectAll", "-", "ID_EditFind"}),
        menu("ID_mnuView", {"ID_ShowFrames", "ID_Hyperlinks", "ID_EmailLinks", "-", "ID_mnuGoto", "ID_Stop",
                            "ID_Refresh", "-", "ID_Cookies", "ID_HttpHeaders"}),
        menu("ID_mnuGoto", {"ID_Back", "ID_Forward", "-", "ID_Home"}),
        menu("ID_mnuTable", {"ID_AddTable", "ID_TableDelete", "-", "ID_TableProperties", "-", "ID_TableTestExtraction"}),
        menu("ID_mnuField", {"ID_AddField", "ID_FieldDelete", "-", "ID_FieldProperties"}),
        menu("ID_mnuTools", {"ID_QueryEditor", "ID_WebFormExplorer", "ID_CreateDPageWiz", "-", "ID_AutomationWizard"}),
        menu("ID_mnuHelp", {"ID_Help", "ID_VideoTutorials", "-", "ID_HelpOnTheWeb", "ID_SamplesOnline",
                            "ID_Support...", "-", "ID_CustomSolutions", "-", "ID_About"}),
        menu("ID_mnuDPagePopup", {"ID_DPageSave", "-", "ID_DpageProperties"}),
        menu("ID_mnuTablePopup", {"ID_TableTestExtraction", "-", "ID_TableDelete", "-", "ID_TableProperties"}),
        menu("ID_mnuFieldPopup", {"ID_FieldDelete", "-", "ID_FieldProperties"}),
        menu("ID_mnuSelTextPopup", {"ID_AddAsNewField", "ID_AddAsNewTable"}),
        menu("ID_mnuNoDPageLoaded", {"ID_NewDatapagefromOpenDocument"}),
        menu("ID_mnuAddressPopup", {"ID_AddressCut", "ID_AddressCopy", "ID_AddressPaste", "ID_AddressDelete"}),
    };
    return table;
}

// The names are keys: makeToolBar finds its entry by the exact name it is given and also uses it
// as the bar's object name. Renaming an entry without its callers gives an empty bar.
const std::vector<BarDef>& bars()
{
    // The order is the order on screen. "MenuBar" may name only Menu tools, since fillMenuBar
    // passes each id to menu(), which throws for another kind. A "-" does not work here as it does
    // in the menus: it would be looked up as a tool id and raise a Failure. The popup menus are in
    // no bar and are reached through ToolRegistry::popup or menu().
    static const std::vector<BarDef> table = {
        {QStringLiteral("MenuBar"),
         {QStringLiteral("ID_mnuDatapage"), QStringLiteral("ID_mnuEdit"), QStringLiteral("ID_mnuView"),
          QStringLiteral("ID_mnuTable"), QStringLiteral("ID_mnuField"), QStringLiteral("ID_mnuTools"),
          QStringLiteral("ID_mnuHelp")}},
        {QStringLiteral("NavBar"),
         {QStringLiteral("ID_Back"), QStringLiteral("ID_Forward"), QStringLiteral("ID_Stop"),
          QStringLiteral("ID_Refresh"), QStringLiteral("ID_Home"), QStringLiteral("ID_Source")}},
        {QStringLiteral("ActionBar"),
         {QStringLiteral("ID_DPageTestExtraction"), QStringLiteral("ID_ExtractToDatabase"),
          QStringLiteral("ID_Pause"), QStringLiteral("ID_NewDatapage"), QStringLiteral("ID_AddTable"),
          QStringLiteral("ID_AddField")}},
        {QStringLiteral("AddressBar"),
         {QStringLiteral("ID_lblAddress"), QStringLiteral("ID_cmbURL"), QStringLiteral("ID_Go")}},
    };
    // The "AddressBar" row is returned like the others, though makeToolBar skips its tools; a new
    // reader of this table has to make that choice for itself.
    return table;
}

}  // namespace ToolTable
