// Text helpers of extraction and template inference: page text and
// selections normalised the same way, occurrence counts, and cutting text
// between tags. Stateless; callers make an instance where they need one.
// NormalizeText lets pending events run between its passes, so callers must
// tolerate re-entry from event handlers.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

class GM_EXPORT Transformations {
public:
    // Line breaks taken out (runs leave what the in-place replace rule leaves)
    // and typographic double quotes made straight. Linear in the text.
    QString NormalizeText(const QString& text) const;
    // Overlapping occurrences, ASCII case ignored; MaxCount other than -1
    // stops once the count exceeds it (MaxCount + 1 means "more").
    qint32 GetFindCount(const QString& text, const QString& searchstring, qint32 MaxCount = -1) const;
    // A Dictionary: "StringBetweenTags" (the text between the tags) and
    // "Text" (the rest from the end tag on), which also replaces Text. Tags
    // match without case. A missing tag raises and leaves Text unchanged.
    Variant GetStringBetweenTagsAndTruncate(const QString& StartTag, const QString& EndTag,
                                            QString& Text) const;
    // Text becomes what follows the first occurrence of Str (without case);
    // unchanged when Str does not occur.
    QString TruncateAfterString(const QString& Str, QString& Text) const;
    qint32 CountCRLF(const QString& Text) const;
};
