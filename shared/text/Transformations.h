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
    // in. Outside markup, each maximal run of line breaks (CR and LF in any
    // mix) becomes one blank exactly where a browser shows a space: looking
    // outward from the run on each side, through the tags of elements laid
    // out as their content within a line (a, b, span, font, acronym,
    // script...: html::inlineKind, the list the text stream breaks by),
    // through comments and through other runs, the first thing met is text
    // or an element drawn within the line (img, br, input, embed; the start
    // tag of a box such as button, select, textarea, svg ahead of the run,
    // its end tag behind it). Of several runs between the same two things
    // only the first becomes the blank (red<b>\n<i>\napple: red<b> <i>apple).
    // Where a blank or a tab is met first on either side, the run is taken
    // out, as the blank already shows; so it is where any other tag (a
    // block's, a box's from inside it), a declaration, or the text's start
    // or end is met first (<p><b>\n<i>text, <td>\n12\n</td>). Inside a tag
    // or a comment, and inside the text of script, style, title, textarea,
    // xmp, iframe, noembed, noframes and plaintext, which runs up to the
    // element's own end tag with no tag in it, a run between two of their
    // characters other than blanks and tabs is a blank and any other run is
    // taken out. A comment ends at "-->" or "--!>"; names match in any case.
    // Why: a block boundary then reads the same whether a row's block ends in
    // text or in markup, so a tag inferred on one row matches the others,
    // and datapages stored when every break was taken out keep matching (a
    // start tag <td class="qty"> before a line break and a value). The
    // price: a field spanning several blocks, stored by a column type that
    // strips tags, joins the blocks' text where the source broke a line
    // between them (the type that formats text keeps them apart).
    // Limits: an element of a name not listed counts as a block, though a
    // browser lays an unknown element out in a line; inside svg and math the
    // elements count by the same list, so their text may be glued; a script's
    // text ends at the first "</script", and a start tag closed by "/>"
    // opens no raw text.
    // Typographic double quotes become straight. A slice of markup that
    // starts and ends at tag or word boundaries normalises to a slice of its
    // whole page's text when no run in it reaches the slice's edge through
    // inline tags and comments alone: the slice reads such a run as standing
    // at the text's start or end. A selection's markup (TextRange::htmlText)
    // normalises to the page's text at its place: it takes in the inline
    // tags and comments beyond a run only where the text stream dropped the
    // run's blank (beside a blank, a block's tag or the body's edge, where
    // this text takes the run out too), and none beyond a run that is its
    // first or last unit. Not so where the stream drops a blank that this
    // text keeps: a run, then inline end tags, then a br, or an image or a
    // box that ends its line (word\n</a><br>, word\n</a><img></p>).
    // One linear pass: each tag's name is read once where the tag opens, and
    // a run waiting for what stands ahead gets its blank when that is met,
    // inserted before the output read since the run, which no later run
    // moves again. Never longer than the text.
    //
    // positions, when given, receives for each unit of text, and for its
    // end, the unit of the result it became; the units of a run taken out
    // get the position of the unit after them, those of a run made a blank
    // the blank's. Positions never decrease.
    //
    // readAs, when given, receives for each unit of text how the pass read
    // it: kOutsideMarkup when the pass met it outside markup, and kSettles
    // when the pass, once past the unit, stands in a state that the unit
    // alone decides (past a character of text other than a line break, or
    // past the ">" of a declaration or of a tag that decides the runs
    // around it: not an inline element's), or in the state it starts in
    // (outside markup, no run waiting, nothing shown behind: past a run or
    // an inline tag after a block's tag). So for a unit b met outside
    // markup and a unit x - 1 >= b that settles, the text of text.mid(b) is
    // the text of text.mid(b, x - b) followed by this text from positions[x].
    // kAsAtStart when the pass, once past the unit, stands in the state it
    // starts in (no run waits, so nothing later moves the result before
    // it): for such a unit p - 1, the text of text.mid(p) is this text from
    // positions[p].
    enum : quint8 { kOutsideMarkup = 1, kSettles = 2, kAsAtStart = 4 };
    QString NormalizeText(const QString& text, std::vector<qint32>* positions = nullptr,
                          std::vector<quint8>* readAs = nullptr) const;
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
