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

// The path table of one document, indexed by node, or of a live page's
// elements as its snapshot reports them (rows).
class GM_EXPORT ElementPathTable {
public:
    explicit ElementPathTable(const std::shared_ptr<const HtmlDocument>& doc);
    // Rows of descriptions, each naming the row that goes before it on its
    // path (-1: none). Every next[i] lies in [-1, i), so a path never loops;
    // anything else (or lists of unequal lengths) gives null.
    static std::shared_ptr<const ElementPathTable> fromRows(std::vector<QString> descriptions,
                                                            std::vector<qint32> next);
    // The path of the element at node; "" for a node that is no element.
    QString path(qint32 node) const;
    qint32 size() const { return qint32(descriptions_.size()); }

    // Which rows have one path text, without putting any path together:
    // each row is compared once, whatever the number of rows asked about,
    // so comparing every control of a page costs the table's size.
    class GM_EXPORT Matcher {
    public:
        explicit Matcher(QString text) : text_(std::move(text)) {}
        bool matches(const ElementPathTable& table, qint32 node);
        const QString& text() const { return text_; }

    private:
        QString text_;
        const ElementPathTable* table_ = nullptr;
        // Per row of table_: the length of text its path equals the start
        // of; -1 when it equals none; kUnknown before the row is compared.
        // A row of another table starts afresh: a tree's rows share one.
        std::vector<qint32> matched_;
        static constexpr qint32 kUnknown = -2;
    };

private:
    ElementPathTable() = default;

    std::vector<QString> descriptions_;  // "" for nodes that are no element
    std::vector<qint32> next_;           // the next element outward on the path; -1 at its end
};

// An element's path, read when asked: a document and a node, a row of a
// live page's path table, or a text given as it is.
class GM_EXPORT ElementPathRef {
public:
    ElementPathRef() = default;
    ElementPathRef(QString text) : text_(std::move(text)) {}  // NOLINT: a text is a path
    explicit ElementPathRef(const HtmlElement& element);
    ElementPathRef(std::shared_ptr<const ElementPathTable> table, qint32 row);
    QString text() const;
    // Whether the path is the matcher's text; the matcher is kept for the
    // next references of the same text.
    bool matches(ElementPathTable::Matcher& matcher) const;
    bool operator==(const ElementPathRef& other) const { return text() == other.text(); }

private:
    const ElementPathTable* table() const;

    std::shared_ptr<const HtmlDocument> doc_;
    std::shared_ptr<const ElementPathTable> table_;
    qint32 node_ = -1;
    QString text_;
};

}  // namespace html
