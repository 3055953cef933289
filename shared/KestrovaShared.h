// Start-up of the shared library. Every user of Kestrova_Shared (the editor,
// the import/export library's users, the test mains) calls initialise() once,
// after creating its QCoreApplication and before using any other class; the
// subsystems register their services here, in dependency order.
#pragma once

#include "platform/runtime/Export.h"

namespace KestrovaShared {

GM_EXPORT void initialise();
GM_EXPORT bool isInitialised();

}  // namespace KestrovaShared
