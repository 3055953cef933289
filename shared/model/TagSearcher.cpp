#include "shared/model/TagSearcher.h"

#include <QChar>

#include "shared/model/TextSearch.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The case fold of every UTF-16 unit, as Qt's case-insensitive search folds a
// unit that is not part of a surrogate pair. Surrogates fold to themselves,
// so they never equal the fold of a needle without surrogates. exact is false
// if some unit folded outside the BMP (the table could not hold it); every
// searcher then delegates.
struct FoldTable {
    std::vector<char16_t> fold = std::vector<char16_t>(0x10000);
    bool exact = true;
    FoldTable()
    {
        for (char32_t u = 0; u < 0x10000; ++u) {
            const char32_t f = QChar::isSurrogate(u) ? u : QChar::toCaseFolded(u);
            if (f > 0xFFFF)
                exact = false;
            fold[u] = char16_t(f);
        }
    }
};

const FoldTable& foldTable()
{
    static const FoldTable table;
    return table;
}

}  // namespace

TagSearcher::TagSearcher(const QString& needle) : needle_(needle)
{
    const FoldTable& table = foldTable();
    if (needle_.isEmpty() || !table.exact)
        return;
    for (QChar c : needle_) {
        if (c.isSurrogate())
            return;
        folded_.push_back(table.fold[c.unicode()]);
    }
    // The units that fold like the first and the last needle unit.
    auto variants = [&](char16_t folded, char16_t* out, int& count) {
        count = 0;
        for (char32_t u = 0; u < 0x10000; ++u) {
            if (table.fold[u] != folded || QChar::isSurrogate(u))
                continue;
            if (count < kMaxVariants)
                out[count] = char16_t(u);
            ++count;
        }
        for (int i = count; i < kMaxVariants; ++i)
            out[i] = out[0];  // the vector scan compares all slots
    };
    variants(folded_.front(), firstUnits_, firstCount_);
    variants(folded_.back(), lastUnits_, lastCount_);
    fast_ = true;
}

void TagSearcher::setNeedle(const QString& needle)
{
    const bool same = (needle_.isSharedWith(needle) && needle_.constData() == needle.constData()
                       && needle_.size() == needle.size())
                      || needle_ == needle;
    if (!same)
        *this = TagSearcher(needle);
}

qsizetype TagSearcher::indexIn(QStringView text, qsizetype from) const
{
    if (!fast_)
        return instrText(text, needle_, from);
    if (from < 0)
        from = 0;
    if (text.isEmpty() || from >= text.size())
        return -1;
    if (qsizetype(folded_.size()) > text.size() - from)
        return -1;
    return scan(text.utf16(), text.size(), from);
}

bool TagSearcher::matchesAt(const char16_t* at) const
{
    const std::vector<char16_t>& fold = foldTable().fold;
    for (size_t k = 0; k < folded_.size(); ++k)
        if (fold[at[k]] != folded_[k])
            return false;
    return true;
}

qsizetype TagSearcher::scan(const char16_t* text, qsizetype size, qsizetype from) const
{
    const qsizetype m = qsizetype(folded_.size());
    const qsizetype lastStart = size - m;
    qsizetype i = from;
#if defined(__SSE2__)
    if (firstCount_ <= kMaxVariants && lastCount_ <= kMaxVariants) {
        __m128i first[kMaxVariants];
        __m128i last[kMaxVariants];
        for (int k = 0; k < kMaxVariants; ++k) {
            first[k] = _mm_set1_epi16(short(firstUnits_[k]));
            last[k] = _mm_set1_epi16(short(lastUnits_[k]));
        }
        // Eight candidate starts at a time: units at i..i+7 against the first
        // unit's variants, units at i+m-1..i+m+6 against the last one's.
        for (; i + 7 <= lastStart; i += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + m - 1));
            __m128i ea = _mm_cmpeq_epi16(a, first[0]);
            __m128i eb = _mm_cmpeq_epi16(b, last[0]);
            for (int k = 1; k < kMaxVariants; ++k) {
                ea = _mm_or_si128(ea, _mm_cmpeq_epi16(a, first[k]));
                eb = _mm_or_si128(eb, _mm_cmpeq_epi16(b, last[k]));
            }
            unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(ea, eb)));
            while (mask) {
                const int bit = __builtin_ctz(mask);
                const qsizetype at = i + bit / 2;
                if (matchesAt(text + at))
                    return at;
                mask &= ~(3u << bit);  // both bytes of this unit
            }
        }
    }
#endif
    const std::vector<char16_t>& fold = foldTable().fold;
    for (; i <= lastStart; ++i)
        if (fold[text[i]] == folded_.front() && matchesAt(text + i))
            return i;
    return -1;
}
