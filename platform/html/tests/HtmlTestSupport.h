// Helpers of the HTML layer's tests: parsing shortcuts, the structural
// checks every document must pass (fixed point, spans), and a walk through
// every collection and property.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

#include "platform/html/ElementPath.h"
#include "platform/html/HtmlDocument.h"
#include "platform/html/tests/HtmlExercise.h"

namespace htmltest {

inline std::shared_ptr<const html::HtmlDocument> parse(const QString& text)
{
    return html::HtmlDocument::parseText(text, QStringLiteral("http://h/d/p.htm"));
}

inline QString serialize(const QString& text)
{
    return parse(text)->serialization();
}

// The body's inner markup of the serialization.
inline QString body(const QString& text)
{
    const QString s = serialize(text);
    const qsizetype open = s.indexOf(QLatin1String("<body>"));
    const qsizetype close = s.lastIndexOf(QLatin1String("</body>"));
    if (open < 0 || close < open)
        return s;
    return s.mid(open + 6, close - open - 6);
}

inline QString escapedText(const QString& data, bool verbatim)
{
    if (verbatim)
        return data;
    QString out;
    for (QChar c : data) {
        switch (c.unicode()) {
        case u'&': out += QLatin1String("&amp;"); break;
        case 0xA0: out += QLatin1String("&nbsp;"); break;
        case u'<': out += QLatin1String("&lt;"); break;
        case u'>': out += QLatin1String("&gt;"); break;
        default: out += c;
        }
    }
    return out;
}

// gumbo (0.10.1) handles </form> by taking the form off the open elements
// before it flushes pending text, so text that directly precedes </form>
// lands after the form. A form closed only by the end of the page keeps such
// text; its serialization, which writes </form>, then re-parses with the
// text after the form. True when the document holds such a form.
inline bool hasImplicitlyClosedFormEndingInText(const html::HtmlDocument& doc)
{
    const auto& nodes = doc.nodes();
    for (const auto& n : nodes) {
        if (n.type != html::HtmlNode::Type::Element || n.ns != 0 || !(n.flags & html::HtmlDocument::kForm) ||
            n.source.endTagStart >= 0)
            continue;
        qint32 last = -1;
        for (qint32 c = n.firstChild; c >= 0; c = nodes[size_t(c)].nextSibling)
            last = c;
        if (last >= 0 && nodes[size_t(last)].type == html::HtmlNode::Type::Text)
            return true;
    }
    return false;
}

// The links of the node table against those its parents give, found the
// plain way: a node's first child is the first node after it that names it
// as parent, its next sibling the next node with its parent, and its
// subtree ends after the last node below it. A description of the first
// fault, "" when none.
inline QString linkFault(const html::HtmlDocument& doc)
{
    const auto& nodes = doc.nodes();
    const size_t n = nodes.size();
    std::vector<qint32> first(n, -1), next(n, -1), last(n, -1), end(n);
    for (size_t i = 0; i < n; ++i) {
        end[i] = qint32(i) + 1;
        const qint32 p = nodes[i].parent;
        if (p < 0)
            continue;
        if (p >= qint32(i))
            return QStringLiteral("node %1 comes before its parent").arg(i);
        if (last[size_t(p)] < 0)
            first[size_t(p)] = qint32(i);
        else
            next[size_t(last[size_t(p)])] = qint32(i);
        last[size_t(p)] = qint32(i);
    }
    for (size_t i = n; i-- > 1;) {
        if (nodes[i].parent >= 0)
            end[size_t(nodes[i].parent)] = std::max(end[size_t(nodes[i].parent)], end[i]);
    }
    for (size_t i = 0; i < n; ++i) {
        if (nodes[i].firstChild != first[i] || nodes[i].nextSibling != next[i] || nodes[i].subtreeEnd != end[i])
            return QStringLiteral("links of node %1").arg(i);
    }
    return {};
}

// Spans nest, hold what they claim, source spans start at their tag, and
// the links agree with the parents (linkFault). Returns a description of
// the first fault, "" when none.
inline QString spanFault(const html::HtmlDocument& doc)
{
    if (QString fault = linkFault(doc); !fault.isEmpty())
        return fault;
    const auto& nodes = doc.nodes();
    const QString& s = doc.serialization();
    const QString& src = doc.sourceText();
    for (qint32 i = 0; i < qint32(nodes.size()); ++i) {
        const auto& n = nodes[size_t(i)];
        const html::SerialSpan sp = n.serial;
        if (!(0 <= sp.start && sp.start <= sp.startTagEnd && sp.startTagEnd <= sp.endTagStart &&
              sp.endTagStart <= sp.end && sp.end <= s.size()))
            return QStringLiteral("bad span at node %1").arg(i);
        if (n.parent >= 0) {
            const html::SerialSpan ps = nodes[size_t(n.parent)].serial;
            if (sp.start < ps.startTagEnd || sp.end > ps.endTagStart)
                return QStringLiteral("span of node %1 outside its parent").arg(i);
        }
        if (n.type == html::HtmlNode::Type::Text) {
            const auto& parent = nodes[size_t(n.parent)];
            const bool verbatim = parent.ns == 0 && (parent.flags & html::HtmlDocument::kVerbatim);
            if (s.mid(sp.start, sp.end - sp.start) != escapedText(n.data(), verbatim))
                return QStringLiteral("text span of node %1").arg(i);
        } else if (n.type == html::HtmlNode::Type::Element) {
            if (s.mid(sp.start, 1 + n.name().size()) != QLatin1Char('<') + n.name())
                return QStringLiteral("element span of node %1").arg(i);
            if (sp.end != sp.endTagStart &&
                s.mid(sp.endTagStart, sp.end - sp.endTagStart) != QLatin1String("</") + n.name() + QLatin1Char('>'))
                return QStringLiteral("end tag of node %1").arg(i);
            if (n.source.start >= 0) {
                const QString at = src.mid(n.source.start, 1 + n.name().size());
                // A NUL or an undecodable byte in a source tag name reads as
                // U+FFFD in the parsed name.
                const bool replaced = at.contains(QChar(0)) || at.contains(QChar(QChar::ReplacementCharacter)) ||
                                      n.name().contains(QChar(QChar::ReplacementCharacter));
                if (!replaced && !html::asciiEqualsIgnoreCase(at, QString(QLatin1Char('<') + n.name())))
                    return QStringLiteral("source span of node %1 (%2)").arg(i).arg(at);
            }
        }
    }
    return {};
}

}  // namespace htmltest
