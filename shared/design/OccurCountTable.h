// Every prefix of a text's tail, counted at once: for the tail starting at a
// given position, how often its first L units occur in the whole text
// (overlapping occurrences included, found as the engine's search finds
// them: FoldedMatches), for every L. Each position's agreement with the tail
// turned into a histogram gives the counts. Built in O(n); each count is
// O(1). Immutable after construction.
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

private:
    qint32 tailLength_ = 0;
    // atLeast_[L] = positions where the tail's first L units are found, L = 0..tailLength_.
    std::vector<qint32> atLeast_;
};
