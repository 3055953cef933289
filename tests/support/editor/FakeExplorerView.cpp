/*
 * Plays the page side of a view by hand: navigate only notes the address and marks the view as
 * loading, and a later load or loadNotHtml swaps the page and sends the signals. Snapshot requests
 * read whatever page is shown when they are answered.
 */
#include "tests/support/editor/FakeExplorerView.h"

#include "platform/html/HtmlDocument.h"

FakeExplorerView::FakeExplorerView() : widget_(new QWidget) {}

FakeExplorerView::~FakeExplorerView()
{
    // A parent deletes its own child widget, and the QPointer is null if that has already
    // happened.
    if (widget_ && !widget_->parent())
        delete widget_;
}

void FakeExplorerView::navigate(const QString& address)
{
    navigations << address;
    location_ = address;
    loading_ = true;
}

bool FakeExplorerView::goBack()
{
    calls << QStringLiteral("goBack");
    return canGoBack;
}

bool FakeExplorerView::goForward()
{
    calls << QStringLiteral("goForward");
    return canGoForward;
}

void FakeExplorerView::execCommand(int id, bool prompt)
{
    calls << QStringLiteral("exec %1 %2").arg(id).arg(prompt ? 1 : 0);
}

std::optional<PageSnapshot> FakeExplorerView::current() const { return shown_; }

void FakeExplorerView::requestSnapshot(std::function<void(std::optional<PageSnapshot>)> done)
{
    if (hold_)
        held_.push_back(std::move(done));
    else
        done(current());
}

void FakeExplorerView::releaseSnapshots()
{
    while (!held_.empty()) {
        auto done = std::move(held_.front());
        // Removed before the callback runs, so a request made inside it while holding joins the
        // queue and is answered in this same loop.
        held_.pop_front();
        done(current());
    }
}

void FakeExplorerView::load(const QString& url, const QString& html)
{
    emit beforeNavigate(url, true, QByteArray());
    location_ = url;
    // The facts a live page would report, taken from the parsed markup.
    shown_ = PageSnapshot::fromDom(*html::HtmlDocument::parseText(html, url));
    loading_ = false;
    // Sent last, so handlers find the new address, snapshot and loading flag in place.
    emit documentComplete(url);
}

void FakeExplorerView::loadNotHtml(const QString& url)
{
    emit beforeNavigate(url, true, QByteArray());
    location_ = url;
    // With no snapshot, requests are answered with an empty optional.
    shown_.reset();
    loading_ = false;
    emit documentComplete(url);
}
