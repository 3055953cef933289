/*
 * Plays a web view whose loads end when the test says so. Navigate notes the address and marks a
 * load as pending; completeWithHtml, completeWithFile or fail then finishes it. The inner view
 * holds document and location, both set before DocumentComplete goes out, so handlers find the new
 * page.
 */
#include "tests/support/editor/FakeBrowserView.h"

#include <QUrl>

#include "shared/design/DocHandle.h"

FakeBrowserView::FakeBrowserView() : widget_(new QWidget)
{
    widget_->setObjectName(QStringLiteral("WebBrowser1"));
}

FakeBrowserView::~FakeBrowserView()
{
    // A widget that has a parent is left for that parent to delete.
    if (widget_ && !widget_->parent())
        delete widget_.data();
}

void FakeBrowserView::Navigate(const QString& address)
{
    bool cancel = false;
    emit BeforeNavigate2(address, true, cancel);
    if (cancel) {
        // A refused address leaves last_, the loading state and a pending offline flag as they
        // were.
        refused_ << address;
        return;
    }
    inner_.Navigate(address);
    last_ = address;
    offlineLoads_ << offline_;
    offline_ = false;  // the offline flag holds for one load
    loading_ = true;
    stopped_ = false;
}

void FakeBrowserView::GoHome()
{
    inner_.GoHome();
}

void FakeBrowserView::GoSearch() { inner_.GoSearch(); }

void FakeBrowserView::Stop()
{
    inner_.Stop();
    stopped_ = true;
    loading_ = false;
}

void FakeBrowserView::setOffline(bool offline)
{
    offline_ = offline;
    inner_.setOffline(offline);
}

void FakeBrowserView::setReading(bool on)
{
    if (on) {
        // Runs even when reading is already on, so the document is dropped each time.
        loading_ = false;
        inner_.setDocument(nullptr);
    }
    if (on == reading_)
        return;
    reading_ = on;
    emit readingChanged(on);
}

void FakeBrowserView::completeWithHtml(const QString& html, const QString& url)
{
    const QString at = url.isEmpty() ? last_ : url;
    inner_.setDocument(DocHandle::fromBytes(html.toUtf8(), QStringLiteral("text/html; charset=utf-8"), at));
    inner_.setLocationURL(at);
    loading_ = false;
    setReading(false);
    emit DocumentComplete(true, at);
}

void FakeBrowserView::completeWithFile(const QString& path)
{
    const QString local = QUrl(path).isLocalFile() ? QUrl(path).toLocalFile() : path;
    inner_.setDocument(DocHandle::fromFile(local));
    inner_.setLocationURL(local);
    loading_ = false;
    setReading(false);
    emit DocumentComplete(true, local);
}

bool FakeBrowserView::fail(qint32 status)
{
    bool cancel = false;
    loading_ = false;
    emit NavigateError(last_, status, cancel);
    return cancel;
}

void FakeBrowserView::endView(const QString& why)
{
    // Read before the signal, as a handler may call Stop or setReading(true), which clear
    // loading_.
    const bool wasLoading = loading_;
    emit viewEnded(why);
    if (wasLoading)
        fail(0);
}
