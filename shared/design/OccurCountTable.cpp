#include "shared/design/OccurCountTable.h"

#include <QChar>

std::u16string OccurCountTable::fold(QStringView text)
{
    std::u16string out(size_t(text.size()), u'\0');
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(c, text[i + 1]));
            out[size_t(i)] = QChar::highSurrogate(folded);
            out[size_t(i + 1)] = QChar::lowSurrogate(folded);
            ++i;
            continue;
        }
        out[size_t(i)] = QChar::toCaseFolded(c.unicode());
    }
    return out;
}

std::vector<qint32> OccurCountTable::zArray(const char16_t* s, qsizetype n)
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

OccurCountTable::OccurCountTable(QStringView text, qsizetype tailStart)
{
    const qsizetype n = text.size();
    if (tailStart < 0 || tailStart >= n) {
        atLeast_.assign(1, 0);
        return;
    }
    const std::u16string folded = fold(text);
    const char16_t* s = folded.data();
    const qsizetype m = n - tailStart;
    const char16_t* p = s + tailStart;  // the tail: the pattern every prefix of which is counted
    tailLength_ = qint32(m);
    // The Z-array of the pattern: z[k] is the common-prefix length of p[k..] with p.
    const std::vector<qint32> z = zArray(p, m);
    // Each text position's common-prefix length with the pattern, reusing
    // the matched stretch [left, right) as the Z-algorithm does: linear.
    std::vector<qint32> counts(static_cast<size_t>(m) + 1, 0);
    qsizetype left = 0;
    qsizetype right = 0;
    for (qsizetype i = 0; i < n; ++i) {
        qsizetype len = i < right ? std::min<qsizetype>(right - i, z[size_t(i - left)]) : 0;
        while (len < m && i + len < n && p[len] == s[i + len])
            ++len;
        ++counts[size_t(len)];
        if (i + len > right) {
            left = i;
            right = i + len;
        }
    }
    // Positions with a common prefix of at least L, for every L.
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
