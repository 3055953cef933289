// A stand-in for a shared library of the system: its own hidden copy of the
// error module with the identity "Kestrova_Shared", and one procedure that
// fails through two labelled frames.
#pragma once

#include "platform/runtime/Export.h"

namespace crosslib {

GM_EXPORT void initialise();
// Throws Failure 1234 ("deep failure") through the frames
// "CLibInner.Work(depth)" and "CLibOuter.Run(name)".
GM_EXPORT void fail(int depth);

}  // namespace crosslib
