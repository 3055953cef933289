// The editor's main window "Browser" and the editor's host for the windows
// of other libraries: the live page (or the source pane) over the Selection
// Pane, the datapage tree, menus and tool bars by tool id, the address band
// and the status strip. It passes browser events and commands on to its
// controller CBrowserHelper and decides the window's own rules: first-page
// fallbacks, the browse lock on navigation, new-window and close requests,
// the stall watch, the panes' handlers and closing. GUI thread only.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QTimer>
#include <memory>

#include "editor/shell/ICommandTarget.h"
#include "editor/shell/IEditorHost.h"
#include "editor/shell/StallWatch.h"
#include "editor/shell/ToolRegistry.h"
#include "editor/shell/TreePaneDock.h"

class BlockedCloseFilter;
class CBrowserHelper;
class IBrowserView;
class IObject;
class QComboBox;
class QLabel;

class QPushButton;
class QSplitter;
class QStackedWidget;
class RichPane;
class TreeCtrl;
class UI_Attrib;

class Browser : public IEditorHost, public ICommandTarget {
    Q_OBJECT
public:
    static const QString kCaption;
    // The title of the stall question.
    static const QString kStallTitle;
    // The address box's width in characters when the window leaves it no more.
    static constexpr int kAddressBoxMinimumChars = 30;

    // The view is owned by the window from here on.
    explicit Browser(IBrowserView* view, QObject* parent = nullptr);
    ~Browser() override;

    // Before load(): the datapage to open instead of the start page.
    void setLoadThisDPageID(const QString& id) { loadThisDPageID_ = id; }
    // The load sequence; then show().
    void load();
    void show();
    QMainWindow* window() const { return window_; }
    CBrowserHelper* Helper() const { return helper_.get(); }

    IBrowserView& browser() const { return *view_; }
    RichPane& sourcePane() const { return *rtbSource_; }
    RichPane& selPane() const { return *rtbSelection_; }
    TreeCtrl& tree() const { return *tree_; }
    ToolRegistry& tools() { return tools_; }
    QComboBox* urlCombo() const { return urlCombo_; }
    QPushButton* cmdGo() const { return cmdGo_; }
    QProgressBar* progressBar() const { return prgProgress_; }
    QString currentNode() const { return currentNode_; }
    // What the status strip says of the page shown whenever the browser has
    // nothing to say (no link under the mouse); "" for nothing. The strip
    // shows every text masked (maskPasswords).
    void setPageStatus(const QString& text);
    // Commands, menu bar, tool bars, address band and tree on or off (the row-count hold).
    void setCommandSurfaceEnabled(bool on);
    // Whether the closing was cancelled (the save prompt). A closing that
    // goes ahead ends any run and load (CBrowserHelper::windowClosed), then
    // says windowClosed: the program ends with its window.
    bool closeWindow();
    void setStallInterval(int ms) { stallTimer_.setInterval(ms); }
    // One stall sample (the timer's tick).
    void sampleStall();
    // Loads the address box's text as TypedAddress reads it; a text it
    // cannot read is said in the status strip and the Selection Pane, and
    // nothing loads.
    void go();
    // Puts an address in the address box, without the password of its user
    // information.
    void showAddress(const QString& address);
    // Imports a datapage archive (after the save question) and opens it. A
    // file that cannot be imported is said in the error window with the
    // reason (kImportFailed), and nothing is opened.
    void ImportAndShowDpgFile(const QString& path);
    static constexpr qint32 kImportFailed = qint32(0x8C3F5A23u);
    // "The datapage file <path> could not be imported: <reason>"
    static QString importFailedText(const QString& path, const QString& reason);
    // "Opening <url>..." in the status strip while a page loads.
    static QString openingText(const QString& url);

    // IEditorHost
    QWidget* editorWindow() override;
    std::shared_ptr<IDocPlugin> currentDocPlugin() override;
    bool NewDPage(bool freezeNav) override;
    void LoadDPage(const QString& id) override;
    void FinishPageLoad() override;
    void FinishAddTbl(qint32 occurCount) override;
    void AddField() override;
    void TestExtractAllEnts(bool saveSilently) override;
    void ExtractDirectlyToDataStore() override;
    void LaunchAutomationWizard() override;
    bool IsPageComplete() override;
    // Top-level loads let through so far: a load started since a count was
    // taken makes it differ.
    quint64 loadCount() const { return loadCount_; }
    bool IsBrowseLock() override;
    void setIsBrowseLock(bool on) override;
    bool IsWizLock() override;
    void setIsWizLock(bool on) override;
    QString SourceHTML() override;
    ITreeCtrl& treeCtrl() override;
    QTreeWidget* editorTree() override;
    IRichPane& selectionPane() override;
    void stopBrowser() override;
    void focusBrowser() override;
    qint32 runRowCountDialog(QWidget* owner, std::shared_ptr<IUiEntity> scratch) override;
    void refreshTree() override;
    void ShowEntity() override;
    qint32 CurrSelectionPos() override;
    QString SourceText() override;
    std::shared_ptr<IUiEntity> newScratchEntity() override;
    void dockIntoTreePane(QWidget* pane, int width) override;
    void undockFromTreePane() override;
    bool refuseUnreadPage(const QString& notDone) override;
    bool hasDocPlugin() override;
    bool hasActiveDocument() override;
    void setIsBrowserSelFrozen(bool frozen) override;
    QString selPaneText() override;
    QString selPaneSelectedText() override;
    void setSelPaneSelection(int start, int length) override;
    void setSelPaneLocked(bool locked) override;
    void setSelPaneFlash(int value) override;
    void focusSelPane() override;
    void removeTreeNode(const QString& key) override;
    void makeActive(const QString& key) override;
    std::shared_ptr<IUiAttrib> attribOf(const QString& key) override;
    bool activeAttribIs(const QString& key) override;
    void clearActiveAttrib() override;

    // ICommandTarget
    void openDataPage() override;
    void fileOpen() override;
    void fileProperties() override;
    void exitApp() override;
    void goForward() override;
    void goBack() override;
    void goHome() override;
    void goSearch() override;
    void refreshBrowser() override;
    void showSource(qint32 state) override;
    void newDPage() override;
    void addTable() override;
    void addField() override;
    void dpageProperties() override;
    void tableDelete() override;
    void tableProperties() override;
    void tableTestExtraction() override;
    void fieldDelete() override;
    void fieldProperties() override;
    void dpageSave() override;
    void dpageSaveAs() override;
    void dpageClose() override;
    // Nothing of the open datapage stays shown once it is closed or gone:
    // no active object, no tree, nothing of it in the Selection Pane.
    void letGoOfDataPage();
    void createDPageWiz() override;
    void dpageTestExtraction() override;
    void browserAction(qint32 action) override;
    void editMenu() override;
    void editCut() override;
    void editCopy() override;
    void editPaste() override;
    void editSelectAll() override;
    void editFind() override;
    void showHelp() override;
    void navToWebHelp(const QString& optionName, const QString& appendOption) override;
    void launchNewUrl(const QString& path) override;
    void showAbout() override;
    void webFormExplorer() override;
    void showLinks() override;
    void showEmailLinks() override;
    void showHeaders() override;
    void showCookies() override;
    void showFrames() override;
    void extractToDatabase() override;
    void importDPage() override;
    void exportDPage() override;
    void automationWizard() override;
    void togglePause() override;
    void queryEditor() override;

    // The dispatcher's entry: what a click on a tool runs.
    void toolClick(const QString& id);

signals:
    // The editor window closed for good (not a closing the save question
    // cancelled); emitted once.
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Whether the stall question asked during load `load` has lost its
    // point: that load ended (completed or stopped) or another began.
    bool stallQuestionMoot(quint64 load) const;
    // Closes the open stall question once it has lost its point.
    void withdrawStallQuestion();
    void buildWindow();
    void connectBrowser();
    void connectPanes();
    void connectTree();
    void onDocumentComplete(bool isTopLevel, const QString& url);
    void pageNotShown(const QString& url, const QString& mimeType);
    void onSelectionChange();
    void treeSelChange(const QString& key);
    void treeClick(const QString& key, bool right);
    void treeDblClick(const QString& key);
    std::shared_ptr<IObject> nodeObject(const QString& key) const;
    // The field of a field node ("A..."); null for another node or none.
    std::shared_ptr<UI_Attrib> fieldAt(const QString& key) const;

    QPointer<QMainWindow> window_;
    std::unique_ptr<BlockedCloseFilter> closeFilter_;  // the close button under a modal window
    std::unique_ptr<IBrowserView> view_;
    std::unique_ptr<RichPane> rtbSource_;
    std::unique_ptr<RichPane> rtbSelection_;
    std::unique_ptr<TreeCtrl> tree_;
    ToolRegistry tools_;
    std::unique_ptr<CBrowserHelper> helper_;
    QComboBox* urlCombo_ = nullptr;
    QPushButton* cmdGo_ = nullptr;
    QLabel* pnlIEStatus_ = nullptr;
    QString openingStatus_;  // what the strip said when the last top-level load began
    QString pageStatus_;  // shown in pnlIEStatus_ when the browser's status text is empty
    // Watched by the event filter, which compares it by address only: it
    // reports events while the window takes it down.
    QPointer<QProgressBar> prgProgress_;
    QSplitter* splitter_ = nullptr;       // SSSplitter1: tree | page over Selection Pane
    QStackedWidget* pagePane_ = nullptr;  // the page or the source pane
    TreePaneDock dock_;                   // a pane shown in the tree's place
    QString loadThisDPageID_;
    QString currentNode_;                 // m_CurrentNode's key
    std::shared_ptr<IObject> editObject_; // m_EditObject
    bool isFirstNav_ = false;
    int failOverCount_ = 0;
    bool hiliting_ = false;               // colouring in progress: no second pass
    bool closingByCode_ = false;
    StallWatch stall_;
    bool stallAsking_ = false;  // the stall question is open
    bool busyCursor_ = false;   // the busy cursor is up while the page is read
    quint64 loadCount_ = 0;     // top-level loads let through so far
    quint64 stallLoad_ = 0;     // the load the open stall question is about
    QTimer stallTimer_;
};
