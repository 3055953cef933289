// Names an element by its tag and the tags of its ancestors, with names,
// ids and form actions: "/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp/INPUT:q".
// The editor's live page computes the same text in JavaScript
// (platform/html/js/elementPath.js); the two must stay identical.
//
// A document's paths come from one table per document
// (HtmlDocument::elementPaths), built in one walk: every element's own
// description and the next element of its path. A path is put together
// only when it is read, so the paths of n controls on a page n elements
// deep cost memory linear in the page; ElementPathRef holds one unread.
#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "platform/html/HtmlElement.h"

namespace html {

// "/" + the upper-cased tag name, ":" + the name attribute when not empty
// (else the id) when that is not empty, and for a form ":" + its action
// attribute. Never throws; a null element gives "".
GM_EXPORT QString elementDescription(const HtmlElement& element);

// The descriptions of the element and its ancestors below <html>,
// outermost first; <html> itself gives "/HTML". Never throws.
GM_EXPORT QString elementPath(const HtmlElement& element);

// The path table of one document, indexed by node.
class GM_EXPORT ElementPathTable {
public:
    explicit ElementPathTable(const std::shared_ptr<const HtmlDocument>& doc);
    // The path of the element at node; "" for a node that is no element.
    QString path(qint32 node) const;

private:
    std::vector<QString> descriptions_;  // "" for nodes that are no element
    std::vector<qint32> next_;           // the next element outward on the path; -1 at its end
};

// An element's path, read when asked: a document and a node, or a text
// given as it is (a live page's snapshot).
class GM_EXPORT ElementPathRef {
public:
    ElementPathRef() = default;
    ElementPathRef(QString text) : text_(std::move(text)) {}  // NOLINT: a text is a path
    explicit ElementPathRef(const HtmlElement& element);
    QString text() const;
    bool operator==(const ElementPathRef& other) const { return text() == other.text(); }

private:
    std::shared_ptr<const HtmlDocument> doc_;
    qint32 node_ = -1;
    QString text_;
};

}  // namespace html
