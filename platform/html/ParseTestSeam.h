// For tests of the parse budget (HtmlDocument.h): failures injected into a
// parse, and what the last parse on this thread was charged. Not for the
// system's own code.
#pragma once

#include <QtGlobal>

#include "platform/runtime/Export.h"

namespace html {

// The next parse on this thread that reaches step fails there as if memory
// had run out (std::bad_alloc); a parse left before it reaches step leaves
// nothing armed.
enum class ParseStep { Convert, Serialize };
GM_EXPORT void failNextParseAt(ParseStep step);

// The steps gumbo's tree construction was charged in the last parse on this
// thread (its budget's scans, up to where it stopped), whether the budget
// found and read gumbo's parser and tag states, and whether gumbo's parse
// ended within the budget.
struct ParseCharge {
    quint64 steps = 0;
    bool readsGumbo = false;
    bool withinBudget = false;
};
GM_EXPORT ParseCharge lastParseCharge();

}  // namespace html
