#include "platform/html/TextStream.h"

#include <QHash>
#include <QSet>
#include <QTextBoundaryFinder>
#include <algorithm>

#include "platform/html/HtmlDocument.h"

namespace html {

namespace {

bool isAsciiSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

const QSet<QString>& excludedElements()
{
    static const QSet<QString> names{"head", "title", "script", "style", "noscript", "template", "textarea",
                                     "select"};
    return names;
}

const QSet<QString>& preformattedElements()
{
    static const QSet<QString> names{"pre", "listing", "plaintext"};
    return names;
}

// Whether an element starts a block of its own in the stream. What an svg
// or math element holds is drawn as part of that one box within the line,
// whatever its elements are named.
bool startsBlock(const HtmlDocument& document, const HtmlNode& node, const QString& name)
{
    return document.nodes()[size_t(node.index())].ns == 0 && isBlockElement(name);
}

// Where a piece of the text may end for the word-boundary finder with the
// boundaries on both sides as in the whole text: after white space and
// before a character that starts a word of its own. Its boundary does not
// depend on what stands before the white space, nor any later boundary on
// what stands before it (a mark, a joiner or a format character would
// attach to the blank; a surrogate pair may be an emoji modifier or a
// regional indicator, which look back).
bool startsPieceAt(const QString& text, qsizetype at)
{
    if (at <= 0 || at >= text.size() || !isAsciiSpace(text[at - 1]))
        return false;
    const QChar c = text[at];
    if (c.isSurrogate() || c.isSpace())
        return false;
    switch (c.category()) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Other_Control:
    case QChar::Letter_Modifier:
        return false;
    default:
        return true;
    }
}

// The finder segments Thai, written without blanks, by a dictionary
// (libthai), at a cost that grows much faster than the run it is given: one
// Thai paragraph of 2 MB without a blank takes it a minute and a half. So
// the finder reads the text in pieces of at most kWordPieceMost units, each
// cut at the last place before the bound where the whole text has the same
// boundaries on both sides (startsPieceAt), so that every boundary is the
// whole text's. A run with no such place for kWordPieceMost units (an index
// of names run together by their links, a Thai paragraph) is cut at the
// bound, never inside a surrogate pair or before a mark, and read with
// kCutContext units of context on both sides of the cut: the piece before
// runs on past it and tells the boundaries up to the cut, the next starts
// before it and tells those after. Every rule of the finder but the
// dictionary's reads a few units around a place, so only the stops of a
// dictionary-segmented run may differ from the whole run's, and only next
// to a cut.
constexpr qsizetype kWordPieceMost = 4096;
constexpr qsizetype kCutContext = 64;

// Calls boundary(offset) for every word boundary after the start of text,
// its end included, in order.
template <class Boundary>
void forEachWordBoundary(const QString& text, Boundary&& boundary)
{
    // The finder's attributes, one per unit read and one more, reused by
    // every piece.
    std::vector<uchar> attributes(size_t(kWordPieceMost + kCutContext) + 1);
    qsizetype begin = 0;
    qsizetype told = 0;  // the boundaries up to here are told
    while (told < text.size()) {
        qsizetype end = text.size();
        bool forced = false;
        if (end - begin > kWordPieceMost) {
            const qsizetype bound = begin + kWordPieceMost;
            end = bound;
            while (end > told && !startsPieceAt(text, end))
                --end;
            if (end == told) {
                forced = true;
                end = bound;
                for (int back = 0; back < 32 && end - 1 > told; ++back) {
                    const QChar c = text[end];
                    const QChar::Category k = c.category();
                    if (!c.isLowSurrogate() && k != QChar::Mark_NonSpacing && k != QChar::Mark_SpacingCombining &&
                        k != QChar::Mark_Enclosing)
                        break;
                    --end;
                }
                if (text[end].isLowSurrogate() && end - 1 > told)
                    --end;
            }
        }
        const qsizetype readEnd = forced ? std::min(text.size(), end + kCutContext) : end;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.constData() + begin, readEnd - begin,
                                   attributes.data(), qsizetype(attributes.size()));
        for (qsizetype b = finder.toNextBoundary(); b > 0 && begin + b <= end; b = finder.toNextBoundary()) {
            if (begin + b > told)
                boundary(begin + b);
        }
        told = end;
        begin = forced ? end - kCutContext : end;
    }
}

// The cache of streams, one per live document.
struct CacheEntry {
    std::weak_ptr<const HtmlDocument> document;
    std::shared_ptr<const TextStream> stream;
};

QHash<const HtmlDocument*, CacheEntry>& cache()
{
    static QHash<const HtmlDocument*, CacheEntry> entries;
    return entries;
}

// Builds units from the walk: blanks wait until the next item decides
// whether they stay (a blank next to a break or at an end is dropped).
class Builder {
public:
    explicit Builder(std::vector<TextStream::Unit>& units, QString& text, std::vector<qint32>& breaks)
        : units_(units), text_(text), breaks_(breaks)
    {
    }

    void character(qint32 rBegin, qint32 rEnd, QStringView chars)
    {
        commitBlank();
        units_.push_back({rBegin, rEnd, qint32(text_.size()), false});
        text_.append(chars);
        lastWasBlank_ = false;
    }

    // A blank waits for the next character; after a blank, a break or at the
    // start it is dropped at once.
    void blank(qint32 rBegin, qint32 rEnd)
    {
        if (pending_ || lastWasBlank_ || atBreakOrStart())
            return;
        pending_ = true;
        pendingBegin_ = rBegin;
        pendingEnd_ = rEnd;
    }

    void breakHere()
    {
        pending_ = false;
        const qint32 at = qint32(units_.size());
        if (breaks_.empty() || breaks_.back() != at)
            breaks_.push_back(at);
    }

    void finish() { pending_ = false; }

    // A pending blank's place, for the markup classes.
    bool pendingBlank(qint32& begin, qint32& end) const
    {
        begin = pendingBegin_;
        end = pendingEnd_;
        return pending_;
    }

private:
    bool atBreakOrStart() const
    {
        return units_.empty() || (!breaks_.empty() && breaks_.back() == qint32(units_.size()));
    }

    void commitBlank()
    {
        if (!pending_)
            return;
        pending_ = false;
        units_.push_back({pendingBegin_, pendingEnd_, qint32(text_.size()), true});
        text_.append(u' ');
        lastWasBlank_ = true;
    }

    std::vector<TextStream::Unit>& units_;
    QString& text_;
    std::vector<qint32>& breaks_;
    bool pending_ = false;
    qint32 pendingBegin_ = 0;
    qint32 pendingEnd_ = 0;
    bool lastWasBlank_ = false;
};

}  // namespace

std::shared_ptr<const TextStream> TextStream::of(const std::shared_ptr<const HtmlDocument>& document)
{
    auto& entries = cache();
    const auto it = entries.constFind(document.get());
    if (it != entries.constEnd() && !it->document.expired() && it->document.lock() == document)
        return it->stream;
    // Forget the streams of documents that are gone.
    for (auto e = entries.begin(); e != entries.end();) {
        if (e->document.expired())
            e = entries.erase(e);
        else
            ++e;
    }
    auto stream = std::make_shared<const TextStream>(*document);
    entries.insert(document.get(), CacheEntry{document, stream});
    return stream;
}

TextStream::TextStream(const HtmlDocument& document)
{
    serialization_ = document.serialization();
    const QString& r = serialization_;
    // Every character of R starts as absorbable markup from both sides; the
    // walk marks start tags, end tags and units.
    markupClass_.assign(size_t(r.size()), quint8(kLeft | kRight));
    const auto mark = [this](qint32 begin, qint32 end, quint8 cls) {
        for (qint32 i = std::max(0, begin); i < end && i < qint32(markupClass_.size()); ++i)
            markupClass_[size_t(i)] = cls;
    };

    std::vector<qint32> breaks;
    Builder builder(units_, text_, breaks);

    struct Frame {
        HtmlNode node;
        bool entered;
    };
    // Iterative walk: a page nested 20,000 deep must not grow the stack.
    std::vector<Frame> stack;
    const HtmlElement root = document.documentElement();
    if (!root.isNull())
        stack.push_back({root, false});
    int excluded = 0;     // open excluded elements
    int preformatted = 0; // open pre, listing, plaintext
    int inBody = 0;       // open body elements
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const HtmlNode node = frame.node;
        if (node.nodeType() != HtmlNode::Type::Element) {
            stack.pop_back();
            const SerialSpan span = node.serialSpan();
            if (node.nodeType() == HtmlNode::Type::Comment || excluded > 0 || inBody == 0)
                continue;  // stays absorbable markup
            // A text node of the stream: map each character to its place in R.
            const QString data = node.data();
            // Text the serializer writes verbatim (xmp, plaintext) has no escapes.
            const qint32 parent = document.nodes()[size_t(node.index())].parent;
            const bool verbatim = parent >= 0 && (document.nodes()[size_t(parent)].flags & HtmlDocument::kVerbatim);
            qint32 at = span.start;
            qsizetype i = 0;
            while (i < data.size()) {
                const qint32 begin = at;
                qsizetype take = 1;
                if (data[i].isHighSurrogate() && i + 1 < data.size() && data[i + 1].isLowSurrogate())
                    take = 2;
                if (!verbatim && at < span.end && r[at] == u'&') {
                    // An escape belongs wholly to its character; the search
                    // stays within the node's own text.
                    const qsizetype semi = QStringView(r).first(span.end).indexOf(u';', at);
                    at = semi < 0 ? at + 1 : qint32(semi + 1);
                } else {
                    at += qint32(take);
                }
                if (preformatted == 0 && isAsciiSpace(data[i])) {
                    // A run of white space becomes one blank covering the run.
                    qsizetype j = i + 1;
                    qint32 runEnd = at;
                    // ASCII white space is never escaped: one R character each.
                    while (j < data.size() && isAsciiSpace(data[j])) {
                        ++runEnd;
                        ++j;
                    }
                    builder.blank(begin, runEnd);
                    at = runEnd;
                    i = j;
                    continue;
                }
                builder.character(begin, at, QStringView(data).mid(i, take));
                mark(begin, at, 0);
                i += take;
            }
            continue;
        }
        const HtmlElement element(node);
        const QString name = element.localName();
        const SerialSpan span = node.serialSpan();
        if (!frame.entered) {
            frame.entered = true;
            mark(span.start, span.startTagEnd, kLeft);
            spans_.push_back({span.start, span.startTagEnd, span.endTagStart, span.end});
            if (name == QLatin1String("body"))
                ++inBody;
            if (excluded > 0 || excludedElements().contains(name)) {
                ++excluded;
            } else if (inBody > 0) {
                if (preformattedElements().contains(name))
                    ++preformatted;
                if (startsBlock(document, node, name) || name == QLatin1String("br"))
                    builder.breakHere();
            }
            // Children in document order: push them reversed.
            std::vector<HtmlNode> children;
            for (HtmlNode child = node.firstChild(); !child.isNull(); child = child.nextSibling())
                children.push_back(child);
            for (auto c = children.rbegin(); c != children.rend(); ++c)
                stack.push_back({*c, false});
            continue;
        }
        stack.pop_back();
        mark(span.endTagStart, span.end, kRight);
        if (excluded > 0) {
            --excluded;
        } else if (inBody > 0) {
            if (startsBlock(document, node, name))
                builder.breakHere();
            if (preformattedElements().contains(name))
                --preformatted;
        }
        if (name == QLatin1String("body"))
            --inBody;
    }
    builder.finish();
    // Blanks that joined the stream are units: not absorbable.
    for (const Unit& u : units_)
        mark(u.rBegin, u.rEnd, 0);
    for (qint32 i = 0; i < qint32(spans_.size()); ++i) {
        const auto& sp = spans_[size_t(i)];
        if (sp[0] < 0 || sp[1] <= sp[0])
            continue;
        byStartTagEnd_.push_back({sp[1], i});
    }
    std::sort(byStartTagEnd_.begin(), byStartTagEnd_.end());

    // Word stops: the ends, every break, and each word boundary whose unit is no blank.
    std::vector<qint32> stops{0, size()};
    stops.insert(stops.end(), breaks.begin(), breaks.end());
    std::vector<qint32> unitAtOffset(size_t(text_.size()) + 1, -1);
    for (qint32 u = 0; u < size(); ++u)
        unitAtOffset[size_t(units_[size_t(u)].textBegin)] = u;
    forEachWordBoundary(text_, [&](qsizetype offset) {
        if (offset >= text_.size())
            return;
        const qint32 u = unitAtOffset[size_t(offset)];
        // A word starts at a boundary whose unit is no white space (a
        // collapsed blank, or a space kept in pre).
        if (u >= 0 && !units_[size_t(u)].blank && !isAsciiSpace(text_[offset]))
            stops.push_back(u);
    });
    std::sort(stops.begin(), stops.end());
    stops.erase(std::unique(stops.begin(), stops.end()), stops.end());
    stops_ = std::move(stops);
}

QString TextStream::text(qint32 from, qint32 to) const
{
    if (from >= to)
        return QString();
    const qint32 begin = units_[size_t(from)].textBegin;
    const qint32 end = to < size() ? units_[size_t(to)].textBegin : qint32(text_.size());
    return text_.mid(begin, end - begin);
}

qint32 TextStream::moveCharacters(qint32& point, qint32 count) const
{
    const qint32 target = qint32(std::clamp<qint64>(qint64(point) + count, 0, size()));
    const qint32 moved = target - point;
    point = target;
    return moved;
}

qint32 TextStream::moveWords(qint32& point, qint32 count) const
{
    if (count > 0) {
        // The next stop strictly after the point is the first step.
        const qint64 first = std::upper_bound(stops_.begin(), stops_.end(), point) - stops_.begin();
        const qint64 available = qint64(stops_.size()) - first;
        const qint64 steps = std::min<qint64>(count, available);
        if (steps > 0)
            point = stops_[size_t(first + steps - 1)];
        return qint32(steps);
    }
    if (count < 0) {
        // The previous stop strictly before the point is the first step back.
        const qint64 before = std::lower_bound(stops_.begin(), stops_.end(), point) - stops_.begin();
        const qint64 steps = std::min<qint64>(-qint64(count), before);
        if (steps > 0)
            point = stops_[size_t(before - steps)];
        return -qint32(steps);
    }
    return 0;
}

void TextStream::htmlSpan(qint32 from, qint32 to, qint32& begin, qint32& end) const
{
    if (from >= to) {
        begin = end = from < size() ? units_[size_t(from)].rBegin : qint32(serialization_.size());
        return;
    }
    begin = units_[size_t(from)].rBegin;
    end = units_[size_t(to - 1)].rEnd;
    // A blank that is a run of line breaks in R is one blank or nothing in
    // the page text by what stands beyond the inline tags and comments
    // around it, which a slice ending in that markup would not show: at
    // such an edge the HTML takes in no markup, and the run, standing at
    // the slice's edge, is taken out as the edge of a line.
    const auto isBreakBlank = [this](const Unit& u) {
        if (!u.blank)
            return false;
        for (qint32 i = u.rBegin; i < u.rEnd; ++i) {
            if (serialization_[i] != u'\r' && serialization_[i] != u'\n')
                return false;
        }
        return true;
    };
    if (!isBreakBlank(units_[size_t(to - 1)])) {
        while (end < qint32(markupClass_.size()) && (markupClass_[size_t(end)] & kRight))
            ++end;
    }
    // On the left only the start tags of elements that end inside the
    // range: a tag of an element around the whole range (the table and
    // body of a selected row) stays out. So a row selected from its first
    // cell's text to its last cell's begins with its own start tags,
    // wherever the row stands in its table.
    while (!isBreakBlank(units_[size_t(from)]) && begin > 0 && (markupClass_[size_t(begin - 1)] & kLeft)) {
        const auto it = std::lower_bound(byStartTagEnd_.begin(), byStartTagEnd_.end(), std::make_pair(begin, qint32(-1)));
        if (it == byStartTagEnd_.end() || it->first != begin) {
            --begin;  // no start tag ends here: absorbable as before
            continue;
        }
        const auto& element = spans_[size_t(it->second)];
        if (element[3] > end || element[0] >= begin)
            break;
        begin = element[0];
    }
    // An edge never falls inside a run of line breaks.
    const auto isLineBreak = [this](qint32 i) { return serialization_[i] == u'\r' || serialization_[i] == u'\n'; };
    while (begin > 0 && isLineBreak(begin) && isLineBreak(begin - 1))
        --begin;
    while (end < qint32(serialization_.size()) && end > 0 && isLineBreak(end) && isLineBreak(end - 1))
        ++end;
}

}  // namespace html
