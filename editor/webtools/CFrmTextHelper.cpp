/*
 * Turns facts about a web page into plain text and shows them in text windows. The link commands
 * go through load, which fills the caller's page object, and then read that page's link lists. The
 * header and cookie commands go through fetch, which makes a request of its own and touches no
 * page object. Both paths end in ShowText, and a failure on the way reaches the GM_CATCH of the
 * command that started it, so no window opens for it.
 */
#include "editor/webtools/CFrmTextHelper.h"

#include <QApplication>
#include <QWidget>

#include "editor/webtools/frmText.h"
#include "errors/ExceptionHandler.h"
#include "platform/http/HttpSettings.h"
#include "platform/pump/EventPump.h"
#include "shared/http/CookieContainer.h"
#include "shared/http/HttpClient.h"
#include "shared/http/HttpWebResponse.h"
#include "shared/uri/UriList.h"
#include "shared/webpage/WebPage.h"

namespace {

// Keeps the wait longer than the exchange's own time-out, so the client can report its error
// first. With a total time-out of 60000 ms the wait gives up after 65000 ms and the message says
// 65 seconds.
constexpr int kFetchMarginMs = 5000;

// Disables the calling window with the wait cursor for its lifetime.
class BusyCaller {
public:
    explicit BusyCaller(QWidget* w) : w_(w)
    {
        // A null window is allowed: then just the cursor changes.
        if (w_) {
            // Must be read before the disabling below, so that a window that was already disabled
            // is left disabled at the end.
            wasEnabled_ = w_->isEnabled();
            w_->setEnabled(false);
        }
        // Qt stacks override cursors, so this needs exactly one restore, made by the destructor
        // even when an exception leaves the scope.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCaller()
    {
        QApplication::restoreOverrideCursor();
        // The window can be destroyed while the thread pumps; the QPointer is then null and
        // nothing is re-enabled.
        if (w_ && wasEnabled_)
            w_->setEnabled(true);
    }
    // A copy would restore the cursor a second time.
    BusyCaller(const BusyCaller&) = delete;
    BusyCaller& operator=(const BusyCaller&) = delete;

private:
    QPointer<QWidget> w_;
    bool wasEnabled_ = true;
};

// The answer to a fresh request for url. The request runs while the
// thread pumps, so every window keeps answering; the caller is disabled
// meanwhile, so none of its commands re-enters. The exchange is bounded by
// the settings' total time-out; the wait's own limit is a back-stop past it.
std::shared_ptr<HttpWebResponse> fetch(QWidget* caller, const QString& url)
{
    auto client = std::make_shared<HttpClient>();
    client->setOwnSites({url});
    bool ended = false;
    QString error;
    {
        QObject receiver;  // goes first, so nothing reaches the locals after the wait
        // Connected before GetPage starts, so a completion cannot be missed. The lambda writes to
        // locals by reference, which is valid just while receiver lives.
        QObject::connect(client.get(), &HttpClient::AsynchRequestComplete, &receiver,
                         [&](const QString& message) {
                             error = message;
                             ended = true;
                         });
        BusyCaller busy(caller);
        client->GetPage(url, true);
        const int limitMs = http::httpSettings().totalTimeoutMs + kFetchMarginMs;
        if (!pump::EventPump::instance().waitFor(limitMs, [&] { return ended; })) {
            client.reset();  // ends the transfer
            throw Failure(5, QStringLiteral("CFrmTextHelper"),
                          QStringLiteral("No response was received from ") + url + QStringLiteral(" within ")
                              + QString::number(limitMs / 1000) + QStringLiteral(" seconds"));
        }
    }
    // An ended request with an empty message counts as success; other text becomes the failure's
    // message.
    if (!error.isEmpty())
        throw Failure(5, QStringLiteral("CFrmTextHelper"), error);
    auto response = client->HttpResponse();
    if (!response)
        throw Failure(5, QStringLiteral("CFrmTextHelper"), QStringLiteral("No response was received from ") + url);
    return response;
}

}  // namespace

QString CFrmTextHelper::noEmailLinksText()
{
    return QStringLiteral("There are no email links on the page.  Remember, email links are the ones that ") +
           QStringLiteral("you can actually click on.  They are html formatted like ") +
           QStringLiteral("<A href='mailto:someone@example.com'>Someone</A>, ") +
           QStringLiteral("not necessarily just a text email in the body of a page.");
}

CFrmTextHelper::CFrmTextHelper(QWidget* caller) : caller_(caller) {}

// With an empty url the page is used as it stands, so a page created here stays unloaded and its
// link lists are read in that state.
void CFrmTextHelper::load(std::shared_ptr<WebPage>& page, const QString& url)
{
    if (!page)
        page = std::make_shared<WebPage>();
    if (!url.isEmpty()) {
        BusyCaller busy(caller_);
        page->LoadFromUrl(url, QString());
    }
}

void CFrmTextHelper::ShowHrefs(std::shared_ptr<WebPage>& page, const QString& url)
{
    GM_TRY {
        load(page, url);
        ShowText(page->HttpLinks()->ToString(false, Variant(false)), QStringLiteral("Http Links"));
    }
    GM_CATCH("CFrmTextHelper.ShowHrefs(page,url)", QStringLiteral("WebPage"), url)
}

void CFrmTextHelper::EmailsHrefs(std::shared_ptr<WebPage>& page, const QString& url)
{
    GM_TRY {
        load(page, url);
        auto links = page->EmailLinks();
        if (!links || links->Count() < 1)
            ShowText(noEmailLinksText(), QStringLiteral("Email Links"));
        else
            ShowText(links->ToString(false, Variant(true)), QStringLiteral("Emails"));
    }
    GM_CATCH("CFrmTextHelper.EmailsHrefs(page,url)", QStringLiteral("WebPage"), url)
}

void CFrmTextHelper::Headers(const QString& url)
{
    GM_TRY {
        auto response = fetch(caller_, url);
        ShowText(response->HeadersToString(), QStringLiteral("Http Headers"));
    }
    GM_CATCH("CFrmTextHelper.Headers(url)", url)
}

void CFrmTextHelper::Cookies(const QString& url)
{
    GM_TRY {
        auto response = fetch(caller_, url);
        auto jar = response->Cookies();
        ShowText(jar ? jar->GetRequestHeader() : QString(), QStringLiteral("Cookies"));
    }
    GM_CATCH("CFrmTextHelper.Cookies(url)", url)
}

// Text, caption and showing are tried separately, so a failed caption, for example, still leaves a
// window with its text. The result can therefore be a window that is incomplete or not shown.
frmText* CFrmTextHelper::ShowText(const QString& text, const QString& caption)
{
    frmText* w = nullptr;
    errors::ignoreFailure([&] { w = new frmText(nullptr); });
    if (!w)
        return nullptr;
    errors::ignoreFailure([&] { w->setText(text); });
    errors::ignoreFailure([&] { w->setWindowTitle(caption); });
    errors::ignoreFailure([&] { w->show(); });
    return w;
}
