// Helpers shared by the rules-database tests.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <functional>

#include "platform/runtime/Failure.h"

namespace rulesdb_test {

// Runs fn and returns the Failure it raised; fails the test when it raised none.
inline Failure failureOf(const std::function<void()>& fn)
{
    try {
        fn();
    } catch (const Failure& f) {
        return f;
    }
    ADD_FAILURE() << "no Failure was raised";
    return Failure();
}

}  // namespace rulesdb_test
