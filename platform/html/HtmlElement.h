// An element of a parsed document, with the properties a page script of
// the old browser platform saw (tagName upper-cased, input types folded to
// the ten known ones, maxLength defaulting to 2147483647, and so on).
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "platform/html/HtmlCollection.h"
#include "platform/html/HtmlNode.h"

namespace html {

class GM_EXPORT HtmlElement : public HtmlNode {
public:
    HtmlElement() = default;
    // The node as an element; null when it is not one.
    explicit HtmlElement(const HtmlNode& node);

    QString tagName() const;    // local name, ASCII upper-cased
    QString localName() const;  // as serialized ("foreignObject")
    // ASCII case of the name ignored; the entity-decoded value as written.
    std::optional<QString> getAttribute(QStringView name) const;
    bool hasAttribute(QStringView name) const { return getAttribute(name).has_value(); }
    qint32 attributeCount() const;
    QString attributeName(qint32 i) const;
    QString attributeValue(qint32 i) const;

    QString id() const;
    QString name() const;
    HtmlElement parentElement() const;
    // Every element inside this one, in tree order (template content excluded).
    HtmlCollection all() const;
    QString outerHTML() const;

    QString type() const;
    QString value() const;
    qint32 maxLength() const;
    bool multiple() const;
    HtmlCollection options() const;
    QString text() const;
    bool selected() const;
    bool disabled() const;
    QString action() const;
    QString method() const;
    HtmlCollection elements() const;
    HtmlElement form() const;
    QString src() const;

private:
    friend class HtmlDocument;
    friend class HtmlCollection;
    friend class ElementPathTable;
    HtmlElement(std::shared_ptr<const HtmlDocument> doc, qint32 index) : HtmlNode(std::move(doc), index) {}
};

}  // namespace html
