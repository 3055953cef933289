// The stored procedures of the rules database, as C++ functions registered
// with the data layer's procedure registry: the data-access classes call them
// as "Exec usp_... 'a', 'b'" texts (or directly with values), and every
// argument is bound, never spliced into SQL. Registered once at start-up.
#pragma once

#include <QStringList>

#include "platform/runtime/Export.h"

namespace RulesProcedures {

// Registers (or re-registers) all 24 procedures.
GM_EXPORT void registerAll();
// Their names, in registration order.
GM_EXPORT QStringList names();

}  // namespace RulesProcedures
