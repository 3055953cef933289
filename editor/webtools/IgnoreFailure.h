// One step of a sequence whose failures are ignored: a Failure the step
// raises is swallowed and the caller goes on with its next step. Anything
// else (a fault, not a reported failure) still propagates.
#pragma once

#include <utility>

#include "platform/runtime/Failure.h"

template <class F>
void ignoreFailure(F&& step)
{
    try {
        std::forward<F>(step)();
    } catch (const Failure&) {
    }
}
