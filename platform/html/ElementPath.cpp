/*
 * Builds the path texts that name elements, and compares such paths without building them. The
 * table's constructor stores for each node its own description and the next element outward; path
 * follows those links and joins the pieces in reverse, while Matcher follows the same links but
 * keeps only how far each row agrees with its text. ElementPathRef puts a document, a table or a
 * plain text behind one text() and matches(), so its callers need not know which it holds.
 */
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
        // Reads the parent's flag, so a parent's node must come before its children's. For html,
        // body and p: html's flag is unset, which ends body's path at "/BODY", while p links to
        // body and gives "/BODY/P".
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

std::shared_ptr<const ElementPathTable> ElementPathTable::fromRows(std::vector<QString> descriptions,
                                                                  std::vector<qint32> next)
{
    if (descriptions.size() != next.size())
        return nullptr;
    // Links lead only to lower rows, which is what lets path and matches follow them with no check
    // for loops or for indexes past the end.
    for (size_t i = 0; i < next.size(); ++i)
        if (next[i] < -1 || next[i] >= qint32(i))
            return nullptr;
    // The default constructor is private, which rules out std::make_shared here.
    std::shared_ptr<ElementPathTable> table(new ElementPathTable());
    table->descriptions_ = std::move(descriptions);
    table->next_ = std::move(next);
    return table;
}

bool ElementPathTable::Matcher::matches(const ElementPathTable& table, qint32 node)
{
    // Such a node has the path "", so only an empty text matches it, in step with path().
    if (node < 0 || node >= table.size())
        return text_.isEmpty();
    if (table_ != &table) {
        table_ = &table;
        matched_.assign(size_t(table.size()), kUnknown);
    }
    // Walk out to a row already compared (or the path's end), then compare
    // the rows walked on the way back in: each row once per matcher.
    std::vector<qint32> chain;
    qint32 at = node;
    while (at >= 0 && matched_[size_t(at)] == kUnknown) {
        chain.push_back(at);
        at = table.next_[size_t(at)];
    }
    // With the text "/BODY/P", row "/BODY" stores 5 and row "/P" under it 7, the full length: a
    // match. A stored -1 is passed on to the rows further in, as a wrong beginning cannot be
    // mended.
    qint32 matched = at < 0 ? 0 : matched_[size_t(at)];
    const QStringView text(text_);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const QString& description = table.descriptions_[size_t(*it)];
        if (matched >= 0 && matched + description.size() <= text.size() &&
            text.mid(matched, description.size()) == description)
            matched += qint32(description.size());
        else
            matched = -1;
        matched_[size_t(*it)] = matched;
    }
    return matched == text.size();
}

ElementPathRef::ElementPathRef(std::shared_ptr<const ElementPathTable> table, qint32 row)
    : table_(std::move(table)), node_(row)
{
}

const ElementPathTable* ElementPathRef::table() const
{
    // Without a table or a document the result is null, which tells text() and matches() to use
    // text_.
    if (table_)
        return table_.get();
    return doc_ ? &doc_->elementPaths() : nullptr;
}

bool ElementPathRef::matches(ElementPathTable::Matcher& matcher) const
{
    if (const ElementPathTable* t = table())
        return matcher.matches(*t, node_);
    return text_ == matcher.text();
}

ElementPathRef::ElementPathRef(const HtmlElement& element)
{
    if (!element.isNull()) {
        // Sharing ownership keeps the document alive as long as the reference, whose path is read
        // only later.
        doc_ = element.document();
        node_ = element.index();
    }
}

QString ElementPathRef::text() const
{
    if (const ElementPathTable* t = table())
        return t->path(node_);
    return text_;
}

}  // namespace html
