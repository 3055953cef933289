#include "platform/html/FormOwners.h"

#include <QHash>
#include <algorithm>
#include <array>

namespace html {

namespace {

using Node = HtmlDocument::Node;
using Attr = HtmlDocument::Attr;

struct Span {
    qint32 start;
    qint32 end;
};

bool isAsciiLetter(QChar c)
{
    const char16_t folded = c.unicode() | 0x20;
    return folded >= u'a' && folded <= u'z';
}

// Sorts v by a position (0 <= key < 2^31), equal keys kept in their order:
// three counting passes of 11 bits, linear in v. A short vector is sorted
// directly.
template <typename T, typename Key>
void sortByPosition(std::vector<T>& v, Key key)
{
    if (v.size() < 256) {
        std::stable_sort(v.begin(), v.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
        return;
    }
    constexpr unsigned kBits = 11;
    constexpr quint32 kMask = (1u << kBits) - 1;
    std::vector<T> out(v.size());
    for (unsigned shift = 0; shift < 32; shift += kBits) {
        std::array<size_t, kMask + 2> start{};
        for (const T& x : v)
            ++start[((quint32(key(x)) >> shift) & kMask) + 1];
        for (size_t d = 1; d < start.size(); ++d)
            start[d] += start[d - 1];
        for (const T& x : v)
            out[start[(quint32(key(x)) >> shift) & kMask]++] = x;
        v.swap(out);
    }
}

// The union of spans sorted by their start, in order; empty spans dropped.
std::vector<Span> unite(const std::vector<Span>& sorted)
{
    std::vector<Span> out;
    for (const Span& s : sorted) {
        if (s.end <= s.start)
            continue;
        if (!out.empty() && s.start <= out.back().end)
            out.back().end = std::max(out.back().end, s.end);
        else
            out.push_back(s);
    }
    return out;
}

// Whether positions, asked in an order that never goes back, lie in one of
// a union's spans.
class SpanCursor {
public:
    explicit SpanCursor(const std::vector<Span>& spans) : spans_(spans) {}
    bool covers(qint32 at)
    {
        while (next_ < spans_.size() && spans_[next_].end <= at)
            ++next_;
        return next_ < spans_.size() && spans_[next_].start <= at;
    }

private:
    const std::vector<Span>& spans_;
    size_t next_ = 0;
};

// One past the '>' that ends the tag whose name begins at i, or -1 when the
// page ends inside it (such a tag is no token). nameEnd: one past its name.
// The states are the tokenizer's; a quote opens a value only where a value
// begins, so every other '>' ends the tag.
qsizetype tagEnd(QStringView s, qsizetype i, qsizetype& nameEnd)
{
    const qsizetype n = s.size();
    while (i < n && !isAsciiWhite(s[i]) && s[i] != u'/' && s[i] != u'>')
        ++i;
    nameEnd = i;
    enum State { BeforeName, Name, AfterName, BeforeValue, Unquoted, AfterQuoted, SelfClosing };
    State state = BeforeName;
    // Each state either takes the character at i or hands it to BeforeName,
    // which always takes it: i advances at least every second step.
    while (i < n) {
        const QChar c = s[i];
        const bool white = isAsciiWhite(c);
        switch (state) {
        case BeforeName:
            if (c == u'>')
                return i + 1;
            if (c == u'/')
                state = SelfClosing;
            else if (!white)
                state = Name;  // '=' too begins a name here
            ++i;
            break;
        case Name:
        case AfterName:
            if (c == u'>')
                return i + 1;
            if (c == u'/')
                state = SelfClosing;
            else if (c == u'=')
                state = BeforeValue;
            else
                state = white ? AfterName : Name;
            ++i;
            break;
        case BeforeValue:
            if (c == u'>')
                return i + 1;
            if (c == u'"' || c == u'\'') {
                const qsizetype close = s.indexOf(c, i + 1);
                if (close < 0)
                    return -1;
                i = close + 1;
                state = AfterQuoted;
                break;
            }
            if (!white)
                state = Unquoted;
            ++i;
            break;
        case Unquoted:
            if (c == u'>')
                return i + 1;
            if (white)
                state = BeforeName;
            ++i;
            break;
        case AfterQuoted:
            if (c == u'>')
                return i + 1;
            if (c == u'/') {
                state = SelfClosing;
                ++i;
            } else {
                state = BeforeName;  // white space is taken there too
            }
            break;
        case SelfClosing:
            if (c == u'>')
                return i + 1;
            state = BeforeName;
            break;
        }
    }
    return -1;
}

// One past the end of the comment whose data begins at i (after "<!--"), or
// -1 when it runs to the end of the page.
qsizetype commentEnd(QStringView s, qsizetype i)
{
    const qsizetype n = s.size();
    // "<!-->" and "<!--->" are whole comments.
    if (i < n && s[i] == u'>')
        return i + 1;
    if (i + 1 < n && s[i] == u'-' && s[i + 1] == u'>')
        return i + 2;
    // Otherwise it ends at "--", any further dashes, then ">" or "!>". A
    // "<!--" inside changes no end.
    for (qsizetype from = i;;) {
        const qsizetype dashes = s.indexOf(u"--", from);
        if (dashes < 0)
            return -1;
        qsizetype k = dashes + 2;
        while (k < n && s[k] == u'-')
            ++k;
        if (k < n && s[k] == u'>')
            return k + 1;
        if (k + 1 < n && s[k] == u'!' && s[k + 1] == u'>')
            return k + 2;
        from = k;
    }
}

// One past the first '>' at or after i, or -1.
qsizetype pastGreaterThan(QStringView s, qsizetype i)
{
    const qsizetype at = s.indexOf(u'>', i);
    return at < 0 ? -1 : at + 1;
}

// One past the first "]]>" at or after i, or -1.
qsizetype pastCDataEnd(QStringView s, qsizetype i)
{
    const qsizetype at = s.indexOf(u"]]>", i);
    return at < 0 ? -1 : at + 3;
}

// Where the page's "</form" end tag tokens begin, in order. raw: the start
// tags after which the tokenizer reads raw text, sorted, each with where that
// text ends; foreign: the union of the spans of foreign content's text.
std::vector<qint32> formEndTags(QStringView s, const std::vector<Span>& raw, const std::vector<Span>& foreign)
{
    std::vector<qint32> ends;
    SpanCursor inForeign(foreign);
    size_t nextRaw = 0;
    const qsizetype n = s.size();
    // i is where the tokenizer reads in its data state; every pass moves it
    // past the token at it, or past a '<' that opens none.
    qsizetype i = 0;
    while ((i = s.indexOf(u'<', i)) >= 0 && i + 1 < n) {
        const QChar c = s[i + 1];
        qsizetype next = -1;
        if (isAsciiLetter(c)) {
            qsizetype nameEnd = 0;
            next = tagEnd(s, i + 1, nameEnd);
            while (nextRaw < raw.size() && raw[nextRaw].start < i)
                ++nextRaw;
            if (next >= 0 && nextRaw < raw.size() && raw[nextRaw].start == i)
                next = std::max<qsizetype>(next, raw[nextRaw].end);
        } else if (c == u'/') {
            if (i + 2 >= n)
                break;
            const QChar d = s[i + 2];
            if (isAsciiLetter(d)) {
                qsizetype nameEnd = 0;
                next = tagEnd(s, i + 2, nameEnd);
                if (next >= 0 && asciiEqualsIgnoreCase(s.sliced(i + 2, nameEnd - i - 2), u"form"))
                    ends.push_back(qint32(i));
            } else {
                next = d == u'>' ? i + 3 : pastGreaterThan(s, i + 2);
            }
        } else if (c == u'!') {
            const QStringView rest = s.sliced(i + 2);
            if (rest.startsWith(u"--"))
                next = commentEnd(s, i + 4);
            else if (rest.size() >= 7 && asciiEqualsIgnoreCase(rest.first(7), u"doctype"))
                next = pastGreaterThan(s, i + 9);
            else if (rest.startsWith(u"[CDATA[") && inForeign.covers(qint32(i)))
                next = pastCDataEnd(s, i + 9);
            else
                next = pastGreaterThan(s, i + 2);
        } else if (c == u'?') {
            next = pastGreaterThan(s, i + 1);
        } else {
            next = i + 1;  // a '<' of the text
        }
        if (next < 0)
            break;  // the page ends inside this token
        i = next;
    }
    return ends;
}

// The value of the attribute of n named name (as the tree has it), or null.
const QString* attributeOf(const Node& n, const std::vector<Attr>& attrs, QStringView name)
{
    for (qint32 a = n.attrBegin; a < n.attrBegin + n.attrCount; ++a) {
        if (attrs[size_t(a)].name == name)
            return &attrs[size_t(a)].value;
    }
    return nullptr;
}

}  // namespace

void FormOwners::assign(QStringView source, std::vector<Node>& nodes, const std::vector<Attr>& attrs,
                        const std::vector<qint32>& elements)
{
    sortByPosition(marks_, [](const Mark& m) { return m.start; });
    std::vector<Span> raw;
    std::vector<Span> open;
    std::vector<Span> foreign;
    std::vector<qint32> foreignFormEnds;
    for (const Mark& m : marks_) {
        switch (m.kind) {
        case kRawContent:
            raw.push_back({m.start, m.end});
            break;
        case kOpen:
            open.push_back({m.start, m.end});
            break;
        case kForeignText:
            foreign.push_back({m.start, m.end});
            break;
        default:
            foreignFormEnds.push_back(m.start);
            break;
        }
    }
    marks_ = std::vector<Mark>();

    // The end tags that clear the form element pointer.
    std::vector<qint32> clears;
    {
        const std::vector<Span> opened = unite(open);
        SpanCursor inOpen(opened);
        size_t f = 0;
        for (const qint32 at : formEndTags(source, raw, unite(foreign))) {
            while (f < foreignFormEnds.size() && foreignFormEnds[f] < at)
                ++f;
            if ((f < foreignFormEnds.size() && foreignFormEnds[f] == at) || inOpen.covers(at))
                continue;
            clears.push_back(at);
        }
    }

    // The forms and the controls without a form attribute, by the place of
    // their start tags; the controls with one, and the ids they name.
    struct Made {
        qint32 at;
        qint32 node;
    };
    std::vector<Made> made;
    std::vector<qint32> named;
    QHash<QString, qint32> firstWithId;  // -1 until an element with the id is met
    for (const qint32 i : elements) {
        Node& n = nodes[size_t(i)];
        if (n.ns != 0 || !(n.flags & (HtmlDocument::kForm | HtmlDocument::kListed)))
            continue;
        n.formOwner = -1;
        if (n.flags & HtmlDocument::kListed) {
            if (const QString* form = attributeOf(n, attrs, u"form")) {
                named.push_back(i);
                firstWithId.insert(*form, -1);
                continue;
            }
        }
        if (n.source.start >= 0)
            made.push_back({n.source.start, i});
    }
    sortByPosition(made, [](const Made& m) { return m.at; });
    qint32 pointer = -1;
    size_t c = 0;
    for (const Made& m : made) {
        for (; c < clears.size() && clears[c] < m.at; ++c)
            pointer = -1;
        if (nodes[size_t(m.node)].flags & HtmlDocument::kForm)
            pointer = m.node;
        else
            nodes[size_t(m.node)].formOwner = pointer;
    }

    // A form attribute names the first element of the tree with that id,
    // which owns the control when it is a form (an empty id is none).
    if (!named.empty()) {
        for (const qint32 i : elements) {
            const QString* id = attributeOf(nodes[size_t(i)], attrs, u"id");
            if (!id || id->isEmpty())
                continue;
            const auto it = firstWithId.find(*id);
            if (it != firstWithId.end() && *it < 0)
                *it = i;
        }
        for (const qint32 i : named) {
            const qint32 first = firstWithId.value(*attributeOf(nodes[size_t(i)], attrs, u"form"), -1);
            const bool isForm = first >= 0 && nodes[size_t(first)].ns == 0 && (nodes[size_t(first)].flags & HtmlDocument::kForm);
            nodes[size_t(i)].formOwner = isForm ? first : -1;
        }
    }

    // A control without a form attribute that the pointer gave no form (or
    // made without a start tag of its own) takes its nearest form ancestor.
    std::vector<qint32> ancestorForm(nodes.size(), -1);
    for (size_t i = 1; i < nodes.size(); ++i) {
        const qint32 parent = nodes[i].parent;
        if (parent < 0)
            continue;
        const Node& p = nodes[size_t(parent)];
        const bool isForm = p.type == HtmlNode::Type::Element && p.ns == 0 && (p.flags & HtmlDocument::kForm) && !p.inTemplate;
        ancestorForm[i] = isForm ? parent : ancestorForm[size_t(parent)];
    }
    for (const Made& m : made) {
        Node& n = nodes[size_t(m.node)];
        if (!(n.flags & HtmlDocument::kForm) && n.formOwner < 0)
            n.formOwner = ancestorForm[size_t(m.node)];
    }
    for (const qint32 i : elements) {
        Node& n = nodes[size_t(i)];
        if (n.ns == 0 && (n.flags & HtmlDocument::kListed) && n.source.start < 0 && !attributeOf(n, attrs, u"form"))
            n.formOwner = ancestorForm[size_t(i)];
    }
}

}  // namespace html
