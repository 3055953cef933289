/*
 * Loads an address by one of three routes and follows the blank page the third one passes through.
 * load picks the route; for the hop it keeps the text in address_ and raises hopping_. hopLoading
 * lowers the flag when the blank page's load ends and, on success, sends the text on.
 */
#include "editor/browser/EngineLoad.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "editor/shell/TypedAddress.h"

namespace engineload {

QString script(const QString& address, bool replace)
{
    // The text as one JSON string: no character of it can end the literal.
    const QByteArray literal = QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact);
    // Both markers are filled in one pass, so a "%1" inside the address stays as it is. The
    // address a|b reaches the page as ["a|b"][0].
    return QStringLiteral(
               "(function (address) {"
               "  try {"
               "    var policy = document.createElement('meta');"
               "    policy.name = 'referrer';"
               "    policy.content = 'no-referrer';"
               "    (document.head || document.documentElement).appendChild(policy);"
               "  } catch (e) {}"
               "  location.%1(address);"
               "  return true;"
               "})(%2[0]);")
        .arg(replace ? QStringLiteral("replace") : QStringLiteral("assign"), QString::fromUtf8(literal));
}

bool scriptable(const QUrl& current)
{
    return current.scheme() == QLatin1String("http") || current.scheme() == QLatin1String("https");
}

Loader::Went Loader::load(QWebEnginePage& page, const TypedAddress& read)
{
    hopping_ = false;
    address_.clear();
    if (read.isExact()) {
        if (read.url().isValid())
            page.load(read.url());
        return Went::Url;
    }
    if (!scriptable(page.url())) {
        // A local or blank page may not reach the network: the text goes
        // from a blank page of no origin.
        address_ = read.address();
        // Raised before setHtml, so that hopRequest recognises the navigation this starts.
        hopping_ = true;
        page.setHtml(QString(), QUrl(QStringLiteral("about:blank")));
        return Went::Hop;
    }
    page.runJavaScript(script(read.address(), false), QWebEngineScript::ApplicationWorld);
    return Went::Script;
}

bool Loader::isHopPage(const QUrl& url)
{
    // setHtml loads its content through a data: address, while about:blank is the base address
    // given in load; either may be reported.
    return url.scheme() == QLatin1String("data") || url.toString() == QLatin1String("about:blank");
}

bool Loader::hopRequest(const QUrl& url, bool isMainFrame) const
{
    return hopping_ && isMainFrame && isHopPage(url);
}

bool Loader::hopLoading(QWebEnginePage& page, const QWebEngineLoadingInfo& info, bool& handedOver)
{
    handedOver = false;
    if (!hopping_ || !isHopPage(info.url()))
        return false;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return true;
    // A failed or stopped hop ends here too, without sending the text.
    hopping_ = false;
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
        handedOver = true;
        page.runJavaScript(script(address_, true), QWebEngineScript::ApplicationWorld);
    }
    return true;
}

}  // namespace engineload
