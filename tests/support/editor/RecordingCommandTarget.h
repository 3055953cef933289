// A command target that records each call as "name" or "name(argument)".
#pragma once

#include <QStringList>

#include "editor/shell/ICommandTarget.h"

// Stands in for the receiver of the editor's commands: a call appends one line of text to a shared
// list and does nothing else, so no window opens and no file is touched. Commands without
// arguments log their bare name, the others put the argument values in parentheses after it. Since
// all overrides append to the same list, its order is the order in which the commands arrived, and
// a test can compare the whole list to check both which commands were sent and in what sequence.
class RecordingCommandTarget : public ICommandTarget {
public:
    // Grows for as long as the object lives; nothing here empties it, so a test that checks
    // several steps in turn clears it itself or compares the full history.
    QStringList calls;

    void openDataPage() override { calls << "openDataPage"; }
    void fileOpen() override { calls << "fileOpen"; }
    void fileProperties() override { calls << "fileProperties"; }
    void exitApp() override { calls << "exitApp"; }
    void goForward() override { calls << "goForward"; }
    void goBack() override { calls << "goBack"; }
    void goHome() override { calls << "goHome"; }
    void goSearch() override { calls << "goSearch"; }
    void stopBrowser() override { calls << "stopBrowser"; }
    void refreshBrowser() override { calls << "refreshBrowser"; }
    // The number is logged as it came, without a range check: state 1 gives "showSource(1)".
    void showSource(qint32 state) override { calls << QStringLiteral("showSource(%1)").arg(state); }
    void newDPage() override { calls << "newDPage"; }
    void addTable() override { calls << "addTable"; }
    void addField() override { calls << "addField"; }
    void dpageProperties() override { calls << "dpageProperties"; }
    void tableDelete() override { calls << "tableDelete"; }
    void tableProperties() override { calls << "tableProperties"; }
    void tableTestExtraction() override { calls << "tableTestExtraction"; }
    void fieldDelete() override { calls << "fieldDelete"; }
    void fieldProperties() override { calls << "fieldProperties"; }
    void dpageSave() override { calls << "dpageSave"; }
    void dpageSaveAs() override { calls << "dpageSaveAs"; }
    void dpageClose() override { calls << "dpageClose"; }
    void createDPageWiz() override { calls << "createDPageWiz"; }
    void dpageTestExtraction() override { calls << "dpageTestExtraction"; }
    // The action number becomes part of the entry, so browserAction(3) and browserAction(4) can be
    // told apart in the list.
    void browserAction(qint32 action) override { calls << QStringLiteral("browserAction(%1)").arg(action); }
    void editMenu() override { calls << "editMenu"; }
    void editCut() override { calls << "editCut"; }
    void editCopy() override { calls << "editCopy"; }
    void editPaste() override { calls << "editPaste"; }
    void editSelectAll() override { calls << "editSelectAll"; }
    void editFind() override { calls << "editFind"; }
    void showHelp() override { calls << "showHelp"; }
    void navToWebHelp(const QString& option, const QString& append) override
    {
        // Both values are filled in by one arg() call, so a "%2" inside option stays as text and
        // is not replaced by append.
        calls << QStringLiteral("navToWebHelp(%1,%2)").arg(option, append);
    }
    void launchNewUrl(const QString& path) override { calls << QStringLiteral("launchNewUrl(%1)").arg(path); }
    void showAbout() override { calls << "showAbout"; }
    void webFormExplorer() override { calls << "webFormExplorer"; }
    void showLinks() override { calls << "showLinks"; }
    void showEmailLinks() override { calls << "showEmailLinks"; }
    void showHeaders() override { calls << "showHeaders"; }
    void showCookies() override { calls << "showCookies"; }
    void showFrames() override { calls << "showFrames"; }
    void extractToDatabase() override { calls << "extractToDatabase"; }
    void importDPage() override { calls << "importDPage"; }
    void exportDPage() override { calls << "exportDPage"; }
    void automationWizard() override { calls << "automationWizard"; }
    void togglePause() override { calls << "togglePause"; }
    void queryEditor() override { calls << "queryEditor"; }
};
