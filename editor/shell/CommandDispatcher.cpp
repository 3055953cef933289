/*
 * Maps tool ids to calls on the command target through one hash table of small functions, built at
 * the first lookup and kept until the program ends. dispatch finds the id and runs the stored
 * function with the target and state it was given, so the table keeps no target of its own and
 * serves whichever one a call brings. Whether a command can run at the moment is not checked here;
 * that is left to the target.
 */
#include "editor/shell/CommandDispatcher.h"

#include <QHash>
#include <functional>

#include "editor/shell/ICommandTarget.h"

namespace CommandDispatcher {

namespace {

using Action = std::function<void(ICommandTarget&, qint32)>;

const QHash<QString, Action>& table()
{
    // A function-local static: the lambda runs once, at the first call, and later calls only read
    // the finished table.
    static const QHash<QString, Action> actions = [] {
        QHash<QString, Action> a;
        // insert replaces the value of a key that is already there, so adding an id a second time
        // would silently drop the earlier entry.
        auto add = [&a](const char* id, Action fn) { a.insert(QString::fromLatin1(id), std::move(fn)); };
        add("ID_OpenDataPage", [](ICommandTarget& t, qint32) { t.openDataPage(); });
        add("ID_FileOpen", [](ICommandTarget& t, qint32) { t.fileOpen(); });
        add("ID_FileProperties", [](ICommandTarget& t, qint32) { t.fileProperties(); });
        // Shares exitApp with the next entry, so the target cannot tell which of the two tools was
        // used. The paired entries for newDPage, addTable and addField work the same way.
        add("ID_FileClose", [](ICommandTarget& t, qint32) { t.exitApp(); });
        add("ID_Exit", [](ICommandTarget& t, qint32) { t.exitApp(); });
        add("ID_Forward", [](ICommandTarget& t, qint32) { t.goForward(); });
        add("ID_Back", [](ICommandTarget& t, qint32) { t.goBack(); });
        add("ID_Home", [](ICommandTarget& t, qint32) { t.goHome(); });
        add("ID_Search", [](ICommandTarget& t, qint32) { t.goSearch(); });
        add("ID_Stop", [](ICommandTarget& t, qint32) { t.stopBrowser(); });
        add("ID_Refresh", [](ICommandTarget& t, qint32) { t.refreshBrowser(); });
        // The one entry that hands on the tool's state; the others leave that argument unnamed and
        // ignore it.
        add("ID_Source", [](ICommandTarget& t, qint32 s) { t.showSource(s); });
        add("ID_NewDatapage", [](ICommandTarget& t, qint32) { t.newDPage(); });
        add("ID_NewDatapagefromOpenDocument", [](ICommandTarget& t, qint32) { t.newDPage(); });
        add("ID_AddTable", [](ICommandTarget& t, qint32) { t.addTable(); });
        add("ID_AddAsNewTable", [](ICommandTarget& t, qint32) { t.addTable(); });
        add("ID_AddField", [](ICommandTarget& t, qint32) { t.addField(); });
        add("ID_AddAsNewField", [](ICommandTarget& t, qint32) { t.addField(); });
        add("ID_DpageProperties", [](ICommandTarget& t, qint32) { t.dpageProperties(); });
        add("ID_TableDelete", [](ICommandTarget& t, qint32) { t.tableDelete(); });
        add("ID_TableProperties", [](ICommandTarget& t, qint32) { t.tableProperties(); });
        add("ID_TableTestExtraction", [](ICommandTarget& t, qint32) { t.tableTestExtraction(); });
        add("ID_FieldDelete", [](ICommandTarget& t, qint32) { t.fieldDelete(); });
        add("ID_FieldProperties", [](ICommandTarget& t, qint32) { t.fieldProperties(); });
        add("ID_DPageSave", [](ICommandTarget& t, qint32) { t.dpageSave(); });
        // The dots are part of the key. Whole strings are compared, so "ID_DPageSaveAs" without
        // them finds no entry and dispatch returns false.
        add("ID_DPageSaveAs...", [](ICommandTarget& t, qint32) { t.dpageSaveAs(); });
        add("ID_DPageClose", [](ICommandTarget& t, qint32) { t.dpageClose(); });
        add("ID_CreateDPageWiz", [](ICommandTarget& t, qint32) { t.createDPageWiz(); });
        add("ID_DPageTestExtraction", [](ICommandTarget& t, qint32) { t.dpageTestExtraction(); });
        // This entry and the next three share browserAction and differ just in the number, which
        // has to agree with what the target's browserAction expects.
        add("ID_FileSaveAs", [](ICommandTarget& t, qint32) { t.browserAction(4); });
        add("ID_FilePrint", [](ICommandTarget& t, qint32) { t.browserAction(6); });
        add("ID_FilePrintPreview", [](ICommandTarget& t, qint32) { t.browserAction(7); });
        add("ID_FilePageSetup", [](ICommandTarget& t, qint32) { t.browserAction(8); });
        add("ID_mnuEdit", [](ICommandTarget& t, qint32) { t.editMenu(); });
        add("ID_EditCut", [](ICommandTarget& t, qint32) { t.editCut(); });
        add("ID_EditCopy", [](ICommandTarget& t, qint32) { t.editCopy(); });
        add("ID_EditPaste", [](ICommandTarget& t, qint32) { t.editPaste(); });
        add("ID_EditSelectAll", [](ICommandTarget& t, qint32) { t.editSelectAll(); });
        add("ID_EditFind", [](ICommandTarget& t, qint32) { t.editFind(); });
        add("ID_Help", [](ICommandTarget& t, qint32) { t.showHelp(); });
        add("ID_HelpOnTheWeb", [](ICommandTarget& t, qint32) { t.navToWebHelp(QStringLiteral("TallowindHomeUrl"), {}); });
        add("ID_Support...", [](ICommandTarget& t, qint32) { t.navToWebHelp(QStringLiteral("TallowindSupportUrl"), {}); });
        // Fills the second argument, which the two entries above leave empty.
        add("ID_CustomSolutions", [](ICommandTarget& t, qint32) {
            t.navToWebHelp(QStringLiteral("SolutionsUrl"), QStringLiteral("AffiliateID"));
        });
        // Passes a path without scheme or host, as the next entry does; completing the address is
        // up to the target.
        add("ID_VideoTutorials", [](ICommandTarget& t, qint32) { t.launchNewUrl(QStringLiteral("/videotutorials/")); });
        add("ID_SamplesOnline", [](ICommandTarget& t, qint32) { t.launchNewUrl(QStringLiteral("/Samples/")); });
        add("ID_About", [](ICommandTarget& t, qint32) { t.showAbout(); });
        add("ID_WebFormExplorer", [](ICommandTarget& t, qint32) { t.webFormExplorer(); });
        add("ID_Hyperlinks", [](ICommandTarget& t, qint32) { t.showLinks(); });
        add("ID_EmailLinks", [](ICommandTarget& t, qint32) { t.showEmailLinks(); });
        add("ID_HttpHeaders", [](ICommandTarget& t, qint32) { t.showHeaders(); });
        add("ID_Cookies", [](ICommandTarget& t, qint32) { t.showCookies(); });
        add("ID_ShowFrames", [](ICommandTarget& t, qint32) { t.showFrames(); });
        add("ID_ExtractToDatabase", [](ICommandTarget& t, qint32) { t.extractToDatabase(); });
        add("ID_Import", [](ICommandTarget& t, qint32) { t.importDPage(); });
        add("ID_Export...", [](ICommandTarget& t, qint32) { t.exportDPage(); });
        add("ID_AutomationWizard", [](ICommandTarget& t, qint32) { t.automationWizard(); });
        add("ID_Pause", [](ICommandTarget& t, qint32) { t.togglePause(); });
        add("ID_QueryEditor", [](ICommandTarget& t, qint32) { t.queryEditor(); });
        return a;
    }();
    return actions;
}

}  // namespace

bool dispatch(const QString& id, ICommandTarget& target, qint32 state)
{
    // Each call of table() returns a reference to the same static object, so the iterator and
    // constEnd() belong to one container and may be compared.
    const auto it = table().constFind(id);
    if (it == table().constEnd())
        return false;
    // Runs the command within this call: true comes back only after the target has returned, and
    // an exception from it leaves dispatch without a result.
    it.value()(target, state);
    return true;
}

}  // namespace CommandDispatcher
