// One turn of the event loop for long model work (loading sources, queuing
// documents), skipped while a rules transaction that can still roll back is
// open: handlers run during such a pump would write inside it and lose their
// writes with a rollback.
#pragma once

#include "platform/runtime/Export.h"

namespace jobs {
GM_EXPORT void yieldOnce();
}
