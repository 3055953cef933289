/*
 * Answers element properties by reading the document's node and attribute tables at the handle's
 * index; the handle itself caches nothing. A null handle gives empty or default results, and the
 * check must come before the node is touched. Attribute-backed properties go through getAttribute,
 * while kinds of element are told by name or flag together with namespace 0, so an SVG element of
 * the same name is not taken for an HTML one. Collections are a slice of the document's shared
 * element index, a control list the document holds, or a list built for the call.
 */
#include "platform/html/HtmlElement.h"

#include <limits>

#include "platform/html/AttributeRules.h"
#include "platform/html/HtmlDocument.h"

namespace html {

namespace {

using Node = HtmlDocument::Node;

// Runs of white space become one space and both ends are trimmed: "  a \n b " gives "a b". A
// no-break space is kept, since isAsciiWhite does not count it.
QString collapseWhite(const QString& s)
{
    QString out;
    out.reserve(s.size());
    bool pendingSpace = false;
    for (QChar c : s) {
        if (isAsciiWhite(c)) {
            // White space is only noted here and written when a later character arrives, so a
            // trailing run is dropped; a leading one is not even noted, as out is still empty.
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out.append(QLatin1Char(' '));
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

}  // namespace

// A text or comment node becomes a null handle here, so the accessors below need not check the
// node type again.
HtmlElement::HtmlElement(const HtmlNode& node)
    : HtmlNode(node.nodeType() == Type::Element ? node : HtmlNode())
{
}

// Valid only after isNull() has been ruled out: it dereferences doc_ and indexes without a bounds
// check.
#define GM_NODE (doc_->nodes()[size_t(index_)])

QString HtmlElement::tagName() const
{
    return isNull() ? QString() : asciiUpper(GM_NODE.name());
}

QString HtmlElement::localName() const
{
    return isNull() ? QString() : GM_NODE.name();
}

std::optional<QString> HtmlElement::getAttribute(QStringView name) const
{
    if (isNull())
        return std::nullopt;
    const Node& n = GM_NODE;
    const auto& attrs = doc_->attributes();
    // The attributes of all elements share one table, each element owning a run of it: attrBegin 5
    // with attrCount 2 reads entries 5 and 6. The first matching name wins.
    for (qint32 a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a) {
        if (asciiEqualsIgnoreCase(attrs[size_t(a)].name, name))
            return attrs[size_t(a)].value;
    }
    return std::nullopt;
}

qint32 HtmlElement::attributeCount() const
{
    return isNull() ? 0 : GM_NODE.attrCount;
}

QString HtmlElement::attributeName(qint32 i) const
{
    // attributeCount() is 0 for a null element, so this range check also keeps GM_NODE from being
    // read on one.
    if (i < 0 || i >= attributeCount())
        return {};
    return doc_->attributes()[size_t(GM_NODE.attrBegin + i)].name;
}

QString HtmlElement::attributeValue(qint32 i) const
{
    if (i < 0 || i >= attributeCount())
        return {};
    return doc_->attributes()[size_t(GM_NODE.attrBegin + i)].value;
}

QString HtmlElement::id() const
{
    return getAttribute(u"id").value_or(QString());
}

QString HtmlElement::name() const
{
    return getAttribute(u"name").value_or(QString());
}

QString HtmlElement::src() const
{
    return getAttribute(u"src").value_or(QString());
}

QString HtmlElement::action() const
{
    return getAttribute(u"action").value_or(QString());
}

HtmlElement HtmlElement::parentElement() const
{
    // A parent of -1 turns into the null element in the HtmlNode constructor.
    return isNull() ? HtmlElement() : HtmlElement(doc_, GM_NODE.parent);
}

HtmlCollection HtmlElement::all() const
{
    if (isNull())
        return {};
    const auto& index = doc_->elementIndex();
    // Descendants occupy the table from index_ + 1 up to, not including, subtreeEnd, so two
    // lookups in the sorted index bound them without a walk. For element 4 with subtreeEnd 9 and
    // an index of 0, 2, 4, 5, 8, 9, the bounds are positions 3 and 5, which hold elements 5 and 8.
    const qint32 begin = lowerBoundIndex(*index, index_ + 1);
    const qint32 end = lowerBoundIndex(*index, GM_NODE.subtreeEnd);
    return HtmlCollection(doc_, index, begin, end);
}

QString HtmlElement::outerHTML() const
{
    if (isNull())
        return {};
    const SerialSpan& s = GM_NODE.serial;
    return doc_->serialization().mid(s.start, s.end - s.start);
}

QString HtmlElement::type() const
{
    if (isNull())
        return {};
    const Node& n = GM_NODE;
    const std::optional<QString> attr = getAttribute(u"type");
    if (n.ns == 0 && n.name() == QLatin1String("input"))
        return inputType(attr);
    if (n.ns == 0 && n.name() == QLatin1String("button"))
        return buttonType(attr);
    if (n.ns == 0 && (n.flags & HtmlDocument::kSelect))
        return multiple() ? QStringLiteral("select-multiple") : QStringLiteral("select-one");
    if (n.ns == 0 && n.name() == QLatin1String("textarea"))
        return QStringLiteral("textarea");
    // Any other element gives its type attribute as written, or "" without one.
    return attr.value_or(QString());
}

QString HtmlElement::value() const
{
    if (isNull())
        return {};
    const Node& n = GM_NODE;
    if (n.ns == 0 && n.name() == QLatin1String("input")) {
        const QString t = type();
        if (t == QLatin1String("file"))
            return {};
        // A value attribute that is present but empty still counts, so a checkbox with value=""
        // gives "" and not "on".
        if (const auto v = getAttribute(u"value"))
            return *v;
        if (t == QLatin1String("checkbox") || t == QLatin1String("radio"))
            return QStringLiteral("on");
        return {};
    }
    if (n.ns == 0 && n.name() == QLatin1String("textarea")) {
        QString content;
        // Only direct text children count, and their data is joined as it stands, with no white
        // space collapsed.
        for (qint32 c = n.firstChild; c >= 0; c = doc_->nodes()[size_t(c)].nextSibling) {
            const Node& child = doc_->nodes()[size_t(c)];
            if (child.type == Type::Text)
                content += child.data();
        }
        return content;
    }
    if (n.ns == 0 && (n.flags & HtmlDocument::kOption)) {
        if (const auto v = getAttribute(u"value"))
            return *v;
        return text();
    }
    return getAttribute(u"value").value_or(QString());
}

// The html:: prefix is needed: inside the class the plain name would find this member, not the
// free function.
qint32 HtmlElement::maxLength() const { return html::maxLength(getAttribute(u"maxlength")); }

bool HtmlElement::multiple() const
{
    return hasAttribute(u"multiple");
}

bool HtmlElement::disabled() const
{
    if (isNull())
        return false;
    const Node& n = GM_NODE;
    // Options and optgroups carry it as a flag, set once per document (an
    // option's by its optgroup too).
    if (n.ns == 0 && (n.flags & (HtmlDocument::kOption | HtmlDocument::kOptgroup)))
        return n.flags & HtmlDocument::kDisabled;
    return hasAttribute(u"disabled");
}

HtmlCollection HtmlElement::options() const
{
    if (isNull())
        return {};
    const Node& n = GM_NODE;
    auto found = std::make_shared<std::vector<qint32>>();
    if (n.ns == 0 && (n.flags & HtmlDocument::kSelect)) {
        const auto& nodes = doc_->nodes();
        auto isHtml = [&](qint32 i, quint16 flag) {
            const Node& x = nodes[size_t(i)];
            return x.type == Type::Element && x.ns == 0 && (x.flags & flag);
        };
        // Looks exactly two levels deep: options directly in the select, and options directly in
        // one of its optgroups. An option nested deeper, as in an optgroup within an optgroup, is
        // left out.
        for (qint32 c = n.firstChild; c >= 0; c = nodes[size_t(c)].nextSibling) {
            if (isHtml(c, HtmlDocument::kOption)) {
                found->push_back(c);
            } else if (isHtml(c, HtmlDocument::kOptgroup)) {
                for (qint32 o = nodes[size_t(c)].firstChild; o >= 0; o = nodes[size_t(o)].nextSibling) {
                    if (isHtml(o, HtmlDocument::kOption))
                        found->push_back(o);
                }
            }
        }
    }
    // Taken before the call, because arguments are evaluated in no fixed order and found may
    // already have been moved from.
    const qint32 count = qint32(found->size());
    return HtmlCollection(doc_, std::move(found), 0, count);
}

QString HtmlElement::text() const
{
    if (isNull())
        return {};
    const Node& n = GM_NODE;
    const auto& nodes = doc_->nodes();
    const bool option = n.ns == 0 && (n.flags & HtmlDocument::kOption);
    QString content;
    // Walks the flat table instead of recursing, which works because descendants lie contiguously
    // in tree order. Inside an option an HTML script is jumped over whole: one at 7 with
    // subtreeEnd 9 continues at 9.
    for (qint32 i = index_ + 1; i < n.subtreeEnd;) {
        const Node& d = nodes[size_t(i)];
        if (option && d.type == Type::Element && (d.flags & HtmlDocument::kScript) && d.ns == 0) {
            i = d.subtreeEnd;
            continue;
        }
        if (d.type == Type::Text)
            content += d.data();
        ++i;
    }
    return option ? collapseWhite(content) : content;
}

bool HtmlElement::selected() const
{
    return isNull() ? false : GM_NODE.selected;
}

QString HtmlElement::method() const { return formMethod(getAttribute(u"method")); }

HtmlCollection HtmlElement::elements() const
{
    if (isNull())
        return {};
    const Node& n = GM_NODE;
    // A form inside template content gets an empty collection, and formControls is asked only
    // about HTML forms outside templates.
    if (n.ns != 0 || !(n.flags & HtmlDocument::kForm) || n.inTemplate)
        return {};
    auto controls = doc_->formControls(index_);
    const qint32 count = qint32(controls->size());
    return HtmlCollection(doc_, std::move(controls), 0, count);
}

HtmlElement HtmlElement::form() const
{
    // formOwner stays -1 for an element without an owning form, which gives the null element.
    return isNull() ? HtmlElement() : HtmlElement(doc_, GM_NODE.formOwner);
}

#undef GM_NODE

}  // namespace html
