/*
 * Runs the editor's main window: it builds the bars, the address box, the tree, the page view and
 * the panes, and connects their signals to handlers. Work on pages and datapages goes to the
 * helper and to the current document plug-in, which is looked up when needed; tool clicks go
 * through CommandDispatcher, which is handed this window. A page load starts in BeforeNavigate2,
 * which resets the state kept per load, and ends in onDocumentComplete(), which emits
 * pageCompleted. load() makes the helper and has to run before the commands, because they use it
 * without a test.
 */
#include "editor/shell/Browser.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>

#include "editor/shell/AddressHistory.h"
#include "editor/shell/BlockedCloseFilter.h"
#include "editor/shell/CBrowserHelper.h"
#include "editor/shell/COpenDpageDialog.h"
#include "editor/shell/CommandDispatcher.h"
#include "editor/shell/EditorGlobals.h"
#include "editor/shell/HiLiters.h"
#include "editor/shell/IBrowserView.h"
#include "editor/shell/IImportExport.h"
#include "editor/shell/IPropertyWindows.h"
#include "editor/shell/ITestRunWindows.h"
#include "editor/shell/RichPane.h"
#include "editor/shell/SaveUIFunctions.h"
#include "editor/shell/Tree.h"
#include "editor/shell/TypedAddress.h"
#include "editor/shell/WindowPlacement.h"
#include "editor/shell/UiAttribAdapter.h"
#include "editor/shell/UiEntityAdapter.h"
#include "editor/shell/TreeCtrl.h"
#include "editor/shell/frmAbout.h"
#include "editor/shell/frmSaveAs.h"
#include "editor/shell/frmTblCount.h"
#include "editor/shell/modHTMLHelp.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "platform/prompt/Withdrawable.h"
#include "platform/runtime/MaskPasswords.h"
#include "shared/design/IDocPlugin.h"
#include "shared/design/UI_Attrib.h"
#include "shared/design/UI_Attributes.h"
#include "editor/shell/IWebToolWindows.h"
#include "shared/design/UI_DataPage.h"
#include "shared/design/UI_Entity.h"

const QString Browser::kCaption = QStringLiteral("Wendrake - Glenmarrow");
const QString Browser::kStallTitle = QStringLiteral("Document Load Error");

namespace {

const QString kFileFilter =
    QStringLiteral("All Compatible Files (*.htm,*.html,*.shtml,*.doc) (*.htm *.html *.shtml *.doc)");

// What a failure says, without the report a library's error module wrapped
// it in on its way out: the description its innermost frame recorded.
QString failureReason(const Failure& f)
{
    // A text ending in "\r\n  Description: disk full\r\n   Additional Info: x" gives "disk full".
    // Without the first marker the whole text is the reason; without the second, the rest of the
    // text after the first is. An empty description falls back to the whole text, so a failure
    // that has a text does not end up with none.
    const QString text = f.description();
    static const QString kDescription = QStringLiteral("\r\n  Description: ");
    static const QString kAfter = QStringLiteral("\r\n   Additional Info: ");
    const qsizetype at = text.indexOf(kDescription);
    if (at < 0)
        return text.trimmed();
    const qsizetype from = at + kDescription.size();
    const qsizetype end = text.indexOf(kAfter, from);
    const QString reason = text.mid(from, end < 0 ? -1 : end - from).trimmed();
    return reason.isEmpty() ? text.trimmed() : reason;
}

}  // namespace

// The order matters: buildWindow() makes the menu and the bars from the tools registered first,
// and the connect steps need the widgets it creates. The helper is not made here but in load(), so
// the page handlers and the stall timer may run before it exists and test for it.
Browser::Browser(IBrowserView* view, QObject* parent) : IEditorHost(parent), view_(view)
{
    tools_.addStandardTools();
    buildWindow();
    connectBrowser();
    connectPanes();
    connectTree();
    connect(&tools_, &ToolRegistry::toolClick, this, [this](const QString& id) { toolClick(id); });
    stallTimer_.setInterval(500);
    connect(&stallTimer_, &QTimer::timeout, this, [this] { sampleStall(); });
    stallTimer_.start();
}

Browser::~Browser()
{
    stallTimer_.stop();
    // The view, the panes and the tree may still report while the window
    // takes their widgets down (a page going with its view): nothing of it
    // reaches this window's handlers, which work on the helper and on
    // widgets that are going or gone.
    for (QObject* source : std::initializer_list<QObject*>{view_.get(), rtbSource_.get(), rtbSelection_.get(), tree_.get()})
        if (source)
            disconnect(source, nullptr, this, nullptr);
    // Override cursors are kept on a stack of the whole application. With the view disconnected,
    // its handler can no longer take the busy cursor off, so it is done here.
    if (busyCursor_)
        QApplication::restoreOverrideCursor();
    // The helper was given a reference to this object and the close filter watches the window, so
    // both go before the window does.
    helper_.reset();
    closeFilter_.reset();
    if (window_) {
        // Events raised while the widgets are being destroyed, a close for one, no longer reach
        // eventFilter().
        for (QObject* watched : std::initializer_list<QObject*>{window_, prgProgress_})
            if (watched)
                watched->removeEventFilter(this);
        delete window_.data();
    }
}

// The tree stands on the left; on the right a stack of the page view and the source pane stands
// above the selection pane. One of the two stacked widgets shows at a time, and showSource()
// switches them.
void Browser::buildWindow()
{
    window_ = new QMainWindow;
    window_->setObjectName(QStringLiteral("Browser"));
    window_->setWindowTitle(kCaption);
    window_->resize(1100, 780);
    // The window is a plain QMainWindow, so its close event is caught by this filter and decided
    // in closeWindow().
    window_->installEventFilter(this);
    closeFilter_ = std::make_unique<BlockedCloseFilter>(window_);

    tools_.fillMenuBar(window_->menuBar());
    window_->addToolBar(tools_.makeToolBar(QStringLiteral("NavBar"), window_));
    window_->addToolBar(tools_.makeToolBar(QStringLiteral("ActionBar"), window_));
    window_->addToolBarBreak();
    QToolBar* addressBar = tools_.makeToolBar(QStringLiteral("AddressBar"), window_);
    window_->addToolBar(addressBar);

    auto* pnlAddress = new QWidget(addressBar);
    pnlAddress->setObjectName(QStringLiteral("pnlAddress"));
    auto* lblAddress = new QLabel(QStringLiteral("Address"), pnlAddress);
    lblAddress->setObjectName(QStringLiteral("lblAddress"));
    urlCombo_ = new QComboBox(pnlAddress);
    urlCombo_->setObjectName(QStringLiteral("UrlCombo"));
    urlCombo_->setEditable(true);
    // Entries are added by go(), which lists the address without its password. The combo box's own
    // insertion on Enter would put the text into the list as typed.
    urlCombo_->setInsertPolicy(QComboBox::NoInsert);
    urlCombo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The box's width comes from the window, never from its longest
    // address: a long one typed once would widen the window past the
    // screen. The list shows long entries shortened in the middle.
    urlCombo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    urlCombo_->setMinimumContentsLength(kAddressBoxMinimumChars);
    urlCombo_->view()->setTextElideMode(Qt::ElideMiddle);
    // An address is loaded as typed: "/Case.html" is not "/case.html" on
    // most servers, so neither the completion nor Enter (which picks the
    // list's entry its completion matches) may swap it for a listed one that
    // differs only in letter case.
    urlCombo_->completer()->setCaseSensitivity(Qt::CaseSensitive);
    cmdGo_ = new QPushButton(QStringLiteral("Go"), pnlAddress);
    cmdGo_->setObjectName(QStringLiteral("cmdGo"));
    auto* addressLayout = new QHBoxLayout(pnlAddress);
    addressLayout->setContentsMargins(2, 0, 2, 0);
    addressLayout->addWidget(lblAddress);
    addressLayout->addWidget(urlCombo_, 1);
    addressLayout->addWidget(cmdGo_);
    addressBar->addWidget(pnlAddress);
    connect(cmdGo_, &QPushButton::clicked, this, [this] {
        GM_TRY { go(); }
        GM_TOP_CATCH("Browser.cmdGo_Click")
    });
    // Enter reaches the line edit through the combo box, which has the
    // focus and hands it its keys: the line edit's own signal sees it.
    connect(urlCombo_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        GM_TRY { go(); }
        GM_TOP_CATCH("Browser.UrlCombo_KeyPress(KeyAscii)", 13)
    });

    rtbSource_ = std::make_unique<RichPane>(QStringLiteral("rtbSource"));
    rtbSelection_ = std::make_unique<RichPane>(QStringLiteral("rtbSelection"));
    // The pane's right-click shows the editor's own menus (rtbSelection's
    // MouseDown below), never the text edit's built-in one.
    rtbSelection_->widget()->setContextMenuPolicy(Qt::PreventContextMenu);
    tree_ = std::make_unique<TreeCtrl>();
    tree_->setObjectName(QStringLiteral("PVTreeViewX1"));

    pagePane_ = new QStackedWidget;
    pagePane_->setObjectName(QStringLiteral("pagePane"));
    pagePane_->addWidget(view_->widget());
    pagePane_->addWidget(rtbSource_->widget());
    auto* right = new QSplitter(Qt::Vertical);
    right->setObjectName(QStringLiteral("paneSplitter"));
    right->addWidget(pagePane_);
    right->addWidget(rtbSelection_->widget());
    right->setSizes({520, 180});
    splitter_ = new QSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("SSSplitter1"));
    splitter_->addWidget(tree_->widget());
    splitter_->addWidget(right);
    // Together the two widths make the 1100 the window is sized to above: 240 for the tree and 860
    // for the page side.
    splitter_->setSizes({240, 860});
    window_->setCentralWidget(splitter_);

    auto* status = new QStatusBar(window_);
    status->setObjectName(QStringLiteral("pbxStatusBar"));
    pnlIEStatus_ = new QLabel(status);
    pnlIEStatus_->setObjectName(QStringLiteral("pnlIEStatus"));
    // A long status (an address) is cut by the strip; it never widens the window.
    pnlIEStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    prgProgress_ = new QProgressBar(status);
    prgProgress_->setObjectName(QStringLiteral("prgProgress"));
    prgProgress_->setMaximumWidth(120);
    prgProgress_->setTextVisible(false);
    // The bar also takes clicks: a mouse press on it reaches eventFilter(), which freezes or frees
    // the browser selection.
    prgProgress_->installEventFilter(this);
    status->addWidget(pnlIEStatus_, 1);
    status->addPermanentWidget(prgProgress_);
    window_->setStatusBar(status);
}

// Second stage of start-up. It makes the helper, fills the address list in the order the history
// gives it, most recent first, and then opens the datapage named in loadThisDPageID_ or, when that
// is empty, the start page. Resetting isFirstNav_ and failOverCount_ before the load lets the
// error handler try the start page again.
void Browser::load()
{
    GM_TRY {
        helper_ = std::make_unique<CBrowserHelper>(*this);
        for (const QString& url : AddressHistory::read())
            urlCombo_->addItem(url);
        urlCombo_->setEditText(QString());
        helper_->InitForm();
        tools_.setEnabled(QStringLiteral("ID_Back"), false);
        tools_.setEnabled(QStringLiteral("ID_Forward"), false);
        // Pause belongs to an automated run; none runs yet.
        tools_.setEnabled(QStringLiteral("ID_Pause"), false);
        isFirstNav_ = true;
        failOverCount_ = 0;
        if (!loadThisDPageID_.isEmpty())
            helper_->LoadDPage(loadThisDPageID_);
        else
            helper_->ShowStartPage(failOverCount_);
        EditorGlobals::SharedHiLiters();
    }
    GM_TOP_CATCH("Browser.Form_Load")
}

void Browser::show()
{
    // Whatever size the window was given, it opens wholly on the screen.
    windowplacement::centreOnOwner(window_, nullptr);
    window_->show();
}

// pageStatus_ is the strip's resting text: a passing text from the page is shown over it, and the
// strip returns to it when that text empties. It is kept with passwords masked, so later
// comparisons have to be made with masked text as well.
void Browser::setPageStatus(const QString& text)
{
    pageStatus_ = maskPasswords(text);
    pnlIEStatus_->setText(pageStatus_);
}

// The address box and its Go button sit in a tool bar, so they are switched off along with the
// menu and the tree. The page view and the panes are left as they are.
void Browser::setCommandSurfaceEnabled(bool on)
{
    window_->menuBar()->setEnabled(on);
    for (QToolBar* bar : window_->findChildren<QToolBar*>())
        bar->setEnabled(on);
    tree_->widget()->setEnabled(on);
}

// An empty box does nothing, and an address that cannot be read is refused with its reason.
// Otherwise the navigation is asked for first, and the list and the history are brought up to date
// after it.
void Browser::go()
{
    const QString typed = urlCombo_->currentText();
    const TypedAddress read = TypedAddress::fromBox(typed);
    if (read.isEmpty())
        return;
    if (!read.isReadable()) {
        // Nothing loads: the page shown stays, and the box keeps the text to mend.
        setPageStatus(read.refusal());
        helper_->ShowStatusLine(read.refusal());
        return;
    }
    helper_->disarm();
    // A file is the path as typed, or the one the box's shown form recalls
    // (a path with a password typed onto it is shown without it).
    view_->Navigate(read.isLocal() ? TypedAddress::recalled(typed) : read.address());
    // The load is already under way, so a failure to list or store the address is dropped and does
    // not show as a failed navigation.
    try {
        // The history holds no password: what is shown and stored is the
        // address without it.
        const QString text = read.listed();
        bool known = false;
        // This comparison respects letter case, unlike the stored history: "/Case.html" and
        // "/case.html" can both stand in the box's list, since a server may treat them as two
        // pages.
        for (int i = 0; i < urlCombo_->count(); ++i)
            known = known || urlCombo_->itemText(i) == text;
        if (!known && !text.isEmpty())
            urlCombo_->insertItem(0, text);
        urlCombo_->setEditText(text);
        AddressHistory::remember(text);
    } catch (...) {
    }
    tools_.setEnabled(QStringLiteral("ID_Back"), true);
}

void Browser::showAddress(const QString& address) { urlCombo_->setEditText(TypedAddress::withoutPassword(address)); }

// Several of these signals carry a bool reference that the handler sets to answer the sender, such
// as Cancel or Processed. The connections therefore have to stay direct: a queued one would answer
// after the sender had gone on.
void Browser::connectBrowser()
{
    IBrowserView* v = view_.get();
    // With the browse lock on, the navigation is refused. Without it, a top-level navigation opens
    // a new load and resets what is kept per load, while one inside a frame changes nothing here.
    connect(v, &IBrowser::BeforeNavigate2, this, [this](const QString& url, bool isTopLevel, bool& Cancel) {
        GM_TRY {
            if (!helper_)
                return;
            if (helper_->IsBrowseLock()) {
                // Set before the throw below, so the navigation is cancelled on that path too.
                Cancel = true;
                // An automated run cannot go on without its page.
                if (isTopLevel && helper_->pageLoadMode() == CBrowserHelper::LoadAutomated) {
                    const QString why = QStringLiteral("The navigation to ") + url + QStringLiteral(" was refused.");
                    // The run is stopped before the failure is raised, so it has ended by the time
                    // the handler's catch deals with the failure.
                    helper_->stopRun(why);
                    throw Failure(CBrowserHelper::kRunNavigationRefused, QStringLiteral("Browser"), why);
                }
                return;
            }
            if (isTopLevel) {
                helper_->setIsPageComplete(false);
                stall_.reset();
                // The count has to move before the stall question is tested. A question asked
                // about load 4 is moot once the count is 5; without this step it would look
                // current again, because the page has just been marked incomplete and a load is
                // running.
                ++loadCount_;
                withdrawStallQuestion();
                // Nothing of the last page stays said over the new one, nor
                // anything of the datapage it showed when another datapage
                // is opened or made; a run's log stays, line by line. The
                // strip names the page being loaded until its load ends.
                setPageStatus(openingText(url));
                // Kept in its masked form so that later handlers can tell whether the strip still
                // says "Opening". They replace the text just in that case, and a message put there
                // in the meantime stays.
                openingStatus_ = pageStatus_;
                if (helper_->pageLoadMode() != CBrowserHelper::LoadAutomated)
                    rtbSelection_->setText(QString());
            }
        }
        GM_TOP_CATCH("Browser.WebBrowser1_BeforeNavigate2(pDisp,URL,FLAGS,TargetFrameName,PostData,Headers,Cancel)", url)
    });
    connect(v, &IBrowserView::userNavigation, this, [this](const QString&) {
        if (helper_)
            helper_->disarm();
    });
    connect(v, &IBrowserView::pageNotShown, this, [this](const QString& url, const QString& mimeType) {
        GM_TRY { pageNotShown(url, mimeType); }
        GM_TOP_CATCH("Browser.pageNotShown(url,mimeType)", url, mimeType)
    });
    // While the page is read the window answers: the status strip says so
    // and the cursor shows work until the page's completion says how it went.
    connect(v, &IBrowserView::readingChanged, this, [this](bool reading) {
        // A repeated report of the same state must not push a second cursor: one restore would
        // then leave the busy cursor standing.
        if (reading != busyCursor_) {
            busyCursor_ = reading;
            if (reading)
                QApplication::setOverrideCursor(Qt::BusyCursor);
            else
                QApplication::restoreOverrideCursor();
        }
        // When reading ends, the strip is cleared only if it still shows the reading text, so a
        // result written there meanwhile is kept.
        if (reading)
            setPageStatus(CBrowserHelper::kPageBeingReadStatus);
        else if (pageStatus_ == CBrowserHelper::kPageBeingReadStatus)
            setPageStatus(QString());
    });
    // A stop may be reported while another load is already running. The box and the strip then
    // belong to that load and are left alone.
    connect(v, &IBrowserView::loadStopped, this, [this] {
        // The address box and the strip speak of the page the pane shows.
        if (view_->isLoading())
            return;
        showAddress(view_->LocationURL());
        if (pageStatus_ == openingStatus_)
            setPageStatus(QStringLiteral("Stopped."));
    });
    connect(v, &IBrowserView::viewEnded, this, [this](const QString& why) {
        GM_TRY {
            if (helper_)
                helper_->ViewEnded(why);
        }
        GM_TOP_CATCH("Browser.viewEnded(why)", why)
    });
    connect(v, &IBrowser::DocumentComplete, this,
            [this](bool isTopLevel, const QString& url) { onDocumentComplete(isTopLevel, url); });
    // Until a first page has completed, a failed load is cancelled and the start page is asked for
    // again with the raised count: load() passes 0, the first failure 1, the second 2. A third
    // failure is left to stand, which keeps a start page that cannot load from being tried for
    // ever. After the first completed page an error just disarms the helper.
    connect(v, &IBrowser::NavigateError, this, [this](const QString& url, qint32 status, bool& Cancel) {
        GM_TRY {
            if (helper_ && !isFirstNav_)
                helper_->disarm();
            if (isFirstNav_ && status != 200 && failOverCount_ < 2) {
                ++failOverCount_;
                Cancel = true;
                helper_->ShowStartPage(failOverCount_);
            }
        }
        GM_TOP_CATCH("Browser.WebBrowser1_NavigateError(pDisp,URL,Frame,StatusCode,Cancel)", url, status)
    });
    connect(v, &IBrowser::ProgressChange, this, [this](qint32 progress, qint32 progressMax) {
        try {
            // Progress that arrives after the page is complete would fill the bar again with no
            // completion left to empty it.
            if (helper_ && helper_->IsPageComplete())
                return;
            // The maximum goes first, because QProgressBar ignores a value outside its range: 4000
            // of 10000 would be dropped while the maximum was still 100.
            if (progressMax > 0)
                prgProgress_->setMaximum(progressMax);
            // A load that reached its end empties the bar: a full bar would
            // stay up while the page is worked on, as if it never finished.
            if (progressMax > 0 && progress >= progressMax)
                prgProgress_->reset();
            else
                prgProgress_->setValue(progress >= 0 ? progress : 0);
        } catch (...) {
        }
    });
    // Passing text is shown but not stored, so an empty one brings back the resting status.
    connect(v, &IBrowser::StatusTextChange, this,
            [this](const QString& text) { pnlIEStatus_->setText(text.isEmpty() ? pageStatus_ : maskPasswords(text)); });
    // Before the helper exists or under the browse lock, Processed is left as it came. Otherwise
    // the user is asked, and either answer marks the request as handled: Yes opens the address in
    // this same view, No opens nothing.
    connect(v, &IBrowser::NewWindow, this, [this](const QString& url, bool& Processed) {
        GM_TRY {
            if (!helper_ || helper_->IsBrowseLock())
                return;
            const auto answer = prompt::Prompter::current().messageBox(
                QStringLiteral("A new window is attempting to launch. \r\nWould you like the browser to navigate to:\r\n") +
                    url + QStringLiteral(" ?"),
                prompt::Buttons::YesNo, prompt::Icon::None, QStringLiteral("New Window Event"));
            if (answer == prompt::Answer::Yes)
                view_->Navigate(url);
            Processed = true;
        }
        GM_TOP_CATCH("Browser.m_Version3_WebBrowserCtrl_NewWindow(URL,Flags,TargetFrameName,PostData,Headers,Processed)", url)
    });
    // A page cannot close the view it is shown in: the request is cancelled without a question.
    connect(v, &IBrowser::WindowClosing, this, [](bool& Cancel) { Cancel = true; });
}

// Takes back what BeforeNavigate2 set up for a load that turned out to bring no page: the earlier
// page is still in the view, so the box, the strip and the completeness flag are returned to it.
// An "Opening" text is cleared, but another message is not.
void Browser::pageNotShown(const QString& url, const QString& mimeType)
{
    if (!helper_)
        return;
    // The address box names the page that is shown, and the page is whole again.
    showAddress(view_->LocationURL());
    if (pageStatus_ == openingStatus_)
        setPageStatus(QString());
    helper_->setIsPageComplete(true);
    helper_->ShowStatusLine(QStringLiteral("%1 was not loaded: it is not a web page (%2), so the browser cannot show it.")
                                .arg(url, mimeType.isEmpty() ? QStringLiteral("unknown type") : mimeType));
}

// Completions of frames are ignored. FinishPageLoad runs before pageCompleted is emitted, so
// whoever listens finds the helper's part of the load done.
void Browser::onDocumentComplete(bool isTopLevel, const QString& url)
{
    GM_TRY {
        if (!isTopLevel || !helper_)
            return;
        prgProgress_->reset();
        helper_->FinishPageLoad();
        withdrawStallQuestion();
        if (isFirstNav_) {
            // This ends the start-up phase in which NavigateError falls back to the start page.
            // Back stays disabled after this first page, as there is nothing before it; later
            // completions enable it.
            isFirstNav_ = false;
            failOverCount_ = 0;
        } else {
            tools_.setEnabled(QStringLiteral("ID_Back"), true);
        }
        emit pageCompleted();
    }
    GM_TOP_CATCH("Browser.WebBrowser1_DocumentComplete(pDisp,URL)", url)
}

// True when the answer about the given load no longer matters: a newer load has begun, the helper
// is gone, the page is complete, or the view has stopped loading.
bool Browser::stallQuestionMoot(quint64 load) const
{
    return loadCount_ != load || !helper_ || helper_->IsPageComplete() || !view_->isLoading();
}

void Browser::withdrawStallQuestion()
{
    // The open question is found by its title, so kStallTitle here has to be the same title
    // sampleStall() opens it with.
    if (stallAsking_ && stallQuestionMoot(stallLoad_))
        prompt::withdraw(kStallTitle);
}

// Runs on the timer, twice a second. The message box handles events while it is open, so the timer
// goes on firing into this method; stallAsking_ turns those calls into checks whether the question
// can be withdrawn.
void Browser::sampleStall()
{
    try {
        // Further samples wait while the question is open; the question
        // goes once its load has ended.
        if (stallAsking_) {
            withdrawStallQuestion();
            return;
        }
        if (!helper_ || helper_->IsPageComplete() || !view_->isLoading())
            return;
        // The sampler is shown the load's progress on each tick and decides when it counts as
        // stalled; BeforeNavigate2 resets it, so progress of an earlier load does not count.
        if (!stall_.sample(view_->loadProgress()))
            return;
        stallAsking_ = true;
        // The load is noted before asking, because loadCount_ may move on while the question is
        // open.
        stallLoad_ = loadCount_;
        // The guard lowers the flag on the early return and on an exception as well; a flag left
        // up would end the sampling for good.
        auto asked = qScopeGuard([this] { stallAsking_ = false; });
        const auto answer = prompt::Prompter::current().messageBox(
            QStringLiteral("An embedded control caused the document load to stall.  Continue waiting?"),
            prompt::Buttons::YesNo, prompt::Icon::None, kStallTitle);
        // A load that ended while the question was open has been completed
        // (or stopped) already: the answer is about nothing any more.
        if (stallQuestionMoot(stallLoad_))
            return;
        // The load is stopped and then finished in the same way as a completed one, so whatever
        // waits for pageCompleted goes on with the page as far as it came.
        if (answer == prompt::Answer::No) {
            view_->Stop();
            GM_TRY {
                helper_->FinishPageLoad();
                emit pageCompleted();
            }
            GM_TOP_CATCH("Browser.WebBrowser1_ProgressChange(Progress,ProgressMax)")
        }
    } catch (...) {
    }
}

void Browser::connectPanes()
{
    // What is selected in the source pane is copied to the selection pane, so commands that read
    // that pane work from either view.
    connect(rtbSource_.get(), &IRichPane::SelChange, this, [this] {
        GM_TRY { rtbSelection_->setText(rtbSource_->SelText()); }
        GM_TOP_CATCH("Browser.rtbSource_SelChange")
    });
    connect(rtbSelection_.get(), &IRichPane::Change, this, [this] {
        GM_TRY {
            if (!hiliting_) {
                // Colouring may itself make the pane report a change. The flag keeps such a nested
                // report from starting the colouring again.
                hiliting_ = true;
                const auto spans = EditorGlobals::SharedHiLiters().colorSpans(rtbSelection_->Text());
                rtbSelection_->setSpanColors(QVector<ColorSpan>(spans.begin(), spans.end()));
                hiliting_ = false;
            }
            emit selPaneTextChanged();
        }
        // The line after the catch also runs when colouring failed, so the flag cannot stay up and
        // switch off colouring from then on.
        GM_TOP_CATCH("Browser.rtbSelection_Change")
        hiliting_ = false;
    });
    connect(rtbSelection_.get(), &IRichPane::SelChange, this, [this] { emit selPaneSelectionChanged(); });
    // The position comes in viewport coordinates and is mapped to the screen for the menu. With a
    // datapage open, the menu appears only over selected text; with none, the menu for an unopened
    // datapage is shown whether or not something is selected.
    connect(rtbSelection_.get(), &IRichPane::MouseDown, this, [this](int button, int shift, int x, int y) {
        GM_TRY {
            if (button != 2)
                return;
            const QPoint at = rtbSelection_->widget()->viewport()->mapToGlobal(QPoint(x, y));
            if (helper_->HasActiveDPage()) {
                if (!rtbSelection_->SelText().isEmpty())
                    tools_.popup(QStringLiteral("ID_mnuSelTextPopup"), at);
            } else {
                tools_.popup(QStringLiteral("ID_mnuNoDPageLoaded"), at);
            }
        }
        GM_TOP_CATCH("Browser.rtbSelection_MouseDown(Button,Shift,x,y)", button, shift, x, y)
    });
}

std::shared_ptr<IObject> Browser::nodeObject(const QString& key) const { return tree_->Object(key); }

void Browser::connectTree()
{
    connect(tree_.get(), &ITreeCtrl::AfterSelChange, this, [this](const QString& key) { treeSelChange(key); });
    connect(tree_.get(), &ITreeCtrl::LButtonDown, this, [this](const QString& key, int, int) { treeClick(key, false); });
    connect(tree_.get(), &ITreeCtrl::RButtonDown, this, [this](const QString& key, int, int) { treeClick(key, true); });
    connect(tree_.get(), &ITreeCtrl::LButtonDblClick, this, [this](const QString& key, int x, int y) {
        GM_TRY { treeDblClick(key); }
        GM_TOP_CATCH("Browser.PVTreeViewX1_LButtonDblClick(node,x,y)", key, x, y)
    });
    connect(tree_.get(), &ITreeCtrl::BeforeLabelEdit, this, [this](const QString& key, bool& accept) {
        try {
            // The object is fixed when the edit begins, and AfterLabelEdit renames this one. A
            // node without an object cannot be edited.
            editObject_ = key.isEmpty() ? nullptr : tree_->Object(key);
            if (!editObject_) {
                accept = false;
                return;
            }
            currentNode_ = key;
        } catch (...) {
            accept = false;
        }
    });
    connect(tree_.get(), &ITreeCtrl::AfterLabelEdit, this, [this](const QString& text, bool& accept) {
        try {
            // The first letter of a key gives the node's kind: D for a datapage, E for a dataset,
            // A for a field. For the last two, the object's id follows an underscore, as in "E_"
            // plus the id.
            const QChar kind = currentNode_.isEmpty() ? QChar() : currentNode_.at(0);
            // The name goes to the object whose caption is edited.
            // A caption left as it was is no edit: the object stays unchanged
            // (a click on the selected node that opens its dialog also opens
            // the caption's editor, which closes with the same text).
            if (kind == QLatin1Char('D')) {
                auto d = std::dynamic_pointer_cast<UI_DataPage>(editObject_);
                if (text != d->DisplayName())
                    d->setDisplayName(text);
                // The caption is read back from the object, so the tree shows the name the object
                // really holds even if it did not take the text as typed.
                tree_->setCaption(currentNode_, d->DisplayName());
            } else if (kind == QLatin1Char('E')) {
                auto e = std::dynamic_pointer_cast<UI_Entity>(editObject_);
                if (text != e->EntityName())
                    e->setEntityName(text);
                tree_->setCaption(currentNode_, e->EntityName());
            } else if (kind == QLatin1Char('A')) {
                auto a = std::dynamic_pointer_cast<UI_Attrib>(editObject_);
                if (text != a->DisplayName())
                    a->setDisplayName(text);
                tree_->setCaption(currentNode_, a->DisplayName());
            } else {
                accept = false;
            }
        } catch (...) {
            accept = false;
        }
    });
}

// Makes the selected node's object the plug-in's active one and, for a dataset or a field, shows
// it in the page. If the plug-in belongs to another document than the view, the step raises 606;
// the catch below has a plug-in assigned and runs the step once more. The second try goes on
// whatever it finds, so there is no endless retry.
void Browser::treeSelChange(const QString& key)
{
    currentNode_ = key;
    if (key.isEmpty())
        return;
    const QChar kind = key.at(0);
    auto step = [&](bool retry) {
        // Looked up inside the step, so the second try works with the plug-in that is current
        // after AssignPlugin.
        auto p = EditorGlobals::CurrentDocPlugin();
        if (!p)
            return;
        // A plug-in whose document is not the browser's any more is replaced once.
        if (p->ActiveDocument() && view_->Document() && p->ActiveDocument() != view_->Document()) {
            if (!retry)
                throw Failure::runtime(606, QStringLiteral("Browser"));
        }
        if (kind == QLatin1Char('E')) {
            p->setActiveEnt(std::dynamic_pointer_cast<UI_Entity>(nodeObject(key)));
            p->ShowEntity();
        } else if (kind == QLatin1Char('A')) {
            p->setActiveAttrib(std::dynamic_pointer_cast<UI_Attrib>(nodeObject(key)));
            p->ShowAttrib();
        } else if (kind == QLatin1Char('D')) {
            p->setActiveDPage(std::dynamic_pointer_cast<UI_DataPage>(nodeObject(key)));
        }
    };
    try {
        step(false);
    } catch (const Failure& f) {
        if (f.number() == 606) {
            try {
                helper_->AssignPlugin();
                step(true);
            } catch (...) {
            }
        }
        // 70: the page cannot take a selection; the step is skipped.
    } catch (...) {
    }
}

// Either button makes the clicked object active, but a menu opens just for the right one. The test
// for a missing datapage comes before the one for an empty key, so a right-click on the blank part
// of the tree still offers the menu when no datapage is open.
void Browser::treeClick(const QString& key, bool right)
{
    try {
        if (right && !helper_->HasActiveDPage()) {
            tools_.popup(QStringLiteral("ID_mnuNoDPageLoaded"), QCursor::pos());
            return;
        }
        if (key.isEmpty())
            return;
        currentNode_ = key;
        auto p = EditorGlobals::CurrentDocPlugin();
        const QChar kind = key.at(0);
        QString menu;
        if (kind == QLatin1Char('E')) {
            p->setActiveEnt(std::dynamic_pointer_cast<UI_Entity>(nodeObject(key)));
            menu = QStringLiteral("ID_mnuTablePopup");
        } else if (kind == QLatin1Char('A')) {
            p->setActiveAttrib(std::dynamic_pointer_cast<UI_Attrib>(nodeObject(key)));
            menu = QStringLiteral("ID_mnuFieldPopup");
        } else if (kind == QLatin1Char('D')) {
            p->setActiveDPage(std::dynamic_pointer_cast<UI_DataPage>(nodeObject(key)));
            menu = QStringLiteral("ID_mnuDPagePopup");
        }
        // The active object is set before the menu opens, because the commands, tableDelete() for
        // one, act on the plug-in's active object and are not given the key.
        if (right && !menu.isEmpty())
            tools_.popup(menu, QCursor::pos());
    } catch (...) {
    }
}

// Activates the object first and then hands the plug-in's active one to its property dialog.
// Failures are not swallowed as in treeClick(); they reach the catch where the signal is
// connected.
void Browser::treeDblClick(const QString& key)
{
    if (key.isEmpty())
        return;
    currentNode_ = key;
    auto p = EditorGlobals::CurrentDocPlugin();
    const QChar kind = key.at(0);
    if (kind == QLatin1Char('E')) {
        p->setActiveEnt(std::dynamic_pointer_cast<UI_Entity>(nodeObject(key)));
        EditorGlobals::propertyWindows().dsetDialog(p->ActiveEnt(), editorWindow());
    } else if (kind == QLatin1Char('A')) {
        p->setActiveAttrib(std::dynamic_pointer_cast<UI_Attrib>(nodeObject(key)));
        EditorGlobals::propertyWindows().fieldDialog(p->ActiveAttrib(), editorWindow());
    } else if (kind == QLatin1Char('D')) {
        p->setActiveDPage(std::dynamic_pointer_cast<UI_DataPage>(nodeObject(key)));
        EditorGlobals::propertyWindows().dpageDialog(p->ActiveDPage(), editorWindow());
    }
}

// Returns false if the user cancels the save question, and the window then stays open.
// closingByCode_ means the question has been settled, by exitApp() or by an earlier pass through
// here, so it is not asked twice.
bool Browser::closeWindow()
{
    if (!closingByCode_) {
        bool cancel = false;
        try {
            SaveUIFunctions::PromptDPageSave(cancel);
        } catch (...) {
            // A failure of the question does not by itself keep the window open: cancel stays
            // false unless it was set before the failure.
            errors::reportTopLevel("Browser.Form_QueryUnload(Cancel,UnloadMode)", errors::argValues());
        }
        if (cancel)
            return false;
    }
    // Worked out before the helper is told, since that call changes the answer. After exitApp()
    // the flag is up but the helper is not closed yet, so this is still the first close; a
    // repeated close finds both set and does not emit windowClosed again.
    const bool first = !closingByCode_ || !helper_ || !helper_->isWindowClosed();
    closingByCode_ = true;
    // A run under way or paused ends here; nothing is written after the
    // window has gone.
    if (helper_)
        helper_->windowClosed();
    // Every other window of the program goes with the editor window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window_ && w->isVisible())
            w->close();
    stallTimer_.stop();
    if (first)
        emit windowClosed();
    return true;
}

bool Browser::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == window_ && e->type() == QEvent::Close) {
        if (!closeWindow())
            e->ignore();
        // A refused close is kept from the window, whose own handler would accept it again. An
        // accepted one passes on so that the window really closes.
        return !e->isAccepted();
    }
    // The pointer is tested because the filter is installed on the window before the progress bar
    // exists. The press is consumed after it has switched the freeze on or off.
    if (e->type() == QEvent::MouseButtonPress && prgProgress_ && watched == prgProgress_.data()) {
        GM_TRY {
            auto p = EditorGlobals::CurrentDocPlugin();
            if (!p)
                throw Failure::runtime(91, QStringLiteral("Browser"));
            p->setIsBrowserSelFrozen(!p->IsBrowserSelFrozen());
        }
        GM_TOP_CATCH("Browser.prgProgress_MouseDown(Button,Shift,x,y)")
        return true;
    }
    return IEditorHost::eventFilter(watched, e);
}

// ---- IEditorHost ----

QWidget* Browser::editorWindow() { return window_; }
std::shared_ptr<IDocPlugin> Browser::currentDocPlugin() { return EditorGlobals::CurrentDocPlugin(); }
bool Browser::NewDPage(bool freezeNav) { return helper_->NewDPage(freezeNav); }
void Browser::LoadDPage(const QString& id) { helper_->LoadDPage(id); }
void Browser::FinishPageLoad() { helper_->FinishPageLoad(); }
void Browser::FinishAddTbl(qint32 occurCount) { helper_->FinishAddTbl(occurCount); }
void Browser::AddField() { helper_->AddField(); }
void Browser::TestExtractAllEnts(bool saveSilently) { helper_->TestExtractAllEnts(saveSilently); }
void Browser::ExtractDirectlyToDataStore() { helper_->ExtractDirectlyToDataStore(true); }
void Browser::LaunchAutomationWizard() { automationWizard(); }
// This and the two lock queries answer false before load() has made the helper. The setters and
// the calls that do work have no such test and need it to exist.
bool Browser::IsPageComplete() { return helper_ && helper_->IsPageComplete(); }
bool Browser::IsBrowseLock() { return helper_ && helper_->IsBrowseLock(); }
void Browser::setIsBrowseLock(bool on) { helper_->setIsBrowseLock(on); }
bool Browser::IsWizLock() { return helper_ && helper_->IsWizLock(); }
void Browser::setIsWizLock(bool on) { helper_->setIsWizLock(on); }

// A missing plug-in raises 91, which is caught right here, and the caller gets an empty string.
// SourceText() below lets the same failure through to its caller.
QString Browser::SourceHTML()
{
    GM_TRY {
        auto p = EditorGlobals::CurrentDocPlugin();
        if (!p)
            throw Failure::runtime(91, QStringLiteral("Browser"));
        return p->SourceText();
    }
    GM_TOP_CATCH("Browser.SourceHTML")
    return QString();
}

ITreeCtrl& Browser::treeCtrl() { return *tree_; }
QTreeWidget* Browser::editorTree() { return tree_->widget(); }
IRichPane& Browser::selectionPane() { return *rtbSelection_; }
void Browser::stopBrowser()
{
    view_->Stop();
    // The box names the page the pane shows, not the address that was loading.
    showAddress(view_->LocationURL());
    setPageStatus(QStringLiteral("Stopped."));
}
void Browser::focusBrowser() { view_->setFocus(); }

// Runs the row-count form modally and returns the chosen count, or -1 when none was chosen: a
// count of 3 gives 3, a count of 0 gives -1.
qint32 Browser::runRowCountDialog(QWidget* owner, std::shared_ptr<IUiEntity> scratch)
{
    frmTblCount dlg(owner);
    dlg.setListEnabled(false);
    dlg.StartOccurCtProgBar();
    // The callback holds the entity by shared pointer, so it lives as long as the form may ask.
    // The plug-in is looked up at the time of the call, and without one the estimate is made on an
    // empty text.
    dlg.estimate = [scratch] {
        auto p = EditorGlobals::CurrentDocPlugin();
        const QVector<qint32> counts = scratch->EstimateOccurCount(p ? p->SourceText() : QString());
        return std::vector<qint32>(counts.begin(), counts.end());
    };
    dlg.release = [] {
        if (auto p = EditorGlobals::CurrentDocPlugin())
            p->setIsBrowserSelFrozen(false);
    };
    dlg.exec();
    return dlg.Get_SelectedCount() >= 1 ? dlg.Get_SelectedCount() : -1;
}

void Browser::refreshTree() { Tree().Refresh(*tree_); }

namespace {
// Turns a missing plug-in into failure 91, so the callers can use the result without a test of
// their own.
std::shared_ptr<IDocPlugin> requiredPlugin()
{
    auto p = EditorGlobals::CurrentDocPlugin();
    if (!p)
        throw Failure::runtime(91, QStringLiteral("Browser"));
    return p;
}
}  // namespace

void Browser::ShowEntity() { requiredPlugin()->ShowEntity(); }
qint32 Browser::CurrSelectionPos() { return requiredPlugin()->CurrSelectionPos(); }
QString Browser::SourceText() { return requiredPlugin()->SourceText(); }
std::shared_ptr<IUiEntity> Browser::newScratchEntity() { return UiEntityAdapter::wrap(UI_Entity::create()); }

void Browser::dockIntoTreePane(QWidget* pane, int width)
{
    if (pane)
        dock_.dock(*splitter_, *tree_->widget(), *pane, width);
}

void Browser::undockFromTreePane() { dock_.undock(); }

// ---- Commands ----

void Browser::toolClick(const QString& id)
{
    GM_TRY {
        // Selection commands wait for the page's latest selection.
        if (id == QLatin1String("ID_AddTable") || id == QLatin1String("ID_AddAsNewTable") ||
            id == QLatin1String("ID_AddField") || id == QLatin1String("ID_AddAsNewField") ||
            id == QLatin1String("ID_mnuEdit")) {
            // The continuation may run after this call has returned, and the window may be gone by
            // then; the guarded pointer tells.
            QPointer<Browser> self(this);
            view_->flushSelection([self, id] {
                if (!self)
                    return;
                // The enclosing try may have been left when the page answers, so the continuation
                // catches its own failures under the same name.
                GM_TRY { CommandDispatcher::dispatch(id, *self); }
                GM_TOP_CATCH("Browser.SSActiveToolBars1_ToolClick(Tool)", id)
            });
            // The command is dispatched by the continuation alone; going on would run it a second
            // time.
            return;
        }
        const qint32 state = tools_.contains(id) ? tools_.state(id) : 0;
        CommandDispatcher::dispatch(id, *this, state);
    }
    GM_TOP_CATCH("Browser.SSActiveToolBars1_ToolClick(Tool)", id)
}

void Browser::openDataPage()
{
    COpenDpageDialog dialog;
    const QString id = dialog.ShowOpenDPage(QStringLiteral("Open Datapage"), window_);
    // A datapage deleted from the list while it was open here is forgotten.
    auto p = EditorGlobals::CurrentDocPlugin();
    // Has to happen before the chosen datapage is loaded: letting go empties the tree and the
    // plug-in's active objects, which would wipe out the new one.
    if (p && p->ActiveDPage() && dialog.deletedIds().contains(p->ActiveDPage()->DatapageId()))
        letGoOfDataPage();
    if (!id.isEmpty())
        helper_->LoadDPage(id);
}

void Browser::fileOpen()
{
    try {
        const QString file = prompt::Prompter::current().openFile(QString(), kFileFilter, QString());
        if (!file.isEmpty()) {
            helper_->disarm();
            view_->Navigate(file);
        }
    } catch (...) {
    }
}

void Browser::fileProperties()
{
    // The two steps are guarded one by one, so a failure to set the focus does not keep the
    // command from being sent.
    errors::ignoreFailure([&] { view_->setFocus(); });
    errors::ignoreFailure([&] { view_->ExecWB(10, 0); });
}

void Browser::exitApp()
{
    // The save question comes first; Cancel keeps everything open.
    bool cancel = false;
    SaveUIFunctions::PromptDPageSave(cancel);
    if (cancel)
        return;
    // Raised before close(), whose event comes back through eventFilter() to closeWindow(); the
    // save question answered above is then not asked again.
    closingByCode_ = true;
    window_->close();
}

// A failure is taken to mean there is nothing further in this direction, so the tool is switched
// off. After a step that worked, there is a page to go back to. goBack() mirrors this.
void Browser::goForward()
{
    try {
        helper_->disarm();
        view_->GoForward();
        tools_.setEnabled(QStringLiteral("ID_Back"), true);
    } catch (...) {
        tools_.setEnabled(QStringLiteral("ID_Forward"), false);
    }
}

void Browser::goBack()
{
    try {
        helper_->disarm();
        view_->GoBack();
        tools_.setEnabled(QStringLiteral("ID_Forward"), true);
    } catch (...) {
        tools_.setEnabled(QStringLiteral("ID_Back"), false);
    }
}

void Browser::goHome()
{
    helper_->disarm();
    view_->GoHome();
    tools_.setEnabled(QStringLiteral("ID_Back"), true);
}

void Browser::goSearch()
{
    helper_->disarm();
    view_->GoSearch();
    tools_.setEnabled(QStringLiteral("ID_Back"), true);
}

void Browser::refreshBrowser() { view_->Refresh(); }

// State 0 shows the page and state 1 the source; another value changes nothing.
void Browser::showSource(qint32 state)
{
    if (state == 0) {
        pagePane_->setCurrentWidget(view_->widget());
    } else if (state == 1) {
        // The source pane shows the page's document: of a page that could
        // not be read it has none, so the page stays shown.
        if (helper_->refuseUnreadPage(QStringLiteral("No source is shown."))) {
            // Puts the tool back to the page state, so that it agrees with what is still shown.
            tools_.setState(QStringLiteral("ID_Source"), 0);
            return;
        }
        auto p = EditorGlobals::CurrentDocPlugin();
        if (!p)
            throw Failure::runtime(91, QStringLiteral("Browser"));
        // The pane gets a copy of the source as it is at this moment. It does not follow the page;
        // the text is fetched again when the source is next asked for.
        rtbSource_->setText(p->SourceText());
        pagePane_->setCurrentWidget(rtbSource_->widget());
    }
}

void Browser::newDPage() { helper_->NewDPage(false); }
void Browser::addTable() { helper_->AddTable(); }
void Browser::addField() { helper_->AddField(); }

namespace {
// Gives the commands below the same guarantee: they get a plug-in or end in failure 91. The object
// they act on is tested by the ones that use it directly.
std::shared_ptr<IDocPlugin> activePlugin()
{
    auto p = EditorGlobals::CurrentDocPlugin();
    if (!p)
        throw Failure::runtime(91, QStringLiteral("Browser"));
    return p;
}
}  // namespace

void Browser::dpageProperties() { helper_->LaunchDPageProps(activePlugin()->ActiveDPage(), false); }

void Browser::tableDelete()
{
    auto p = activePlugin();
    auto ent = p->ActiveEnt();
    if (!ent)
        throw Failure::runtime(91, QStringLiteral("Browser"));
    // The key is built while the dataset is still whole, from its id in the form the tree uses.
    const QString key = QStringLiteral("E_") + ent->Id();
    // The node goes before the object it holds.
    Tree().RemoveNode(*tree_, key);
    ent->Delete();
    // An active field that belonged to the deleted dataset must not stay active; a field of
    // another dataset does. Items are counted from 1, and without a field list the loop does not
    // run.
    if (auto a = p->ActiveAttrib()) {
        auto attrs = ent->Attributes();
        bool own = false;
        for (qint32 i = 1; attrs && i <= attrs->Count(); ++i)
            own = own || attrs->Item(Variant(i)) == a;
        if (own)
            p->setActiveAttrib(nullptr);
    }
    p->setActiveEnt(nullptr);
}

void Browser::tableProperties() { helper_->LaunchDSetProps(activePlugin()->ActiveEnt(), false); }
void Browser::tableTestExtraction() { helper_->TestExtractEnt(activePlugin()->ActiveEnt()); }

// Takes the same order as tableDelete(), the node first and the object after it. The dataset stays
// active.
void Browser::fieldDelete()
{
    auto p = activePlugin();
    auto a = p->ActiveAttrib();
    if (!a)
        throw Failure::runtime(91, QStringLiteral("Browser"));
    Tree().RemoveNode(*tree_, QStringLiteral("A_") + a->Id());
    a->Delete();
    p->setActiveAttrib(nullptr);
}

void Browser::fieldProperties() { helper_->LaunchFldProps(activePlugin()->ActiveAttrib(), false); }

void Browser::dpageSave()
{
    auto d = activePlugin()->ActiveDPage();
    if (!d)
        throw Failure::runtime(91, QStringLiteral("Browser"));
    d->SaveAll();
}

void Browser::dpageSaveAs()
{
    frmSaveAs dlg(window_);
    dlg.exec();
}

// Cancel at the save question leaves the datapage open with nothing changed.
void Browser::dpageClose()
{
    bool cancel = false;
    SaveUIFunctions::PromptDPageSave(cancel);
    if (!cancel)
        letGoOfDataPage();
}

// Forgets the open datapage without asking or saving, so a caller that could lose changes has to
// ask first, as dpageClose() does. The field and the dataset are cleared before the datapage they
// belong to, and then the tree and the selection pane are emptied.
void Browser::letGoOfDataPage()
{
    if (auto p = EditorGlobals::CurrentDocPlugin()) {
        p->setActiveAttrib(nullptr);
        p->setActiveEnt(nullptr);
        p->setActiveDPage(nullptr);
    }
    tree_->RemoveChildren(QString());
    rtbSelection_->setText(QString());
    helper_->disarm();
}

void Browser::createDPageWiz() { EditorGlobals::propertyWindows().showWizardPane(*this); }
void Browser::dpageTestExtraction() { helper_->TestExtractAllEnts(false); }
void Browser::browserAction(qint32 action) { helper_->DoBrowserAction(action); }
void Browser::editMenu() { helper_->EnableDisableEditMenu(); }

void Browser::editCut()
{
    // Acts only while the page has the focus, so a cut meant for the address box or a pane does
    // not change the page. editPaste() keeps the same rule.
    if (view_->hasFocus())
        helper_->DoBrowserAction(11);
}

void Browser::editCopy() { helper_->DoEditCopy(); }

void Browser::editPaste()
{
    if (view_->hasFocus())
        helper_->DoBrowserAction(13);
}

void Browser::editSelectAll() { helper_->DoEditSelectAll(); }
void Browser::editFind() { helper_->DoEditFind(); }
void Browser::showHelp() { modHTMLHelp::ShowHelp(window_); }
void Browser::navToWebHelp(const QString& optionName, const QString& appendOption)
{
    helper_->NavToWebHelp(optionName, appendOption);
}
void Browser::launchNewUrl(const QString& path) { helper_->LaunchNewUrl(path); }

void Browser::showAbout()
{
    frmAbout about(window_);
    about.exec();
}

void Browser::webFormExplorer() { helper_->ShowWebFormExplorer(); }
void Browser::showLinks() { helper_->ShowLinks(); }
void Browser::showEmailLinks() { helper_->ShowEmailLinks(); }
void Browser::showHeaders() { helper_->ShowHeaders(); }
void Browser::showCookies() { helper_->ShowCookies(); }
void Browser::showFrames() { helper_->ShowFrames(); }
void Browser::extractToDatabase() { helper_->ExtractDirectlyToDataStore(true); }

void Browser::importDPage()
{
    const QString file = prompt::Prompter::current().openFile(QString(), QStringLiteral("Datapage Files (*.dtp)"),
                                                              QString());
    if (!file.isEmpty())
        ImportAndShowDpgFile(file);
}

// Asks about unsaved changes, imports the file, lets go of the old datapage and loads the imported
// one. If the import fails, the old datapage is still the active one.
void Browser::ImportAndShowDpgFile(const QString& path)
{
    // The question comes before the import, so a later save cannot put the
    // stale copy over the imported rows.
    bool cancel = false;
    SaveUIFunctions::PromptDPageSave(cancel);
    if (cancel)
        return;
    auto io = EditorGlobals::newImportExport();
    // Called by the importer when the name is already taken. An answer other than Yes, such as
    // closing the box, cancels the overwrite.
    io->onImportOverwrite = [](const QString& name, bool& cancelled) {
        cancelled = prompt::Prompter::current().messageBox(
                        QStringLiteral("A datapage named '") + name +
                            QStringLiteral("' already exists.  Do you want to replace it?"),
                        prompt::Buttons::YesNo, prompt::Icon::None) != prompt::Answer::Yes;
    };
    try {
        io->import(path);
    } catch (const Failure& f) {
        // Some import failures are only logged by the library's error
        // module: the user is told here, with the library's reason.
        throw Failure(kImportFailed, QStringLiteral("Browser"), importFailedText(path, failureReason(f)));
    }
    // Without an id there is nothing to open, and the datapage that was open stays as it is.
    if (io->importedDPageId().isEmpty())
        return;
    if (auto p = EditorGlobals::CurrentDocPlugin()) {
        // Opened without a second question: the old datapage is left as it is.
        p->setActiveAttrib(nullptr);
        p->setActiveEnt(nullptr);
        p->setActiveDPage(nullptr);
    }
    helper_->LoadDPage(io->importedDPageId());
}

QString Browser::importFailedText(const QString& path, const QString& reason)
{
    // Both values are put in by one call, so a percent sign in the path is not taken for a
    // placeholder: a file named "a%2.dtp" keeps its name in the message. Two chained calls would
    // replace it.
    return QStringLiteral("The datapage file %1 could not be imported: %2").arg(path, reason);
}

QString Browser::openingText(const QString& url) { return QStringLiteral("Opening %1...").arg(url); }

void Browser::exportDPage()
{
    COpenDpageDialog dialog;
    const QString id = dialog.ShowOpenDPage(QStringLiteral("Select Datapage to Export"), window_);
    if (!id.isEmpty())
        helper_->ExportDPage(id);
}

void Browser::automationWizard() { helper_->LaunchAutomationWizard(); }
void Browser::togglePause() { helper_->TogglePause(); }
void Browser::queryEditor() { EditorGlobals::testRunWindows().showSqlEditor(window_); }

// ---- IEditorHost: the create-datapage wizard pane's members ----

bool Browser::refuseUnreadPage(const QString& notDone) { return helper_->refuseUnreadPage(notDone); }

bool Browser::hasDocPlugin() { return EditorGlobals::CurrentDocPlugin() != nullptr; }

bool Browser::hasActiveDocument()
{
    auto p = EditorGlobals::CurrentDocPlugin();
    return p && p->ActiveDocument();
}

// Without a plug-in there is no selection to freeze, and the call does nothing.
void Browser::setIsBrowserSelFrozen(bool frozen)
{
    if (auto p = EditorGlobals::CurrentDocPlugin())
        p->setIsBrowserSelFrozen(frozen);
}

QString Browser::selPaneText() { return rtbSelection_->Text(); }
QString Browser::selPaneSelectedText() { return rtbSelection_->SelText(); }

void Browser::setSelPaneSelection(int start, int length)
{
    // The start has to be set before the length: setting it leaves a bare caret, so a length set
    // earlier would be lost.
    rtbSelection_->setSelStart(start);
    rtbSelection_->setSelLength(length);
}

void Browser::setSelPaneLocked(bool locked)
{
    rtbSelection_->setLocked(locked);
    rtbSelection_->setEnabled(!locked);
}

void Browser::setSelPaneFlash(int value)
{
    // A value other than 0 draws a frame around the pane and 0 takes it away; a caller makes it
    // flash by alternating the two.
    rtbSelection_->widget()->setFrameShape(value ? QFrame::StyledPanel : QFrame::NoFrame);
}

void Browser::focusSelPane() { rtbSelection_->widget()->setFocus(); }
void Browser::removeTreeNode(const QString& key) { Tree().RemoveNode(*tree_, key); }

// Sets the active object without showing it in the page, unlike treeSelChange(). Empty keys, keys
// no longer in the tree and other kinds of node return before the plug-in is asked for, so they do
// not raise 91.
void Browser::makeActive(const QString& key)
{
    if (key.isEmpty() || !tree_->IsValid(key))
        return;
    const QChar kind = key.at(0);
    if (kind != QLatin1Char('D') && kind != QLatin1Char('E') && kind != QLatin1Char('A'))
        return;
    auto p = requiredPlugin();
    if (kind == QLatin1Char('E'))
        p->setActiveEnt(std::dynamic_pointer_cast<UI_Entity>(nodeObject(key)));
    else if (kind == QLatin1Char('A'))
        p->setActiveAttrib(std::dynamic_pointer_cast<UI_Attrib>(nodeObject(key)));
    else
        p->setActiveDPage(std::dynamic_pointer_cast<UI_DataPage>(nodeObject(key)));
}

// Null for a key of another kind, for a node that is no longer in the tree, and for a node whose
// object is not a field.
std::shared_ptr<UI_Attrib> Browser::fieldAt(const QString& key) const
{
    if (!key.startsWith(QLatin1Char('A')) || !tree_->IsValid(key))
        return nullptr;
    return std::dynamic_pointer_cast<UI_Attrib>(nodeObject(key));
}

std::shared_ptr<IUiAttrib> Browser::attribOf(const QString& key) { return UiAttribAdapter::wrap(fieldAt(key)); }

bool Browser::activeAttribIs(const QString& key)
{
    auto p = EditorGlobals::CurrentDocPlugin();
    // The test that a field is active matters: for a stale key fieldAt() gives null, and with no
    // active field the two nulls would compare equal.
    return p && p->ActiveAttrib() && p->ActiveAttrib() == fieldAt(key);
}

void Browser::clearActiveAttrib()
{
    if (auto p = EditorGlobals::CurrentDocPlugin())
        p->setActiveAttrib(nullptr);
}
