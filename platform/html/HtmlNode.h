// A handle on one node of a parsed document: a value that keeps its
// document alive. A default-constructed handle is null.
#pragma once

#include <QString>
#include <memory>

#include "platform/runtime/Export.h"

namespace html {

class HtmlDocument;

// Offsets into HtmlDocument::sourceText(); -1 where the node has no such
// source (parser-inserted elements, implied end tags).
struct SourceSpan {
    qint32 start = -1, startTagEnd = -1, endTagStart = -1, end = -1;
};

// Offsets into HtmlDocument::serialization(). For a text node all four
// enclose its escaped text (start == startTagEnd, endTagStart == end); for a
// comment startTagEnd..endTagStart is its data; for a void element
// startTagEnd == endTagStart == end.
struct SerialSpan {
    qint32 start = -1, startTagEnd = -1, endTagStart = -1, end = -1;
};

class GM_EXPORT HtmlNode {
public:
    enum class Type { Element, Text, Comment };

    HtmlNode() = default;

    bool isNull() const { return !doc_ || index_ < 0; }
    Type nodeType() const;
    HtmlNode parentNode() const;
    HtmlNode firstChild() const;
    HtmlNode nextSibling() const;
    // The text of a text or comment node; "" for an element.
    QString data() const;
    SourceSpan sourceSpan() const;
    SerialSpan serialSpan() const;

    const std::shared_ptr<const HtmlDocument>& document() const { return doc_; }
    // Position of the node in its document's node table (tree order); -1 when null.
    qint32 index() const { return index_; }

    friend bool operator==(const HtmlNode& a, const HtmlNode& b)
    {
        return a.doc_ == b.doc_ && a.index_ == b.index_;
    }

protected:
    friend class HtmlDocument;
    friend class HtmlCollection;
    HtmlNode(std::shared_ptr<const HtmlDocument> doc, qint32 index);

    std::shared_ptr<const HtmlDocument> doc_;
    qint32 index_ = -1;
};

}  // namespace html
