#include "editor/browser/EngineLoad.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "editor/shell/TypedAddress.h"

namespace engineload {

QString script(const QString& address, bool replace)
{
    // The text as one JSON string: no character of it can end the literal.
    const QByteArray literal = QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact);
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

bool load(QWebEnginePage& page, const TypedAddress& read)
{
    if (read.isExact() || !scriptable(page.url())) {
        if (read.url().isValid())
            page.load(read.url());
        return false;
    }
    page.runJavaScript(script(read.address(), false), QWebEngineScript::ApplicationWorld);
    return true;
}

}  // namespace engineload
