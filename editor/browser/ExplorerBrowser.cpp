/*
 * Shows pages for the explorer and turns engine callbacks into ordered signals. Navigation
 * requests, new windows and load results go through later, which leaves the engine's call stack,
 * then through post, which holds them in queue_ while a form submission waits for its body. That
 * body comes separately: the injected script reports it over the console, and onNavigationRequest
 * and onSubmitted pair the two in whichever order they arrive. Hover paths use the same console
 * channel. markHovered and requestSnapshot run in the injected script's world, because they call
 * functions it holds.
 */
#include "editor/browser/ExplorerBrowser.h"

#include <QApplication>
#include <QDateTime>
#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineView>

#include "editor/browser/BrowserFrame.h"
#include "editor/browser/ExplorerPage.h"
#include "editor/browser/WebEngineBrowser.h"
#include "editor/browser/EngineLoad.h"
#include "editor/shell/TypedAddress.h"
#include "errors/ExceptionHandler.h"
#include "platform/runtime/Failure.h"
#include "platform/html/js/ElementPathScript.h"

ExplorerBrowser::ExplorerBrowser(QWebEngineProfile* profile, QObject* parent) : IExplorerView(parent)
{
    // The random part tells the injected script's reports from whatever the page itself logs. Both
    // prefixes must be set before installScripts, which writes them into the script's text.
    hoverPrefix_ = QStringLiteral("gm-explorer-hover-%1:").arg(QRandomGenerator::system()->generate64(), 0, 16);
    submitPrefix_ = QStringLiteral("gm-explorer-submit-%1:").arg(QRandomGenerator::system()->generate64(), 0, 16);
    container_ = new QWidget;
    container_->setObjectName(QStringLiteral("WebBrowser1"));
    view_ = new QWebEngineView(container_);
    page_ = new ExplorerPage(
        profile ? profile : QWebEngineProfile::defaultProfile(), view_,
        [this](const QUrl& url, bool isMainFrame, bool isFormSubmission) {
            // The blank page navigate hands a text from is no page of the
            // browser's.
            if (loader_.hopRequest(url, isMainFrame))
                return;
            const QString address = url.toString();
            // The signal is sent after the engine's callback has returned, so a handler may load
            // another page or delete this object without doing so inside the engine's call. The
            // address is captured as a string of its own.
            later([this, address, isMainFrame, isFormSubmission] {
                onNavigationRequest(address, isMainFrame, isFormSubmission);
            });
        },
        [this](const QUrl& url) {
            const QString address = url.toString();
            // Passing through post as well keeps a new window behind a form submission that is
            // still waiting for its body.
            later([this, address] { post([this, address] { emit newWindow(address); }); });
        });
    findBar_ = BrowserFrame::assemble(container_, view_, page_, QStringLiteral("Find (Enter: next, Esc: close)"));

    installScripts();
    connect(page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        errors::guard("FormBrowser.WebBrowser1_DocumentComplete(pDisp,URL)", info.url().toString(),
                      [&] { onLoadingChanged(info); });
    });
    connect(page_, &QWebEnginePage::loadProgress, this, [this](int p) {
        progress_ = p;
        emit progressChange(p, 100);
    });
    connect(page_, &QWebEnginePage::linkHovered, this, [this](const QString& url) { emit statusTextChange(url); });
    connect(page_, &ExplorerPage::consoleText, this, [this](const QString& message) {
        if (message.startsWith(hoverPrefix_)) {
            emit hoverPathChanged(message.mid(hoverPrefix_.size()));
        } else if (message.startsWith(submitPrefix_)) {
            // A submit report is a JSON array of two strings, the action and the encoded body.
            // Text that does not parse gives an empty array, which the size test drops.
            const QJsonArray a = QJsonDocument::fromJson(message.mid(submitPrefix_.size()).toUtf8()).array();
            if (a.size() == 2)
                onSubmitted(a[0].toString(), a[1].toString());
        }
    });
}

ExplorerBrowser::~ExplorerBrowser()
{
    // The page goes before its profile.
    if (view_)
        view_->setPage(nullptr);
    delete page_;
    // A container placed in a window belongs to its parent widget. Only one without a parent is
    // deleted here, and the view and find bar go with it as its children.
    if (container_ && !container_->parent())
        delete container_;
}

// The submit listener skips forms that are not POST. A button's formmethod and formaction take
// precedence over the form's own. FormData(form) leaves out the pressed button, so its name and
// value are appended: a field a=1 sent with a button go=Save gives a=1&go=Save. For a file only
// its name goes into the body.
void ExplorerBrowser::installScripts()
{
    // A JavaScript string literal of text: its JSON form, taken out of a one-element array.
    auto jsString = [](const QString& text) {
        // For the text a"b the array is ["a\"b"]; dropping the first and last characters leaves
        // "a\"b", quotes included, ready to stand in a script.
        return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    };
    // The hover report: the element path of the element under the pointer,
    // at most every 30 ms and only on change, from the isolated world.
    const QString hover = QStringLiteral(R"((function () {
  var prefix = %1, last = null, lastEl = null, due = 0;
  document.addEventListener('mousemove', function (e) {
    var now = Date.now();
    if (now < due) return;
    due = now + 30;
    var path = '', el = null;
    if (e.clientX >= 1 && e.clientY >= 1) {
      el = document.elementFromPoint(e.clientX, e.clientY);
      if (el) path = window.gmElementPath.path(el);
    }
    if (path !== last) { last = path; lastEl = el; console.log(prefix + path); }
  }, true);
  // The mark on the control under the mouse: an inline background the
  // element's own inline value (and its priority) is kept for.
  var marked = null, oldValue = '', oldPriority = '';
  function unmark() {
    if (!marked) return;
    marked.style.removeProperty('background-color');
    if (oldValue) marked.style.setProperty('background-color', oldValue, oldPriority);
    marked = null;
  }
  // The pointer leaving the page takes the mark away (the tree may then
  // select another control); coming back over a control reports it again.
  document.addEventListener('mouseout', function (e) {
    if (e.relatedTarget) return;
    unmark();
    last = null;
    lastEl = null;
  }, true);
  window.gmExplorerMark = function (path) {
    if (path === '') { unmark(); return; }
    if (path !== last || !lastEl || !lastEl.isConnected || lastEl === marked) return;
    unmark();
    marked = lastEl;
    oldValue = marked.style.getPropertyValue('background-color');
    oldPriority = marked.style.getPropertyPriority('background-color');
    marked.style.setProperty('background-color', 'rgb(255, 255, 0)', 'important');
  };
  var submitPrefix = %2;
  var actionOf = Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, 'action').get;
  var getAttr = Element.prototype.getAttribute;
  document.addEventListener('submit', function (e) {
    var form = e.target;
    if (!(form instanceof HTMLFormElement)) return;
    var submitter = e.submitter || null;
    var method = (submitter && getAttr.call(submitter, 'formmethod')) || getAttr.call(form, 'method') || 'get';
    if (String(method).toLowerCase() !== 'post') return;
    var action = (submitter && submitter.hasAttribute('formaction')) ? submitter.formAction : actionOf.call(form);
    var data = new FormData(form);
    if (submitter && submitter.name && submitter.type !== 'image') data.append(submitter.name, submitter.value);
    var body = new URLSearchParams();
    data.forEach(function (v, k) { body.append(k, typeof v === 'string' ? v : v.name); });
    console.log(submitPrefix + JSON.stringify([action, body.toString()]));
  }, true);
})();)")
                              .arg(jsString(hoverPrefix_), jsString(submitPrefix_));
    // The two scripts are installed as one source, because the hover code calls
    // window.gmElementPath and has to find it in its own world.
    BrowserFrame::installScript(page_, QStringLiteral("gmExplorer"),
                                html::elementPathScript() + QStringLiteral("\n") + hover);
}

// Takes back a path that hoverPathChanged reported. The script marks the element only while that
// path is still the last one it reported, so an answer arriving after the pointer has moved on
// does nothing. An empty path removes the mark.
void ExplorerBrowser::markHovered(const QString& path)
{
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{path}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
    // The test before the call covers a document in which the injected script has not run.
    page_->runJavaScript(QStringLiteral("window.gmExplorerMark && window.gmExplorerMark(%1);").arg(literal),
                         QWebEngineScript::ApplicationWorld);
}

void ExplorerBrowser::onLoadingChanged(const QWebEngineLoadingInfo& info)
{
    bool handedOver = false;
    // The blank page's load must not touch loading_ or progress_, nor be announced as a finished
    // document.
    if (loader_.hopLoading(*page_, info, handedOver))
        return;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        loading_ = true;
        progress_ = 0;
        return;
    }
    loading_ = false;
    // A stopped load ends without navigateError or documentComplete.
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
        return;
    const QString url = info.url().toString();
    // An HTTP error counts as a failure even if the server sent a page with it. A 404 gives failed
    // with status 404; a host that cannot be reached gives failed with status 0.
    const bool httpError = info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() >= 400;
    const bool failed = info.status() == QWebEngineLoadingInfo::LoadFailedStatus || httpError;
    const int status = httpError ? info.errorCode() : 0;
    QPointer<ExplorerBrowser> self(this);
    later([self, url, failed, status] {
        // later runs this only while the object lives, and queue_ goes with the object, so self is
        // valid up to the first signal. A navigateError handler may delete the browser, hence the
        // test after it.
        self->post([self, url, failed, status] {
            if (failed) {
                bool cancel = false;
                emit self->navigateError(url, status, cancel);
                // A handler that sets cancel also holds back documentComplete; otherwise a failed
                // load is still announced as complete.
                if (cancel || !self)
                    return;
            }
            emit self->documentComplete(url);
        });
    });
}

namespace {

QString sameAddress(const QString& address)
{
    return QUrl(address).adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded);
}

}  // namespace

void ExplorerBrowser::later(std::function<void()> fn)
{
    QPointer<ExplorerBrowser> self(this);
    // The call is queued on the application object, so the destruction of this browser does not
    // cancel it; the test of self does that job. Queued calls run in the order they were made,
    // which keeps the engine's events in sequence.
    QMetaObject::invokeMethod(
        qApp,
        [self, fn = std::move(fn)] {
            if (self)
                fn();
        },
        Qt::QueuedConnection);
}

void ExplorerBrowser::post(std::function<void()> fn)
{
    // A non-empty queue also sends fn to the back, even with no wait under way. Otherwise a call
    // made while flush is still working would overtake older entries.
    if (waitingFor_.isEmpty() && queue_.empty())
        fn();
    else
        queue_.push_back(std::move(fn));
}

void ExplorerBrowser::flush()
{
    // The wait is tested again on each round, because an entry may be a form submission that
    // starts a new wait. The entries behind it then stay until that wait ends.
    while (waitingFor_.isEmpty() && !queue_.empty()) {
        auto fn = std::move(queue_.front());
        // Removed before it is called, since fn may lead back into post or flush and must not be
        // found there a second time.
        queue_.pop_front();
        fn();
    }
}

void ExplorerBrowser::onNavigationRequest(const QString& url, bool isMainFrame, bool isFormSubmission)
{
    // Only a form submission in the main frame can have a body to wait for. Anything else is
    // announced with an empty one.
    if (!(isMainFrame && isFormSubmission)) {
        post([this, url, isMainFrame] { emit beforeNavigate(url, isMainFrame, QByteArray()); });
        return;
    }
    // Posted as a whole, so a second submission arriving during a wait is queued and cannot
    // overwrite waitingFor_.
    post([this, url] {
        const QString key = sameAddress(url);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (qsizetype i = 0; i < submitted_.size(); ++i) {
            // The report came first. One stored 150 ms ago for the same address is used; one 2000
            // ms old or more is taken as left from an earlier submission.
            if (sameAddress(submitted_[i].action) == key && now - submitted_[i].at < 2000) {
                const QByteArray body = submitted_.takeAt(i).body.toLatin1();
                // Any other stored report is dropped along with the match, so that it cannot be
                // paired with a later submission.
                submitted_.clear();
                emit beforeNavigate(url, true, body);
                return;
            }
        }
        // The report may still be on its way: wait for it a little, holding what follows.
        waitingFor_ = url;
        // The id ties the timer to this one wait. If the wait has id 5 and its report arrives,
        // onSubmitted raises waitId_ to 6, and the timer, still holding 5, does nothing even if
        // another wait has begun.
        const quint64 id = ++waitId_;
        QTimer::singleShot(300, this, [this, id] {
            if (id != waitId_ || waitingFor_.isEmpty())
                return;
            const QString address = waitingFor_;
            waitingFor_.clear();
            // No report came within 300 ms, as for a GET submission, which the script does not
            // report. The navigation is announced with an empty body, and what queued up behind it
            // follows.
            emit beforeNavigate(address, true, QByteArray());
            flush();
        });
    });
}

void ExplorerBrowser::onSubmitted(const QString& action, const QString& body)
{
    // Here the navigation request came first and is waiting for this report.
    if (!waitingFor_.isEmpty() && sameAddress(action) == sameAddress(waitingFor_)) {
        const QString address = waitingFor_;
        // The wait is closed before the signal, so flush can run the held entries and the pending
        // timer finds its id out of date.
        waitingFor_.clear();
        ++waitId_;
        emit beforeNavigate(address, true, body.toLatin1());
        flush();
        return;
    }
    // Unmatched reports expire (a page handler may have cancelled the submission).
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    submitted_.erase(std::remove_if(submitted_.begin(), submitted_.end(),
                                    [now](const Submitted& s) { return now - s.at >= 2000; }),
                     submitted_.end());
    // No request is waiting for this address, so the report is kept for one that may follow within
    // two seconds.
    submitted_.append(Submitted{action, body, now});
}

void ExplorerBrowser::navigate(const QString& address)
{
    const TypedAddress read = TypedAddress::loadable(address, QStringLiteral("ExplorerBrowser.navigate"));
    // An empty read leaves the current page as it is.
    if (!read.isEmpty())
        loader_.load(*page_, read);
}

bool ExplorerBrowser::goBack()
{
    // False tells the caller that the history has no earlier entry and nothing was started.
    if (!page_->history()->canGoBack())
        return false;
    page_->triggerAction(QWebEnginePage::Back);
    return true;
}

bool ExplorerBrowser::goForward()
{
    if (!page_->history()->canGoForward())
        return false;
    page_->triggerAction(QWebEnginePage::Forward);
    return true;
}

void ExplorerBrowser::goHome() { navigate(WebEngineBrowser::homeAddress()); }
void ExplorerBrowser::goSearch() { navigate(WebEngineBrowser::homeAddress()); }
void ExplorerBrowser::stop() { page_->triggerAction(QWebEnginePage::Stop); }
void ExplorerBrowser::reload() { page_->triggerAction(QWebEnginePage::Reload); }

// The second argument is ignored, and a number editCommand does not know has no effect.
void ExplorerBrowser::execCommand(int oleCommandId, bool)
{
    // Save, print and properties need their dialogs; not offered here.
    BrowserFrame::editCommand(page_, oleCommandId);
}

void ExplorerBrowser::showFindBar() { BrowserFrame::openFindBar(findBar_); }

QString ExplorerBrowser::locationUrl() const { return BrowserFrame::address(page_); }

bool ExplorerBrowser::hasFocus() const { return BrowserFrame::hasFocus(view_); }

// Returns at once; done is called when the script's result arrives. elementsLength counts all the
// form's controls, while elements lists four tags only: a fieldset with two inputs gives 3 and 2.
// The HTML standard keeps image buttons out of form.elements, so they are gathered separately by
// owning form. iframes are listed only where the page has no frame elements, and a file input's
// value is left empty.
void ExplorerBrowser::requestSnapshot(std::function<void(std::optional<PageSnapshot>)> done)
{
    // The page's facts, read through the prototypes so that page scripts and
    // controls named like members ("elements", "action") change nothing.
    static const QString script = QStringLiteral(R"((function () {
  var E = Element.prototype;
  // Anchors and image buttons are HTML elements only, as the parsed page's
  // facts count them: an svg anchor is not a link of the page.
  var XHTML = 'http://www.w3.org/1999/xhtml';
  function get(proto, name, el) { return Object.getOwnPropertyDescriptor(proto, name).get.call(el); }
  function attr(el, n) { return E.getAttribute.call(el, n); }
  function tag(el) { return String(get(E, 'tagName', el)).toUpperCase(); }
  function ctrl(el) {
    var t = tag(el), options = [], value = '';
    if (t === 'SELECT') {
      var list = get(HTMLSelectElement.prototype, 'options', el);
      for (var i = 0; i < list.length; i++)
        options.push({value: list[i].value, text: list[i].text, selected: list[i].selected});
    } else if (!(t === 'INPUT' && String(attr(el, 'type')).toLowerCase() === 'file')) {
      value = el.value == null ? '' : String(el.value);
    }
    return {tagName: t, type: attr(el, 'type'), name: attr(el, 'name'), maxLength: attr(el, 'maxlength'),
            id: attr(el, 'id') || '', multiple: E.hasAttribute.call(el, 'multiple'), value: value,
            options: options, outerHTML: get(E, 'outerHTML', el), pathNode: paths.node(el)};
  }
  // Paths as rows of one table: a text per control would grow with the
  // square of the nesting.
  var paths = window.gmElementPath.table();
  var forms = [], frames = [], anchors = [];
  // An image button goes with the form that owns it (its form attribute's,
  // or the one it sits in), as the page submits it.
  var inputs = document.getElementsByTagNameNS(XHTML, 'input'), imagesOf = new Map();
  for (var n = 0; n < inputs.length; n++) {
    if (String(attr(inputs[n], 'type')).toLowerCase() !== 'image') continue;
    var owner = get(HTMLInputElement.prototype, 'form', inputs[n]);
    if (!owner) continue;
    if (!imagesOf.has(owner)) imagesOf.set(owner, []);
    imagesOf.get(owner).push(ctrl(inputs[n]));
  }
  for (var f = 0; f < document.forms.length; f++) {
    var form = document.forms[f];
    var elements = get(HTMLFormElement.prototype, 'elements', form), list = [], images = imagesOf.get(form) || [];
    for (var k = 0; k < elements.length; k++) {
      var t = tag(elements[k]);
      if (t === 'TEXTAREA' || t === 'BUTTON' || t === 'SELECT' || t === 'INPUT') list.push(ctrl(elements[k]));
    }
    forms.push({id: attr(form, 'id') || '', name: attr(form, 'name'), action: attr(form, 'action'),
                method: attr(form, 'method'), acceptCharset: attr(form, 'accept-charset'),
                outerHTML: get(E, 'outerHTML', form),
                pathNode: paths.node(form), elementsLength: elements.length,
                elements: list, imageInputs: images});
  }
  var fr = document.getElementsByTagName('frame');
  if (fr.length === 0) fr = document.getElementsByTagName('iframe');
  for (var i = 0; i < fr.length; i++) frames.push(attr(fr[i], 'src') || '');
  var a = document.getElementsByTagNameNS(XHTML, 'a');
  for (var j = 0; j < a.length; j++) anchors.push({outerHTML: get(E, 'outerHTML', a[j]), href: attr(a[j], 'href')});
  return JSON.stringify({url: document.URL, contentType: document.contentType, characterSet: document.characterSet,
                         html: document.documentElement ? document.documentElement.outerHTML : '',
                         forms: forms, frameSrcs: frames, anchors: anchors,
                         paths: {descriptions: paths.descriptions, next: paths.next}});
})())");
    QPointer<ExplorerBrowser> self(this);
    // The application world is required, as the script calls window.gmElementPath from there.
    page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, [self, done](const QVariant& result) {
        errors::guard("ExplorerBrowser.requestSnapshot", Variant::missing(), [&] {
            // If the browser has gone by now, done is not called at all.
            if (!self)
                return;
            std::optional<PageSnapshot> s;
            try {
                s = PageSnapshot::fromJson(result.toString().toUtf8());
            } catch (const Failure&) {
                // No document the script could read.
            }
            // A document that is not HTML reaches done as no snapshot, just like one that could
            // not be read.
            if (s && !s->isHtml())
                s.reset();
            done(s);
        });
    });
}
