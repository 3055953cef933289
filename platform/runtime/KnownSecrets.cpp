#include "platform/runtime/KnownSecrets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <utility>

#include <QChar>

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

// The JSON escape "\uXXXX" at `pos` ('\\'), if one stands there: the code
// unit it means.
bool unicodeEscapeAt(const QString& text, qsizetype pos, char16_t* unit)
{
    if (pos + 5 >= text.size() || text.at(pos + 1) != u'u')
        return false;
    char16_t value = 0;
    for (qsizetype i = pos + 2; i < pos + 6; ++i) {
        const int d = rt::hexValue(text.at(i));
        if (d < 0)
            return false;
        value = char16_t(value * 16 + d);
    }
    *unit = value;
    return true;
}

// The control character a JSON string's escape letter stands for ("\n"),
// else 0.
char controlEscaped(QChar letter)
{
    switch (letter.unicode()) {
    case u'n': return '\n';
    case u't': return '\t';
    case u'r': return '\r';
    case u'b': return '\b';
    case u'f': return '\f';
    default: return 0;
    }
}

// Hands `take` the text's characters as UTF-8 bytes, each with the
// characters it came from: as written, or (`decoded`) with its encodings
// undone, each one level save the percent escape of a percent escape:
// "%41" and "%2541" are the byte 0x41, '+' a blank (an escaped "%2B" stays
// '+'), "&amp;" an '&', a JSON string's "\u00fc" an 'ü' (a pair of
// surrogate escapes one code point), "\n", "\t", "\r", "\b", "\f" their
// control characters and "\"", "\\", "\/" the character escaped, and an
// SQL literal's "''" and "\'" an apostrophe. Nothing is kept: the walk is
// the stream.
template <class Take>
void walkBytes(const QString& text, bool decoded, Take&& take)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        qsizetype length = 1;
        char32_t meant = 0;
        char16_t unit = 0;
        if (decoded && c == u'%' && i + 4 < text.size() && text.at(i + 1) == u'2' && text.at(i + 2) == u'5'
            && rt::hexValue(text.at(i + 3)) >= 0 && rt::hexValue(text.at(i + 4)) >= 0) {
            take(std::uint8_t(rt::hexValue(text.at(i + 3)) * 16 + rt::hexValue(text.at(i + 4))), i, i + 5);
            length = 5;
        } else if (decoded && c == u'%' && i + 2 < text.size() && rt::hexValue(text.at(i + 1)) >= 0
            && rt::hexValue(text.at(i + 2)) >= 0) {
            take(std::uint8_t(rt::hexValue(text.at(i + 1)) * 16 + rt::hexValue(text.at(i + 2))), i, i + 3);
            length = 3;
        } else if (decoded && c == u'+') {
            take(std::uint8_t(' '), i, i + 1);
        } else if (decoded && c == u'&' && entityAt(text, i, &meant, &length)) {
            takeCodePoint(meant, i, i + length, take);
        } else if (decoded && c == u'\\' && unicodeEscapeAt(text, i, &unit)) {
            length = 6;
            char16_t low = 0;
            if (QChar::isHighSurrogate(unit) && i + 6 < text.size() && text.at(i + 6) == u'\\'
                && unicodeEscapeAt(text, i + 6, &low) && QChar::isLowSurrogate(low)) {
                length = 12;
                takeCodePoint(QChar::surrogateToUcs4(unit, low), i, i + length, take);
            } else {
                takeCodePoint(unit, i, i + length, take);
            }
        } else if (decoded && c == u'\\' && i + 1 < text.size()
                   && (text.at(i + 1) == u'"' || text.at(i + 1) == u'\\' || text.at(i + 1) == u'/'
                       || text.at(i + 1) == u'\'')) {
            length = 2;
            take(std::uint8_t(text.at(i + 1).unicode()), i, i + 2);
        } else if (decoded && c == u'\\' && i + 1 < text.size() && controlEscaped(text.at(i + 1)) != 0) {
            length = 2;
            take(std::uint8_t(controlEscaped(text.at(i + 1))), i, i + 2);
        } else if (decoded && c == u'\'' && i + 1 < text.size() && text.at(i + 1) == u'\'') {
            // An SQL literal's doubled apostrophe.
            length = 2;
            take(std::uint8_t('\''), i, i + 2);
        } else {
            const char32_t cp = codePointAt(text, i, &length);
            takeCodePoint(cp, i, i + length, take);
        }
        i += length;
    }
}

// One byte of a text's stream and the characters it came from, [from,
// from + length): eight bytes a byte of the text.
struct StreamByte {
    std::uint8_t byte;
    std::uint8_t length;  // an escape spells a byte in at most 12 characters
    std::uint32_t from;
    qsizetype to() const { return qsizetype(from) + length; }
};

// The text's bytes as walkBytes gives them (a text under 4 Gi characters:
// maskedSpans masks a longer one whole).
std::vector<StreamByte> streamOf(const QString& text, bool decoded)
{
    std::vector<StreamByte> bytes;
    bytes.reserve(size_t(text.size()));
    walkBytes(text, decoded, [&](std::uint8_t b, qsizetype from, qsizetype to) {
        bytes.push_back({b, std::uint8_t(to - from), std::uint32_t(from)});
    });
    return bytes;
}

bool isBlankByte(std::uint8_t b) { return b == ' ' || b == '\t'; }

// The code point whose UTF-8 bytes start at stream position i (a malformed
// byte stands for itself), and how many bytes it takes.
char32_t codePointFrom(const std::vector<StreamByte>& s, size_t i, size_t* length)
{
    const std::uint8_t lead = s[i].byte;
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + n > s.size())
        n = 1;
    char32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (size_t k = 1; k < n; ++k) {
        if ((s[i + k].byte & 0xC0) != 0x80) {
            n = 1;
            cp = lead;
            break;
        }
        cp = (cp << 6) | (s[i + k].byte & 0x3F);
    }
    *length = n;
    return cp;
}

// The code point whose UTF-8 bytes end just before stream position end.
char32_t codePointBefore(const std::vector<StreamByte>& s, size_t end)
{
    size_t i = end - 1;
    // At most three continuation bytes stand before a lead byte.
    while (i > 0 && end - i < 4 && (s[i].byte & 0xC0) == 0x80)
        --i;
    size_t length = 0;
    const char32_t cp = codePointFrom(s, i, &length);
    return i + length == end ? cp : char32_t(s[end - 1].byte);
}

}  // namespace

bool KnownSecrets::continuesWord(char32_t c)
{
    // Scripts written without blanks between words: a letter of theirs
    // stands next to a value as a space would.
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
    case QChar::Script_Tibetan:
    case QChar::Script_Yi:
        return false;
    default:
        // Connector punctuation ('_') joins the parts of one word, as
        // Unicode's word boundaries read it: "admin" stays in "admin_users".
        return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Punctuation_Connector;
    }
}

namespace {

// Whether a character may open a value after "name=": anything but a line
// end, a blank or what closes an enclosing text.
bool opensValue(int b)
{
    return b >= 0 && b != '\r' && b != '\n' && !isBlankByte(std::uint8_t(b)) && b != ')' && b != ']' && b != '}'
        && b != '>' && b != ',' && b != ';' && b != '&';
}

// Whether the match [first, last] of the stream stands as a whole token
// and not as a name: no word goes on across either end (an end that is not
// a letter or digit itself needs nothing; a neighbour continues a word only
// when it is a letter or digit, KnownSecrets::continuesWord), and it is not
// a key with its value after it ("password=x", "login[password]=x"), a
// quoted key of an object ("{\"password\": ..."), or an address's scheme
// ("http://").
bool standsAsValue(const std::vector<StreamByte>& s, size_t first, size_t last)
{
    const auto at = [&](size_t i) -> int { return i < s.size() ? s[i].byte : -1; };
    size_t length = 0;
    // A command line's short option glued to its value ("-pSECRET"): the
    // option letter, after '-' at a word's start, is no part of the value's word.
    const bool glued = first >= 2 && s[first - 2].byte == '-' && s[first - 1].byte < 0x80
                       && std::isalpha(s[first - 1].byte)
                       && (first == 2 || s[first - 3].byte == ' ' || s[first - 3].byte == '\t');
    if (first > 0 && !glued && KnownSecrets::continuesWord(codePointFrom(s, first, &length))
        && KnownSecrets::continuesWord(codePointBefore(s, first)))
        return false;
    if (last + 1 < s.size() && KnownSecrets::continuesWord(codePointBefore(s, last + 1))
        && KnownSecrets::continuesWord(codePointFrom(s, last + 1, &length)))
        return false;
    const int before = first > 0 ? at(first - 1) : -1;
    size_t j = last + 1;
    // The scheme of an address.
    if (at(j) == ':' && at(j + 1) == '/' && at(j + 2) == '/')
        return false;
    const bool quoted = before == '"' || before == '\'';
    if (quoted && at(j) == before)
        ++j;
    else if (at(j) == ']')
        ++j;
    while (at(j) >= 0 && isBlankByte(std::uint8_t(at(j))))
        ++j;
    // A key: what '=' and a value follow.
    if (at(j) == '=') {
        size_t v = j + 1;
        while (at(v) >= 0 && isBlankByte(std::uint8_t(at(v))))
            ++v;
        if (opensValue(at(v)))
            return false;
    }
    // A quoted name before ':' where an object holds its keys (after '{'
    // or ',').
    if (quoted && at(j) == ':' && j > last + 1 && at(j - 1) != ':') {
        size_t k = first - 1;
        while (k > 0 && (isBlankByte(std::uint8_t(at(k - 1))) || at(k - 1) == '\r' || at(k - 1) == '\n'))
            --k;
        if (k > 0 && (at(k - 1) == '{' || at(k - 1) == ','))
            return false;
    }
    return true;
}

}  // namespace

// An Aho-Corasick automaton over the UTF-8 bytes of a set of patterns: one
// walk over a stream finds, at each byte, the longest pattern ending there.
// Edges are kept sorted per node (a node's edges are a slice of one array),
// the root's in a table of 256. A pattern masks its bytes from `maskFrom`
// on ("name=value" of a cookie masks the value).
class KnownSecrets::Matcher {
public:
    // `patterns` sorted and distinct: the trie is built breadth first, each
    // node holding the range of patterns that share its prefix, so a node's
    // edges come out together and in order, and every pattern is visited
    // once a level: linear in the patterns' bytes.
    explicit Matcher(std::vector<KnownSecrets::Pattern> patterns) : patterns_(std::move(patterns))
    {
        struct Range {
            size_t from;
            size_t to;
        };
        const std::vector<KnownSecrets::Pattern>& p = patterns_;
        std::vector<Range> ranges{{0, p.size()}};
        std::vector<std::int32_t> depth{0};
        std::vector<std::int32_t> maskFrom{-1};  // of the pattern ending at the node, -1: none
        std::vector<bool> anywhere{false};       // a pattern ending at the node is hidden wherever it stands
        edgeStart_.push_back(0);
        for (size_t u = 0; u < ranges.size(); ++u) {
            const auto d = qsizetype(depth[u]);
            size_t from = ranges[u].from;
            const size_t to = ranges[u].to;
            // A pattern that ends here sorts before the longer ones; of the
            // same bytes, the one that masks most comes first.
            while (from < to && p[from].bytes.size() == d) {
                if (maskFrom[u] < 0)
                    maskFrom[u] = p[from].maskFrom;
                if (p[from].anywhere)
                    anywhere[u] = true;
                ++from;
            }
            const size_t firstEdge = edgeByte_.size();
            while (from < to) {
                const auto b = std::uint8_t(p[from].bytes.at(d));
                size_t end = from;
                while (end < to && std::uint8_t(p[end].bytes.at(d)) == b)
                    ++end;
                edgeByte_.push_back(b);
                edgeChild_.push_back(std::int32_t(ranges.size()));
                ranges.push_back({from, end});
                depth.push_back(std::int32_t(d + 1));
                maskFrom.push_back(-1);
                anywhere.push_back(false);
                from = end;
            }
            if (!std::is_sorted(edgeByte_.begin() + qsizetype(firstEdge), edgeByte_.end()))
                sortEdges(firstEdge);
            edgeStart_.push_back(std::int32_t(edgeByte_.size()));
        }
        const size_t nodes = ranges.size();
        rootNext_.fill(0);
        for (std::int32_t e = edgeStart_[0]; e < edgeStart_[1]; ++e)
            rootNext_[edgeByte_[size_t(e)]] = edgeChild_[size_t(e)];

        // Failure links and the longest pattern ending at each node, in the
        // nodes' order, which is breadth first: a node's suffixes are done
        // before it.
        fail_.assign(nodes, 0);
        longest_.assign(nodes, 0);
        maskFrom_.assign(nodes, 0);
        longestAnywhere_.assign(nodes, 0);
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
                if (maskFrom[size_t(v)] >= 0) {
                    longest_[size_t(v)] = depth[size_t(v)];
                    maskFrom_[size_t(v)] = maskFrom[size_t(v)];
                } else {
                    longest_[size_t(v)] = longest_[size_t(f)];
                    maskFrom_[size_t(v)] = maskFrom_[size_t(f)];
                }
                longestAnywhere_[size_t(v)] = anywhere[size_t(v)] ? depth[size_t(v)] : longestAnywhere_[size_t(f)];
            }
        }
    }

    const std::vector<KnownSecrets::Pattern>& patterns() const { return patterns_; }

    // Adds the span of every match in the stream that stands as a value
    // (standsAsValue; every match where `anywhere`), and of every match of
    // a pattern hidden wherever it stands. The state's depth rises by at
    // most one a byte and every failure step lowers it, so the walk is
    // linear in the stream.
    void scan(const std::vector<StreamByte>& stream, Spans& spans, bool anywhere = false) const
    {
        std::int32_t state = 0;
        for (size_t i = 0; i < stream.size(); ++i) {
            const std::uint8_t b = stream[i].byte;
            std::int32_t next = -1;
            while (state != 0 && (next = child(state, b)) < 0)
                state = fail_[size_t(state)];
            state = state == 0 ? rootNext_[b] : next;
            const std::int32_t length = longest_[size_t(state)];
            if (length == 0)
                continue;
            const size_t first = i + 1 - size_t(length);
            if (anywhere || standsAsValue(stream, first, i))
                addSpan(spans, qsizetype(stream[first + size_t(maskFrom_[size_t(state)])].from), stream[i].to());
            // Both spans end here: addSpan joins them.
            if (const std::int32_t distinct = longestAnywhere_[size_t(state)])
                addSpan(spans, qsizetype(stream[i + 1 - size_t(distinct)].from), stream[i].to());
        }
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

    std::vector<KnownSecrets::Pattern> patterns_;
    std::vector<std::int32_t> edgeStart_;
    std::vector<std::uint8_t> edgeByte_;
    std::vector<std::int32_t> edgeChild_;
    std::array<std::int32_t, 256> rootNext_{};
    std::vector<std::int32_t> fail_;
    std::vector<std::int32_t> longest_;
    std::vector<std::int32_t> maskFrom_;
    std::vector<std::int32_t> longestAnywhere_;  // the longest pattern hidden anywhere ending at the node, 0: none
};

KnownSecrets::KnownSecrets() = default;
KnownSecrets::~KnownSecrets() = default;

KnownSecrets& KnownSecrets::global()
{
    static KnownSecrets secrets;
    return secrets;
}

bool KnownSecrets::isDistinctive(const QString& value)
{
    if (value.size() < kDistinctLength)
        return false;
    bool letter = false;
    bool other = false;
    for (const QChar c : value) {
        if (c.isLetter())
            letter = true;
        else if (!c.isSpace())
            other = true;  // a digit, a mark, a symbol
    }
    return letter && other;
}

void KnownSecrets::add(const QString& value)
{
    if (value.size() < kShortest)
        return;
    const bool anywhere = isDistinctive(value);
    insert(Pattern{value.toUtf8(), 0, anywhere});
    // The decoded walk reads "%25" followed by two hex digits as an escape
    // escaped twice; a value that holds a '%' of its own is also known
    // percent-encoded once ("a%77" as "a%2577").
    if (value.contains(u'%')) {
        QString once = value;
        once.replace(QLatin1String("%"), QLatin1String("%25"));
        insert(Pattern{once.toUtf8(), 0, anywhere});
    }
}

void KnownSecrets::addCookie(const QString& name, const QString& value)
{
    if (value.isEmpty())
        return;
    const QByteArray utf8 = value.toUtf8();
    const QByteArray key = name.trimmed().toUtf8();
    if (!key.isEmpty())
        insert(Pattern{key + '=' + utf8, std::int32_t(key.size() + 1)});
    if (value.size() >= kTokenLength)
        insert(Pattern{utf8, 0, isDistinctive(value)});
}

void KnownSecrets::addOwnText(const QString& sentence)
{
    if (sentence.isEmpty())
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!ownTexts_.insert(sentence.toUtf8()).second)
        return;
    // Few and fixed: rebuilt whole.
    std::vector<Pattern> patterns;
    for (const QByteArray& text : ownTexts_)
        patterns.push_back(Pattern{text, 0});
    own_ = std::make_shared<const Matcher>(std::move(patterns));
}

void KnownSecrets::insert(Pattern pattern)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!known_.insert({pattern.bytes, pattern.maskFrom, pattern.anywhere}).second)
        return;
    // The patterns are held in automata of sizes that halve from the first
    // (a binary counter): a new pattern is an automaton of its own, merged
    // with the last while that is no larger. Each pattern is built into a
    // new automaton once for every doubling of its automaton's size, so n
    // registrations cost O(n log n) bytes built and a scan walks at most
    // log2 n automata. Masks in flight keep the levels they took.
    Levels levels = levels_ ? *levels_ : Levels();
    std::vector<Pattern> merged{std::move(pattern)};
    while (!levels.empty() && levels.back()->patterns().size() <= merged.size()) {
        const std::vector<Pattern>& last = levels.back()->patterns();
        std::vector<Pattern> both;
        both.reserve(last.size() + merged.size());
        std::merge(last.begin(), last.end(), merged.begin(), merged.end(), std::back_inserter(both));
        merged = std::move(both);
        levels.pop_back();
    }
    levels.push_back(std::make_shared<const Matcher>(std::move(merged)));
    levels_ = std::make_shared<const Levels>(std::move(levels));
}

namespace {

// Where the passwords of the user information in a typed text stand, each
// [the ':' before it, the '@' after it): in every run of the text between
// '/', '?', '#', backslashes and blanks, from the run's first ':' to its last '@'.
Spans typedPasswordSpans(const QString& text)
{
    Spans spans;
    qsizetype colon = -1;  // the run's first ':'
    qsizetype at = -1;     // the run's last '@'
    const auto endRun = [&] {
        if (colon >= 0 && at > colon)
            spans.emplace_back(colon, at);
        colon = at = -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'/' || c == u'?' || c == u'#' || c == u'\\' || (c.isSpace() && colon < 0))
            endRun();
        else if (c == u':' && colon < 0)
            colon = i;
        else if (c == u'@')
            at = i;
    }
    endRun();
    return spans;
}

// The text with each span, in order and apart, replaced by `by`.
QString replacedSpans(const QString& text, const Spans& spans, QLatin1StringView by)
{
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const auto& [from, to] : spans) {
        out += QStringView(text).mid(copied, from - copied);
        out += by;
        copied = to;
    }
    out += QStringView(text).mid(copied);
    return out;
}

}  // namespace

void KnownSecrets::addTypedText(const QString& text)
{
    const auto addDecoded = [this](QStringView password) {
        add(QString::fromUtf8(QByteArray::fromPercentEncoding(password.toUtf8())));
    };
    for (const auto& [colon, at] : typedPasswordSpans(text))
        addDecoded(QStringView(text).mid(colon + 1, at - colon - 1));
    // A person may type anything into a password, '/', '?', '#' and blanks
    // too, which end the runs above: a ':' in the authority after the first
    // "//" may open a password that runs to any later '@'.
    // Each such reading is known; at most kTypedReadings of them, so a text
    // costs a bounded number of passes.
    const qsizetype slashes = text.indexOf(QLatin1String("//"));
    if (slashes < 0)
        return;
    // The ':' stands in the authority as an address reader first cuts it.
    qsizetype colon = -1;
    for (qsizetype i = slashes + 2; i < text.size() && colon < 0; ++i) {
        const QChar c = text.at(i);
        if (c == u'/' || c == u'?' || c == u'#' || c == u'\\' || c == u'@')
            return;
        if (c == u':')
            colon = i;
    }
    if (colon < 0)
        return;
    int readings = 0;
    for (qsizetype at = text.indexOf(u'@', colon + 1); at >= 0 && readings < kTypedReadings;
         at = text.indexOf(u'@', at + 1), ++readings) {
        const QStringView password = QStringView(text).mid(colon + 1, at - colon - 1);
        addDecoded(password);
        // Its pieces between those characters, which a reader's reason may
        // quote on their own ("The port 'Pa5s…'").
        qsizetype from = 0;
        for (qsizetype i = 0; i <= password.size(); ++i) {
            if (i == password.size() || password.at(i) == u'/' || password.at(i) == u'?' || password.at(i) == u'#'
                || password.at(i).isSpace()) {
                if (i > from && i - from < password.size())
                    addDecoded(password.mid(from, i - from));
                from = i + 1;
            }
        }
    }
}

QString KnownSecrets::withoutTypedPasswords(const QString& text)
{
    const Spans spans = typedPasswordSpans(text);
    return spans.empty() ? text : replacedSpans(text, spans, QLatin1StringView());
}

std::shared_ptr<const KnownSecrets::Levels> KnownSecrets::levels() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return levels_;
}

std::vector<std::pair<qsizetype, qsizetype>> KnownSecrets::maskedSpans(const QString& text) const
{
    const std::shared_ptr<const Levels> levels = this->levels();
    std::shared_ptr<const Matcher> own;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        own = own_;
    }
    if (!levels || levels->empty() || text.isEmpty())
        return {};
    Spans found;
    // Positions are kept in 32 bits: a text past them (8 GiB) is hidden whole.
    if (quint64(text.size()) >= quint64(UINT32_MAX) - 16)
        return {{0, text.size()}};
    const auto scan = [&](bool decoded) {
        const std::vector<StreamByte> stream = streamOf(text, decoded);
        for (const auto& matcher : *levels) {
            Spans spans;
            matcher->scan(stream, spans);
            found.insert(found.end(), spans.begin(), spans.end());
        }
    };
    scan(false);
    // The decoded walk reads differently from the raw one only at a '%', a
    // '+', an '&', a '\\' or an apostrophe (walkBytes); without any it would
    // find the raw spans again.
    if (std::any_of(text.cbegin(), text.cend(),
                    [](QChar c) { return c == u'%' || c == u'+' || c == u'&' || c == u'\\' || c == u'\''; }))
        scan(true);
    // A match wholly inside one of our own sentences is that sentence's
    // word. Own spans come sorted and apart; each match looks up the last
    // one starting at or before it.
    if (own && !found.empty()) {
        Spans ownSpans;
        own->scan(streamOf(text, false), ownSpans, true);
        if (!ownSpans.empty()) {
            const auto inside = [&](const std::pair<qsizetype, qsizetype>& span) {
                auto it = std::upper_bound(ownSpans.begin(), ownSpans.end(), span,
                                           [](const auto& a, const auto& b) { return a.first < b.first; });
                return it != ownSpans.begin() && std::prev(it)->second >= span.second;
            };
            found.erase(std::remove_if(found.begin(), found.end(), inside), found.end());
        }
    }
    // Sorted by their starts, then joined where they meet.
    std::sort(found.begin(), found.end());
    Spans spans;
    for (const auto& span : found) {
        if (!spans.empty() && spans.back().second >= span.first)
            spans.back().second = std::max(spans.back().second, span.second);
        else
            spans.push_back(span);
    }
    return spans;
}

QString KnownSecrets::mask(const QString& text) const
{
    const Spans spans = maskedSpans(text);
    return spans.empty() ? text : replacedSpans(text, spans, QLatin1StringView("****"));
}
