/*
 * Decides element by element whether the markup could be read back as XML, in three passes over
 * the node array. The first goes forward, gives each node its depth and judges its own piece of
 * the serialization; plainName and plainText settle the easy pieces, and reads() hands the
 * doubtful ones to XmlDom. The second goes backward and folds each node's verdict, deepest level
 * and prefix need into its parent. The last combines these with the depth and length limits. All
 * passes rely on parents standing before their children in doc.nodes().
 */
#include "shared/webpage/XmlReadable.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <limits>

#include "platform/html/HtmlDocument.h"
#include "platform/runtime/Failure.h"
#include "platform/xml/XmlBounds.h"
#include "platform/xml/XmlDom.h"

namespace {

using Doc = html::HtmlDocument;
using Node = Doc::Node;

// Colons and non-ASCII letters are left out on purpose. A name with them is not refused; it only
// loses the shortcut and is put to the XML reader.
bool nameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// An ASCII name without a colon: a name any XML reader takes as it is.
bool plainName(QStringView s)
{
    if (s.isEmpty() || !nameStart(s[0].unicode()))
        return false;
    for (const QChar q : s) {
        const char16_t c = q.unicode();
        if (!nameStart(c) && !(c >= u'0' && c <= u'9') && c != u'-' && c != u'.')
            return false;
    }
    return true;
}

enum class Plain { Yes, No, Ask };

// Whether text reads as XML character data once the serializer has escaped
// it: Yes for characters XML takes as they are (and what the serializer
// escapes in escaped text), No for a no-break space (written "&nbsp;", an
// entity XML does not know), Ask for anything else.
Plain plainText(QStringView s, bool escaped, bool attribute)
{
    // Ask is kept while the scan goes on, because a later no-break space in escaped text must
    // still turn the answer into No.
    Plain out = Plain::Yes;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c >= 0x20 && c < 0x7F) {
            if (c == u'&' || c == u'<' || c == u'>') {
                // XML forbids a bare "<" in an attribute value, so there it is asked about even in
                // escaped text.
                if (!escaped || (attribute && c == u'<'))
                    out = Plain::Ask;
            }
            continue;
        }
        if (c == 0x09 || c == 0x0A || c == 0x0D)
            continue;
        if (c == 0xA0) {
            // Unescaped text holds the character itself instead of the entity, and XML may accept
            // that, so it is only a question there.
            if (escaped)
                return Plain::No;
            out = Plain::Ask;
            continue;
        }
        if (c > 0xA0 && c < 0xD800)
            continue;
        if (c >= 0xE000 && c <= 0xFFFD)
            continue;
        // A pair such as D83D DE00 is one character and is skipped whole; a lone surrogate falls
        // through to Ask, as do control characters, FFFE and FFFF.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1].unicode())) {
            ++i;
            continue;
        }
        out = Plain::Ask;
    }
    return out;
}

bool reads(const QString& text)
{
    // The load is made only for its outcome: a raised Failure is the answer no, and any other
    // exception passes through.
    try {
        XmlDom::load(text);
        return true;
    } catch (const Failure&) {
        return false;
    }
}

// The elements nested in text read as element content (0: none).
qint32 depthIn(const QString& text)
{
    QXmlStreamReader reader(text);
    qint32 depth = 0;
    qint32 most = 0;
    // atEnd() is also true after a read error, so malformed text ends the loop too.
    // "<w><script><b></b></script></w>" gives 3.
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            most = std::max(most, ++depth);
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    return most;
}

QStringView prefixOf(QStringView name)
{
    // "svg:rect" gives "svg". A name without a colon gives an empty prefix, which the caller
    // strips from its list.
    const qsizetype colon = name.indexOf(u':');
    return colon < 0 ? QStringView() : name.left(colon);
}

}  // namespace

std::vector<char> elementsReadingAsXml(const html::HtmlDocument& doc)
{
    const std::vector<Node>& nodes = doc.nodes();
    const std::vector<Doc::Attr>& attrs = doc.attributes();
    const QString& serial = doc.serialization();
    const qint32 n = qint32(nodes.size());
    std::vector<char> out(size_t(n), 0);
    if (n == 0)
        return out;

    // Larger than any depth, so an element with no prefix in need passes the final test need >=
    // depth.
    constexpr qint32 kNoNeed = std::numeric_limits<qint32>::max();
    std::vector<qint32> depth(size_t(n), 0);
    std::vector<char> bad(size_t(n), 0);
    std::vector<qint32> deepest(size_t(n), 0);  // the deepest element below, as a depth
    std::vector<qint32> need(size_t(n), kNoNeed);  // the shallowest declaration a prefix below needs
    // The depths of the open elements declaring each prefix, innermost last.
    QHash<QString, std::vector<qint32>> declared;
    std::vector<std::pair<qint32, QStringList>> open;  // element, the prefixes it declares

    for (qint32 i = 0; i < n; ++i) {
        // subtreeEnd is the index just past an element's last descendant. Closing finished
        // elements before node i is judged leaves only declarations of its ancestors in the lists.
        while (!open.empty() && nodes[size_t(open.back().first)].subtreeEnd <= i) {
            for (const QString& p : open.back().second)
                declared[p].pop_back();
            open.pop_back();
        }
        const Node& node = nodes[size_t(i)];
        // A node without a parent counts from 0, so the elements directly under it have depth 1
        // and depth 0 is free to mean "declared nowhere".
        const qint32 parentDepth = node.parent >= 0 ? depth[size_t(node.parent)] : 0;
        const html::SerialSpan& span = node.serial;
        switch (node.type) {
        case html::HtmlNode::Type::Element: {
            depth[size_t(i)] = parentDepth + 1;
            deepest[size_t(i)] = depth[size_t(i)];
            if (node.ns == 0 && (node.flags & Doc::kVoid)) {
                bad[size_t(i)] = 1;  // no end tag
                break;
            }
            bool plain = plainName(node.name());
            QStringList declares;
            QStringList uses;
            if (!plain)
                uses << prefixOf(node.name()).toString();
            for (qint32 a = node.attrBegin; a < node.attrBegin + node.attrCount; ++a) {
                const Doc::Attr& attr = attrs[size_t(a)];
                // xmlns has a plain name but changes the namespace of the element, so the start
                // tag goes to the reader. For "xmlns:a" the prefix kept is "a".
                if (!plainName(attr.name) || attr.name == QLatin1String("xmlns")) {
                    plain = false;
                    if (attr.name.startsWith(QLatin1String("xmlns:")))
                        declares << attr.name.mid(6);
                    else
                        uses << prefixOf(attr.name).toString();
                }
                const Plain value = plainText(attr.value, true, true);
                if (value == Plain::No)
                    bad[size_t(i)] = 1;
                else if (value == Plain::Ask)
                    plain = false;
            }
            if (bad[size_t(i)])
                break;
            // Empty entries come from names without a colon; xml and xmlns are bound by XML itself
            // and need no declaration.
            uses.removeAll(QString());
            uses.removeAll(QStringLiteral("xml"));
            uses.removeAll(QStringLiteral("xmlns"));
            uses.removeDuplicates();
            if (!plain) {
                // The start tag on its own, its prefixes declared around it.
                QString text = QStringLiteral("<w");
                // For <svg:rect> the text becomes <w
                // xmlns:svg="urn:x-prefix:svg"><svg:rect></svg:rect></w>. The made-up declarations
                // keep a missing prefix from failing the tag here; whether it is declared inside
                // the markup is settled through need.
                for (const QString& p : uses)
                    text += QStringLiteral(" xmlns:") + p + QStringLiteral("=\"urn:x-prefix:") + p + u'"';
                text += u'>';
                text += QStringView(serial).mid(span.start, span.startTagEnd - span.start);
                text += QStringLiteral("</") + node.name() + QStringLiteral("></w>");
                if (!reads(text)) {
                    bad[size_t(i)] = 1;
                    break;
                }
            }
            for (const QString& p : uses) {
                if (declares.contains(p))
                    continue;
                const auto found = declared.constFind(p);
                // The innermost declaration counts. A prefix declared at depth 3 and used at depth
                // 5 gives need 3: the elements at depths 1 to 3 contain the declaration, those at
                // 4 and 5 do not. Without any declaration need is 0, which fails every element
                // above the use and the user itself.
                const qint32 at = found == declared.constEnd() || found->empty() ? 0 : found->back();
                need[size_t(i)] = std::min(need[size_t(i)], at);
            }
            declares.removeDuplicates();
            for (const QString& p : declares)
                declared[p].push_back(depth[size_t(i)]);
            // Elements found bad leave the switch earlier and record no declarations. That changes
            // no answer: they and their ancestors are bad anyway, and their descendants lie below
            // the declaration and could not contain it.
            open.emplace_back(i, declares);
            break;
        }
        case html::HtmlNode::Type::Text: {
            depth[size_t(i)] = parentDepth;
            const Node& parent = nodes[size_t(node.parent)];
            // Text of such a parent stands unescaped in the markup, so "a<b && c" in a script has
            // to be asked about, while the same text in a paragraph is written with entities.
            const bool raw = parent.ns == 0 && (parent.flags & Doc::kVerbatim);
            const Plain plain = plainText(node.data(), !raw, false);
            if (plain == Plain::No) {
                bad[size_t(i)] = 1;
            } else if (plain == Plain::Ask) {
                // Raw text in its parent, as in the markup (a second element
                // around both lets it close and reopen the parent as it may).
                const QStringView piece = QStringView(serial).mid(span.start, span.end - span.start);
                QString text = raw ? QStringLiteral("<w><") + parent.name() + u'>' : QStringLiteral("<w>");
                text += piece;
                text += raw ? QStringLiteral("</") + parent.name() + QStringLiteral("></w>") : QStringLiteral("</w>");
                // Raw text may itself read as elements, which then count as levels. The two
                // wrapping elements are taken off: "<b></b>" in a script at depth 3 gives depthIn
                // 3 and a deepest level of 3 + 3 - 2 = 4.
                if (!reads(text))
                    bad[size_t(i)] = 1;
                else if (raw)
                    deepest[size_t(i)] = parentDepth + depthIn(text) - 2;
            }
            break;
        }
        case html::HtmlNode::Type::Comment: {
            depth[size_t(i)] = parentDepth;
            // XML refuses "--" inside a comment and a dash right before its end, so any dash sends
            // the comment to the reader.
            const bool dashes = node.data().contains(QLatin1Char('-'));
            if (dashes || plainText(node.data(), false, false) != Plain::Yes) {
                QString text = QStringLiteral("<w>");
                text += QStringView(serial).mid(span.start, span.end - span.start);
                text += QStringLiteral("</w>");
                if (!reads(text))
                    bad[size_t(i)] = 1;
            }
            break;
        }
        }
    }

    // Each subtree's pieces, from the last node up.
    for (qint32 i = n - 1; i > 0; --i) {
        // Going down the indexes, a node has received everything from its own children before it
        // is folded into its parent, so one pass carries a deep fault up to the root.
        const qint32 p = nodes[size_t(i)].parent;
        if (p < 0)
            continue;
        bad[size_t(p)] |= bad[size_t(i)];
        deepest[size_t(p)] = std::max(deepest[size_t(p)], deepest[size_t(i)]);
        need[size_t(p)] = std::min(need[size_t(p)], need[size_t(i)]);
    }
    for (qint32 i = 0; i < n; ++i) {
        const Node& node = nodes[size_t(i)];
        if (node.type != html::HtmlNode::Type::Element || bad[size_t(i)])
            continue;
        const qint32 d = depth[size_t(i)];
        // Levels are counted with the element itself: depth 3 with a deepest level of 5 makes 3.
        // The prefix test asks that the shallowest declaration needed is on this element or below
        // it.
        out[size_t(i)] = deepest[size_t(i)] - d + 1 <= XmlBounds::kMaxDepth && need[size_t(i)] >= d &&
                         qint64(node.serial.end) - node.serial.start <= XmlBounds::kMaxLength;
    }
    return out;
}
