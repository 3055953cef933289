#include "editor/browser/WebEngineBrowser.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "editor/browser/BrowserPage.h"
#include "editor/browser/SelectionBridge.h"
#include "errors/ExceptionHandler.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/js/ElementPathScript.h"
#include "platform/paths/Paths.h"
#include "platform/pump/EventPump.h"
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

}  // namespace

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
    page_->settings()->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    view_->setPage(page_);
    findBar_ = new QLineEdit(container_);
    findBar_->setObjectName(QStringLiteral("findBar"));
    findBar_->setPlaceholderText(QStringLiteral("Find (Enter: next, Shift+Enter: previous, Esc: close)"));
    findBar_->hide();
    auto* layout = new QVBoxLayout(container_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_, 1);
    layout->addWidget(findBar_);
    connect(findBar_, &QLineEdit::returnPressed, this, [this] { page_->findText(findBar_->text()); });
    auto* findKey = new QShortcut(QKeySequence::Find, container_);
    connect(findKey, &QShortcut::activated, this, [this] { showFindBar(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), findBar_);
    connect(escape, &QShortcut::activated, this, [this] {
        page_->findText(QString());
        findBar_->hide();
    });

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
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int p) {
        progress_ = p;
        emit ProgressChange(p, 100);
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
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (!loading_)
            return;
        loading_ = false;
        bool cancel = false;
        emit NavigateError(page_->url().toString(), 0, cancel);
    });
    connect(bridge_, &SelectionBridge::selectionReported, this, [this](const SelectionReport& r) { onReport(r); });
    connect(bridge_, &SelectionBridge::hoverReported, this, [this](const QString& p) { emit hoverPathChanged(p); });
}

WebEngineBrowser::~WebEngineBrowser()
{
    // The page goes before its profile. It is the view's child: when the
    // editor window deleted the view, the page went with it.
    if (view_) {
        view_->setPage(nullptr);
        delete page_;
    }
    page_ = nullptr;
    if (container_ && !container_->parent())
        delete container_.data();
}

void WebEngineBrowser::installScripts()
{
    QWebEngineScript script;
    script.setName(QStringLiteral("glenmarrow-bridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
                         html::elementPathScript() + QStringLiteral("\n") +
                         readResource(QStringLiteral(":/editor/browser/bridge.js")));
    page_->scripts().insert(script);
}

bool WebEngineBrowser::onNavigationRequest(const QUrl& url, int type, bool isMainFrame)
{
    bool cancel = false;
    emit BeforeNavigate2(url.toString(), isMainFrame, cancel);
    if (cancel)
        return false;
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
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        ++generation_;
        loading_ = true;
        progress_ = 0;
        bridge_->resetDocument();
        return;
    }
    // A terminal state: complete here only, never on loadFinished as well.
    const quint64 generation = generation_;
    loading_ = false;
    // Page scripts come back for every load after the one run offline.
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !offlineNext_);
    offlineNext_ = false;
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
        return;
    const bool httpError = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400;
    if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus || httpError) {
        bool cancel = false;
        emit NavigateError(info.url().toString(), httpError ? info.errorCode() : 0, cancel);
        if (cancel)
            return;
    }
    complete(info.url(), generation);
}

void WebEngineBrowser::complete(const QUrl& url, quint64 generation)
{
    std::shared_ptr<DocHandle> doc;
    const QString scheme = url.scheme();
    if (url.isLocalFile()) {
        doc = DocHandle::fromFile(url.toLocalFile());
    } else if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        // The page's bytes as a run over the same address would read them.
        try {
            doc = DocHandle::open(url.toString());
            pump::EventPump::instance().waitFor(120000, [&] { return doc->readyState() == QLatin1String("complete"); });
            if (doc->readyState() != QLatin1String("complete")) {
                doc->abandon();
                doc = DocHandle::fromBytes(QByteArray(), QStringLiteral("text/html"), url.toString());
            }
        } catch (...) {
            doc = DocHandle::fromBytes(QByteArray(), QStringLiteral("text/html"), url.toString());
        }
    } else if (scheme == QLatin1String("data")) {
        const QByteArray encoded = url.toEncoded();
        const int comma = encoded.indexOf(',');
        const QByteArray header = encoded.mid(5, comma - 5);
        QByteArray body = QByteArray::fromPercentEncoding(encoded.mid(comma + 1));
        if (header.endsWith(";base64"))
            body = QByteArray::fromBase64(body);
        doc = DocHandle::fromBytes(body, QString::fromLatin1(header.split(';').value(0)), url.toString());
    } else {
        doc = DocHandle::fromBytes(QByteArray(), QStringLiteral("text/html"), url.toString());
    }
    if (generation != generation_)
        return;  // another load started meanwhile
    document_ = doc;
    selection_ = doc && doc->model() ? html::TextRange(doc->model(), 0, 0) : html::TextRange();
    emit DocumentComplete(true, url.toString());
}

void WebEngineBrowser::onReport(const SelectionReport& report)
{
    if (!document_ || !document_->model())
        return;
    // The report's text is looked up in the document's own text stream.
    const html::TextRange all = wholeDocument(document_);
    const QString text = all.text();
    qint32 start = 0;
    qint32 end = 0;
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
    selection_ = html::TextRange(document_->model(), start, end);
    emit document_->onselectionchange();
}

void WebEngineBrowser::select(const html::TextRange& range)
{
    selection_ = range;
    if (document_)
        emit document_->onselectionchange();
    if (!document_ || !document_->model())
        return;
    const QString whole = wholeDocument(document_).text();
    const QString text = range.text();
    int occurrence = 0;
    for (qsizetype at = whole.indexOf(text); at >= 0 && at < range.start(); at = whole.indexOf(text, at + 1))
        ++occurrence;
    bridge_->applySelectionText(text, occurrence);
}

void WebEngineBrowser::Navigate(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address, QString(), QUrl::AssumeLocalFile);
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, !offlineNext_);
    page_->load(url);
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
void WebEngineBrowser::Stop() { page_->triggerAction(QWebEnginePage::Stop); }
void WebEngineBrowser::Refresh() { page_->triggerAction(QWebEnginePage::Reload); }

QString WebEngineBrowser::LocationURL() const
{
    const QUrl url = page_->url();
    return url.isLocalFile() ? url.toLocalFile() : QString::fromUtf8(url.toEncoded());
}

void WebEngineBrowser::ExecWB(qint32 cmdId, qint32 option)
{
    switch (cmdId) {
    case 11:
        page_->triggerAction(QWebEnginePage::Cut);
        break;
    case 12:
        page_->triggerAction(QWebEnginePage::Copy);
        break;
    case 13:
        page_->triggerAction(QWebEnginePage::Paste);
        break;
    case 17:
        page_->triggerAction(QWebEnginePage::SelectAll);
        break;
    default:
        // Save, print and properties need their dialogs; not offered here.
        break;
    }
}

bool WebEngineBrowser::hasFocus() const
{
    const QWidget* w = QApplication::focusWidget();
    return w && view_ && (w == view_ || view_->isAncestorOf(w));
}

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

void WebEngineBrowser::showFindBar()
{
    findBar_->show();
    findBar_->setFocus();
    findBar_->selectAll();
}

void WebEngineBrowser::setHoverReporting(bool on) { bridge_->enableHover(on); }

void WebEngineBrowser::setSuppressScriptDialogs(bool on) { page_->setSuppressDialogs(on); }
