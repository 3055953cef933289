#include "editor/shell/ToolTable.h"

namespace ToolTable {

namespace {

ToolDef T(const char* id, const char* caption, const char* description = "", ToolKind kind = ToolKind::Button)
{
    return ToolDef{QString::fromLatin1(id), QString::fromLatin1(caption), QString::fromLatin1(description), kind};
}

ToolDef M(const char* id, const char* caption) { return T(id, caption, "", ToolKind::Menu); }

}  // namespace

const std::vector<ToolDef>& tools()
{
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
        T("ID_OpenDataPage", "Open...", "Open an Existing DataPage"),
        T("ID_FileOpen", "Open...", "Open a File or URL"),
        T("ID_FileProperties", "Properties", "View File Properties"),
        T("ID_FileClose", "Close", "Close the Open File or DataPage"),
        T("ID_Exit", "Exit", "Exit the Application"),
        T("ID_Forward", "Forward", "Go Forward in the Browser History"),
        T("ID_Back", "Back", "Go Back in the Browser History"),
        T("ID_JobTest", "JobTest"),
        T("ID_Home", "Home Page", "Go to the Configured Home Page"),
        T("ID_Search", "Search", "Search the Web"),
        T("ID_Stop", "Stop", "Stop the Current Browser Navigation"),
        T("ID_Refresh", "Refresh", "Refresh the Current Page"),
        T("ID_StatusBar", "Status Bar", "Show or Hide the Status Bar", ToolKind::TwoState),
        T("ID_Source", "Source", "Show the Source", ToolKind::TwoState),
        T("ID_Options", "Options"),
        // Datapage, dataset and field commands.
        T("ID_NewDatapage", "New", "Create a new Datapage from the current document"),
        T("ID_AddTable", "Add", "Create new table from current selection"),
        T("ID_AddField", "Add", "Create new field from current selection"),
        T("ID_AddAsNewTable", "Add As New Dataset"),
        T("ID_AddAsNewField", "Add As New Field"),
        T("ID_cmbURL", "", "", ToolKind::Combo),
        T("ID_lblAddress", "Address", "", ToolKind::Label),
        T("ID_Go", "Go"),
        T("ID_DpageProperties", "Properties", "View the Datapage Properties"),
        T("ID_TableDelete", "Delete", "Delete the selected Table"),
        T("ID_TableProperties", "Properties", "View the properties for the selected table"),
        T("ID_TableTestExtraction", "Test Extraction", "View Extraction Results"),
        T("ID_FieldDelete", "Delete", "Delete Selected Field"),
        T("ID_FieldProperties", "Properties", "View the Properties of the Selected Field"),
        T("ID_DPageSave", "Save"),
        T("ID_DPageSaveAs...", "Save As..."),
        T("ID_DPageClose", "Close"),
        T("ID_CreateDPageWiz", "Create Datapage Wizard..."),
        T("ID_DPageTestExtraction", "Test Extraction", "Test the Datapage Extraction on the Document in the Browser"),
        T("ID_NewDatapagefromOpenDocument", "New Datapage from Open Document"),
        // Browser document and edit commands.
        T("ID_FileSaveAs", "Save As..."),
        T("ID_FilePrint", "Print..."),
        T("ID_FilePrintPreview", "Print Preview..."),
        T("ID_FilePageSetup", "Page Setup..."),
        T("ID_EditCut", "Cut"),
        T("ID_EditCopy", "Copy"),
        T("ID_EditPaste", "Paste"),
        T("ID_EditSelectAll", "Select All"),
        T("ID_EditFind", "Find (on This Page)"),
        T("ID_DpageExport", "Export..."),
        // Help, tools and viewers.
        T("ID_Help", "Glenmarrow Help"),
        T("ID_HelpOnTheWeb", "Glenmarrow on the Web..."),
        T("ID_Support...", "Support..."),
        T("ID_CustomSolutions", "Services and Solutions..."),
        T("ID_VideoTutorials", "Video Tutorials..."),
        T("ID_SamplesOnline", "Samples Online..."),
        T("ID_About", "About Glenmarrow...", "Information About the Product"),
        T("ID_AddressCopy", "Copy"),
        T("ID_AddressPaste", "Paste"),
        T("ID_AddressCut", "Cut"),
        T("ID_AddressDelete", "Delete"),
        T("ID_WebFormExplorer", "Web Form Explorer..."),
        T("ID_Hyperlinks", "Hyperlinks"),
        T("ID_EmailLinks", "Email Links"),
        T("ID_HttpHeaders", "Http Headers"),
        T("ID_Cookies", "Cookies"),
        T("ID_ShowFrames", "Frames"),
        T("ID_ExtractToDatabase", "Extract To Database", "Extract directly to the spreadsheet or database"),
        T("ID_Import", "Import..."),
        T("ID_Export...", "Export..."),
        T("ID_AutomationWizard", "Basic Automation Wizard"),
        T("ID_Pause", "Pause", "Pause Automated Extraction"),
        T("ID_QueryEditor", "Query Editor...", "Connect to any data store and query data from it."),
        T("ID_AutoHighlight", "Auto Highlight"),
    };
    return table;
}

const std::vector<MenuDef>& menus()
{
    auto L = [](std::initializer_list<const char*> ids) {
        QStringList out;
        for (const char* id : ids)
            out << QString::fromLatin1(id);
        return out;
    };
    static const std::vector<MenuDef> table = {
        {QStringLiteral("ID_mnuDatapage"),
         L({"ID_NewDatapage", "ID_OpenDataPage", "ID_DPageClose", "-", "ID_DPageSave", "ID_DPageSaveAs...", "-",
            "ID_Import", "ID_Export...", "-", "ID_FilePageSetup", "ID_FilePrint", "ID_FilePrintPreview", "-",
            "ID_DPageTestExtraction", "ID_ExtractToDatabase", "-", "ID_mnuFile", "ID_DpageProperties", "ID_Exit"})},
        {QStringLiteral("ID_mnuFile"),
         L({"ID_FileOpen", "ID_FileSaveAs", "-", "ID_FileProperties", "-", "ID_FileClose"})},
        {QStringLiteral("ID_mnuEdit"),
         L({"ID_EditCut", "ID_EditCopy", "ID_EditPaste", "-", "ID_EditSelectAll", "-", "ID_EditFind"})},
        {QStringLiteral("ID_mnuView"),
         L({"ID_ShowFrames", "ID_Hyperlinks", "ID_EmailLinks", "-", "ID_mnuGoto", "ID_Stop", "ID_Refresh", "-",
            "ID_Cookies", "ID_HttpHeaders"})},
        {QStringLiteral("ID_mnuGoto"), L({"ID_Back", "ID_Forward", "-", "ID_Home"})},
        {QStringLiteral("ID_mnuTable"),
         L({"ID_AddTable", "ID_TableDelete", "-", "ID_TableProperties", "-", "ID_TableTestExtraction"})},
        {QStringLiteral("ID_mnuField"), L({"ID_AddField", "ID_FieldDelete", "-", "ID_FieldProperties"})},
        {QStringLiteral("ID_mnuTools"),
         L({"ID_QueryEditor", "ID_WebFormExplorer", "ID_CreateDPageWiz", "-", "ID_AutomationWizard"})},
        {QStringLiteral("ID_mnuHelp"),
         L({"ID_Help", "ID_VideoTutorials", "-", "ID_HelpOnTheWeb", "ID_SamplesOnline", "ID_Support...", "-",
            "ID_CustomSolutions", "-", "ID_About"})},
        {QStringLiteral("ID_mnuDPagePopup"), L({"ID_DPageSave", "-", "ID_DpageProperties"})},
        {QStringLiteral("ID_mnuTablePopup"),
         L({"ID_TableTestExtraction", "-", "ID_TableDelete", "-", "ID_TableProperties"})},
        {QStringLiteral("ID_mnuFieldPopup"), L({"ID_FieldDelete", "-", "ID_FieldProperties"})},
        {QStringLiteral("ID_mnuSelTextPopup"), L({"ID_AddAsNewField", "ID_AddAsNewTable"})},
        {QStringLiteral("ID_mnuNoDPageLoaded"), L({"ID_NewDatapagefromOpenDocument"})},
        {QStringLiteral("ID_mnuAddressPopup"), L({"ID_AddressCut", "ID_AddressCopy", "ID_AddressPaste", "ID_AddressDelete"})},
    };
    return table;
}

const std::vector<BarDef>& bars()
{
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
    return table;
}

}  // namespace ToolTable
