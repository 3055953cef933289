// The engine's one text search: tags, row starts, row cuts, the next-row
// search and the recorder's fallback all use it, so they agree on what a
// match is. Case-insensitive; the old runtime's empty-string rules: an empty
// text holds nothing, an empty needle is found at from while from lies
// within the text. Positions are 0-based; -1 means not found.
#pragma once

#include <QStringView>

inline qsizetype instrText(QStringView text, QStringView needle, qsizetype from = 0)
{
    if (from < 0)
        from = 0;
    if (text.isEmpty() || from >= text.size())
        return -1;
    if (needle.isEmpty())
        return from;
    return text.indexOf(needle, from, Qt::CaseInsensitive);
}
