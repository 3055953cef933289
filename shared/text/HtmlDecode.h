// Decoding of the five character entities that page text commonly carries
// ("&nbsp;" as a blank, "&amp;", "&gt;", "&lt;", "&quot;"), entity names
// matched without case. Used by the text filters and by the URI model's
// HTML helpers; a plain function of its argument.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

// Each entity is replaced in one left-to-right pass, in the order above, so
// "&amp;lt;" becomes "<".
GM_EXPORT QString htmlDecode(const QString& text);
