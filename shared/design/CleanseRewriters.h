// The tag removal of the document cleanses: it runs on every page a task
// opens, before the parse, so it is one pass over the page whatever its
// content (their replacements are replaceAll's, shared/text/TextReplace.h).
// Matching is the engine's (instrText: case-insensitive).
// Pure functions of their arguments; any thread.
#pragma once

#include <QString>
#include <QStringView>

#include "platform/runtime/Export.h"

namespace cleanse {

// Removes, again and again, the text from the first startTag to the first
// endTag and that tag, while both are found and the start tag comes first;
// a tag left joined across a removal's seam counts as found. Either tag
// empty: the text as it is. Time: the text's length times
// (startTag + endTag) / (endTag + 1) at most.
GM_EXPORT QString removeTags(const QString& text, QStringView startTag, QStringView endTag);

}  // namespace cleanse
