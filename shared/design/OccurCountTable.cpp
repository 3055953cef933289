#include "shared/design/OccurCountTable.h"

#include <algorithm>

#include "shared/design/FoldedMatches.h"

OccurCountTable::OccurCountTable(QStringView text, qsizetype tailStart)
{
    const qsizetype n = text.size();
    if (tailStart < 0 || tailStart >= n) {
        atLeast_.assign(1, 0);
        return;
    }
    const qsizetype m = n - tailStart;
    tailLength_ = qint32(m);
    // The tail is the needle the engine would search for: a view of its own.
    const std::vector<qint32> agreement = FoldedMatches::prefixAgreement(text, text.mid(tailStart));
    std::vector<qint32> counts(static_cast<size_t>(m) + 1, 0);
    for (const qint32 len : agreement)
        ++counts[size_t(len)];
    // Positions with an agreement of at least L, for every L.
    qint32 running = 0;
    for (qsizetype length = m; length >= 0; --length) {
        running += counts[size_t(length)];
        counts[size_t(length)] = running;
    }
    atLeast_ = std::move(counts);
}

qint32 OccurCountTable::count(qint32 length, qint32 cap) const
{
    if (tailLength_ == 0)
        return 0;
    const qint32 l = std::clamp(length, 0, tailLength_);
    const qint32 found = atLeast_[size_t(l)];
    if (cap >= 0 && found > cap)
        return cap + 1;
    return found;
}
