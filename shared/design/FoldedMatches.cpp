#include "shared/design/FoldedMatches.h"

#include <QChar>
#include <algorithm>

#include "shared/model/TextSearch.h"

namespace {

bool isHigh(char16_t c) { return QChar::isHighSurrogate(c); }
bool isLow(char16_t c) { return QChar::isLowSurrogate(c); }

// Whether place i holds the low half of a pair: no match of two units or
// more starts there.
bool cutsPair(QStringView text, qsizetype i)
{
    return i > 0 && i < text.size() && isHigh(text[i - 1].unicode()) && isLow(text[i].unicode());
}

// A unit folded on its own, as the engine folds a needle of one unit.
char16_t unitFold(QChar c) { return QChar::toCaseFolded(c.unicode()); }

// z[k]: the common-prefix length of s[k..n) and s; z[0] = n.
std::vector<qint32> zArray(const char16_t* s, qsizetype n)
{
    std::vector<qint32> z(size_t(n), 0);
    if (n == 0)
        return z;
    z[0] = qint32(n);
    qsizetype left = 0;
    qsizetype right = 0;
    for (qsizetype k = 1; k < n; ++k) {
        qsizetype len = k < right ? std::min<qsizetype>(right - k, z[size_t(k - left)]) : 0;
        while (k + len < n && s[len] == s[k + len])
            ++len;
        z[size_t(k)] = qint32(len);
        if (k + len > right) {
            left = k;
            right = k + len;
        }
    }
    return z;
}

// For each position i of s (length n): the common-prefix length of s[i..)
// with the pattern p (length m), reusing the matched stretch [left, right)
// as the Z-algorithm does, so the pass is linear. at(i) reads s.
template <typename At>
std::vector<qint32> agreementWith(At at, qsizetype n, const char16_t* p, qsizetype m)
{
    const std::vector<qint32> z = zArray(p, m);
    std::vector<qint32> out(size_t(n), 0);
    qsizetype left = 0;
    qsizetype right = 0;
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype len = i < right ? std::min<qsizetype>(right - i, z[size_t(i - left)]) : 0;
        while (len < m && i + len < n && p[len] == at(i + len))
            ++len;
        out[size_t(i)] = qint32(len);
        if (i + len > right) {
            left = i;
            right = i + len;
        }
    }
    return out;
}

// Calls take(i, unit) for each unit of text folded as a haystack is folded
// (a surrogate pair as its letter, any other unit on its own), in order,
// until take returns false.
template <typename Take>
void forEachFolded(QStringView text, Take take)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1]));
            if (!take(i, char16_t(QChar::highSurrogate(folded))))
                return;
            ++i;
            if (!take(i, char16_t(QChar::lowSurrogate(folded))))
                return;
            continue;
        }
        if (!take(i, unitFold(c)))
            return;
    }
}

// The prefix function of p: fail[k] is the length of the longest proper
// border of p's first k + 1 units.
std::vector<qint32> borders(const std::u16string& p)
{
    std::vector<qint32> fail(p.size(), 0);
    qint32 k = 0;
    for (size_t i = 1; i < p.size(); ++i) {
        while (k > 0 && p[i] != p[size_t(k)])
            k = fail[size_t(k) - 1];
        if (p[i] == p[size_t(k)])
            ++k;
        fail[i] = k;
    }
    return fail;
}

}  // namespace

std::u16string FoldedMatches::fold(QStringView text)
{
    std::u16string out(size_t(text.size()), u'\0');
    forEachFolded(text, [&](qsizetype i, char16_t unit) {
        out[size_t(i)] = unit;
        return true;
    });
    return out;
}

FoldedMatches::Places FoldedMatches::firstTwo(QStringView haystack, QStringView needle, int most)
{
    Places places;
    // The engine's search itself where it is linear or the haystack short.
    if (haystack.size() <= 500 || needle.size() < 2) {
        places.first = qint32(instrText(haystack, needle));
        if (most > 1 && places.first >= 0)
            places.second = qint32(instrText(haystack, needle, places.first + 1));
        return places;
    }
    // The folded needle matched against the folded haystack unit by unit
    // (Knuth-Morris-Pratt): each unit of the haystack is read once, and a
    // match of a start inside a pair is passed over, as the engine never
    // finds a needle of two units or more there.
    const std::u16string p = fold(needle);
    const std::vector<qint32> fail = borders(p);
    const qint32 m = qint32(p.size());
    int found = 0;
    qint32 agreed = 0;
    forEachFolded(haystack, [&](qsizetype i, char16_t unit) {
        while (agreed > 0 && p[size_t(agreed)] != unit)
            agreed = fail[size_t(agreed) - 1];
        if (p[size_t(agreed)] == unit)
            ++agreed;
        if (agreed < m)
            return true;
        agreed = fail[size_t(m) - 1];
        const qsizetype start = i - m + 1;
        if (cutsPair(haystack, start))
            return true;
        (found == 0 ? places.first : places.second) = qint32(start);
        return ++found < most;
    });
    return places;
}

std::vector<qint32> FoldedMatches::prefixAgreement(QStringView haystack, QStringView pattern)
{
    const qsizetype n = haystack.size();
    if (pattern.isEmpty())
        return std::vector<qint32>(size_t(n), 0);
    const std::u16string h = fold(haystack);
    // The pattern folded on its own: a needle that opens on a low half keeps it.
    const std::u16string p = fold(pattern);
    std::vector<qint32> agreement =
        agreementWith([&](qsizetype i) { return h[size_t(i)]; }, n, p.data(), qsizetype(p.size()));
    // Inside a pair only a needle of one unit is found, unit for unit.
    for (qsizetype i = 1; i < n; ++i) {
        if (cutsPair(haystack, i))
            agreement[size_t(i)] = haystack[i] == pattern[0] ? 1 : 0;
    }
    return agreement;
}

FoldedMatches::Suffixes::Suffixes(QStringView haystack, QStringView pattern)
    : haystack_(haystack), pattern_(pattern), folded_(fold(haystack)), n_(qint32(haystack.size())),
      m_(qint32(pattern.size()))
{
    std::u16string reversed = fold(pattern);
    std::reverse(reversed.begin(), reversed.end());
    // Position j of the reversed haystack is the haystack's end n - j.
    const std::vector<qint32> agree = agreementWith(
        [&](qsizetype j) { return folded_[size_t(n_ - 1 - j)]; }, n_, reversed.data(), m_);
    back_.assign(size_t(n_) + 1, 0);
    for (qint32 j = 0; j < n_; ++j)
        back_[size_t(n_ - j)] = agree[size_t(j)];

    const qint32 none = n_ + 1;
    atLeast_.assign(size_t(m_) + 2, 0);
    cutExact_.assign(size_t(m_) + 2, 0);
    minEnd_.assign(size_t(m_) + 2, none);
    minEndWhole_.assign(size_t(m_) + 2, none);
    for (qint32 e = 1; e <= n_; ++e) {
        const qint32 len = back_[size_t(e)];
        ++atLeast_[size_t(len)];
        minEnd_[size_t(len)] = std::min(minEnd_[size_t(len)], e);
        // A start inside a pair is refused only to an end agreeing by
        // exactly len: agreeing by more, the pattern cuts the same pair.
        if (len >= 2 && cutsPair(haystack, e - len))
            ++cutExact_[size_t(len)];
        else
            minEndWhole_[size_t(len)] = std::min(minEndWhole_[size_t(len)], e);
    }
    for (qint32 len = m_ - 1; len >= 0; --len) {
        atLeast_[size_t(len)] += atLeast_[size_t(len) + 1];
        minEnd_[size_t(len)] = std::min(minEnd_[size_t(len)], minEnd_[size_t(len) + 1]);
    }
    // The ends ordered by agreement, most first (a counting sort).
    std::vector<qint32> next(atLeast_.begin() + 1, atLeast_.end());
    ends_.assign(size_t(n_), 0);
    for (qint32 e = 1; e <= n_; ++e)
        ends_[size_t(next[size_t(back_[size_t(e)])]++)] = e;

    for (qint32 i = 0; i < n_; ++i) {
        if (isLow(haystack[i].unicode()) && !cutsPair(haystack, i))
            loneLows_.push_back(i);
    }
    if (m_ > 0) {
        const char16_t last = unitFold(pattern[m_ - 1]);
        for (qint32 i = 0; i < n_; ++i) {
            if (unitFold(haystack[i]) == last) {
                if (unitFirst_ < 0)
                    unitFirst_ = i;
                ++unitCount_;
            }
        }
    }
}

bool FoldedMatches::Suffixes::patternCutsPair(qint32 q) const { return cutsPair(pattern_, q); }

template <typename Visit>
void FoldedMatches::Suffixes::loneLowMatches(qint32 len, Visit visit) const
{
    const char16_t opening = pattern_[m_ - len].unicode();
    for (const qint32 i : loneLows_) {
        const qint32 e = i + len;
        if (e <= n_ && haystack_[i].unicode() == opening && back_[size_t(e)] >= len - 1 && !visit(i))
            return;
    }
}

qint32 FoldedMatches::Suffixes::count(qint32 len) const
{
    if (len < 1 || len > m_)
        return 0;
    if (len == 1)
        return unitCount_;
    if (patternCutsPair(m_ - len)) {
        qint32 found = 0;
        loneLowMatches(len, [&](qint32) {
            ++found;
            return true;
        });
        return found;
    }
    return atLeast_[size_t(len)] - cutExact_[size_t(len)];
}

qint32 FoldedMatches::Suffixes::first(qint32 len) const
{
    if (len < 1 || len > m_)
        return -1;
    if (len == 1)
        return unitFirst_;
    if (patternCutsPair(m_ - len)) {
        qint32 at = -1;
        loneLowMatches(len, [&](qint32 i) {
            at = i;
            return false;
        });
        return at;
    }
    const qint32 e = std::min(minEnd_[size_t(len) + 1], minEndWhole_[size_t(len)]);
    return e > n_ ? -1 : e - len;
}

qint32 FoldedMatches::Suffixes::countWithHead(QStringView head, qint32 len, qint32 most) const
{
    if (len < 0 || len > m_)
        return -1;
    if (head.isEmpty())
        return std::min(count(len), 2);
    if (head.size() + len < 2)
        return -1;
    // A suffix opening inside a pair, or a head and suffix that make a pair
    // where they meet, fold unlike the pattern's end: not answered here.
    const bool pairAtJoin =
        len > 0 && isHigh(head.back().unicode()) && isLow(pattern_[m_ - len].unicode());
    if (len > 0 && (patternCutsPair(m_ - len) || pairAtJoin))
        return -1;
    const qint32 places = atLeast_[size_t(len)];
    if (places > most)
        return -1;
    const std::u16string h = fold(head);
    const qint32 hl = qint32(h.size());
    qint32 found = 0;
    for (qint32 k = 0; k < places && found < 2; ++k) {
        const qint32 at = ends_[size_t(k)] - len - hl;
        if (at >= 0 && !cutsPair(haystack_, at) && folded_.compare(size_t(at), size_t(hl), h) == 0)
            ++found;
    }
    return found;
}
