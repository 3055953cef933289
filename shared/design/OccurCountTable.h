// Every prefix of a text's tail, counted at once: for the tail starting at a
// given position, how often its first L units occur in the whole text
// (overlapping occurrences included, case folded as the engine's search
// folds it), for every L. A Z-algorithm pass over the folded text gives
// each position's common-prefix length with the tail; a histogram turns
// those into counts. Equal to counting each prefix with the engine's search.
// Built in O(n); each count is O(1). Immutable after construction.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "platform/runtime/Export.h"

class GM_EXPORT OccurCountTable {
public:
    // tailStart is 0-based; a tailStart at or beyond the end gives an empty tail.
    OccurCountTable(QStringView text, qsizetype tailStart);

    // The tail's length in units: the longest prefix there is.
    qint32 tailLength() const { return tailLength_; }
    // Occurrences of the tail's first length units (the whole tail when
    // length exceeds it), capped as the text utilities cap: with cap >= 0 the
    // result is at most cap + 1.
    qint32 count(qint32 length, qint32 cap = -1) const;

    // The text folded unit for unit as the engine's search folds it.
    static std::u16string fold(QStringView text);
    // z[k]: the common-prefix length of s[k..n) and s; z[0] = n.
    static std::vector<qint32> zArray(const char16_t* s, qsizetype n);

private:
    qint32 tailLength_ = 0;
    // atLeast_[L] = positions whose common prefix with the tail is >= L, L = 0..tailLength_.
    std::vector<qint32> atLeast_;
};
