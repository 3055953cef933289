// What the editor's commands call: one member per action of the command
// table. The editor window implements it over its controller; tests record.
#pragma once

#include <QString>

class ICommandTarget {
public:
    virtual ~ICommandTarget() = default;

    // Datapage file, window and browser commands.
    virtual void openDataPage() = 0;
    virtual void fileOpen() = 0;
    virtual void fileProperties() = 0;
    virtual void exitApp() = 0;  // Close and Exit
    virtual void goForward() = 0;
    virtual void goBack() = 0;
    virtual void goHome() = 0;
    virtual void goSearch() = 0;
    virtual void stopBrowser() = 0;
    virtual void refreshBrowser() = 0;
    virtual void showSource(qint32 state) = 0;
    // Datapage, dataset and field commands.
    virtual void newDPage() = 0;
    virtual void addTable() = 0;
    virtual void addField() = 0;
    virtual void dpageProperties() = 0;
    virtual void tableDelete() = 0;
    virtual void tableProperties() = 0;
    virtual void tableTestExtraction() = 0;
    virtual void fieldDelete() = 0;
    virtual void fieldProperties() = 0;
    virtual void dpageSave() = 0;
    virtual void dpageSaveAs() = 0;
    virtual void dpageClose() = 0;
    virtual void createDPageWiz() = 0;
    virtual void dpageTestExtraction() = 0;
    // Browser document and edit commands.
    virtual void browserAction(qint32 action) = 0;
    virtual void editMenu() = 0;
    virtual void editCut() = 0;
    virtual void editCopy() = 0;
    virtual void editPaste() = 0;
    virtual void editSelectAll() = 0;
    virtual void editFind() = 0;
    // Help, tools and viewers.
    virtual void showHelp() = 0;
    virtual void navToWebHelp(const QString& optionName, const QString& appendOption) = 0;
    virtual void launchNewUrl(const QString& path) = 0;  // under "TallowindHomeUrl"
    virtual void showAbout() = 0;
    virtual void webFormExplorer() = 0;
    virtual void showLinks() = 0;
    virtual void showEmailLinks() = 0;
    virtual void showHeaders() = 0;
    virtual void showCookies() = 0;
    virtual void showFrames() = 0;
    virtual void extractToDatabase() = 0;
    virtual void importDPage() = 0;
    virtual void exportDPage() = 0;
    virtual void automationWizard() = 0;
    virtual void togglePause() = 0;
    virtual void queryEditor() = 0;
};
