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
    return element.document()->elementPaths().path(element.index());
}

ElementPathTable::ElementPathTable(const std::shared_ptr<const HtmlDocument>& doc)
{
    const auto& nodes = doc->nodes();
    descriptions_.resize(nodes.size());
    next_.assign(nodes.size(), -1);
    // An element's path goes on to its parent unless the element is <html>
    // or has no parent; the parent itself ends the path where the same
    // holds for it (so the walk stops below <html> and below the root).
    std::vector<char> continues(nodes.size(), 0);
    for (qint32 i = 0; i < qint32(nodes.size()); ++i) {
        if (nodes[size_t(i)].type != HtmlNode::Type::Element)
            continue;
        const HtmlElement e(doc, i);
        descriptions_[size_t(i)] = elementDescription(e);
        const qint32 parent = nodes[size_t(i)].parent;
        continues[size_t(i)] = parent >= 0 && asciiUpper(e.tagName()) != QLatin1String("HTML");
        if (parent >= 0 && continues[size_t(i)] && continues[size_t(parent)])
            next_[size_t(i)] = parent;
    }
}

QString ElementPathTable::path(qint32 node) const
{
    if (node < 0 || node >= qint32(descriptions_.size()))
        return {};
    std::vector<qint32> chain;
    qsizetype length = 0;
    for (qint32 at = node; at >= 0; at = next_[size_t(at)]) {
        chain.push_back(at);
        length += descriptions_[size_t(at)].size();
    }
    QString path;
    path.reserve(length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        path += descriptions_[size_t(*it)];
    return path;
}

ElementPathRef::ElementPathRef(const HtmlElement& element)
{
    if (!element.isNull()) {
        doc_ = element.document();
        node_ = element.index();
    }
}

QString ElementPathRef::text() const
{
    return doc_ ? doc_->elementPaths().path(node_) : text_;
}

}  // namespace html
