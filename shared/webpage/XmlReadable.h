// Which elements of a parsed document have an outerHTML that XmlDom::load
// reads as a well-formed document, told for every element at once without
// copying any element's markup: the serialization is one run of pieces
// (each element's start and end tag, each text, each comment), so an
// element's markup reads as XML when each piece in it does, its elements nest
// at most XmlBounds::kMaxDepth deep, it is at most XmlBounds::kMaxLength
// long, and every namespace prefix in it is declared inside it. A piece whose
// characters plainly read is passed at once; the others (prefixed names,
// entities, raw script text, comments with dashes, rare characters) are each
// read once on their own by XmlDom. The cost is the serialization's length.
//
// One approximation: prefixes used inside the raw text of a script or style
// element count as undeclared even where the markup around declares them.
#pragma once

#include <vector>

#include "platform/runtime/Export.h"

namespace html {
class HtmlDocument;
}  // namespace html

// Indexed like doc.nodes(): 1 for an element whose outerHTML reads as XML,
// 0 for every other element and node.
GM_EXPORT std::vector<char> elementsReadingAsXml(const html::HtmlDocument& doc);
