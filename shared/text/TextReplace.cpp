#include "shared/text/TextReplace.h"

#include <QStringMatcher>
#include <algorithm>

QString replaceAll(const QString& text, QStringView find, QStringView with, Qt::CaseSensitivity cs)
{
    if (find.isEmpty())
        return text;
    // The matcher QString::replace uses, so both find the same occurrences.
    const QStringMatcher matcher(find, cs);
    qsizetype at = matcher.indexIn(text);
    if (at < 0)
        return text;
    const QStringView source(text);
    QString out;
    // What the text takes; a longer replacement grows it as the hits come,
    // never by a guess from the lengths (a long replacement of a one-letter
    // text would ask for gigabytes for a handful of hits). It grows by
    // doubling: QString's own growth on append, past a few megabytes, made a
    // replace of millions of hits cost their square.
    out.reserve(text.size());
    qsizetype copied = 0;  // text before this position is already in out
    for (; at >= 0; at = matcher.indexIn(text, copied)) {
        const qsizetype need = out.size() + (at - copied) + with.size();
        if (need > out.capacity())
            out.reserve(std::max(need, 2 * out.capacity()));
        out += source.mid(copied, at - copied);
        out += with;
        copied = at + find.size();
    }
    out += source.mid(copied);
    return out;
}
