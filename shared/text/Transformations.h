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
    // Each line break (a CR LF pair, a lone CR or a lone LF) becomes one
    // blank, so words on either side stay apart, and typographic double
    // quotes become straight. Linear in the text; the result is never longer.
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
