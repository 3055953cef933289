// Text helpers of extraction and template inference: page text and
// selections normalised the same way, occurrence counts, and cutting text
// between tags. Stateless; callers make an instance where they need one.
// NormalizeText lets pending events run between its passes, so callers must
// tolerate re-entry from event handlers.
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "platform/runtime/Export.h"
#include "platform/runtime/Variant.h"

class GM_EXPORT Transformations {
public:
    // The page text that row starts and field tags are made on and searched
    // in. Each maximal run of line-break characters (CR and LF in any mix) is
    // one unit, and it is
    // - taken out where a blank or a tab stands beside it (indentation), at
    //   the text's start or end, or between two tags (">" before it, "<"
    //   after it), except between the end tag of an inline element and the
    //   start tag of one (</a> and <a href...>, </span> and <em>), where a
    //   browser shows a blank;
    // - one blank everywhere else: between words, between a tag and text,
    //   and in that exception, so words on either side never run together.
    // Inline elements are those a browser lays out within a line (a, b,
    // code, em, span, img, input... listed with the code); any other tag, a
    // comment or a declaration on either side takes the break out. Taking
    // breaks out between tags and beside indentation keeps the text that
    // datapages stored before breaks were read as blanks were made on: their
    // row starts, such as <tr class="item">  <td class="sku"> made of a row
    // laid out one tag a line, stand in it unchanged. Typographic double
    // quotes become straight. A slice of markup that starts and ends at tag
    // or word boundaries normalises to a slice of its whole page's text,
    // which is how a selection is found in the page. Linear in the text; the
    // result is never longer.
    //
    // positions, when given, receives for each unit of text, and for its
    // end, the unit of the result it became; the units of a run taken out
    // get the position of the unit after them, those of a run made a blank
    // the blank's. Positions never decrease.
    QString NormalizeText(const QString& text, std::vector<qint32>* positions = nullptr) const;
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
