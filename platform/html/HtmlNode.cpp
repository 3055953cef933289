/*
 * Reads the node table of the document through a shared pointer and an index. Moving to a parent,
 * child or sibling makes a new handle from the index stored there, and -1 ends the walk as a null
 * handle.
 */
#include "platform/html/HtmlNode.h"

#include "platform/html/HtmlDocument.h"

namespace html {

// Relies on doc_ being declared before index_, so it is initialised first. Either both are set or
// the handle is plainly null with index -1.
HtmlNode::HtmlNode(std::shared_ptr<const HtmlDocument> doc, qint32 index)
    : doc_(index >= 0 ? std::move(doc) : nullptr), index_(doc_ ? index : -1)
{
}

HtmlNode::Type HtmlNode::nodeType() const
{
    return isNull() ? Type::Element : doc_->nodes()[size_t(index_)].type;
}

HtmlNode HtmlNode::parentNode() const
{
    return isNull() ? HtmlNode() : HtmlNode(doc_, doc_->nodes()[size_t(index_)].parent);
}

HtmlNode HtmlNode::firstChild() const
{
    return isNull() ? HtmlNode() : HtmlNode(doc_, doc_->nodes()[size_t(index_)].firstChild);
}

HtmlNode HtmlNode::nextSibling() const
{
    return isNull() ? HtmlNode() : HtmlNode(doc_, doc_->nodes()[size_t(index_)].nextSibling);
}

QString HtmlNode::data() const
{
    return isNull() ? QString() : doc_->nodes()[size_t(index_)].data();
}

SourceSpan HtmlNode::sourceSpan() const
{
    return isNull() ? SourceSpan() : doc_->nodes()[size_t(index_)].source;
}

SerialSpan HtmlNode::serialSpan() const
{
    return isNull() ? SerialSpan() : doc_->nodes()[size_t(index_)].serial;
}

}  // namespace html
