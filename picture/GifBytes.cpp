/*
 * Cuts out 1-based inclusive ranges; range(7, 13) gives the seven bytes at offsets 6..12.
 */
#include "picture/GifBytes.h"

#include <algorithm>

QByteArray GifBytes::range(qint64 first, qint64 last) const
{
    first = std::max<qint64>(first, 1);
    last = std::min<qint64>(last, size());
    if (last < first)
        return {};
    return bytes_.mid(qsizetype(first - 1), qsizetype(last - first + 1));
}
