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
    // in. Each maximal run of line breaks (CR and LF in any mix) becomes one
    // blank only inside a line of inline content, as a browser shows it:
    // text or an inline element's tag on both sides, but not two tags
    // unless an inline end tag is followed by an inline start tag (red
    // apple, word <code>, </em> word, </a> <b>). Everywhere else it is taken
    // out: beside any other tag (<p>text, text</p>), a comment or a
    // declaration, a blank or a tab, at the text's start or end. Inline
    // elements are a, b, br, code, em, span, img... (listed with the code),
    // names in any case; inside a tag or a comment a break is a blank. Why:
    // a block boundary then reads the same whether a row's block ends in
    // text or in markup, so a tag inferred on one row matches the others,
    // and datapages stored when every break was taken out keep matching
    // (a start tag <td class="qty"> before a line break and a value). The
    // price: a field spanning several blocks, stored by a column type that
    // strips tags, joins the blocks' text where the source broke a line
    // between them (the type that formats text keeps them apart). Typographic double quotes become
    // straight. A slice of markup that starts and ends at tag or word
    // boundaries normalises to a slice of its whole page's text, which is
    // how a selection is found in the page. Linear in the text: the "<" of
    // the tag a ">" closes is remembered reading forward, and at a break at
    // most "</", a name and one character are read from that "<" and from
    // the "<" after the break. Never longer than the text.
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
