/*
 * Sorts element names into layout kinds by packing each short name into a 64-bit number and
 * searching a sorted table of such keys. Names that cannot be in the table are judged by the
 * custom element rule instead, and whatever is left is a block. The raw text check stands apart,
 * with a short list of its own.
 */
#include "platform/html/InlineElements.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace html {

namespace {

// A name of at most eight ASCII letters and digits packed into one number,
// one byte a character; no listed name is longer.
constexpr qsizetype kLongestListed = 8;

// "br" gives 0x6272. Eight characters fill the number exactly; a ninth would push the first one
// out, so a longer name added to the list needs another key.
constexpr quint64 keyOf(std::string_view name)
{
    quint64 key = 0;
    for (const char c : name)
        key = (key << 8) | quint8(c);
    return key;
}

struct Entry {
    quint64 key;
    InlineKind kind;
};

constexpr InlineKind P = InlineKind::Phrasing;
constexpr InlineKind X = InlineKind::Box;
constexpr InlineKind A = InlineKind::Atom;

constexpr std::pair<std::string_view, InlineKind> kListed[] = {
    {"a", P},       {"abbr", P},     {"acronym", P},  {"area", P},     {"audio", X},    {"b", P},
    {"bdi", P},     {"bdo", P},      {"big", P},      {"blink", P},    {"br", A},       {"button", X},
    {"canvas", X},  {"cite", P},     {"code", P},     {"data", P},     {"datalist", P}, {"del", P},
    {"dfn", P},     {"em", P},       {"embed", A},    {"font", P},     {"i", P},        {"iframe", X},
    {"img", A},     {"input", A},    {"ins", P},      {"kbd", P},      {"label", P},    {"link", P},
    {"map", P},     {"mark", P},     {"marquee", X},  {"math", X},     {"meta", P},     {"meter", X},
    {"nobr", P},    {"noscript", P}, {"object", X},   {"output", P},   {"param", P},    {"picture", P},
    {"progress", X}, {"q", P},       {"rb", P},       {"rp", P},       {"rt", P},       {"rtc", P},
    {"ruby", P},    {"s", P},        {"samp", P},     {"script", P},   {"select", X},   {"slot", P},
    {"small", P},   {"source", P},   {"span", P},     {"strike", P},   {"strong", P},   {"sub", P},
    {"sup", P},     {"svg", X},      {"template", P}, {"textarea", X}, {"time", P},     {"track", P},
    {"tt", P},      {"u", P},        {"var", P},      {"video", X},    {"wbr", P},
};

// Sorted once, on the first call; initialisation of a function's static is thread-safe, and the
// array is only read afterwards.
const std::array<Entry, std::size(kListed)>& table()
{
    static const auto sorted = [] {
        std::array<Entry, std::size(kListed)> entries{};
        for (size_t i = 0; i < std::size(kListed); ++i)
            entries[i] = {keyOf(kListed[i].first), kListed[i].second};
        // The search needs numeric order, which is not the alphabetical order of the list: "b"
        // (0x62) comes before "abbr", as shorter names have smaller keys.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        return entries;
    }();
    return sorted;
}

}  // namespace

InlineKind inlineKind(QStringView name)
{
    if (name.isEmpty())
        return InlineKind::Block;
    quint64 key = 0;
    // For a longer name the key below overflows and means nothing, but with this false it is never
    // looked up.
    bool listable = name.size() <= kLongestListed;
    bool hyphen = false;
    for (const QChar c : name) {
        char16_t u = c.unicode();
        // Setting bit 0x20 lowers an ASCII capital: 0x41 becomes 0x61. The list is in lower case,
        // so keys match only after this.
        if (u >= u'A' && u <= u'Z')
            u |= 0x20;
        hyphen = hyphen || u == u'-';
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9'))
            key = (key << 8) | u;
        else
            listable = false;
    }
    if (listable) {
        const auto& entries = table();
        const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                         [](const Entry& e, quint64 k) { return e.key < k; });
        if (it != entries.end() && it->key == key)
            return it->kind;
        return InlineKind::Block;
    }
    // An autonomous custom element: a letter first and a hyphen in the name.
    const char16_t first = name[0].unicode() | 0x20;
    // "my-tag" is laid out in the line, while "o:p" has no hyphen and "1-a" no leading letter, so
    // both are blocks.
    return hyphen && first >= u'a' && first <= u'z' ? InlineKind::Phrasing : InlineKind::Block;
}

bool isRawTextElement(QStringView name)
{
    static constexpr std::u16string_view kRawText[] = {u"script",  u"style",    u"xmp",   u"iframe",   u"noembed",
                                                       u"noframes", u"plaintext", u"title", u"textarea"};
    // The shortest name listed is "xmp" and the longest "plaintext"; these bounds must follow any
    // change to the list, or a new name outside them would never match.
    if (name.size() < 3 || name.size() > 9)
        return false;
    for (const std::u16string_view raw : kRawText) {
        if (QStringView(raw).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isBlockElement(const QString& name)
{
    return inlineKind(name) == InlineKind::Block;
}

}  // namespace html
