#include "editor/browser/WebEngineBrowser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QEventLoop>
#include <QFileDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QShortcut>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <utility>

#include "editor/browser/BrowserFrame.h"
#include "editor/browser/BrowserPage.h"
#include "editor/browser/PageRead.h"
#include "editor/browser/EngineLoad.h"
#include "editor/browser/RunTrust.h"
#include "editor/browser/SelectionBridge.h"
#include "editor/browser/SelectionMapper.h"
#include "editor/shell/TypedAddress.h"
#include "errors/ExceptionHandler.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/js/ElementPathScript.h"
#include "platform/prompt/Prompter.h"
#include "platform/paths/Paths.h"
#include "platform/runtime/Failure.h"
#include "shared/design/DocHandle.h"

static void initBrowserResources() { Q_INIT_RESOURCE(browser); }

namespace {

QString readResource(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

// The whole text stream of a document as one range.
html::TextRange wholeDocument(const std::shared_ptr<DocHandle>& doc)
{
    html::TextRange all(doc->model(), 0, 0);
    all.moveEnd(html::Unit::Character, 0x7FFFFFFF);
    return all;
}

const QString kSaveComplete = QStringLiteral("Web Page, complete (*.htm *.html)");
const QString kSaveHtmlOnly = QStringLiteral("Web Page, HTML only (*.htm *.html)");
const QString kSaveArchive = QStringLiteral("Web Archive, single file (*.mht)");

WebEngineBrowser::CommandDialogs defaultDialogs()
{
    WebEngineBrowser::CommandDialogs d;
    d.saveAs = [](QWidget* owner, QString* path, QWebEngineDownloadRequest::SavePageFormat* format) {
        QFileDialog dialog(owner, QStringLiteral("Save Web Page"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters({kSaveComplete, kSaveHtmlOnly, kSaveArchive});
        if (!path->isEmpty())
            dialog.selectFile(*path);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return false;
        *path = dialog.selectedFiles().first();
        const QString filter = dialog.selectedNameFilter();
        *format = filter == kSaveArchive   ? QWebEngineDownloadRequest::MimeHtmlSaveFormat
                  : filter == kSaveHtmlOnly ? QWebEngineDownloadRequest::SingleHtmlSaveFormat
                                            : QWebEngineDownloadRequest::CompleteHtmlSaveFormat;
        return true;
    };
    d.print = [](QWidget* owner, QPrinter* printer) {
        QPrintDialog dialog(printer, owner);
        return dialog.exec() == QDialog::Accepted;
    };
    d.pageSetup = [](QWidget* owner, QPrinter* printer) {
        QPageSetupDialog dialog(printer, owner);
        return dialog.exec() == QDialog::Accepted;
    };
    d.preview = [](QWidget* owner, QPrinter* printer, const std::function<void(QPrinter*)>& render) {
        QPrintPreviewDialog dialog(printer, owner);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&](QPrinter* p) { render(p); });
        dialog.exec();
    };
    return d;
}

}  // namespace

QString WebEngineBrowser::terminationText(int status, int exitCode)
{
    switch (QWebEnginePage::RenderProcessTerminationStatus(status)) {
    case QWebEnginePage::NormalTerminationStatus:
        return QStringLiteral("its renderer ended");
    case QWebEnginePage::AbnormalTerminationStatus:
        return QStringLiteral("its renderer ended abnormally (exit code %1)").arg(exitCode);
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("its renderer crashed (exit code %1)").arg(exitCode);
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("its renderer was killed (signal %1)").arg(exitCode);
    }
    return QStringLiteral("its renderer ended (exit code %1)").arg(exitCode);
}

QString WebEngineBrowser::homeAddress()
{
    return QUrl::fromLocalFile(paths::resourceRoot() + QStringLiteral("/help/start.html")).toString();
}

WebEngineBrowser::WebEngineBrowser(QWebEngineProfile* profile, QObject* parent) : IBrowserView(parent)
{
    initBrowserResources();
    container_ = new QWidget;
    container_->setObjectName(QStringLiteral("WebBrowser1"));
    view_ = new QWebEngineView(container_);
    view_->setObjectName(QStringLiteral("webView"));
    page_ = new BrowserPage(profile ? profile : QWebEngineProfile::defaultProfile(), view_);
    findBar_ = BrowserFrame::assemble(container_, view_, page_,
                                      QStringLiteral("Find (Enter: next, Shift+Enter: previous, Esc: close)"));
    auto* findKey = new QShortcut(QKeySequence::Find, container_);
    connect(findKey, &QShortcut::activated, this, [this] { showFindBar(); });

    dialogs_ = defaultDialogs();
    // The cookies the page's profile holds, for the second fetch of each page.
    cookies_ = std::make_unique<QNetworkCookieJar>();
    QWebEngineCookieStore* store = page_->profile()->cookieStore();
    connect(store, &QWebEngineCookieStore::cookieAdded, this,
            [this](const QNetworkCookie& c) { cookies_->insertCookie(c); });
    connect(store, &QWebEngineCookieStore::cookieRemoved, this,
            [this](const QNetworkCookie& c) { cookies_->deleteCookie(c); });
    store->loadAllCookies();

    bridge_ = new SelectionBridge(this);
    channel_ = new QWebChannel(this);
    channel_->registerObject(QStringLiteral("gmBridge"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    installScripts();

    page_->setNavigationFilter([this](const QUrl& url, QWebEnginePage::NavigationType type, bool isMainFrame) {
        return onNavigationRequest(url, int(type), isMainFrame);
    });
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        errors::guard("Browser.WebBrowser1_DocumentComplete(pDisp,URL)", info.url().toString(),
                      [&] { onLoadingChanged(info); });
    });
    // A navigation the engine turns into a download (a .csv, a binary file)
    // shows nothing: the shown page stays, and the editor is told why.
    connect(page_->profile(), &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* request) {
        if (request->page() != page_ || request->isSavePageDownload())
            return;
        notShown_ = request->url();
        request->cancel();
        // The page still shown keeps its document and its bridge; one whose
        // read this load abandoned is read again.
        if (!document_ && replaced_.document) {
            document_ = std::move(replaced_.document);
            bridge_->restoreDocument(replaced_.token);
            if (document_->model())
                selection_ = html::TextRange(document_->model(), 0, 0);
        } else if (!document_ && !read_ && replaced_.unread.isValid()) {
            bridge_->restoreDocument(replaced_.token);
            startRead(replaced_.unread, generation_, QString());
        }
        replaced_ = {};
        emit pageNotShown(request->url().toString(), request->mimeType());
    });
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int p) {
        progress_ = p;
        emit ProgressChange(p, 100);
    });
    // A certificate the browser's own store refuses opens where a run
    // would trust it: an intranet signed by the user's own authority.
    connect(page_, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError& refused) {
        QWebEngineCertificateError error = refused;
        if (runtrust::verifies(error.certificateChain(), error.url().host()))
            error.acceptCertificate();
        else
            error.rejectCertificate();
    });
    connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString& url) { emit StatusTextChange(url); });
    connect(page_, &QWebEnginePage::titleChanged, this, [this](const QString& t) { emit TitleChange(t); });
    connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // No second window ever opens; the editor may take the address itself.
        bool processed = false;
        emit NewWindow(request.requestedUrl().toString(), processed);
    });
    connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] {
        bool cancel = true;
        emit WindowClosing(cancel);
    });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                const bool wasLoading = loading_;
                const quint64 generation = generation_;
                emit viewEnded(terminationText(int(status), exitCode));
                // A receiver's window may have run a loop meanwhile: a load
                // started there is not the one that ended, and stays as it is.
                if (!wasLoading || generation_ != generation)
                    return;
                loading_ = false;
                // The engine ends that load as failed too: it is not completed.
                endedLoad_ = generation;
                bool cancel = false;
                emit NavigateError(page_->url().toString(), 0, cancel);
            });
    connect(bridge_, &SelectionBridge::selectionReported, this, [this](const SelectionReport& r) { onReport(r); });
    connect(bridge_, &SelectionBridge::hoverReported, this, [this](const QString& p) { emit hoverPathChanged(p); });
}

WebEngineBrowser::~WebEngineBrowser()
{
    // A print under way paints on the printer from the engine's own thread,
    // which can be neither waited for nor stopped from here: the printer is
    // left to it, not freed under it.
    if (printing_)
        (void)printer_.release();
    // The page goes before its profile. It is the view's child: when the
    // editor window deleted the view, the page went with it (the pointer is
    // then null).
    if (view_)
        view_->setPage(nullptr);
    delete page_.data();
    if (container_ && !container_->parent())
        delete container_.data();
}

BrowserPage* WebEngineBrowser::page() const { return page_.data(); }

void WebEngineBrowser::installScripts()
{
    BrowserFrame::installScript(page_, QStringLiteral("glenmarrow-bridge"),
                                readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
                                    html::elementPathScript() + QStringLiteral("\n") +
                                    readResource(QStringLiteral(":/editor/browser/bridge.js")));
}

bool WebEngineBrowser::onNavigationRequest(const QUrl& url, int type, bool isMainFrame)
{
    if (loader_.hopRequest(url, isMainFrame))
        return true;
    bool cancel = false;
    emit BeforeNavigate2(url.toString(), isMainFrame, cancel);
    if (cancel)
        return false;
    // A load Navigate handed over by script is the editor's, as a typed
    // one is: no click of the user's.
    if (isMainFrame && std::exchange(scriptedLoad_, false))
        return true;
    if (isMainFrame) {
        const auto t = QWebEnginePage::NavigationType(type);
        if (t == QWebEnginePage::NavigationTypeLinkClicked || t == QWebEnginePage::NavigationTypeFormSubmitted ||
            t == QWebEnginePage::NavigationTypeBackForward)
            emit userNavigation(url.toString());
    }
    return true;
}

void WebEngineBrowser::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    // The blank page Navigate hands a text from: once it is there, the text
    // goes, replacing it.
    bool handedOver = false;
    if (loader_.hopLoading(*page_, info, handedOver)) {
        if (handedOver)
            scriptedLoad_ = true;
        return;
    }
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        ++generation_;
        loading_ = true;
        notShown_.clear();
        progress_ = 0;
        // The page being replaced is no document to work on any more, also
        // when this load is stopped before it completes; it comes back only
        // when the load turns out to be a download and the page stays shown
        // (a page still being read is read again then).
        replaced_ = {std::move(document_), bridge_->token(), read_ ? read_->url() : QUrl()};
        abandonRead();
        bridge_->resetDocument();
        document_.reset();
        selection_ = html::TextRange();
        return;
    }
    // A terminal state: complete here only, never on loadFinished as well.
    const quint64 generation = generation_;
    loading_ = false;
    // Page scripts come back for every load after the one run offline.
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !offlineNext_);
    offlineNext_ = false;
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
        emit loadStopped();
        return;
    }
    // A load whose renderer ended was failed when it ended: it shows nothing.
    if (endedLoad_ == generation)
        return;
    if (!notShown_.isEmpty() && info.url() == notShown_) {
        notShown_.clear();
        return;  // the document of the page still shown stays
    }
    replaced_ = {};
    const bool httpError = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400;
    QString engineFailure;
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus || httpError) {
        bool cancel = false;
        emit NavigateError(info.url().toString(), httpError ? info.errorCode() : 0, cancel);
        if (cancel)
            return;
        // The page shown is the engine's error page: the document says why,
        // whatever the editor's own read finds.
        engineFailure = PageRead::engineFailureText(httpError, info.errorCode(), info.errorString());
    }
    startRead(info.url(), generation, engineFailure);
}

QString WebEngineBrowser::exactUrl() const
{
    return QUrl(exactAddress_, QUrl::TolerantMode).toString(QUrl::FullyEncoded);
}

void WebEngineBrowser::startRead(const QUrl& url, quint64 generation, const QString& engineFailure)
{
    abandonRead();
    PageRead::Options options;
    options.engineFailure = engineFailure;
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        options.userAgent = page_->profile()->httpUserAgent();
        options.cookies = cookies_->cookiesForUrl(url);
        // The engine's address of a text it was handed (no redirect since)
        // is that text in QUrl's writing.
        if (!exactAddress_.isEmpty() && exactUrl() == url.toString(QUrl::FullyEncoded))
            options.address = exactAddress_;
    }
    PageRead* const read = new PageRead(url, std::move(options), this);
    read_ = read;
    read->start([this, read, url, generation](std::shared_ptr<DocHandle> doc) {
        // An abandoned read may still hand back what it had posted.
        if (read == read_ && generation == generation_)
            readDone(url, doc);
    });
    emit readingChanged(true);
}

void WebEngineBrowser::readDone(const QUrl& url, const std::shared_ptr<DocHandle>& doc)
{
    read_->deleteLater();
    read_ = nullptr;
    document_ = doc;
    selection_ = doc && doc->model() ? html::TextRange(doc->model(), 0, 0) : html::TextRange();
    emit readingChanged(false);
    errors::guard("Browser.WebBrowser1_DocumentComplete(pDisp,URL)", url.toString(),
                  [&] { emit DocumentComplete(true, url.toString()); });
}

void WebEngineBrowser::abandonRead()
{
    if (!read_)
        return;
    // Deleting it stops its fetch and drops whatever its worker still hands back.
    read_->deleteLater();
    read_ = nullptr;
    emit readingChanged(false);
}

void WebEngineBrowser::onReport(const SelectionReport& report)
{
    if (!document_ || !document_->model())
        return;
    qint32 start = 0;
    qint32 end = 0;
    // The page's points name nodes of the document; when they do not match
    // (page scripts changed the tree) the report's text is looked up instead.
    // A changed tree can still offer a node of the same name and length at
    // the path, so the texts must agree too (white space aside: the page's
    // text keeps what the stream collapses).
    if (!report.empty &&
        SelectionMapper(document_->model()).toStream(report.anchor, report.focus, &start, &end)) {
        const html::TextRange mapped(document_->model(), start, end);
        auto bare = [](QString t) {
            t.removeIf([](QChar c) { return c.isSpace(); });
            return t;
        };
        if (bare(mapped.text()) == bare(report.text)) {
            setReportedSelection(mapped);
            return;
        }
        start = end = 0;
    }
    const html::TextRange all = wholeDocument(document_);
    const QString text = all.text();
    if (!report.empty && !report.text.isEmpty()) {
        const qsizetype at = text.indexOf(report.text);
        if (at >= 0) {
            start = qint32(at);
            end = qint32(at + report.text.size());
        } else {
            // Whitespace differs between the page and the stream: match the trimmed text.
            const QString trimmed = report.text.simplified();
            const qsizetype at2 = text.indexOf(trimmed);
            if (at2 >= 0) {
                start = qint32(at2);
                end = qint32(at2 + trimmed.size());
            }
        }
    }
    setReportedSelection(html::TextRange(document_->model(), start, end));
}

void WebEngineBrowser::setReportedSelection(const html::TextRange& range)
{
    // A report that changes nothing (a flush before a command) leaves the
    // Selection Pane and the user's place in it alone.
    if (range == selection_)
        return;
    selection_ = range;
    emit document_->onselectionchange();
}

void WebEngineBrowser::select(const html::TextRange& range)
{
    selection_ = range;
    if (document_)
        emit document_->onselectionchange();
    if (!document_ || !document_->model())
        return;
    SelectionPoint anchor;
    SelectionPoint focus;
    if (SelectionMapper(document_->model()).toPoints(range.start(), range.end(), &anchor, &focus))
        bridge_->applySelection(anchor, focus);
}

void WebEngineBrowser::Navigate(const QString& address)
{
    const TypedAddress read = TypedAddress::loadable(address, QStringLiteral("WebEngineBrowser.Navigate"));
    if (read.isEmpty())
        return;
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !offlineNext_);
    const engineload::Loader::Went went = loader_.load(*page_, read);
    scriptedLoad_ = went == engineload::Loader::Went::Script;
    // The page's second fetch asks what the engine asked: the text itself,
    // where the engine was handed the text.
    exactAddress_ = went == engineload::Loader::Went::Url ? QString() : read.address();
}

void WebEngineBrowser::GoBack()
{
    if (!page_->history()->canGoBack())
        throw Failure(5, QStringLiteral("WebEngineBrowser.GoBack"), QStringLiteral("Invalid procedure call or argument"));
    page_->triggerAction(QWebEnginePage::Back);
}

void WebEngineBrowser::GoForward()
{
    if (!page_->history()->canGoForward())
        throw Failure(5, QStringLiteral("WebEngineBrowser.GoForward"),
                      QStringLiteral("Invalid procedure call or argument"));
    page_->triggerAction(QWebEnginePage::Forward);
}

void WebEngineBrowser::GoHome() { Navigate(homeAddress()); }
void WebEngineBrowser::GoSearch() { Navigate(homeAddress()); }

void WebEngineBrowser::Stop()
{
    page_->triggerAction(QWebEnginePage::Stop);
    // A read stopped is a page not read; like any stopped load it ends
    // without DocumentComplete.
    if (read_) {
        const QString address = read_->url().toString();
        abandonRead();
        document_ = PageRead::failed(address, QStringLiteral("Its reading was stopped"));
        selection_ = html::TextRange(document_->model(), 0, 0);
    }
}

void WebEngineBrowser::Refresh() { page_->triggerAction(QWebEnginePage::Reload); }

QString WebEngineBrowser::LocationURL() const
{
    // A text the engine was handed is the page's address as written, where
    // QUrl's writing of it would escape what was asked unescaped.
    if (!exactAddress_.isEmpty()
        && exactUrl() == page_->url().toString(QUrl::FullyEncoded))
        return exactAddress_;
    return BrowserFrame::address(page_);
}

void WebEngineBrowser::ExecWB(qint32 cmdId, qint32 option)
{
    if (BrowserFrame::editCommand(page_, cmdId))
        return;
    switch (cmdId) {
    case 4:
        saveAs(option);
        break;
    case 6:
        print(option);
        break;
    case 7:
        printPreview();
        break;
    case 8:
        dialogs_.pageSetup(container_, printer());
        break;
    case 10:
        showProperties();
        break;
    default:
        break;
    }
}

void WebEngineBrowser::setCommandDialogs(CommandDialogs dialogs)
{
    const CommandDialogs defaults = defaultDialogs();
    dialogs_.saveAs = dialogs.saveAs ? dialogs.saveAs : defaults.saveAs;
    dialogs_.print = dialogs.print ? dialogs.print : defaults.print;
    dialogs_.pageSetup = dialogs.pageSetup ? dialogs.pageSetup : defaults.pageSetup;
    dialogs_.preview = dialogs.preview ? dialogs.preview : defaults.preview;
}

QPrinter* WebEngineBrowser::printer()
{
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return printer_.get();
}

void WebEngineBrowser::saveAs(qint32 option)
{
    QString name = view_->title().isEmpty() ? QStringLiteral("page") : view_->title();
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QString path = QDir::home().filePath(name + QStringLiteral(".htm"));
    auto format = QWebEngineDownloadRequest::CompleteHtmlSaveFormat;
    if (option != 0 && !dialogs_.saveAs(container_, &path, &format))
        return;
    page_->save(path, format);
}

void WebEngineBrowser::print(qint32 option)
{
    // The printer lives on (a member) until the page has been printed.
    if (printing_)
        return;
    if (option != 0 && !dialogs_.print(container_, printer()))
        return;
    printing_ = true;
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(view_, &QWebEngineView::printFinished, this, [this, conn](bool) {
        disconnect(*conn);
        printing_ = false;
    });
    view_->print(printer());
}

void WebEngineBrowser::printPreview()
{
    if (printing_)
        return;
    dialogs_.preview(container_, printer(), [this](QPrinter* target) {
        // The preview paints synchronously: wait here until the page is printed.
        QEventLoop loop;
        printing_ = true;
        const auto conn = connect(view_, &QWebEngineView::printFinished, &loop, [&](bool) { loop.quit(); });
        view_->print(target);
        loop.exec();
        disconnect(conn);
        printing_ = false;
    });
}

void WebEngineBrowser::showProperties()
{
    const QString address = page_->url().toString();
    const QString type = document_ ? document_->contentType() : QString();
    const qint64 length = document_ && document_->model() ? document_->model()->sourceText().size() : 0;
    prompt::Prompter::current().messageBox(
        QStringLiteral("Address: ") + address + QStringLiteral("\r\nTitle: ") + view_->title() +
            QStringLiteral("\r\nType: ") + (type.isEmpty() ? QStringLiteral("text/html") : type) +
            QStringLiteral("\r\nSource length: ") + QString::number(length) + QStringLiteral(" characters"),
        prompt::Buttons::OK, prompt::Icon::Information, QStringLiteral("Properties"));
}

bool WebEngineBrowser::hasFocus() const { return BrowserFrame::hasFocus(view_); }

void WebEngineBrowser::setFocus()
{
    if (view_)
        view_->setFocus();
}

void WebEngineBrowser::setVisible(bool visible)
{
    if (container_)
        container_->setVisible(visible);
}

void WebEngineBrowser::flushSelection(std::function<void()> then)
{
    const int id = ++flushId_;
    auto done = std::make_shared<bool>(false);
    auto run = [done, then] {
        if (*done)
            return;
        *done = true;
        then();
    };
    auto conn = std::make_shared<QMetaObject::Connection>();
    *conn = connect(bridge_, &SelectionBridge::flushDone, this, [conn, id, run](int answered) {
        if (answered != id)
            return;
        QObject::disconnect(*conn);
        run();
    });
    QTimer::singleShot(1000, this, [conn, run] {
        QObject::disconnect(*conn);
        run();
    });
    if (bridge_->token().isEmpty()) {
        QObject::disconnect(*conn);
        run();
        return;
    }
    bridge_->requestReport(id);
}

void WebEngineBrowser::showFindBar() { BrowserFrame::openFindBar(findBar_); }

void WebEngineBrowser::setHoverReporting(bool on) { bridge_->enableHover(on); }

void WebEngineBrowser::setSuppressScriptDialogs(bool on) { page_->setSuppressDialogs(on); }
