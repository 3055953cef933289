#include "platform/runtime/KnownSecrets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "platform/runtime/HexValue.h"

namespace {

using Spans = std::vector<std::pair<qsizetype, qsizetype>>;

// Adds [from, to) to spans kept sorted, apart and not touching. Spans come
// with ends in order, so only the last ones can meet the new one; each span
// is popped at most once, so adding is linear over a text.
void addSpan(Spans& spans, qsizetype from, qsizetype to)
{
    while (!spans.empty() && spans.back().second >= from) {
        from = std::min(from, spans.back().first);
        to = std::max(to, spans.back().second);
        spans.pop_back();
    }
    spans.emplace_back(from, to);
}

// Hands `take` the UTF-8 bytes of a code point, each with the characters of
// the text it came from ([from, to)).
template <class Take>
void takeCodePoint(char32_t cp, qsizetype from, qsizetype to, Take& take)
{
    if (cp < 0x80) {
        take(std::uint8_t(cp), from, to);
    } else if (cp < 0x800) {
        take(std::uint8_t(0xC0 | (cp >> 6)), from, to);
        take(std::uint8_t(0x80 | (cp & 0x3F)), from, to);
    } else if (cp < 0x10000) {
        take(std::uint8_t(0xE0 | (cp >> 12)), from, to);
        take(std::uint8_t(0x80 | ((cp >> 6) & 0x3F)), from, to);
        take(std::uint8_t(0x80 | (cp & 0x3F)), from, to);
    } else {
        take(std::uint8_t(0xF0 | (cp >> 18)), from, to);
        take(std::uint8_t(0x80 | ((cp >> 12) & 0x3F)), from, to);
        take(std::uint8_t(0x80 | ((cp >> 6) & 0x3F)), from, to);
        take(std::uint8_t(0x80 | (cp & 0x3F)), from, to);
    }
}

// The code point at `pos` and how many units spell it (a surrogate pair
// counts as one).
char32_t codePointAt(const QString& text, qsizetype pos, qsizetype* length)
{
    const QChar c = text.at(pos);
    if (c.isHighSurrogate() && pos + 1 < text.size() && text.at(pos + 1).isLowSurrogate()) {
        *length = 2;
        return QChar::surrogateToUcs4(c, text.at(pos + 1));
    }
    *length = 1;
    return c.unicode();
}

// The character entity at `pos` ('&'), if one stands there: what it means
// and its length. Numeric ones have at most seven digits.
bool entityAt(const QString& text, qsizetype pos, char32_t* meant, qsizetype* length)
{
    static const std::pair<QLatin1StringView, char32_t> named[] = {
        {QLatin1StringView("&amp;"), U'&'},   {QLatin1StringView("&lt;"), U'<'},  {QLatin1StringView("&gt;"), U'>'},
        {QLatin1StringView("&quot;"), U'"'},  {QLatin1StringView("&apos;"), U'\''}};
    const QStringView rest = QStringView(text).mid(pos, 12);
    for (const auto& [entity, c] : named) {
        if (rest.startsWith(entity)) {
            *meant = c;
            *length = entity.size();
            return true;
        }
    }
    if (!rest.startsWith(QLatin1StringView("&#")))
        return false;
    const bool hex = rest.size() > 2 && (rest.at(2) == u'x' || rest.at(2) == u'X');
    qsizetype i = hex ? 3 : 2;
    char32_t value = 0;
    const qsizetype digitsFrom = i;
    while (i < rest.size() && i - digitsFrom < 7) {
        const int d = rt::hexValue(rest.at(i));
        if (d < 0 || (!hex && d > 9))
            break;
        value = value * (hex ? 16 : 10) + char32_t(d);
        ++i;
    }
    if (i == digitsFrom || i >= rest.size() || rest.at(i) != u';' || value > 0x10FFFF)
        return false;
    *meant = value;
    *length = i + 1;
    return true;
}

// Hands `take` the text's characters as UTF-8 bytes, each with the
// characters it came from: as written, or (`decoded`) with its percent
// escapes, form blanks and character entities undone, each one level: "%41"
// is the byte 0x41, '+' a blank (an escaped "%2B" stays '+'), "&amp;" an
// '&'. Nothing is kept: the walk is the stream.
template <class Take>
void walkBytes(const QString& text, bool decoded, Take&& take)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        qsizetype length = 1;
        char32_t meant = 0;
        if (decoded && c == u'%' && i + 2 < text.size() && rt::hexValue(text.at(i + 1)) >= 0
            && rt::hexValue(text.at(i + 2)) >= 0) {
            take(std::uint8_t(rt::hexValue(text.at(i + 1)) * 16 + rt::hexValue(text.at(i + 2))), i, i + 3);
            length = 3;
        } else if (decoded && c == u'+') {
            take(std::uint8_t(' '), i, i + 1);
        } else if (decoded && c == u'&' && entityAt(text, i, &meant, &length)) {
            takeCodePoint(meant, i, i + length, take);
        } else {
            const char32_t cp = codePointAt(text, i, &length);
            takeCodePoint(cp, i, i + length, take);
        }
        i += length;
    }
}

}  // namespace

// An Aho-Corasick automaton over the UTF-8 bytes of the registered values:
// one walk over a stream finds, at each byte, the longest value ending
// there. Edges are kept sorted per node (a node's edges are a slice of one
// array), the root's in a table of 256.
class KnownSecrets::Matcher {
public:
    // `patterns` sorted (bytewise) and distinct: the trie is built breadth
    // first, each node holding the range of patterns that share its prefix,
    // so a node's edges come out together and in order, and every pattern is
    // visited once a level: linear in the patterns' bytes.
    explicit Matcher(const std::vector<QByteArray>& patterns)
    {
        struct Range {
            size_t from;
            size_t to;
        };
        std::vector<Range> ranges{{0, patterns.size()}};
        std::vector<std::int32_t> depth{0};
        std::vector<bool> terminal{false};
        edgeStart_.push_back(0);
        for (size_t u = 0; u < ranges.size(); ++u) {
            const auto d = qsizetype(depth[u]);
            size_t from = ranges[u].from;
            const size_t to = ranges[u].to;
            // A pattern that ends here sorts before the longer ones.
            while (from < to && patterns[from].size() == d) {
                terminal[u] = true;
                ++from;
            }
            const size_t firstEdge = edgeByte_.size();
            while (from < to) {
                const auto b = std::uint8_t(patterns[from].at(d));
                size_t end = from;
                while (end < to && std::uint8_t(patterns[end].at(d)) == b)
                    ++end;
                edgeByte_.push_back(b);
                edgeChild_.push_back(std::int32_t(ranges.size()));
                ranges.push_back({from, end});
                depth.push_back(std::int32_t(d + 1));
                terminal.push_back(false);
                from = end;
            }
            if (!std::is_sorted(edgeByte_.begin() + qsizetype(firstEdge), edgeByte_.end()))
                sortEdges(firstEdge);
            edgeStart_.push_back(std::int32_t(edgeByte_.size()));
        }
        const size_t nodes = ranges.size();
        const std::int32_t deepest = *std::max_element(depth.begin(), depth.end());
        while (ringSize_ < size_t(deepest) + 1)
            ringSize_ *= 2;
        rootNext_.fill(0);
        for (std::int32_t e = edgeStart_[0]; e < edgeStart_[1]; ++e)
            rootNext_[edgeByte_[size_t(e)]] = edgeChild_[size_t(e)];

        // Failure links and the longest value ending at each node, in the
        // nodes' order, which is breadth first: a node's suffixes are done
        // before it.
        fail_.assign(nodes, 0);
        longest_.assign(nodes, 0);
        for (size_t u = 0; u < nodes; ++u) {
            for (std::int32_t e = edgeStart_[u]; e < edgeStart_[u + 1]; ++e) {
                const std::uint8_t b = edgeByte_[size_t(e)];
                const std::int32_t v = edgeChild_[size_t(e)];
                std::int32_t f = 0;
                if (u != 0) {
                    f = fail_[u];
                    while (f != 0 && child(f, b) < 0)
                        f = fail_[size_t(f)];
                    const std::int32_t next = child(f, b);
                    f = next > 0 ? next : 0;
                }
                fail_[size_t(v)] = f;
                longest_[size_t(v)] = terminal[size_t(v)] ? depth[size_t(v)] : longest_[size_t(f)];
            }
        }
    }

    bool empty() const { return edgeChild_.empty(); }

    // Adds the span of every match in the text's bytes (walkBytes). The
    // state's depth rises by at most one a byte and every failure step
    // lowers it, so the walk is linear in the text; where each of the last
    // bytes came from is kept in a ring as long as the longest value.
    void scan(const QString& text, bool decoded, Spans& spans) const
    {
        std::vector<qsizetype> starts(ringSize_);
        const size_t mask = ringSize_ - 1;
        size_t count = 0;
        std::int32_t state = 0;
        walkBytes(text, decoded, [&](std::uint8_t b, qsizetype from, qsizetype to) {
            starts[count & mask] = from;
            ++count;
            std::int32_t next = -1;
            while (state != 0 && (next = child(state, b)) < 0)
                state = fail_[size_t(state)];
            state = state == 0 ? rootNext_[b] : next;
            const std::int32_t length = longest_[size_t(state)];
            if (length > 0)
                addSpan(spans, starts[(count - size_t(length)) & mask], to);
        });
    }

private:
    // Orders the edges from `first` to the end by their bytes (for an order
    // of the patterns that is not bytewise unsigned).
    void sortEdges(size_t first)
    {
        std::vector<std::pair<std::uint8_t, std::int32_t>> slice;
        for (size_t e = first; e < edgeByte_.size(); ++e)
            slice.emplace_back(edgeByte_[e], edgeChild_[e]);
        std::sort(slice.begin(), slice.end());
        for (size_t k = 0; k < slice.size(); ++k) {
            edgeByte_[first + k] = slice[k].first;
            edgeChild_[first + k] = slice[k].second;
        }
    }

    std::int32_t child(std::int32_t node, std::uint8_t b) const
    {
        if (node == 0)
            return rootNext_[b] > 0 ? rootNext_[b] : -1;
        const auto first = edgeByte_.begin() + edgeStart_[size_t(node)];
        const auto last = edgeByte_.begin() + edgeStart_[size_t(node) + 1];
        const auto found = std::lower_bound(first, last, b);
        if (found == last || *found != b)
            return -1;
        return edgeChild_[size_t(found - edgeByte_.begin())];
    }

    std::vector<std::int32_t> edgeStart_;
    std::vector<std::uint8_t> edgeByte_;
    std::vector<std::int32_t> edgeChild_;
    std::array<std::int32_t, 256> rootNext_{};
    std::vector<std::int32_t> fail_;
    std::vector<std::int32_t> longest_;
    size_t ringSize_ = 1;  // a power of two above the longest value's length
};

KnownSecrets::KnownSecrets() = default;
KnownSecrets::~KnownSecrets() = default;

KnownSecrets& KnownSecrets::global()
{
    static KnownSecrets secrets;
    return secrets;
}

void KnownSecrets::add(const QString& value)
{
    if (value.size() < kShortest)
        return;
    QByteArray utf8 = value.toUtf8();
    const std::lock_guard<std::mutex> lock(mutex_);
    if (values_.insert(std::move(utf8)).second)
        dirty_ = true;
}

namespace {

// Where the password of an address's user information stands: [from, to),
// or from < 0 where it has none. The authority starts past "//" and ends at
// the first character that cannot be in one; its user information ends at
// its last '@', the password starts past its first ':'.
std::pair<qsizetype, qsizetype> passwordSpan(const QString& address)
{
    const qsizetype slashes = address.indexOf(QLatin1StringView("//"));
    if (slashes < 0)
        return {-1, -1};
    const qsizetype start = slashes + 2;
    qsizetype end = start;
    while (end < address.size()) {
        const QChar c = address.at(end);
        if (c == u'/' || c == u'?' || c == u'#' || c == u'\\' || c.isSpace())
            break;
        ++end;
    }
    const qsizetype at = QStringView(address).mid(start, end - start).lastIndexOf(u'@');
    if (at < 0)
        return {-1, -1};
    const qsizetype colon = QStringView(address).mid(start, at).indexOf(u':');
    if (colon < 0)
        return {-1, -1};
    return {start + colon + 1, start + at};
}

}  // namespace

void KnownSecrets::addAddress(const QString& address)
{
    const auto [from, to] = passwordSpan(address);
    if (from < 0)
        return;
    add(QString::fromUtf8(QByteArray::fromPercentEncoding(QStringView(address).mid(from, to - from).toUtf8())));
}

QString KnownSecrets::withoutPassword(const QString& address)
{
    const auto [from, to] = passwordSpan(address);
    if (from < 0)
        return address;
    // The ':' before the password goes with it: "bob:pw@" becomes "bob@".
    return address.left(from - 1) + address.mid(to);
}

std::shared_ptr<const KnownSecrets::Matcher> KnownSecrets::matcher() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (dirty_ || !matcher_) {
        // The values as they are: the text's encodings are undone in the
        // stream instead, in whatever case and mix they come.
        matcher_ = std::make_shared<const Matcher>(std::vector<QByteArray>(values_.begin(), values_.end()));
        dirty_ = false;
    }
    return matcher_;
}

QString KnownSecrets::mask(const QString& text) const
{
    const std::shared_ptr<const Matcher> m = matcher();
    if (m->empty() || text.isEmpty())
        return text;
    Spans raw;
    m->scan(text, false, raw);
    // The decoded walk reads differently from the raw one only at a '%', a
    // '+' or an '&' (walkBytes); without any it would find the raw spans
    // again, which the merge below folds into themselves.
    Spans decoded;
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'%' || c == u'+' || c == u'&'; }))
        m->scan(text, true, decoded);
    if (raw.empty() && decoded.empty())
        return text;
    // Both lists are sorted and apart: merged by their starts, then joined
    // where they meet.
    Spans spans;
    size_t a = 0;
    size_t b = 0;
    while (a < raw.size() || b < decoded.size()) {
        const bool takeRaw = b >= decoded.size() || (a < raw.size() && raw[a].first <= decoded[b].first);
        const auto& span = takeRaw ? raw[a++] : decoded[b++];
        if (!spans.empty() && spans.back().second >= span.first)
            spans.back().second = std::max(spans.back().second, span.second);
        else
            spans.push_back(span);
    }
    QString result;
    result.reserve(text.size());
    qsizetype copied = 0;
    for (const auto& [from, to] : spans) {
        result += QStringView(text).mid(copied, from - copied);
        result += QLatin1StringView("****");
        copied = to;
    }
    result += QStringView(text).mid(copied);
    return result;
}
