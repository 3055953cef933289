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

OccurCountTable::OccurCountTable(QStringView text, qsizetype tailStart)
{
    const qsizetype n = text.size();
    if (tailStart < 0 || tailStart >= n) {
        atLeast_.assign(1, 0);
        return;
    }
    const std::u16string s = fold(text);
    const qsizetype m = n - tailStart;
    tailLength_ = qint32(m);
    // Z-algorithm over the virtual string tail + separator + text, where the
    // separator matches no unit: z[k] for k > m is the common-prefix length
    // of text[k - m - 1 ..] with the tail.
    const qsizetype total = m + 1 + n;
    const auto at = [&](qsizetype k) -> char32_t {
        if (k < m)
            return s[size_t(tailStart + k)];
        if (k == m)
            return 0x110000;
        return s[size_t(k - m - 1)];
    };
    std::vector<qint32> z(size_t(total), 0);
    std::vector<qint32> histogram(size_t(m) + 1, 0);
    qsizetype left = 0;
    qsizetype right = 0;
    for (qsizetype k = 1; k < total; ++k) {
        qsizetype len = 0;
        if (k < right)
            len = std::min<qsizetype>(right - k, z[size_t(k - left)]);
        while (k + len < total && at(len) == at(k + len))
            ++len;
        z[size_t(k)] = qint32(len);
        if (k + len > right) {
            left = k;
            right = k + len;
        }
        if (k > m)
            ++histogram[size_t(std::min<qsizetype>(len, m))];
    }
    atLeast_.assign(size_t(m) + 1, 0);
    qint32 running = 0;
    for (qsizetype length = m; length >= 0; --length) {
        running += histogram[size_t(length)];
        atLeast_[size_t(length)] = running;
    }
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
