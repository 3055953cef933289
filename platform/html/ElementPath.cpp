#include "platform/html/ElementPath.h"

#include <vector>

#include "platform/html/HtmlDocument.h"

namespace html {

QString elementDescription(const HtmlElement& element)
{
    if (element.isNull())
        return {};
    QString name = element.getAttribute(u"name").value_or(QString());
    if (name.isEmpty())
        name = element.id();
    const QString tag = asciiUpper(element.tagName());
    QString description = QLatin1Char('/') + tag;
    if (!name.isEmpty())
        description += QLatin1Char(':') + name;
    if (tag == QLatin1String("FORM"))
        description += QLatin1Char(':') + element.getAttribute(u"action").value_or(QString());
    return description;
}

QString elementPath(const HtmlElement& element)
{
    if (element.isNull())
        return {};
    // The included ancestors, innermost first; then one pass outermost first.
    std::vector<HtmlElement> chain{element};
    const HtmlElement parent = element.parentElement();
    if (!parent.isNull() && asciiUpper(element.tagName()) != QLatin1String("HTML")) {
        for (HtmlElement a = parent; !a.isNull(); a = a.parentElement()) {
            if (a.parentElement().isNull() || asciiUpper(a.tagName()) == QLatin1String("HTML"))
                break;
            chain.push_back(a);
        }
    }
    QString path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += elementDescription(*it);
    return path;
}

}  // namespace html
