// Names an element by its tag and the tags of its ancestors, with names,
// ids and form actions: "/BODY/TABLE/TBODY/TR/TD/FORM:f1:search.asp/INPUT:q".
// The editor's live page computes the same text in JavaScript
// (platform/html/js/elementPath.js); the two must stay identical.
#pragma once

#include <QString>

#include "platform/html/HtmlElement.h"

namespace html {

// "/" + the upper-cased tag name, ":" + the name attribute when not empty
// (else the id) when that is not empty, and for a form ":" + its action
// attribute. Never throws; a null element gives "".
GM_EXPORT QString elementDescription(const HtmlElement& element);

// The descriptions of the element and its ancestors below <html>,
// outermost first; <html> itself gives "/HTML". Never throws.
GM_EXPORT QString elementPath(const HtmlElement& element);

}  // namespace html
