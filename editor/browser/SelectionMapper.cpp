/*
 * Translates selections between the page's points (a child path plus an offset) and positions in
 * the document's text stream. Both directions go through offsets in the document's serialization:
 * a point is resolved to a serialization offset and then searched for in the stream, while a
 * stream position gives its unit's serialization range, from which the text node and character
 * offset are found. Points that do not fit this document are refused instead of being moved to a
 * near match.
 */
#include "editor/browser/SelectionMapper.h"

#include <algorithm>

#include "platform/html/HtmlDocument.h"
#include "platform/html/TextStream.h"

namespace {

using Node = html::HtmlDocument::Node;

// Path indices pass over comments. Both serialOf and pathOf count with this rule, and must agree
// for a path to lead back to its node.
bool pathChild(const Node& n) { return n.type != html::HtmlNode::Type::Comment; }

// Walks a text node's escaped serialization character by character of its
// data until count characters are passed or the offset reaches stopAt;
// returns the serialization offset and sets *passed to the characters passed.
qint32 walkText(const html::HtmlDocument& doc, qint32 node, qint32 count, qint32 stopAt, qint32* passed = nullptr)
{
    const Node& n = doc.nodes()[size_t(node)];
    const QString& r = doc.serialization();
    // Under a verbatim parent the text is serialized unescaped, so an ampersand there is one plain
    // character.
    const bool verbatim = n.parent >= 0 && (doc.nodes()[size_t(n.parent)].flags & html::HtmlDocument::kVerbatim);
    qint32 at = n.serial.start;
    qint32 i = 0;
    for (; i < count && i < qint32(n.data().size()) && at < stopAt; ++i) {
        // One escaped character takes several places in the serialization. With data "a&b" written
        // as "a&amp;b" from offset 10, two characters lead to offset 16. Without a semicolon
        // inside the node, the ampersand counts alone.
        if (!verbatim && at < n.serial.end && r[at] == u'&') {
            const qsizetype semi = r.indexOf(u';', at);
            at = (semi < 0 || semi >= n.serial.end) ? at + 1 : qint32(semi + 1);
        } else {
            ++at;
        }
    }
    if (passed)
        *passed = i;
    return at;
}

// The largest qint32 as stop leaves only count, or the end of the data, to end the walk.
qint32 serialInText(const html::HtmlDocument& doc, qint32 node, qint32 count)
{
    return walkText(doc, node, count, 0x7FFFFFFF);
}

}  // namespace

SelectionMapper::SelectionMapper(std::shared_ptr<const html::HtmlDocument> document) : doc_(std::move(document)) {}

bool SelectionMapper::serialOf(const SelectionPoint& p, qint32* serial) const
{
    if (!doc_)
        return false;
    const auto& nodes = doc_->nodes();
    qint32 node = doc_->documentElement().index();
    if (node < 0)
        return false;
    // Each index is looked up among the non-comment children; one that is negative or too large
    // runs off the sibling list and fails the whole point.
    for (int index : p.path) {
        qint32 child = nodes[size_t(node)].firstChild;
        int seen = -1;
        for (; child >= 0; child = nodes[size_t(child)].nextSibling) {
            if (pathChild(nodes[size_t(child)]) && ++seen == index)
                break;
        }
        if (child < 0)
            return false;
        node = child;
    }
    const Node& n = nodes[size_t(node)];
    if (n.type == html::HtmlNode::Type::Text) {
        // The length must equal this document's text length, so a text that differs in size from
        // the page's is refused rather than hit at a wrong character. An offset equal to the
        // length is valid: it is the end of the text.
        if (p.name != QLatin1String("#text") || p.length != n.data().size() || p.offset < 0 || p.offset > p.length)
            return false;
        *serial = serialInText(*doc_, node, p.offset);
        return true;
    }
    if (n.type != html::HtmlNode::Type::Element || p.name.compare(n.name(), Qt::CaseInsensitive) != 0)
        return false;
    // Comments count here, unlike in paths: for a text, a comment and an element, length must be
    // 3, though the element's path index is 1. Offset 3 then means behind the last child, where
    // the end tag starts.
    std::vector<qint32> children;
    for (qint32 child = n.firstChild; child >= 0; child = nodes[size_t(child)].nextSibling)
        children.push_back(child);
    if (p.length != qint32(children.size()) || p.offset < 0 || p.offset > p.length)
        return false;
    *serial = p.offset < qint32(children.size()) ? nodes[size_t(children[size_t(p.offset)])].serial.start
                                                 : n.serial.endTagStart;
    return true;
}

// Binary search for the first unit that begins at or after serial; it relies on rBegin never
// decreasing along the stream. For units beginning at 5, 6 and 11, serial 7 gives 2, and serial 12
// gives 3, the stream's size.
qint32 SelectionMapper::streamAt(qint32 serial) const
{
    const auto stream = html::TextStream::of(doc_);
    qint32 lo = 0;
    qint32 hi = stream->size();
    while (lo < hi) {
        const qint32 mid = lo + (hi - lo) / 2;
        if (stream->unit(mid).rBegin < serial)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool SelectionMapper::toStream(const SelectionPoint& anchor, const SelectionPoint& focus, qint32* start,
                               qint32* end) const
{
    // A selection dragged backwards has its focus before its anchor, so the two offsets are put in
    // order and the direction is lost.
    qint32 a = 0;
    qint32 f = 0;
    if (!serialOf(anchor, &a) || !serialOf(focus, &f))
        return false;
    *start = streamAt(std::min(a, f));
    *end = std::max(*start, streamAt(std::max(a, f)));
    return true;
}

// Climbs from node to the document element, so the indices come out innermost first and are
// reversed at the end. The result is empty for the document element itself and also for a node
// outside it.
std::vector<int> SelectionMapper::pathOf(qint32 node) const
{
    const auto& nodes = doc_->nodes();
    const qint32 root = doc_->documentElement().index();
    std::vector<int> path;
    while (node >= 0 && node != root) {
        const qint32 parent = nodes[size_t(node)].parent;
        if (parent < 0)
            return {};
        int index = 0;
        for (qint32 c = nodes[size_t(parent)].firstChild; c >= 0 && c != node; c = nodes[size_t(c)].nextSibling)
            if (pathChild(nodes[size_t(c)]))
                ++index;
        path.push_back(index);
        node = parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

bool SelectionMapper::textPointAt(qint32 serial, bool atEnd, SelectionPoint* out) const
{
    const auto& nodes = doc_->nodes();
    for (qint32 i = 0; i < qint32(nodes.size()); ++i) {
        const Node& n = nodes[size_t(i)];
        if (n.type != html::HtmlNode::Type::Text)
            continue;
        // Decides which text owns a shared border. With texts at 10 to 15 and 15 to 20, serial 15
        // is the end of the first when atEnd is set, otherwise the start of the second.
        const bool inside = atEnd ? (serial > n.serial.start && serial <= n.serial.end)
                                  : (serial >= n.serial.start && serial < n.serial.end);
        if (!inside)
            continue;
        qint32 offset = 0;
        // Here serial ends the walk, and the characters passed until then are the offset, with an
        // escaped character counted once.
        walkText(*doc_, i, qint32(n.data().size()), serial, &offset);
        out->path = pathOf(i);
        out->offset = offset;
        out->name = QStringLiteral("#text");
        out->length = qint32(n.data().size());
        return true;
    }
    return false;
}

// Out-of-range positions are clamped, and an end before start becomes start. On false, *anchor may
// already have been written.
bool SelectionMapper::toPoints(qint32 start, qint32 end, SelectionPoint* anchor, SelectionPoint* focus) const
{
    if (!doc_)
        return false;
    const auto stream = html::TextStream::of(doc_);
    const qint32 size = stream->size();
    if (size == 0)
        return false;
    start = std::clamp(start, 0, size);
    end = std::clamp(end, start, size);
    // An end position is taken from the unit before it, so the range 3 to 5 ends at the end of
    // unit 4 and does not reach into the text that holds unit 5.
    auto pointAt = [&](qint32 position, bool preferEnd, SelectionPoint* out) {
        if (position < size && !(preferEnd && position > 0))
            return textPointAt(stream->unit(position).rBegin, false, out);
        return textPointAt(stream->unit(position - 1).rEnd, true, out);
    };
    if (!pointAt(start, false, anchor))
        return false;
    // A caret copies the anchor, since looking it up as an end could place the focus in the
    // preceding text.
    if (end == start) {
        *focus = *anchor;
        return true;
    }
    return pointAt(end, true, focus);
}
