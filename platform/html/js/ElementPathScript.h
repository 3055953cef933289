// The JavaScript text of the element-path functions (gmElementPath.path and
// gmElementPath.description), which the editor injects into its live page.
#pragma once

#include <QString>

#include "platform/runtime/Export.h"

namespace html {

GM_EXPORT QString elementPathScript();

}  // namespace html
