// How a browser lays out an element of the body: within a line of text or
// as a block of its own. One list for every reader of page text: the text
// stream puts a break between blocks, the normalised page text keeps a line
// break as a blank only inside a line, and the two must agree on which tags
// end a line for a selection's markup to be found in the page.
#pragma once

#include <QString>
#include <QStringView>

#include "platform/runtime/Export.h"

namespace html {

enum class InlineKind : quint8 {
    // Every element not listed below, known or not: a paragraph, a cell, a
    // row, a list item, a heading, center, title, style, option, an unknown
    // name such as o:p.
    Block,
    // Laid out as its content, within the line: the markup around a run of
    // text (a, b, span, code, font, tt, del, ins, acronym, nobr...), a
    // custom element (a name with a hyphen), and the elements that show
    // nothing there (script, template, wbr, source, track...).
    Phrasing,
    // Drawn as one box within the line, with content of its own that is not
    // the line's text: button, select, textarea, iframe, object, video,
    // audio, canvas, meter, progress, marquee, svg, math.
    Box,
    // Drawn as one piece within the line, without content: img, input,
    // embed, and br, which sets the words on either side apart.
    Atom,
};

// The kind of an HTML element by its local name, ASCII case ignored: the
// HTML standard's phrasing content with the elements that stand only inside
// it (source, track, param, rt, rp), the obsolete ones browsers still lay
// out in a line (acronym, big, blink, font, marquee, nobr, rb, rtc, strike,
// tt) and autonomous custom elements. Elements of SVG and MathML are drawn
// as part of their svg or math box; this list is not for their names.
GM_EXPORT InlineKind inlineKind(QStringView name);

// Whether the parser reads the content of an HTML element of this local
// name, ASCII case ignored, as text up to its own end tag, with no tag
// inside: script, style, xmp, iframe, noembed, noframes, plaintext (raw
// text), title and textarea (text with character references).
GM_EXPORT bool isRawTextElement(QStringView name);

// Whether an HTML element of this local name starts a block of its own:
// every element that inlineKind does not list.
GM_EXPORT bool isBlockElement(const QString& name);

}  // namespace html
