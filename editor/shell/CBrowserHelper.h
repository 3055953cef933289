// The editor window's controller: the page-load state machine (new datapage,
// open datapage, plain browsing), the plug-in attached after every completed
// top-level load, the locks and the tool states, the mark-up commands, test
// and real extraction, start pages and outside addresses. One per Browser;
// GUI thread only.
#pragma once

#include <QPointer>
#include <QStringList>

#include "editor/shell/frmTblCount.h"
#include <QString>
#include <memory>

#include "platform/data/Recordset.h"

class Browser;
class DataPage;
class DPageDebugger;
class Entities;
class EventTunnel;
class HttpClient;

class Task;
class UI_Attrib;
class UI_DataPage;
class UI_Entity;
class WebPage;

class CBrowserHelper {
public:
    enum PageLoadMode { LoadBrowse = 0, LoadNewDPage = 1, LoadNewDPageLocked = 2, LoadOpenDPage = 3, LoadAutomated = 4 };

    static const QString kOverlapTitle;
    static const QString kOverlapText;
    static const QString kResizedTitle;
    // Said when Dataset > Add or Field > Add finds nothing it can use.
    static const QString kNoRowSelectedText;
    static const QString kNoFieldSelectedText;
    static const QString kFieldNotPlacedTitle;
    static const QString kFieldNotPlacedText;
    static const QString kFramesTitle;
    static const QString kFramesText;
    // Said, before the HTML layer's reason, while the page shown is one that
    // layer could not read.
    static const QString kPageNotReadText;
    // The status strip while the page shown is read; said after a command's
    // own words while the page is loaded or read.
    static const QString kPageBeingReadStatus;
    // The status strip's text once a page is loaded and read.
    static const QString kPageDoneStatus;
    static const QString kPageBeingReadText;
    // A navigation of an automated run that the browser refused.
    static constexpr qint32 kRunNavigationRefused = qint32(0x8C3F5A21u);
    // The view of the page shown stopped (its renderer ended).
    static constexpr qint32 kViewStopped = qint32(0x8C3F5A22u);
    // The title of the question that offers to load such a page again.
    static const QString kViewStoppedTitle;
    // "The view of the page <url> stopped: <why>."
    static QString viewEndedText(const QString& url, const QString& why);

    explicit CBrowserHelper(Browser& form);
    ~CBrowserHelper();

    Browser& TheForm() const { return form_; }
    void InitForm();

    bool IsBrowseLock() const { return browseLock_; }
    void setIsBrowseLock(bool v);
    bool IsWizLock() const { return wizLock_; }
    void setIsWizLock(bool v);
    bool IsPageComplete() const { return pageComplete_; }
    void setIsPageComplete(bool v) { pageComplete_ = v; }
    bool HasActiveDPage() const;
    bool HasActiveDSet() const;
    bool HasActiveField() const;
    int pageLoadMode() const { return mode_; }
    std::shared_ptr<UI_DataPage> pendingDPage() const { return pending_; }
    // Another top-level navigation started by the user disarms a pending
    // template load.
    void disarm();

    void LoadDPage(const QString& DPageId);
    bool NewDPage(bool FreezeNav);
    void LaunchDPageWizPane(bool IgnoreSettings);
    void FinishPageLoad();
    void AssignPlugin();
    void ShowStatusLine(const QString& text);
    // Why the HTML layer could not read the page shown; "" for a page it
    // read, and while no page is complete.
    QString PageNotReadReason() const;
    // The page is still loading, or its document is still being read.
    bool PageBeingRead() const;
    // The view of the page shown stopped (why: what ended its renderer). The
    // editor says so once (error window, log, status strip naming the page),
    // offers to load the page again, and the commands that need the page
    // refuse until a page completes. A new datapage waiting for its template
    // is let go; an automated run skips the page it was loading.
    void ViewEnded(const QString& why);
    // A command that needs the page's document and meets a page that could
    // not be read, one still being loaded or read, or a page whose view
    // stopped, says notDone and why in the status line, and does nothing:
    // true then. Asked before anything is
    // asked, saved or written.
    bool refuseUnreadPage(const QString& notDone);

    // The automated run over an address list.
    void LaunchAutomationWizard();
    // The address lists of the task's sources, one after the other; an
    // unopened recordset when the task has none.
    db::Recordset GetUrlList(const std::shared_ptr<Task>& t);
    QString GetNextUrl();
    void TogglePause();
    bool isPaused() const { return paused_; }
    // Ends a run early: mode 0, not paused, "ID_Pause" off, and
    // "Automation stopped: " + why on top of the Selection Pane.
    void stopRun(const QString& why);
    // The editor window has closed: a run under way or paused ends, an
    // extraction under way stops before its next write (its document's rows
    // are dropped), the page load stops, and from here on no page completion
    // and no command extracts anything.
    void windowClosed();
    bool isWindowClosed() const { return windowClosed_; }

    // Export of a chosen datapage: the save dialog proposes its display
    // name ("/" as "_") with ".dtp"; Cancel ends it silently.
    void ExportDPage(const QString& DPageId);

    // Frames of the page shown.
    void DetectFrames(const std::shared_ptr<WebPage>& page);
    void ShowFrames();
    void ShowFrameSelectionPage(const std::shared_ptr<WebPage>& page);

    void ApplyControlSettings();
    void EnableDisableEditMenu();
    void DoBrowserAction(qint32 Action);

    void AddTable();
    void FinishAddTbl(qint32 lngOccurCount);
    void AddField();
    std::shared_ptr<UI_Attrib> LaunchFldProps(std::shared_ptr<UI_Attrib> oUIAttrib, bool IsNew);
    void LaunchDPageProps(const std::shared_ptr<UI_DataPage>& oUIDPage, bool IsNew);
    void LaunchDSetProps(const std::shared_ptr<UI_Entity>& oUIEnt, bool IsNew);
    // The row-count dialog is open and the editor held.
    bool isHolding() const { return !countDialog_.isNull(); }
    frmTblCount* countDialog() const { return countDialog_; }

    QString TestExtractActiveDPage(const QString& UniqueTblPrefix, bool SaveSilently, bool IsRealExtraction);
    void TestExtractAllEnts(bool SaveSilently);
    void TestExtractEnt(std::shared_ptr<UI_Entity> EntToExtract);
    // SayWhere: a command of the user's, told in the status line what was
    // written where (an automated run keeps its own status lines).
    void ExtractDirectlyToDataStore(bool SayWhere = false);
    static QString statusTextFor(const QString& displayName);
    // The address the rows of a run over the page shown record, and the base
    // of their relative links: the page's own address, except on the
    // datapage's sample page, which is shown from its template copy and
    // stands for the address the datapage was made from.
    QString rowSourceAddress(const std::shared_ptr<UI_DataPage>& dpage) const;
    // Where a store's rows went, for the status line: a file's path, the
    // local database's name, else the connection string without passwords.
    static QString storeText(const QString& cnStr);
    // One sentence per dataset of a finished run: rows written, table, store.
    static QString writtenText(const std::shared_ptr<Entities>& roots);
    // What an automated run says at its end of the pages whose rows are not
    // all in their stores: "" for none, else their count and addresses, the
    // first kMostPagesNamed of them.
    static QString unstoredPagesText(const QStringList& pages);
    static constexpr int kMostPagesNamed = 20;

    void ShowStartPage(qint32 FailOverCount);
    void NavToWebHelp(const QString& SettingName, const QString& appendOption);
    void LaunchNewUrl(const QString& path);
    void ShowWebFormExplorer();

    void ShowLinks();
    void ShowEmailLinks();
    void ShowCookies();
    void ShowHeaders();
    void DoEditCopy();
    void DoEditSelectAll();
    void DoEditFind();

private:
    void releaseHold();
    void automatedStep();
    // The run's next address, or its end.
    void navigateToNextAddress();
    // Loads a row of the run's list as the run's task reads it (its client's
    // static base); a row it cannot read is skipped, said with the reason and
    // named at the run's end. False when skipped.
    bool navigateRunAddress(const QString& row);
    void setRunning(bool on);
    // The page the browser shows, read from its document.
    std::shared_ptr<WebPage> shownPage();
    // Lets go of a new datapage whose template page could not be read: it
    // is no longer active and its template file is removed.
    void dropNewDPage(const std::shared_ptr<UI_DataPage>& dpage, const QString& templatePath);
    // Tells the user that the page shown could not be read: once per page,
    // the way failures are told (the error window and the log).
    void announceUnreadPage();
    // said followed by what the last run did not store and why, when it
    // had errors.
    QString withProblem(const QString& said) const;
    // said followed by unstoredPagesText of the automated run's pages.
    QString withUnstoredPages(const QString& said) const;

    Browser& form_;
    std::shared_ptr<UI_DataPage> pending_;  // the datapage whose template load is armed
    QString pendingTemplate_;               // its template path; "" when nothing is armed
    int mode_ = LoadBrowse;
    bool browseLock_ = false;
    bool wizLock_ = false;
    bool pageComplete_ = false;
    std::shared_ptr<EventTunnel> pluginEvents_;
    std::shared_ptr<DPageDebugger> debugger_;
    QPointer<frmTblCount> countDialog_;
    QString viewEnded_;          // what is said of the page shown while its view is stopped; "" otherwise
    quint64 announcedPage_ = 0;  // generation of the last unread page told of; 0 none
    quint64 holdToken_ = 0;  // changes when a hold ends; an estimate that outlived its hold is dropped
    db::Recordset urlList_;  // the automated run's addresses, first column
    std::shared_ptr<HttpClient> runClient_;  // the automated run's task's client: how its rows read
    bool paused_ = false;
    bool windowClosed_ = false;
    std::weak_ptr<DataPage> extracting_;  // the datapage of the run under way
    // What the last extraction run did not store and the datapage's end
    // status (RunOutcome::problem); "" when it had no error or none ran.
    QString runProblem_;
    qint64 runRowsNotStored_ = 0;  // of the last extraction run; 0 when none ran
    bool runStoreFailed_ = false;  // the last run's store could not be made ready: nothing stored
    // The automated run's pages, in run order, whose rows are not all in
    // their stores; cleared when a run starts.
    QStringList unstoredPages_;
};
