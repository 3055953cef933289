// Integer arithmetic that fails the way the language runtime did: a result
// outside the type's range raises the overflow error 6 and leaves the
// operand unchanged. Used by counters that must never wrap.
#pragma once

#include <QtGlobal>
#include <limits>

#include "platform/runtime/Failure.h"

namespace rt {

// Adds 1 to counter; at the largest 32-bit value raises 6 and changes nothing.
inline void checkedIncrement(qint32& counter)
{
    if (counter == std::numeric_limits<qint32>::max())
        raiseRuntime(6);
    ++counter;
}

}  // namespace rt
