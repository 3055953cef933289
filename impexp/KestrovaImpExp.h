// Start-up of the import/export library. Its users call initialise() once,
// after KestrovaShared::initialise(); it sets this library's identity in its
// own copy of the error module.
#pragma once

#include "platform/runtime/Export.h"

namespace KestrovaImpExp {

GM_EXPORT void initialise();

}  // namespace KestrovaImpExp
