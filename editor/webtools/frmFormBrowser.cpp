/*
 * Builds a browser window around an IExplorerView and turns the view's signals and the user's
 * clicks into calls on the view and on a helper object. Navigation starts from the address strip,
 * a tool or an accepted new-window request. Its start is then logged and empties the tree, and its
 * completion has the helper finish the page. A timer runs between those two points to notice a
 * load that has stalled. The helper is created last in the constructor and dropped first in the
 * destructor, so handlers that may run outside that span test it before use. Tool clicks all
 * arrive at one dispatcher, which separates commands whose failures are swallowed from those whose
 * failures are reported.
 */
#include "editor/webtools/frmFormBrowser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/shell/IExplorerView.h"
#include "editor/shell/ToolRegistry.h"
#include "editor/shell/TypedAddress.h"
#include "editor/shell/frmAbout.h"
#include "editor/shell/modHTMLHelp.h"
#include "editor/webtools/CFormBrowserHelper.h"
#include "editor/webtools/ExplorerTools.h"
#include "errors/ExceptionHandler.h"
#include "platform/prompt/Prompter.h"
#include "platform/runtime/MaskPasswords.h"
#include "platform/runtime/Date.h"
#include "shared/webpage/WebPage.h"

QString frmFormBrowser::timeText()
{
    // The locale's long time without its time-zone fields, of the runtime's clock.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Removing every "t" takes out the zone field in its short and long forms. A zone in the
    // middle leaves two spaces, which become one, and a zone at the end leaves one space, which
    // trimmed() drops below. For example "h:mm:ss AP t" ends up as "h:mm:ss AP".
    format.remove(QLatin1Char('t')).replace(QStringLiteral("  "), QStringLiteral(" "));
    return QLocale().toString(Date::now().toDateTime().time(), format.trimmed());
}

// Widgets and connections are made first and the load step comes last, because the helper is given
// this window and the first navigation already needs the log, the tree and the sampler in place.
// An empty loadThisUrl means the home page, requested as attempt 0.
frmFormBrowser::frmFormBrowser(IExplorerView* view, QWidget* owner, std::function<void()> exitProgram,
                               const QString& loadThisUrl)
    : QMainWindow(owner, Qt::Window), view_(view), exitProgram_(std::move(exitProgram))
{
    // Closing the window deletes it, so it must be created with new, and a pointer kept elsewhere
    // dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Web Form Explorer - Quillmoor Glenmarrow"));
    // From here the window owns the view: Qt deletes it along with the window's other children, so
    // the caller must not delete it after the window is gone.
    view_->setParent(this);

    // Tools, menus and bands.
    tools_ = new ToolRegistry(this);
    // The tools and menus have to be registered before the loop below, which looks each one up by
    // its id.
    tools_->addTools(ExplorerTools::tools(), ExplorerTools::menus());
    tools_->setState(QStringLiteral("ID_StatusBar"), 1);
    for (const BarDef& b : ExplorerTools::bars()) {
        if (b.name == QLatin1String("MenuBar")) {
            for (const QString& id : b.tools) {
                QMenu* m = tools_->menu(id);
                QAction* a = menuBar()->addMenu(m);
                // The datapage pop-ups do nothing in this window.
                if (id == QLatin1String("ID_mnuFieldPopup") || id == QLatin1String("ID_mnuDPagePopup"))
                    a->setVisible(false);
            }
            // The menu bar definition fills the main window's own menu bar, so no toolbar is made
            // for it.
            continue;
        }
        if (b.name == QLatin1String("AddressBar"))
            continue;  // the window's own address strip stands for it
        auto* bar = addToolBar(b.name);
        bar->setObjectName(b.name);
        for (const QString& id : b.tools)
            bar->addAction(tools_->action(id));
        if (b.name == QLatin1String(ExplorerTools::kWizardBand))
            wizardBar_ = bar;
    }
    // Connected only after the registry is filled and the status bar tool has its starting state,
    // so nothing signalled during that set-up can reach toolClick.
    connect(tools_, &ToolRegistry::toolClick, this, &frmFormBrowser::toolClick);

    // Address strip, tree | page over the log, status bar.
    auto* central = new QWidget(this);
    auto* address = new QHBoxLayout;
    address->addWidget(new QLabel(QStringLiteral("Address"), central));
    urlCombo_ = new QComboBox(central);
    urlCombo_->setObjectName(QStringLiteral("UrlCombo"));
    urlCombo_->setEditable(true);
    // Go() alone adds entries. With Qt's default policy, pressing Enter would put the raw typed
    // text in the list, including a password that Go() keeps out of it.
    urlCombo_->setInsertPolicy(QComboBox::NoInsert);
    urlCombo_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    address->addWidget(urlCombo_);
    auto* cmdGo = new QPushButton(QStringLiteral("Go"), central);
    cmdGo->setObjectName(QStringLiteral("cmdGo"));
    address->addWidget(cmdGo);
    connect(cmdGo, &QPushButton::clicked, this, [this] {
        GM_TRY {
            Go();
        }
        GM_TOP_CATCH("frmFormBrowser.cmdGo_Click")
    });
    connect(urlCombo_->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        GM_TRY {
            Go();
        }
        GM_TOP_CATCH("FormBrowser.UrlCombo_KeyPress(KeyAscii)")
    });

    tree_ = new QTreeWidget(central);
    tree_->setObjectName(QStringLiteral("Tree"));
    tree_->setHeaderHidden(true);
    tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(tree_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                // The helper doesn't exist until the load step, and a selection change before then
                // is dropped.
                if (helper_)
                    helper_->FollowTreeSelection(selected, deselected);
            });
    connect(tree_, &QTreeWidget::itemClicked, this, [this] {
        GM_TRY {
            helper_->ShowNodeProperties();
        }
        GM_TOP_CATCH("FormBrowser.Tree_Click")
    });
    rtbSource_ = new QPlainTextEdit(central);
    rtbSource_->setObjectName(QStringLiteral("rtbSource"));
    // The source box shares the page area with the view's widget. It starts hidden, and the Source
    // tool swaps the two so that one of them shows at a time.
    rtbSource_->hide();
    auto* pageArea = new QWidget(central);
    auto* pageLayout = new QVBoxLayout(pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addWidget(view_->widget());
    pageLayout->addWidget(rtbSource_);
    auto* top = new QSplitter(Qt::Horizontal, central);
    top->addWidget(tree_);
    top->addWidget(pageArea);
    top->setStretchFactor(1, 3);
    rtbBrowserLog_ = new QPlainTextEdit(central);
    rtbBrowserLog_->setObjectName(QStringLiteral("rtbBrowserLog"));
    auto* splitter = new QSplitter(Qt::Vertical, central);
    splitter->setObjectName(QStringLiteral("SSSplitter1"));
    splitter->addWidget(top);
    splitter->addWidget(rtbBrowserLog_);
    splitter->setStretchFactor(0, 5);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(address);
    layout->addWidget(splitter);
    setCentralWidget(central);

    pnlIEStatus_ = new QLabel(this);
    pnlIEStatus_->setObjectName(QStringLiteral("pnlIEStatus"));
    prgProgress_ = new QProgressBar(this);
    prgProgress_->setObjectName(QStringLiteral("prgProgress"));
    prgProgress_->setMaximumWidth(160);
    prgProgress_->setTextVisible(false);
    statusBar()->addWidget(pnlIEStatus_, 1);
    statusBar()->addPermanentWidget(prgProgress_);

    // The view's events.
    connect(view_, &IExplorerView::beforeNavigate, this, &frmFormBrowser::onBeforeNavigate);
    connect(view_, &IExplorerView::documentComplete, this, &frmFormBrowser::onDocumentComplete);
    connect(view_, &IExplorerView::navigateError, this, &frmFormBrowser::onNavigateError);
    connect(view_, &IExplorerView::progressChange, this, &frmFormBrowser::onProgress);
    connect(view_, &IExplorerView::newWindow, this, &frmFormBrowser::onNewWindow);
    // Status text can contain an address with a password in it, so it is masked before it reaches
    // the label.
    connect(view_, &IExplorerView::statusTextChange, this, [this](const QString& text) {
        GM_TRY {
            pnlIEStatus_->setText(maskPasswords(text));
        }
        GM_TOP_CATCH("FormBrowser.WebBrowser1_StatusTextChange(Text)", text)
    });
    connect(view_, &IExplorerView::hoverPathChanged, this, [this](const QString& path) {
        GM_TRY {
            helper_->DisplaySelectedElement(path);
        }
        GM_TOP_CATCH("frmFormBrowser.m_BrowserDoc_onmousemove")
    });
    // The loaded page's progress is sampled: the view reports it only on change.
    sampler_ = new QTimer(this);
    // This is only the tick rate. The timer stays idle until a main-frame navigation starts it.
    sampler_->setInterval(100);
    connect(sampler_, &QTimer::timeout, this, &frmFormBrowser::sampleStall);

    // Load step.
    GM_TRY {
        helper_ = std::make_unique<CFormBrowserHelper>();
        helper_->setTheForm(this);
        helper_->InitForm();
        tools_->setEnabled(QStringLiteral("ID_Back"), false);
        tools_->setEnabled(QStringLiteral("ID_Forward"), false);
        if (!loadThisUrl.isEmpty())
            view_->navigate(loadThisUrl);
        else
            helper_->GoHomePage(0);
        helper_->HideWizard();
    }
    GM_TOP_CATCH("frmFormBrowser.Form_Load")
    resize(1000, 720);
}

frmFormBrowser::~frmFormBrowser()
{
    // The helper is a member and is gone before the QWidget base class deletes the tree and the
    // view. Either could still signal while being torn down and run a lambda that reads the
    // helper, so the timer and both sources are cut off first.
    sampler_->stop();
    disconnect(view_, nullptr, this, nullptr);
    disconnect(tree_->selectionModel(), nullptr, this, nullptr);
    helper_.reset();
}

// Takes effect at once, even while the timer runs. The fixed second argument that sampleStall
// passes to the stall test does not follow this interval.
void frmFormBrowser::setSampleInterval(int ms) { sampler_->setInterval(ms); }

// Returns the text of the page the helper last read. Before any page has been read it raises
// failure 91, so a caller can tell "nothing read" from an empty page.
QString frmFormBrowser::SourceHTML()
{
    GM_TRY {
        auto page = helper_->webPage();
        if (!page)
            throw Failure(91, QStringLiteral("FormBrowser"), QStringLiteral("No page has been read yet."));
        return page->ToString();
    }
    GM_CATCH("FormBrowser.SourceHTML")
}

// Blank input does nothing, and unreadable input shows its refusal in the status bar without
// navigating. Readable input is used in two forms: address() goes to the view, while listed() is
// what the box and its list show.
void frmFormBrowser::Go()
{
    const TypedAddress read = TypedAddress::fromBox(urlCombo_->currentText());
    if (read.isEmpty())
        return;
    if (!read.isReadable()) {
        // Nothing loads; the box keeps the text to mend.
        pnlIEStatus_->setText(read.refusal());
        return;
    }
    view_->navigate(read.address());
    // The list shows no password; this session recalls it.
    const QString address = read.listed();
    errors::ignoreFailure([&] {
        if (urlCombo_->findText(address, Qt::MatchFixedString) < 0)
            urlCombo_->insertItem(0, address);
        urlCombo_->setCurrentText(address);
    });
    // Enabled without asking the view whether it has history. If there is nowhere to go, the first
    // click on Back disables it again.
    tools_->setEnabled(QStringLiteral("ID_Back"), true);
}

// Runs for frames as well as the main page: each navigation is logged and clears the tree, but
// only a main-frame one starts the stall timer. The event is pushed before the dump so that the
// log box already includes it. A timer that is running is left alone, since start() would restart
// its interval.
void frmFormBrowser::onBeforeNavigate(const QString& url, bool isMainFrame, const QByteArray& postData)
{
    GM_TRY {
        helper_->PushBrowserEvent(timeText(), url, QString(), postData, QString());
        rtbBrowserLog_->setPlainText(helper_->DumpBrowserLog());
        tree_->clear();
        if (isMainFrame && !sampler_->isActive())
            sampler_->start();
    }
    GM_TOP_CATCH("FormBrowser.WebBrowser1_BeforeNavigate2(pDisp,URL,FLAGS,TargetFrameName,PostData,Headers,Cancel)",
                 url)
}

// The timer stops before the page is finished, so no stall question can come up for a document
// that has already completed. Back is enabled here only when the fallback's documentComplete()
// returns true.
void frmFormBrowser::onDocumentComplete(const QString& url)
{
    GM_TRY {
        sampler_->stop();
        helper_->FinishPageLoad();
        if (fallback_.documentComplete())
            tools_->setEnabled(QStringLiteral("ID_Back"), true);
    }
    GM_TOP_CATCH("FormBrowser.WebBrowser1_DocumentComplete(pDisp,URL)", url)
}

// The fallback decides from the status code whether to give up this load and try a home page. The
// cancel argument is a reference the view reads after signalling, so this slot must stay directly
// connected; a queued call would answer too late. When nothing is to be cancelled, it is left as
// it came.
void frmFormBrowser::onNavigateError(const QString& url, int statusCode, bool& cancel)
{
    GM_TRY {
        const HomePageFallback::ErrorOutcome out = fallback_.navigateError(statusCode);
        if (out.cancel) {
            // Set before the new navigation, so the failed load stays cancelled even if GoHomePage
            // fails. The attempt number is dereferenced unchecked, so the fallback must supply one
            // whenever it asks to cancel.
            cancel = true;
            helper_->GoHomePage(*out.attempt);
        }
    }
    GM_TOP_CATCH("FormBrowser.WebBrowser1_NavigateError(pDisp,URL,Frame,StatusCode,Cancel)", url, statusCode)
}

// The maximum is set before the value because QProgressBar ignores a value outside its range: with
// an old maximum of 100, a report of 5000 of 10000 would be lost the other way round. A maximum of
// zero or less keeps the previous one, as a range of 0 to 0 would turn the bar into a busy
// indicator. Negative progress shows as 0.
void frmFormBrowser::onProgress(int progress, int progressMax)
{
    errors::ignoreFailure([&] {
        if (progressMax > 0)
            prgProgress_->setMaximum(progressMax);
    });
    errors::ignoreFailure([&] { prgProgress_->setValue(progress < 0 ? 0 : progress); });
}

void frmFormBrowser::sampleStall()
{
    // The timer can go on ticking while the question below is open, and without this flag each
    // tick could open another one on top of it.
    if (prompting_ || !view_->isLoading())
        return;
    if (!stall_.sample(view_->progress(), 100))
        return;
    prompting_ = true;
    const prompt::Answer a = prompt::Prompter::current().messageBox(
        QStringLiteral("An embedded control caused the document load to stall.  Continue waiting?"),
        prompt::Buttons::YesNo, prompt::Icon::None, QStringLiteral("Document Load Error"));
    prompting_ = false;
    // Yes leaves the timer running, so the question can return if the load stalls again. No ends
    // the wait and has the helper finish with what has loaded. The two calls are guarded
    // separately so that the page is finished even when stopping the view fails.
    if (a == prompt::Answer::No) {
        sampler_->stop();
        errors::ignoreFailure([&] { view_->stop(); });
        errors::ignoreFailure([&] { helper_->FinishPageLoad(); });
    }
}

// Logs the request, then asks. Yes loads the address in this same window, replacing the current
// page, and No leaves everything as it is. The log box is not refreshed here; onBeforeNavigate
// does that at the next navigation.
void frmFormBrowser::onNewWindow(const QString& url)
{
    GM_TRY {
        if (!helper_)
            return;
        helper_->PushBrowserEvent(QStringLiteral("--New Window--\r\n") + timeText(), url, QString(), QByteArray(),
                                  QString());
        const prompt::Answer a = prompt::Prompter::current().messageBox(
            QStringLiteral("A new window is attempting to launch. \r\nWould you like the browser to navigate to:\r\n") +
                url + QStringLiteral(" ?"),
            prompt::Buttons::YesNo, prompt::Icon::None, QStringLiteral("New Window Event"));
        if (a == prompt::Answer::Yes)
            view_->navigate(url);
    }
    GM_TOP_CATCH(
        "frmFormBrowser.m_Version3_WebBrowserCtrl_NewWindow(URL,Flags,TargetFrameName,PostData,Headers,Processed)",
        url)
}

// Works in two passes over the same command. The first switch handles commands whose failures are
// ignored, and each of those returns. Everything else falls through to the second switch, inside
// the guarded block that reports failures. A new command belongs in the pass whose failure
// handling it needs, and a kind named in neither does nothing.
void frmFormBrowser::toolClick(const QString& id)
{
    using K = ExplorerCommand::Kind;
    const ExplorerCommand cmd = ExplorerTools::dispatch(id);
    const QString back = QStringLiteral("ID_Back"), forward = QStringLiteral("ID_Forward");
    switch (cmd.kind) {
    case K::FileOpen:
        errors::ignoreFailure([&] {
            const QString file = prompt::Prompter::current().openFile(
                QStringLiteral("Open"), QStringLiteral("All Compatible Files (*.htm *.html *.shtml *.doc)"), QString());
            // An empty name means no file was chosen, and the current page stays.
            if (!file.isEmpty())
                view_->navigate(file);
        });
        return;
    case K::FileProperties:
        errors::ignoreFailure([&] { view_->execCommand(10, false); });
        return;
    case K::Back: {
        // Stays false when goBack() throws, so a failure disables Back just as an exhausted
        // history does. After a successful step Back stays enabled, even at the oldest page, until
        // a click finds nothing further. Forward below mirrors this.
        bool moved = false;
        errors::ignoreFailure([&] { moved = view_->goBack(); });
        if (moved)
            tools_->setEnabled(forward, true);
        else
            tools_->setEnabled(back, false);
        return;
    }
    case K::Forward: {
        bool moved = false;
        errors::ignoreFailure([&] { moved = view_->goForward(); });
        if (moved)
            tools_->setEnabled(back, true);
        else
            tools_->setEnabled(forward, false);
        return;
    }
    default:
        break;
    }
    GM_TRY {
        switch (cmd.kind) {
        case K::Exit:
            // The callback is optional, and calling an empty std::function would throw.
            if (exitProgram_)
                exitProgram_();
            break;
        case K::Home:
            // This is the view's own home command; it does not pass through the helper's
            // GoHomePage or its numbered attempts.
            view_->goHome();
            tools_->setEnabled(back, true);
            break;
        case K::Search:
            view_->goSearch();
            tools_->setEnabled(back, true);
            break;
        case K::Stop: view_->stop(); break;
        case K::Refresh: view_->reload(); break;
        case K::Source:
            if (tools_->state(id) == 0) {
                rtbSource_->hide();
                view_->widget()->show();
            } else {
                // The text is fetched before anything is hidden, so if no page has been read and
                // SourceHTML raises, the page view remains visible.
                const QString html = SourceHTML();
                rtbSource_->setPlainText(html);
                view_->widget()->hide();
                rtbSource_->show();
            }
            break;
        case K::BrowserAction: helper_->DoBrowserAction(cmd.number); break;
        case K::EnableDisableEditMenu: helper_->EnableDisableEditMenu(); break;
        case K::EditCut: helper_->DoEditCut(); break;
        case K::EditCopy: helper_->DoEditCopy(); break;
        case K::EditPaste: helper_->DoEditPaste(); break;
        case K::EditSelectAll: helper_->DoEditSelectAll(); break;
        case K::EditFind: helper_->DoEditFind(); break;
        case K::Help: modHTMLHelp::ShowHelp(this); break;
        case K::LaunchSettingUrl: helper_->LaunchSettingUrl(cmd.option, cmd.withAffiliate); break;
        case K::About: {
            frmAbout about(this);
            about.exec();
            break;
        }
        case K::ShowFrames: helper_->ShowFrameSelectionPage(); break;
        case K::ShowLinks: helper_->ShowLinks(); break;
        case K::ShowEmailLinks: helper_->ShowEmailLinks(); break;
        case K::ShowHeaders: helper_->ShowHeaders(); break;
        case K::ShowCookies: helper_->ShowCookies(); break;
        case K::ShowBrowserLog: helper_->ShowBrowserLog(); break;
        case K::ClearBrowserLog: helper_->ClearBrowserLog(); break;
        default: break;
        }
    }
    GM_TOP_CATCH("FormBrowser.SSActiveToolBars1_ToolClick(Tool)", id)
}
