// Test helper: runs a callable and gives the number of the Failure it
// raised, 0 when it raised none, so rule tables can list expected errors.
#pragma once

#include "platform/runtime/Failure.h"

template <class F>
qint32 failureNumber(F&& f) {
    try {
        f();
    } catch (const Failure& failure) {
        return failure.number();
    }
    return 0;
}
