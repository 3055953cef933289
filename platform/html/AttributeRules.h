// The HTML rules that turn attribute values into DOM property values, as
// free functions over the attribute (nullopt = absent): HtmlElement applies
// them to its own attributes, and pages read from a live browser's facts
// apply them to the attributes reported there, so both read alike.
#pragma once

#include <QString>
#include <optional>

#include "platform/runtime/Export.h"

namespace html {

// An input's type: a known type in lower case, anything else "text".
GM_EXPORT QString inputType(const std::optional<QString>& typeAttr);
// A button's type: "reset" or "button" as given (any case), else "submit".
GM_EXPORT QString buttonType(const std::optional<QString>& typeAttr);
// maxLength: a non-negative 32-bit number, else the largest 32-bit value.
GM_EXPORT qint32 maxLength(const std::optional<QString>& maxLengthAttr);
// A form's method: "post" for "post" in any case, else "get".
GM_EXPORT QString formMethod(const std::optional<QString>& methodAttr);

}  // namespace html
